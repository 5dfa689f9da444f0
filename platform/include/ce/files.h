// Files and devices by path.
//
// Paths are in device form ("\tmp\a.txt" is /tmp/a.txt); the names "COM1:"
// to "COM9:" stand for serial ports (see ce/comm.h). What CreateFileW opens:
//  - a regular file gives a file handle; GetFileType says FILE_TYPE_DISK;
//  - a terminal device gives a port handle for the calls of ce/comm.h;
//    GetFileType says FILE_TYPE_CHAR;
//  - a directory fails with ERROR_ACCESS_DENIED; a FIFO, a socket or any
//    other device fails with ERROR_NOT_SUPPORTED. The open never blocks,
//    whatever the path names.
// A caller that must read regular files only (an attachment, say) checks
// GetFileType for FILE_TYPE_DISK before reading.
//
// Share modes hold between every handle of every process: a handle that
// does not share reading keeps any other handle with read access from
// opening, and the reverse; likewise for writing. A conflict fails with
// ERROR_SHARING_VIOLATION and leaves the file as it was. A handle asking for
// neither read nor write access takes part in no sharing check.
//
// A file without any write permission bit is read-only for every user, root
// included: opening it for writing, or replacing it, fails with
// ERROR_ACCESS_DENIED.
//
// Handles are closed with CloseHandle (ce/handles.h). A call on a closed
// handle fails at once with ERROR_INVALID_HANDLE.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;

constexpr DWORD CREATE_NEW = 1;     // fails with ERROR_FILE_EXISTS when the file exists
constexpr DWORD CREATE_ALWAYS = 2;  // replaces (truncates) an existing file
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;  // needs GENERIC_WRITE

constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;

// Overlapped input and output is not supported: the calls that take an
// OVERLAPPED want NULL and fail with ERROR_INVALID_PARAMETER otherwise.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

extern "C" {

// Opens or creates a file, or opens a port. `security` and `template_file`
// are not used; of `flags_and_attributes` nothing changes the outcome.
// CREATE_ALWAYS and OPEN_ALWAYS set the last error to ERROR_ALREADY_EXISTS
// when the file existed, to 0 otherwise. INVALID_HANDLE_VALUE on failure.
HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags_and_attributes, HANDLE template_file);

// The low 32 bits of a file's length; the high 32 bits go to `high` when it
// is not NULL. INVALID_FILE_SIZE with ERROR_INVALID_HANDLE for a handle that
// is not an open file; on success the last error is 0, so that a length
// whose low word is 0xFFFFFFFF can be told apart.
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD high);

// Moves up to `size` bytes at the handle's position; `done` (when not NULL)
// receives the count moved, 0 for a call that fails at once. A read at the
// end of a file succeeds with 0 bytes. On a port the port's time-outs apply.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done,
                      LPOVERLAPPED overlapped);

// FILE_TYPE_DISK for a regular file, FILE_TYPE_CHAR for a port;
// FILE_TYPE_UNKNOWN with ERROR_INVALID_HANDLE for anything else.
DWORD WINAPI GetFileType(HANDLE file);
}

#endif  // _WIN32
