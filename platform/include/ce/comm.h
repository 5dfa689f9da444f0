// Serial ports.
//
// CreateFileW (ce/files.h) on a terminal device gives a port handle: a path
// such as "\dev\ttyUSB0" or a pseudo-terminal "\dev\pts\3", or a port name
// "COM1:" to "COM9:" (COMn: is /dev/ttyS<n-1>, or the Linux path in the
// environment variable CE_COMn when it is set). A port name that leads to
// anything but a terminal fails with ERROR_FILE_NOT_FOUND.
//
// The DCB maps onto the device's termios settings: BaudRate, ByteSize,
// Parity, StopBits; fParity is input parity checking; fOutxCtsFlow or
// fRtsControl RTS_CONTROL_HANDSHAKE is hardware handshake (CRTSCTS); fOutX
// and fInX are XON/XOFF on output and input, with XonChar and XoffChar;
// fBinary makes the line raw (no line editing, echo, signals or newline
// translation). DTR_CONTROL_ENABLE/DISABLE and RTS_CONTROL_ENABLE/DISABLE
// raise or drop the lines on a device that has modem lines. The other fields
// are kept with the port and read back as they were set.
//
// COMMTIMEOUTS apply to ReadFile and WriteFile on the port:
//  - ReadIntervalTimeout MAXDWORD with both read totals 0: a read returns at
//    once with what has arrived, possibly nothing;
//  - ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD with a
//    constant between 0 and MAXDWORD: a read returns as soon as one byte has
//    arrived, or after the constant with nothing;
//  - otherwise a read ends when all bytes have come, when the total
//    (multiplier times bytes plus constant, when either is not 0) has run
//    out, or when no byte came for ReadIntervalTimeout ms after the first;
//    with every value 0 it waits for all bytes. A read that times out
//    succeeds with the bytes it got.
//  - a write may take the write multiplier times its bytes plus the write
//    constant, when either is not 0; one that runs out fails with
//    ERROR_TIMEOUT and counts what went out.
// A port starts with every time-out 0.
//
// SetCommMask and WaitCommEvent: EV_RXCHAR is reported while received bytes
// wait to be read. EV_CTS, EV_DSR, EV_RLSD and EV_RING report a change of
// that line, on a device that has modem lines (the lines are looked at every
// 50 ms during a wait). A pending WaitCommEvent returns FALSE with the event
// word 0 and ERROR_OPERATION_ABORTED at once when another thread closes the
// handle or changes the mask; so do pending reads and writes at a close.
//
// A pseudo-terminal has no modem lines: EscapeCommFunction on it fails with
// ERROR_NOT_SUPPORTED, and its DTR and RTS settings are only kept.
#pragma once

#include <cstddef>

#include "ce/files.h"
#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

// The platform's 28-byte device control block.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28 && offsetof(DCB, wReserved) == 12, "the platform's DCB layout");
using LPDCB = DCB*;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;

constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;  // taken as two stop bits
constexpr BYTE TWOSTOPBITS = 2;

constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;

constexpr DWORD CBR_9600 = 9600;

// EscapeCommFunction
constexpr DWORD SETRTS = 3;
constexpr DWORD CLRRTS = 4;
constexpr DWORD SETDTR = 5;
constexpr DWORD CLRDTR = 6;

// SetCommMask and WaitCommEvent
constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD EV_CTS = 0x0008;
constexpr DWORD EV_DSR = 0x0010;
constexpr DWORD EV_RLSD = 0x0020;
constexpr DWORD EV_RING = 0x0100;

extern "C" {

// Every call fails with ERROR_INVALID_HANDLE for a handle that is not an
// open port.
BOOL WINAPI GetCommState(HANDLE port, LPDCB dcb);
// ERROR_INVALID_PARAMETER for a value the device cannot take (a rate
// without a Linux speed, ByteSize outside 5-8, Parity or StopBits out of
// range, the same XonChar and XoffChar with XON/XOFF on); the port keeps
// its settings then.
BOOL WINAPI SetCommState(HANDLE port, LPDCB dcb);
BOOL WINAPI GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
BOOL WINAPI SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
// SETDTR, CLRDTR, SETRTS, CLRRTS; other functions fail with
// ERROR_INVALID_PARAMETER.
BOOL WINAPI EscapeCommFunction(HANDLE port, DWORD function);
BOOL WINAPI SetCommMask(HANDLE port, DWORD mask);
BOOL WINAPI GetCommMask(HANDLE port, LPDWORD mask);
// Waits for one of the masked events; `events` receives those that
// occurred. Fails at once with ERROR_INVALID_PARAMETER when the mask is 0.
BOOL WINAPI WaitCommEvent(HANDLE port, LPDWORD events, LPOVERLAPPED overlapped);
}

#endif  // _WIN32

// The DCB's flag word, the bit fields from fBinary to fDummy2 read as one
// DWORD, bit by bit, for code that reads or writes the word whole; the
// layer's own names, so Windows builds have them too. The
// two-bit fields take a DTR_CONTROL_ or RTS_CONTROL_ value through
// DCB_DTR_CONTROL and DCB_RTS_CONTROL.
constexpr DWORD DCB_BINARY = 1u << 0;
constexpr DWORD DCB_PARITY = 1u << 1;
constexpr DWORD DCB_OUTX_CTS_FLOW = 1u << 2;
constexpr DWORD DCB_OUTX_DSR_FLOW = 1u << 3;
constexpr DWORD DCB_DTR_CONTROL_SHIFT = 4;
constexpr DWORD DCB_DTR_CONTROL_MASK = 3u << DCB_DTR_CONTROL_SHIFT;
constexpr DWORD DCB_DSR_SENSITIVITY = 1u << 6;
constexpr DWORD DCB_TX_CONTINUE_ON_XOFF = 1u << 7;
constexpr DWORD DCB_OUTX = 1u << 8;
constexpr DWORD DCB_INX = 1u << 9;
constexpr DWORD DCB_ERROR_CHAR = 1u << 10;
constexpr DWORD DCB_NULL = 1u << 11;
constexpr DWORD DCB_RTS_CONTROL_SHIFT = 12;
constexpr DWORD DCB_RTS_CONTROL_MASK = 3u << DCB_RTS_CONTROL_SHIFT;
constexpr DWORD DCB_ABORT_ON_ERROR = 1u << 14;
constexpr DWORD DCB_RESERVED_FLAGS = ~0u << 15;  // fDummy2
constexpr DWORD DCB_DTR_CONTROL(DWORD control) {
    return (control << DCB_DTR_CONTROL_SHIFT) & DCB_DTR_CONTROL_MASK;
}
constexpr DWORD DCB_RTS_CONTROL(DWORD control) {
    return (control << DCB_RTS_CONTROL_SHIFT) & DCB_RTS_CONTROL_MASK;
}
