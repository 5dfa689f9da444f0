#include "ce/files.h"

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/file_open.h"
#include "ce/internal/trace_handle.h"
#include "ce/internal/u16.h"

namespace {

HANDLE refuse_open(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// The object behind a file or port handle; NULL with ERROR_INVALID_HANDLE.
std::shared_ptr<ce::IoObject> io_object(HANDLE handle) {
    std::shared_ptr<ce::KernelObject> object = ce::find_handle(handle);
    ce::IoObject* io = object ? object->as_io_object() : nullptr;
    if (!io) SetLastError(ERROR_INVALID_HANDLE);
    return {std::move(object), io};
}

// ReadFile and WriteFile: `move` reads or writes through the object and
// counts the bytes it moved, which the caller gets in `done` even when the
// move fails part way. Overlapped input and output is refused.
template <class Move>
BOOL transfer(const char* name, const char* moved_field, HANDLE file, DWORD size, LPDWORD done,
              LPOVERLAPPED overlapped, Move move) {
    // Cleared before the checks, so a refused call still leaves a count of 0 with the caller.
    if (done) *done = 0;
    ce::diag::Call call{name, {ce::handle_field("handle", file), {"size", size}}};
    return call.win32([&] {
        if (overlapped) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        auto object = io_object(file);
        DWORD moved = 0;
        // A bad handle stops at the first operand: the move never runs, `moved` stays 0 and the
        // last error is the one io_object set.
        const bool ok = object && move(*object, moved);
        call.note({moved_field, moved});
        if (done) *done = moved;
        return ok ? TRUE : FALSE;
    });
}

}  // namespace

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                                     DWORD disposition, DWORD flags_and_attributes, HANDLE) {
    ce::diag::Call call{"CreateFileW",
                        {{"path", path},
                         {"access", ce::diag::Hex{access}},
                         {"share", share},
                         {"disposition", disposition},
                         {"flags", ce::diag::Hex{flags_and_attributes}}}};
    return call.value(INVALID_HANDLE_VALUE, [&] {
        if (!path) return refuse_open(ERROR_INVALID_PARAMETER);
        ce::Opened opened;
        if (DWORD error = ce::open_path({ce::u16view(path), access, share, disposition}, opened))
            return refuse_open(error);
        // The table takes its own reference to the object. If it has no room, `opened` holds a
        // reference that ends on return.
        HANDLE handle = ce::insert_handle(opened.object);
        if (!handle) return refuse_open(ERROR_TOO_MANY_OPEN_FILES);
        // These two dispositions succeed whether or not the file was there, so the last error
        // carries the difference: OPEN_ALWAYS on an existing file returns a valid handle with
        // ERROR_ALREADY_EXISTS. For other dispositions a success sets ERROR_SUCCESS.
        const bool reports_existing = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
        SetLastError(reports_existing && opened.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    });
}

extern "C" DWORD WINAPI GetFileSize(HANDLE file, LPDWORD high) {
    ce::diag::Call call{"GetFileSize", {ce::handle_field("handle", file)}};
    return call.number<DWORD>(INVALID_FILE_SIZE, [&]() -> DWORD {
        auto object = io_object(file);
        uint64_t bytes = 0;
        if (!object || !object->length(bytes)) return INVALID_FILE_SIZE;
        call.note({"length", bytes});
        // The 64-bit length is split in two: 0x100000005 bytes store 1 here and return 5.
        if (high) *high = static_cast<DWORD>(bytes >> 32);
        // A length whose low half is 0xFFFFFFFF returns the same value as a failure. The cleared
        // last error is what lets a caller tell the two apart.
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(bytes);
    });
}

extern "C" BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done,
                                LPOVERLAPPED overlapped) {
    return transfer(
        "ReadFile", "read", file, size, done, overlapped,
        [&](ce::IoObject& object, DWORD& moved) { return object.read(buffer, size, moved); });
}

extern "C" BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done,
                                 LPOVERLAPPED overlapped) {
    return transfer(
        "WriteFile", "written", file, size, done, overlapped,
        [&](ce::IoObject& object, DWORD& moved) { return object.write(buffer, size, moved); });
}

extern "C" DWORD WINAPI GetFileType(HANDLE file) {
    ce::diag::Call call{"GetFileType", {ce::handle_field("handle", file)}};
    return call.number<DWORD>(FILE_TYPE_UNKNOWN, [&]() -> DWORD {
        auto object = io_object(file);
        return object ? object->file_type() : FILE_TYPE_UNKNOWN;
    });
}
