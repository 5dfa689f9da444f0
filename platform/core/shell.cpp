/*
 * Opens a program or a document on behalf of the caller. The input members of the caller's
 * structure become a request, ce::plan_shell_open resolves it to a program with its arguments, and
 * ce::start_detached starts that unless recording is on. Errors travel up as DWORD codes to
 * ShellExecuteExW, which stores them as the last error and, for a structure of full size,
 * translates them into hInstApp as well. The stated size decides which members may be touched, so
 * cbSize is checked before the others are read.
 */
#include "ce/shell.h"

#include <stdlib.h>

#include <cstddef>
#include <string_view>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/shell_plan.h"

namespace {

static_assert(offsetof(SHELLEXECUTEINFO, nShow) + sizeof(int) <= kDeviceShellExecuteInfoSize,
              "a caller of the device's size must hold every input member");

// Any hInstApp above 32 says that the file was opened.
constexpr ULONG_PTR kOpenedInstApp = 33;

// The sizes a caller may state; only for these is the structure read.
bool has_known_size(const SHELLEXECUTEINFO* info) {
    return info && (info->cbSize == sizeof(SHELLEXECUTEINFO) ||
                    info->cbSize == kDeviceShellExecuteInfoSize);
}

// An unknown size yields an empty request, so the trace can be built from it without reading
// members that the caller may not have; ShellExecuteExW then refuses the call.
ce::ShellRequest request_of(const SHELLEXECUTEINFO* info) {
    if (!has_known_size(info)) return {};
    return {info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, info->nShow};
}

// Several errors share one code, so the result is coarser than the last error: ERROR_DIRECTORY and
// ERROR_PATH_NOT_FOUND both become SE_ERR_PNF, and an error without a case here reads as
// SE_ERR_OOM.
ULONG_PTR inst_app_for_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return SE_ERR_FNF;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
            return SE_ERR_PNF;
        case ERROR_ACCESS_DENIED:
            return SE_ERR_ACCESSDENIED;
        case ERROR_BAD_EXE_FORMAT:
            return SE_ERR_BAD_FORMAT;
        case ERROR_NO_ASSOCIATION:
            return SE_ERR_NOASSOC;
        default:
            return SE_ERR_OOM;
    }
}

// CE_SHELL=record: requests are resolved and traced, nothing is started.
bool recording() {
    const char* mode = getenv("CE_SHELL");
    return mode && std::string_view(mode) == "record";
}

DWORD open(const ce::ShellRequest& request, ce::diag::Call& call) {
    ce::ShellPlan plan;
    if (DWORD error = ce::plan_shell_open(request, plan)) return error;
    // Noted before the start, so that the trace names the chosen program even when starting it
    // fails.
    call.note({"action", plan.is_document ? "open" : "start"});
    call.note({"program", plan.start.program});
    if (recording()) {
        call.note({"recorded", true});
        return ERROR_SUCCESS;
    }
    return ce::start_detached(plan.start);
}

}  // namespace

extern "C" BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFO* info) {
    const ce::ShellRequest request = request_of(info);
    ce::diag::Call call{"ShellExecuteEx",
                        {{"size", info ? info->cbSize : 0u},
                         {"file", request.file},
                         {"verb", request.verb},
                         {"parameters", request.parameters},
                         {"directory", request.directory},
                         {"show", request.show}}};
    BOOL opened = call.win32([&]() -> BOOL {
        if (!has_known_size(info)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        DWORD error = open(request, call);
        if (error != ERROR_SUCCESS) SetLastError(error);
        return error == ERROR_SUCCESS;
    });
    // Outputs go only into a structure of the host's full size: a caller of
    // the device's 60 bytes has no room for them here.
    if (info && info->cbSize == sizeof(SHELLEXECUTEINFO)) {
        // call.win32 gives back only a BOOL, so the error code comes from the last error; nothing
        // in between may overwrite it.
        ULONG_PTR inst_app = opened ? kOpenedInstApp : inst_app_for_error(GetLastError());
        info->hInstApp = reinterpret_cast<HINSTANCE>(inst_app);
        // No process handle is handed out, even on success.
        info->hProcess = nullptr;
    }
    return opened;
}

extern "C" BOOL WINAPI ShellExecuteEx(SHELLEXECUTEINFO* info) {
    return ShellExecuteExW(info);
}
