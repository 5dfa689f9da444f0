/*
 * Serial port calls as thin wrappers: the handle is resolved to a ce::Port, pointer arguments are
 * checked, and the port does the work. Each body runs as a lambda under a diag::Call, which also
 * receives the values read or written as notes. Bad handles and null pointers set the last error
 * here; when a port method returns false, the wrapper returns FALSE and sets no error of its own.
 * The handle is checked before the pointer, except in WaitCommEvent.
 */
#include "ce/comm.h"

#include <cstring>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/port.h"
#include "ce/internal/trace_handle.h"

namespace {

// The port behind a handle; NULL with ERROR_INVALID_HANDLE for anything else.
std::shared_ptr<ce::Port> port_of(HANDLE handle) {
    auto port = ce::find_handle_as<ce::Port>(handle);
    if (!port) SetLastError(ERROR_INVALID_HANDLE);
    return port;
}

// Sets the error and yields FALSE in one expression, so a lambda can leave with a single return.
BOOL refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The DCB's flag word, the bit fields after BaudRate, as one number.
uint32_t flag_word(const DCB& dcb) {
    uint32_t word;
    // Bit fields have no address, so the word is copied from the bytes that follow BaudRate. With
    // DCBlength and BaudRate taking four bytes each, that is offset 8.
    std::memcpy(
        &word,
        reinterpret_cast<const unsigned char*>(&dcb) + offsetof(DCB, BaudRate) + sizeof(DWORD),
        sizeof word);
    return word;
}

void note_dcb(ce::diag::Call& call, const DCB& dcb) {
    call.note({"baud", dcb.BaudRate});
    call.note({"byte_size", uint32_t{dcb.ByteSize}});
    call.note({"parity", uint32_t{dcb.Parity}});
    call.note({"stop_bits", uint32_t{dcb.StopBits}});
    call.note({"flags", ce::diag::Hex{flag_word(dcb)}});
}

void note_timeouts(ce::diag::Call& call, const COMMTIMEOUTS& t) {
    call.note({"read_interval", t.ReadIntervalTimeout});
    call.note({"read_multiplier", t.ReadTotalTimeoutMultiplier});
    call.note({"read_constant", t.ReadTotalTimeoutConstant});
    call.note({"write_multiplier", t.WriteTotalTimeoutMultiplier});
    call.note({"write_constant", t.WriteTotalTimeoutConstant});
}

}  // namespace

extern "C" BOOL WINAPI GetCommState(HANDLE port, LPDCB dcb) {
    ce::diag::Call call{"GetCommState", {ce::handle_field("handle", port)}};
    return call.win32([&] {
        auto p = port_of(port);
        if (!p) return FALSE;
        if (!dcb) return refuse(ERROR_INVALID_PARAMETER);
        if (!p->get_state(*dcb)) return FALSE;
        // Noted after the port has filled the structure; on failure its contents would mean
        // nothing.
        note_dcb(call, *dcb);
        return TRUE;
    });
}

extern "C" BOOL WINAPI SetCommState(HANDLE port, LPDCB dcb) {
    ce::diag::Call call{"SetCommState", {ce::handle_field("handle", port)}};
    // Noted ahead of the checks, so a refused request still shows what was asked for. The test is
    // needed because note_dcb dereferences its argument.
    if (dcb) note_dcb(call, *dcb);
    return call.win32([&] {
        auto p = port_of(port);
        if (!p) return FALSE;
        if (!dcb) return refuse(ERROR_INVALID_PARAMETER);
        return p->set_state(*dcb) ? TRUE : FALSE;
    });
}

extern "C" BOOL WINAPI GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
    ce::diag::Call call{"GetCommTimeouts", {ce::handle_field("handle", port)}};
    return call.win32([&] {
        auto p = port_of(port);
        if (!p) return FALSE;
        if (!timeouts) return refuse(ERROR_INVALID_PARAMETER);
        p->get_timeouts(*timeouts);
        note_timeouts(call, *timeouts);
        return TRUE;
    });
}

extern "C" BOOL WINAPI SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
    ce::diag::Call call{"SetCommTimeouts", {ce::handle_field("handle", port)}};
    if (timeouts) note_timeouts(call, *timeouts);
    return call.win32([&] {
        auto p = port_of(port);
        if (!p) return FALSE;
        if (!timeouts) return refuse(ERROR_INVALID_PARAMETER);
        p->set_timeouts(*timeouts);
        return TRUE;
    });
}

extern "C" BOOL WINAPI EscapeCommFunction(HANDLE port, DWORD function) {
    ce::diag::Call call{"EscapeCommFunction",
                        {ce::handle_field("handle", port), {"function", function}}};
    return call.win32([&] {
        auto p = port_of(port);
        // A null p stops the test before the call; port_of has already set ERROR_INVALID_HANDLE by
        // then.
        return p && p->escape(function) ? TRUE : FALSE;
    });
}

extern "C" BOOL WINAPI SetCommMask(HANDLE port, DWORD mask) {
    ce::diag::Call call{"SetCommMask",
                        {ce::handle_field("handle", port), {"mask", ce::diag::Hex{mask}}}};
    return call.win32([&] {
        auto p = port_of(port);
        return p && p->set_mask(mask) ? TRUE : FALSE;
    });
}

extern "C" BOOL WINAPI GetCommMask(HANDLE port, LPDWORD mask) {
    ce::diag::Call call{"GetCommMask", {ce::handle_field("handle", port)}};
    return call.win32([&] {
        auto p = port_of(port);
        if (!p) return FALSE;
        if (!mask) return refuse(ERROR_INVALID_PARAMETER);
        *mask = p->mask();
        return TRUE;
    });
}

extern "C" BOOL WINAPI WaitCommEvent(HANDLE port, LPDWORD events, LPOVERLAPPED overlapped) {
    // Cleared before any check, so a refused call leaves zero rather than a stale event mask.
    if (events) *events = 0;
    ce::diag::Call call{"WaitCommEvent", {ce::handle_field("handle", port)}};
    return call.win32([&] {
        // Overlapped waits are refused, which leaves the blocking form. This comes before the
        // handle lookup, so a bad handle passed with an OVERLAPPED gives ERROR_INVALID_PARAMETER.
        if (!events || overlapped) return refuse(ERROR_INVALID_PARAMETER);
        auto p = port_of(port);
        if (!p) return FALSE;
        // The result is held back so that the events are noted whether or not the wait succeeded.
        const bool ok = p->wait_event(*events);
        call.note({"events", ce::diag::Hex{*events}});
        return ok ? TRUE : FALSE;
    });
}
