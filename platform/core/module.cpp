#include "ce/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/paths.h"
#include "ce/internal/u16.h"

namespace {

HINSTANCE module_of(const void* address) {
    Dl_info info{};
    // dladdr finds the loaded object that contains the address; an address outside them gives a
    // null handle.
    if (!dladdr(address, &info) || !info.dli_fbase) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

bool program_path(std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
    // incomplete and is refused.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    path.assign(buffer, static_cast<size_t>(n));
    return true;
}

// The loaded object whose base is `module`; the main program has no name of
// its own in the loader's list and is asked of the kernel.
bool module_path(HMODULE module, std::string& path) {
    struct Search {
        const void* base;
        bool found = false;
        std::string name;
    } search{module, false, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // Returning 0 moves on to the next object, and 1 ends the iteration.
            if (reinterpret_cast<const void*>(info->dlpi_addr) != s->base) return 0;
            s->found = true;
            s->name = info->dlpi_name ? info->dlpi_name : "";
            return 1;
        },
        &search);
    if (!search.found) return false;
    if (search.name.empty()) return program_path(path);
    char resolved[PATH_MAX];
    // The loader's name may be relative or go through links; realpath makes it absolute and fails
    // if the file is gone.
    if (!realpath(search.name.c_str(), resolved)) return false;
    path = resolved;
    return true;
}

}  // namespace

extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    ce::diag::Call call{"GetModuleFileNameW",
                        {{"module", reinterpret_cast<uint64_t>(module)}, {"size", size}}};
    return call.number<DWORD>(0, [&]() -> DWORD {
        std::string path;
        if (!(module ? module_path(module, path) : program_path(path))) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        std::u16string device = ce::to_device_path(path);
        call.note({"path", std::u16string_view(device)});
        if (!buffer || size == 0) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // `size` counts characters including the terminator. A 10-character path needs 11: with
        // size 10, nine characters and a zero are stored and 10 is returned with
        // ERROR_INSUFFICIENT_BUFFER.
        if (device.size() >= size) {
            std::memcpy(buffer, device.data(), (size - 1) * sizeof(WCHAR));
            buffer[size - 1] = 0;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return size;
        }
        std::memcpy(buffer, device.data(), device.size() * sizeof(WCHAR));
        buffer[device.size()] = 0;
        return static_cast<DWORD>(device.size());
    });
}

extern "C" void ce_run_dll_entry(DllEntryProc entry, DWORD reason) {
    entry(module_of(reinterpret_cast<const void*>(entry)), reason, nullptr);
}

extern "C" int ce_run_winmain(WinMainProc entry, int argc, char** argv) {
    int show = SW_SHOWNORMAL;
    if (const char* text = getenv("CE_SHOWCMD")) {
        int value = 0;
        auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
        if (ec == std::errc{} && *end == '\0') show = value;
        unsetenv("CE_SHOWCMD");
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    std::u16string command_line = ce::to_utf16(line);
    return entry(module_of(reinterpret_cast<const void*>(entry)), nullptr, command_line.data(),
                 show);
}
