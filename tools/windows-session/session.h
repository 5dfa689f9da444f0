// What the session host's two halves share: the libraries loaded by file
// name with their exports found by name, and text between the exports'
// UTF-16 and the transcript's UTF-8. The same source on Linux and Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ce/types.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace session {

using Text = std::basic_string<WCHAR>;

// A library loaded for the whole run, and its exports by name: from `dir`,
// or as the system finds it when `dir` is empty.
class Library {
  public:
    Library(const std::string& dir, const char* file) {
        const std::string path = dir.empty() ? file : dir + "/" + file;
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

// UTF-8 to the exports' UTF-16.
Text wide(const std::string& text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(const WCHAR* text, size_t length);

// The last name of `path`, in UTF-8.
std::string utf8_name(const std::filesystem::path& path);

// A path the platform's calls take (a device path on Linux, "\" separated)
// as the standard library's.
std::string native_path(const std::string& path);

// The mail half: QUILLON.dll from `dir` over the store CE_STORE names,
// attachments saved into `out_dir`, a reply attaching `attachment`.
void mail_session(const std::string& dir, const std::string& out_dir,
                  const std::string& attachment);

}  // namespace session
