// A second process for the tests: runs the layer's calls that it is told,
// one command per line on its input, and answers one line each.
//
//   open PATH ACCESS SHARE DISPOSITION  CreateFileW (numbers in hex or decimal)
//   close                               closes the file handle
//   write COUNT                         writes COUNT bytes to the file, 256 at a call,
//                                       byte i being i % 251
//   mutex NAME                          CreateMutexW, not owned
//   wait MS                             WaitForSingleObject on the mutex
//   release                             ReleaseMutex
//   messagebox TYPE<tab>CAPTION<tab>TEXT
//   exit                                ends through exit(), closing nothing itself
//   quit                                ends at once, closing and releasing nothing
// At the end of its input it closes its handles and ends.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "ce/errors.h"
#include "ce/files.h"
#include "ce/handles.h"
#include "ce/internal/u16.h"
#include "ce/sync.h"
#include "ce/ui.h"

namespace {

void answer(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void answer_ok(bool ok) {
    answer(ok ? "ok" : "error " + std::to_string(GetLastError()));
}

DWORD number(const std::string& text) {
    return static_cast<DWORD>(std::stoul(text, nullptr, 0));
}

}  // namespace

int main() {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mutex = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "open") {
            std::string path, access, share, disposition;
            words >> path >> access >> share >> disposition;
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            std::u16string device = ce::to_utf16(path);
            file = CreateFileW(device.c_str(), number(access), number(share), nullptr,
                               number(disposition), 0, nullptr);
            answer_ok(file != INVALID_HANDLE_VALUE);
        } else if (command == "close") {
            answer_ok(CloseHandle(file));
            file = INVALID_HANDLE_VALUE;
        } else if (command == "write") {
            std::string count;
            words >> count;
            bool ok = true;
            char piece[256];
            for (DWORD sent = 0, total = number(count); ok && sent < total;) {
                const DWORD size = std::min<DWORD>(sizeof piece, total - sent);
                for (DWORD i = 0; i < size; ++i) piece[i] = static_cast<char>((sent + i) % 251);
                DWORD written = 0;
                ok = WriteFile(file, piece, size, &written, nullptr) && written == size;
                sent += size;
            }
            answer_ok(ok);
        } else if (command == "exit") {
            std::exit(0);
        } else if (command == "mutex") {
            std::string name;
            words >> name;
            std::u16string wide = ce::to_utf16(name);
            mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
            if (!mutex)
                answer_ok(false);
            else
                answer(GetLastError() == ERROR_ALREADY_EXISTS ? "ok existed" : "ok new");
        } else if (command == "wait") {
            std::string ms;
            words >> ms;
            answer("result " + std::to_string(WaitForSingleObject(mutex, number(ms))));
        } else if (command == "release") {
            answer_ok(ReleaseMutex(mutex));
        } else if (command == "messagebox") {
            std::string rest = line.substr(line.find(' ') + 1);
            size_t tab1 = rest.find('\t'), tab2 = rest.find('\t', tab1 + 1);
            std::u16string caption = ce::to_utf16(rest.substr(tab1 + 1, tab2 - tab1 - 1));
            std::u16string text = ce::to_utf16(rest.substr(tab2 + 1));
            int result =
                MessageBoxW(nullptr, text.c_str(), caption.c_str(), number(rest.substr(0, tab1)));
            answer("answer " + std::to_string(result));
        } else if (command == "quit") {
            _exit(0);
        } else {
            answer("unknown " + command);
        }
    }
    // The end of the input is a tidy end: every handle is closed.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (mutex) CloseHandle(mutex);
    return 0;
}
