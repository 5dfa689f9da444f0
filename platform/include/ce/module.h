// Modules: programs and libraries, their handles, paths and entry points.
//
// A module handle is the address at which the module is loaded. A library
// states its load-time entry point with CE_DLL_ENTRY_POINT(DllMain); the
// layer calls it with DLL_PROCESS_ATTACH when the library is loaded and with
// DLL_PROCESS_DETACH when it is unloaded. A program states its entry point
// with CE_WINMAIN_ENTRY_POINT(WinMain).
//
// The show command of a program: a program that the layer's shell starts
// receives the show command of its starter through the environment variable
// CE_SHOWCMD (a decimal number), which the layer consumes before WinMain
// runs; a program started any other way receives SW_SHOWNORMAL.
#pragma once

#include "ce/types.h"

// A deliverable's exported function: C linkage, and outside the library's
// hidden symbols. On Windows a .def file made from the same list exports it.
#ifdef _WIN32
#define CE_EXPORT extern "C"
#else
#define CE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifndef _WIN32

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

using DllEntryProc = BOOL (*)(HINSTANCE instance, DWORD reason, LPVOID reserved);
using WinMainProc = int (*)(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

extern "C" {
// The full path of a module's file ("\" separated); NULL names the running
// program. Returns the length written without the terminator; when the
// buffer is too small the path is cut to size - 1 characters, the result is
// `size` and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// The layer's side of the entry-point macros below.
void ce_run_dll_entry(DllEntryProc entry, DWORD reason);
int ce_run_winmain(WinMainProc entry, int argc, char** argv);
}

#define CE_DLL_ENTRY_POINT(entry)                       \
    namespace {                                         \
    __attribute__((constructor)) void ce_dll_attach() { \
        ce_run_dll_entry(&entry, DLL_PROCESS_ATTACH);   \
    }                                                   \
    __attribute__((destructor)) void ce_dll_detach() {  \
        ce_run_dll_entry(&entry, DLL_PROCESS_DETACH);   \
    }                                                   \
    }

#define CE_WINMAIN_ENTRY_POINT(entry)              \
    int main(int argc, char** argv) {              \
        return ce_run_winmain(&entry, argc, argv); \
    }

#else
// On Windows <windows.h>, through ce/types.h, declares the rest, and the
// entry points are the platform's own DllMain and wWinMain (-municode).

using DllEntryProc = BOOL(WINAPI*)(HINSTANCE instance, DWORD reason, LPVOID reserved);
using WinMainProc = int (*)(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

#define CE_DLL_ENTRY_POINT(entry)                                                       \
    namespace {                                                                         \
    constexpr DllEntryProc ce_dll_entry = &entry;                                       \
    }                                                                                   \
    extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { \
        return ce_dll_entry(instance, reason, reserved);                                \
    }

#define CE_WINMAIN_ENTRY_POINT(entry)                                                   \
    namespace {                                                                         \
    constexpr WinMainProc ce_winmain = &entry;                                          \
    }                                                                                   \
    extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR line, \
                                   int show) {                                          \
        return ce_winmain(instance, previous, line, show);                              \
    }

#endif  // _WIN32
