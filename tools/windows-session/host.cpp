// A host that drives QUILLON.dll, Dorvik.dll and ZUVAK.dll by export name,
// as the device's host application does, and prints one line per call: the
// call and its result. The same source runs on Linux over the layer and on
// Windows (under Wine) over the platform's own libraries and cemapi.dll;
// `run` compares the two transcripts.
//
//   session_host LIBRARY_DIR FILE MISSING_FILE OUT_DIR ATTACHMENT
//
// FILE is a file whose length is asked for, MISSING_FILE one that does not
// exist, OUT_DIR an empty folder where the mail half saves attachments (the
// first one saved is then opened through zuvaK), ATTACHMENT the file its
// reply attaches, each in the form its platform's paths take. The mail comes
// from the store file that CE_STORE names. The number is dialed on COM1:,
// which the caller maps to a line whose far end it holds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "session.h"

namespace {

using session::Library;
using session::Text;
using session::wide;

using IntCall = int32_t(WINAPI*)(int32_t);
using TextCall = int32_t(WINAPI*)(const WCHAR*);
using DialCall = int32_t(WINAPI*)(const WCHAR*, const WCHAR*, int32_t);

void int_call(const Library& library, const char* name, int32_t argument) {
    const auto call = library.get<IntCall>(name);
    if (!call) return void(std::printf("%s: not exported\n", name));
    std::printf("%s(%d) = %d\n", name, argument, call(argument));
}

// `label` stands for the argument in the transcript, so that both
// platforms' paths print alike.
void text_call(const Library& library, const char* name, const char* argument, const char* label) {
    const auto call = library.get<TextCall>(name);
    if (!call) return void(std::printf("%s: not exported\n", name));
    const Text text = argument ? wide(argument) : Text();
    std::printf("%s(%s) = %d\n", name, label, call(argument ? text.c_str() : nullptr));
}

// The first file, by name, of a folder the mail half filled.
std::string first_saved(const std::string& out_dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(session::native_path(out_dir), error))
        names.push_back(session::utf8_name(entry.path()));
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: session_host LIBRARY_DIR FILE MISSING_FILE OUT_DIR ATTACHMENT\n");
        return 2;
    }
    const std::string out_dir = argv[4];
    session::mail_session(argv[1], out_dir, argv[5]);

    const Library dorvik(argv[1], "Dorvik.dll");
    const Library zuvak(argv[1], "ZUVAK.dll");
    for (int32_t key : {-1, 0, 5, 13, 14}) int_call(dorvik, "DTMFDial", key);
    text_call(dorvik, "FileLenC", argv[2], "FILE");
    text_call(dorvik, "FileLenC", argv[3], "MISSING_FILE");
    text_call(dorvik, "FileLenC", nullptr, "NULL");
    for (int32_t selector : {0, 3, 15, 25, 53, 54})
        int_call(dorvik, "GetSystemPowerStatusEx3", selector);
    text_call(zuvak, "zuvaK", argv[3], "MISSING_FILE");
    if (const std::string document = first_saved(out_dir); !document.empty()) {
        const std::string label = "OUT_DIR\\" + document;
        text_call(zuvak, "zuvaK", (out_dir + "\\" + document).c_str(), label.c_str());
    }
    if (const auto dial = dorvik.get<DialCall>("IRDial")) {
        // How long the dial takes is a figure, not a result: it goes to
        // the error stream, apart from the transcript.
        const auto start = std::chrono::steady_clock::now();
        const int32_t dialed = dial(wide("0301234").c_str(), wide("COM1:").c_str(), 0);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        std::printf("IRDial(\"0301234\", \"COM1:\", 0) = %d\n", dialed);
        std::fprintf(stderr, "IRDial took %.0f ms\n", took.count());
    }
    std::fflush(stdout);
    return 0;
}
