// The store's files on Windows: handles, share modes for the marks of running
// builds (a byte-range lock there would keep SQLite itself from the file's
// first page), and files deleted on close for unnamed ones.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "store/failure.h"
#include "store/host_files.h"
#include "store/host_random.h"
#include "store/win32/utf8.h"

namespace ce::mapi::store::host {
namespace {

// How many fresh names a new file tries before it gives up.
constexpr int kNameAttempts = 100;

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() { CloseHandle(handle); }
};

HANDLE handle_of(const File& file) {
    return reinterpret_cast<HANDLE>(file.native());
}

File file_of(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? File() : File(reinterpret_cast<intptr_t>(handle));
}

std::string reason(DWORD error) {
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        --length;
    if (length == 0) return "error " + std::to_string(error);
    return std::string(text, length);
}

// Where a read or write of a handle begins: its offset, given with each
// call (never the handle's own position).
OVERLAPPED at_offset(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// How much of `left` bytes one ReadFile or WriteFile moves: its count is a
// DWORD.
DWORD piece(size_t left) {
    return static_cast<DWORD>(std::min<size_t>(left, DWORD{1} << 30));
}

bool is_not_found(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Six letters or digits of a fresh file name, as mkstemp's XXXXXX.
std::string name_suffix() {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    random_bytes(bytes, sizeof bytes);
    std::string suffix;
    for (unsigned char byte : bytes) suffix += kLetters[byte % kLetters.size()];
    return suffix;
}

// A new file named `prefix` and six fresh letters, its name in `name`.
HANDLE create_fresh(const std::string& prefix, DWORD access, DWORD share, DWORD flags,
                    std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = prefix + name_suffix();
        HANDLE handle =
            CreateFileW(wide(name).c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

FileId regular_file_id(const std::string& path) {
    HANDLE handle =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        fail(is_not_found(error) ? MAPI_E_NOT_FOUND : MAPI_E_NO_ACCESS,
             "cannot open " + path + ": " + reason(error));
    }
    const HandleCloser closer{handle};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        fail(MAPI_E_NO_ACCESS, "cannot open " + path + ": " + reason(GetLastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(handle) != FILE_TYPE_DISK)
        fail(MAPI_E_CORRUPT_STORE, path + " is not a message store file");
    return FileId{info.dwVolumeSerialNumber,
                  (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool exists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool missing(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
           is_not_found(GetLastError());
}

bool may_write(const std::string& path) {
    std::filesystem::path folder = fs_path(path).parent_path();
    if (folder.empty()) folder = ".";
    const DWORD file = GetFileAttributesW(wide(path).c_str());
    const DWORD parent = GetFileAttributesW(folder.wstring().c_str());
    return file != INVALID_FILE_ATTRIBUTES && !(file & FILE_ATTRIBUTE_READONLY) &&
           parent != INVALID_FILE_ATTRIBUTES && (parent & FILE_ATTRIBUTE_DIRECTORY) &&
           !(parent & FILE_ATTRIBUTE_READONLY);
}

void remove(const std::string& path) noexcept {
    DeleteFileW(wide(path).c_str());
}

void link_new_name(const std::string& from, const std::string& to) {
    if (!CreateHardLinkW(wide(to).c_str(), wide(from).c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            fail(MAPI_E_COLLISION, to + " already exists");
        fail(MAPI_E_NO_ACCESS, "cannot create " + to + ": " + reason(error));
    }
}

void File::close() noexcept {
    if (is_open()) CloseHandle(handle_of(*this));
    native_ = kClosed;
}

std::optional<size_t> File::read_at(uint64_t offset, void* bytes, size_t count) const {
    size_t done = 0;
    while (done < count) {
        OVERLAPPED at = at_offset(offset + done);
        DWORD got = 0;
        if (!ReadFile(handle_of(*this), static_cast<char*>(bytes) + done, piece(count - done), &got,
                      &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return std::nullopt;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void File::write_at(uint64_t offset, const void* bytes, size_t count, const char* what) {
    const char* p = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        OVERLAPPED at = at_offset(offset + done);
        DWORD written = 0;
        if (!WriteFile(handle_of(*this), p + done, piece(count - done), &written, &at) ||
            written == 0) {
            const DWORD error = GetLastError();
            fail(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                     ? MAPI_E_NOT_ENOUGH_DISK
                     : MAPI_E_DISK_ERROR,
                 what);
        }
        done += written;
    }
}

std::optional<uint64_t> File::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(*this), &size)) return std::nullopt;
    return static_cast<uint64_t>(size.QuadPart);
}

File open_to_read(const std::string& path) {
    HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail(MAPI_E_NO_ACCESS, "cannot read " + path + ": " + reason(GetLastError()));
    return file_of(handle);
}

// Windows deletes the file when its last handle closes, the process's end
// included; no other handle may open it meanwhile.
File unnamed_file(const std::string& folder) {
    std::string name;
    HANDLE handle = create_fresh(
        folder + "\\.stream-", GENERIC_READ | GENERIC_WRITE, 0,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, name);
    if (handle == INVALID_HANDLE_VALUE)
        fail(MAPI_E_NO_ACCESS,
             "cannot make a staging file in " + folder + ": " + reason(GetLastError()));
    return file_of(handle);
}

void start_writeback(const File&, uint64_t, uint64_t) noexcept {}

// A file deleted on close cannot be given a name that outlives it: the value
// is copied, and flushed. NTFS journals the new name itself.
void keep_as(const File& file, uint64_t size, const std::string& path, const std::string&) {
    HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    File to = file_of(handle);
    if (!to.is_open())
        fail(MAPI_E_NO_ACCESS, "cannot create " + path + ": " + reason(GetLastError()));
    copy_bytes(file, to, size, path);
    if (!FlushFileBuffers(handle))
        fail(MAPI_E_DISK_ERROR, "cannot write " + path + ": " + reason(GetLastError()));
}

void make_folder(const std::string& path, const std::string&) {
    if (CreateDirectoryW(wide(path).c_str(), nullptr)) return;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        fail(MAPI_E_NO_ACCESS, "cannot make the folder " + path + ": " + reason(error));
}

// The mark is the open handle itself: while it is open, no open that shares
// nothing can succeed (see claim_abandoned_build). It shares reading and
// writing with SQLite's own handles, and deletion with the build's clean-up.
File create_build_file(const std::string& store_path, std::string& name) {
    HANDLE handle = create_fresh(store_path + ".new-", GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_ATTRIBUTE_NORMAL, name);
    if (handle == INVALID_HANDLE_VALUE)
        fail(MAPI_E_NO_ACCESS, "cannot create " + store_path + ": " + reason(GetLastError()));
    return file_of(handle);
}

// Opening with no sharing but deletion fails while any other handle is open:
// that of a running build, or SQLite's. Deletion is shared so that the
// caller can remove the file through its name while it holds it.
File claim_abandoned_build(const std::string& path) {
    HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    File file = file_of(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.is_open() || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return File();
    return file;
}

}  // namespace ce::mapi::store::host
