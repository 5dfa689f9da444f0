// The shell: opening a file the way the user would by tapping it.
//
// A program file (a regular file with an execute bit that the caller may
// execute) is started on its own; any other existing file is handed to the
// desktop's opener, "xdg-open" found on PATH. The call returns once the
// program has been started and never waits for it. The started program gets
// the request's show command through the environment variable CE_SHOWCMD
// (see ce/module.h).
//
// CE_SHELL=record resolves the request as usual and writes it to the trace,
// but starts nothing.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;

// hInstApp after a call: greater than 32 on success, else one of these.
constexpr ULONG_PTR SE_ERR_FNF = 2;
constexpr ULONG_PTR SE_ERR_PNF = 3;
constexpr ULONG_PTR SE_ERR_ACCESSDENIED = 5;
constexpr ULONG_PTR SE_ERR_OOM = 8;
constexpr ULONG_PTR SE_ERR_BAD_FORMAT = 11;
constexpr ULONG_PTR SE_ERR_NOASSOC = 31;

// The members in the device's order. On the device every member is 4 bytes
// wide and the structure 60 bytes long; here pointers and handles have the
// host's width and the structure is longer.
struct SHELLEXECUTEINFO {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using SHELLEXECUTEINFOW = SHELLEXECUTEINFO;
using LPSHELLEXECUTEINFO = SHELLEXECUTEINFO*;

// The device's cbSize. A caller that states it gives the first 60 bytes of
// the structure above: every input member lies within them; the outputs
// hInstApp and hProcess do not, and are left alone.
constexpr DWORD kDeviceShellExecuteInfoSize = 60;

extern "C" {
// Opens info->lpFile (device form; relative to the working directory) with
// the verb lpVerb (NULL, "" or "open"; anything else has no association).
//  - cbSize: sizeof(SHELLEXECUTEINFO) or 60; any other size fails with
//    ERROR_INVALID_PARAMETER and the structure is not read.
//  - lpParameters: the started program's arguments, split as the device's
//    command line is; ignored for a document.
//  - lpDirectory: the started program's working directory; NULL keeps the
//    caller's.
//  - nShow: handed to the started program.
//  - fMask and the members after nShow other than the outputs are ignored;
//    hProcess is always NULL, even with SEE_MASK_NOCLOSEPROCESS.
// Returns TRUE once the program runs. On failure returns FALSE, shows
// nothing, and GetLastError and hInstApp say why: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NO_ASSOCIATION (a document
// or folder and no opener, or an unknown verb), ERROR_BAD_EXE_FORMAT (a
// program that cannot be run), ERROR_DIRECTORY (lpDirectory is no folder).
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFO* info);
BOOL WINAPI ShellExecuteEx(SHELLEXECUTEINFO* info);
}

#endif  // _WIN32
