// Resources: data that a module (a library or a program) carries in its own
// file, found by type, name and language.
//
// Types and names are either integer identifiers below 0x10000, carried in
// the pointer itself (MAKEINTRESOURCEW), or zero-terminated strings compared
// without regard to case ("WAVE" finds "wave"); a string "#131" stands for the
// integer 131. A module handle is the module's load address, as its entry
// point receives it; NULL names the running program. Resources are built into
// a module with ce_add_resource (cmake/CeResources.cmake) and listed with the
// `ceres` tool.
//
// The data of a resource lies in the module's own image: the pointer that
// LockResource gives stays valid, read-only, while the module is loaded.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

using LANGID = WORD;

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

// A language identifier: a primary language in the low 10 bits and a
// sublanguage above them (1031 = 0x0407: German, Germany).
constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
    return static_cast<LANGID>((sub << 10) | primary);
}
constexpr WORD PRIMARYLANGID(LANGID language) {
    return language & 0x3FF;
}
constexpr WORD SUBLANGID(LANGID language) {
    return language >> 10;
}
constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_NEUTRAL = 0x00;

extern "C" {
// The resource of `type` and `name` in the module's preferred language: the
// neutral language, else the user's language, else the lowest language that
// the resource has. NULL on failure, with the last error
// ERROR_INVALID_HANDLE (no module loaded at that address),
// ERROR_RESOURCE_DATA_NOT_FOUND (the module carries no resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);

// As FindResourceW, in exactly `language`; the neutral language (0) chooses
// as FindResourceW does. A resource that exists only in other languages
// fails with ERROR_RESOURCE_LANG_NOT_FOUND.
HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);

// The resource's data; a resource found in another module than `module`
// (unless `module` is NULL) or a handle that no Find call gave fails with NULL
// and ERROR_INVALID_HANDLE.
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);

// The size of the resource's data in bytes; 0 with ERROR_INVALID_HANDLE for a
// handle as LoadResource refuses it.
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

// The first byte of the data that LoadResource gave; NULL for NULL.
LPVOID WINAPI LockResource(HGLOBAL data);
}

#endif  // _WIN32
