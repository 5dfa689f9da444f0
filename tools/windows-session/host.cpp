// A host that drives Dorvik.dll and ZUVAK.dll by export name, as the
// device's host application does, and prints one line per call: the call
// and its result. The same source runs on Linux over the layer and on
// Windows (under Wine) over the platform's own libraries; `run` compares
// the two transcripts.
//
//   session_host LIBRARY_DIR FILE MISSING_FILE
//
// FILE is a file whose length is asked for, MISSING_FILE one that does not
// exist, each in the form its platform's paths take. The number is dialed
// on COM1:, which the caller maps to a line whose far end it holds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ce/types.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using IntCall = int32_t(WINAPI*)(int32_t);
using TextCall = int32_t(WINAPI*)(const WCHAR*);
using DialCall = int32_t(WINAPI*)(const WCHAR*, const WCHAR*, int32_t);

// A library loaded for the whole run, and its exports by name.
class Library {
  public:
    Library(const std::string& dir, const char* file) {
        const std::string path = dir + "/" + file;
#ifdef _WIN32
        handle_ = LoadLibraryA(path.c_str());
#else
        handle_ = dlopen(path.c_str(), RTLD_NOW);
#endif
        if (!handle_) std::printf("cannot load %s\n", path.c_str());
    }

    template <class Function>
    Function get(const char* name) const {
        if (!handle_) return nullptr;
#ifdef _WIN32
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
#else
        return reinterpret_cast<Function>(dlsym(handle_, name));
#endif
    }

  private:
#ifdef _WIN32
    HMODULE handle_;
#else
    void* handle_;
#endif
};

std::basic_string<WCHAR> wide(const char* text) {
    std::basic_string<WCHAR> out;
    for (const char* c = text; *c; ++c) out += static_cast<WCHAR>(static_cast<unsigned char>(*c));
    return out;
}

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
    const std::basic_string<WCHAR> text = argument ? wide(argument) : std::basic_string<WCHAR>();
    std::printf("%s(%s) = %d\n", name, label, call(argument ? text.c_str() : nullptr));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: session_host LIBRARY_DIR FILE MISSING_FILE\n");
        return 2;
    }
    const Library dorvik(argv[1], "Dorvik.dll");
    const Library zuvak(argv[1], "ZUVAK.dll");

    for (int32_t key : {-1, 0, 5, 13, 14}) int_call(dorvik, "DTMFDial", key);
    text_call(dorvik, "FileLenC", argv[2], "FILE");
    text_call(dorvik, "FileLenC", argv[3], "MISSING_FILE");
    text_call(dorvik, "FileLenC", nullptr, "NULL");
    for (int32_t selector : {0, 3, 15, 25, 53, 54})
        int_call(dorvik, "GetSystemPowerStatusEx3", selector);
    text_call(zuvak, "zuvaK", argv[3], "MISSING_FILE");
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
