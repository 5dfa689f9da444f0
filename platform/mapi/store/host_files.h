// What the store asks of the host system's files: the one piece of the store
// written once per system, in posix/host_files.cpp and win32/host_files.cpp
// (the build compiles one). Paths are UTF-8 on both systems. Functions that
// throw throw Failure, with the code each one names.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace ce::mapi::store::host {

// A path of the store as the standard library's: the bytes are UTF-8 on
// both systems, whatever the narrow code page.
inline std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What tells one file from another: its device and inode, or its volume
// and file index.
struct FileId {
    uint64_t volume;
    uint64_t index;
    auto operator<=>(const FileId&) const = default;
};

// The id of the regular file at `path`. MAPI_E_NOT_FOUND when nothing is
// there, MAPI_E_NO_ACCESS when it cannot be looked at, MAPI_E_CORRUPT_STORE
// when it is not a regular file.
FileId regular_file_id(const std::string& path);

// Whether anything is at `path`.
bool exists(const std::string& path);
// Whether nothing is at `path`, as far as can be told.
bool missing(const std::string& path);

// Whether this process may change the file at `path`: the file and its
// folder, where SQLite makes the WAL and its index, must be writable.
bool may_write(const std::string& path);

// Removes the name `path`; a failure leaves it.
void remove(const std::string& path) noexcept;

// Gives the file `from` the second name `to`, which must not exist:
// MAPI_E_COLLISION when it does, MAPI_E_NO_ACCESS on other failures.
void link_new_name(const std::string& from, const std::string& to);

// An open file, closed with its holder.
class File {
  public:
    File() = default;
    explicit File(intptr_t native) : native_(native) {}
    ~File() { close(); }
    File(File&& other) noexcept : native_(other.release()) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            close();
            native_ = other.release();
        }
        return *this;
    }

    bool is_open() const { return native_ != kClosed; }
    intptr_t native() const { return native_; }

    // Reads `count` bytes at `offset`, fewer only at the end of the file;
    // empty on failure.
    std::optional<size_t> read_at(uint64_t offset, void* bytes, size_t count) const;
    // Writes all `count` bytes at `offset`: MAPI_E_NOT_ENOUGH_DISK when the
    // disk is full, else MAPI_E_DISK_ERROR, with `what` as the detail.
    void write_at(uint64_t offset, const void* bytes, size_t count, const char* what);
    // The file's size; empty on failure.
    std::optional<uint64_t> size() const;

  private:
    static constexpr intptr_t kClosed = -1;
    intptr_t release() noexcept { return std::exchange(native_, kClosed); }
    // Closes the descriptor or handle, if any.
    void close() noexcept;
    intptr_t native_ = kClosed;
};

// The file at `path`, to read: MAPI_E_NO_ACCESS when it cannot be opened.
File open_to_read(const std::string& path);

// A new file in `folder` that has no name, or loses it once the process
// is done with it, so that nothing stays behind: MAPI_E_NO_ACCESS when it
// cannot be made.
File unnamed_file(const std::string& folder);

// Copies the first `size` bytes of `from` to the start of `to`, a block at a
// time, for the file made at `path` (host_copy.cpp: the same on both
// systems). Throws Failure as File::write_at does, MAPI_E_DISK_ERROR when
// `from` is short.
void copy_bytes(const File& from, File& to, uint64_t size, const std::string& path);

// Starts writing `count` bytes of `file` from `offset` out to the disk
// without waiting for them, so that making the file durable later waits
// for less; where the system cannot, nothing happens.
void start_writeback(const File& file, uint64_t offset, uint64_t count) noexcept;

// Makes `path` a durable file of the `size` bytes `file` holds, with the
// permissions of the file `like`: `file` itself where the system can give
// it that name, else a copy. A file already at `path` is replaced; the
// name is durable too. MAPI_E_NOT_ENOUGH_DISK when the disk is full,
// MAPI_E_NO_ACCESS when the file cannot be made, else MAPI_E_DISK_ERROR.
void keep_as(const File& file, uint64_t size, const std::string& path, const std::string& like);

// Makes the folder `path` unless it exists, durable, with the permissions
// of the file `like` (and search where it may be read): MAPI_E_NO_ACCESS
// when it cannot be made.
void make_folder(const std::string& path, const std::string& like);

// A new file "`store_path`.new-XXXXXX", its name in `name`, marked as in use
// by a running build for as long as it stays open (see leftovers.h).
// MAPI_E_NO_ACCESS when it cannot be made, or when another create removed
// it before it was marked.
File create_build_file(const std::string& store_path, std::string& name);

// The build file at `path`, opened and marked, when no running build marks
// it: its process is gone. Closed when a build holds it, or when it cannot
// be told.
File claim_abandoned_build(const std::string& path);

}  // namespace ce::mapi::store::host
