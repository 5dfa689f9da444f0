/*
 * Converts between UTC ticks, local ticks and calendar fields for the Win32 time calls. Each call
 * refuses null pointers before reading through them, converts into an optional, and stores the
 * result only once the conversion has succeeded, so a failed call sets ERROR_INVALID_PARAMETER and
 * leaves the caller's output as it was.
 */
#include "ce/time.h"

#include <optional>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/filetime.h"

namespace {

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

extern "C" BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
    ce::diag::Call call{"FileTimeToLocalFileTime"};
    return call.win32([&] {
        if (!utc || !local) return fail(ERROR_INVALID_PARAMETER);
        call.note({"utc", ce::ticks_of(*utc)});
        // The input is read before `*local` is written, so both pointers may name the same
        // FILETIME.
        std::optional<uint64_t> ticks = ce::utc_to_local(ce::ticks_of(*utc));
        if (!ticks) return fail(ERROR_INVALID_PARAMETER);
        call.note({"local", *ticks});
        *local = ce::filetime_of(*ticks);
        return TRUE;
    });
}

extern "C" BOOL WINAPI FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME fields) {
    ce::diag::Call call{"FileTimeToSystemTime"};
    return call.win32([&] {
        if (!time || !fields) return fail(ERROR_INVALID_PARAMETER);
        // Noted ahead of the conversion, so the input is on record even when the conversion then
        // fails.
        call.note({"time", ce::ticks_of(*time)});
        std::optional<SYSTEMTIME> result = ce::system_time_of(ce::ticks_of(*time));
        if (!result) return fail(ERROR_INVALID_PARAMETER);
        *fields = *result;
        return TRUE;
    });
}

extern "C" BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* fields, LPFILETIME time) {
    ce::diag::Call call{"SystemTimeToFileTime"};
    return call.win32([&] {
        if (!fields || !time) return fail(ERROR_INVALID_PARAMETER);
        std::optional<uint64_t> ticks = ce::ticks_of_system_time(*fields);
        if (!ticks) return fail(ERROR_INVALID_PARAMETER);
        call.note({"time", *ticks});
        *time = ce::filetime_of(*ticks);
        return TRUE;
    });
}
