// Message boxes.
//
// MessageBoxW is modal: it returns when the box has been answered. How a box
// is shown:
//  - CE_MESSAGEBOX=auto in the environment: nothing is shown and the default
//    button answers at once;
//  - on a desktop session (DISPLAY or WAYLAND_DISPLAY set) with zenity on
//    the PATH: a zenity dialog, waited for;
//  - otherwise the caption and the text go to standard error and the default
//    button answers.
// Every box is in the trace with its text, caption and type.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

// Buttons
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
// Icons
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// The default button: the first unless MB_DEFBUTTON2.
constexpr UINT MB_DEFBUTTON1 = 0x0;
constexpr UINT MB_DEFBUTTON2 = 0x100;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

extern "C" {
// `owner` is not used. A NULL caption reads "Error"; a NULL text is empty.
// Returns the button that answered; 0 with ERROR_INVALID_PARAMETER for a
// button set other than MB_OK, MB_OKCANCEL and MB_YESNO.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
}

#endif  // _WIN32
