/*
 * Puts a layer between SQLite and its default VFS so that file opens, reads, writes, truncations
 * and syncs pass through ce::diag::Call, which can trace them or make them fail. use_traced_vfs()
 * builds the layer from a copy of the default VFS and registers it as the new default. From then
 * on traced_open() sets up a handle that holds the wrapped VFS's handle behind its own, and the
 * method table it installs sends each later call to that inner handle. Other methods are forwarded
 * unchanged through small templates, and all of them rely on the one global pointer to the wrapped
 * VFS.
 */
#include "traced_vfs.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "ce/internal/diag.h"

namespace mailstore {
namespace {

// The VFS that the traced one wraps; set once, before the traced VFS is
// registered, and never changed.
sqlite3_vfs* wrapped = nullptr;

// A traced file: SQLite's handle, followed in the same allocation by the
// wrapped VFS's own handle (szOsFile covers both).
struct TracedFile {
    // Must stay the first member: SQLite knows the handle just as a sqlite3_file*, and the casts
    // back to TracedFile need both to share one address.
    sqlite3_file base;
    // Points to a string literal from role_of(), so nothing has to free it when the file closes.
    const char* role;  // what SQLite opened the file as, for the trace
    // The inner handle starts at the first byte after this struct, in space that exists because
    // make_traced_vfs() enlarges szOsFile.
    sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* inner_of(sqlite3_file* file) {
    return reinterpret_cast<TracedFile*>(file)->inner();
}

// SQLite passes the file's kind as one bit among others, such as those for read-write and create,
// so each kind is tested by mask and not by equality.
const char* role_of(int flags) {
    static constexpr std::pair<int, const char*> kRoles[] = {
        {SQLITE_OPEN_MAIN_DB, "db"},
        {SQLITE_OPEN_WAL, "wal"},
        {SQLITE_OPEN_MAIN_JOURNAL, "journal"},
        {SQLITE_OPEN_SUPER_JOURNAL, "super-journal"},
        {SQLITE_OPEN_SUBJOURNAL, "subjournal"},
        {SQLITE_OPEN_TEMP_DB, "temp-db"},
        {SQLITE_OPEN_TEMP_JOURNAL, "temp-journal"},
        {SQLITE_OPEN_TRANSIENT_DB, "transient-db"},
    };
    for (const auto& [flag, role] : kRoles)
        if (flags & flag) return role;
    return "other";
}

// The methods that neither change nor read the file's bytes pass straight
// to the wrapped VFS and its file.
template <auto method>
struct PassVfs;
// Deduces the return and argument types from the member pointer, so call() gets exactly the
// signature that the matching slot in sqlite3_vfs expects.
template <class R, class... Args, R (*sqlite3_vfs::*method)(sqlite3_vfs*, Args...)>
struct PassVfs<method> {
    // The VFS argument is the traced one and is dropped; the wrapped method gets its own object,
    // whose pAppData it may depend on.
    static R call(sqlite3_vfs*, Args... args) { return (wrapped->*method)(wrapped, args...); }
};

template <auto method>
struct PassFile;
template <class R, class... Args, R (*sqlite3_io_methods::*method)(sqlite3_file*, Args...)>
struct PassFile<method> {
    static R call(sqlite3_file* file, Args... args) {
        sqlite3_file* inner = inner_of(file);
        // The method is looked up in the inner handle on every call, because a VFS may give
        // different files different method tables.
        return (inner->pMethods->*method)(inner, args...);
    }
};

// Each traced method: a planned fault returns the method's own I/O error
// without touching the file.
int traced_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    const auto* traced = reinterpret_cast<TracedFile*>(file);
    ce::diag::Call call{"sqlite3_io_methods::xRead",
                        {{"file", traced->role}, {"offset", int64_t{offset}}, {"amount", amount}}};
    // The first argument is the result for a planned fault. Otherwise the lambda does the real
    // read, by the same forwarding that the untraced methods use.
    return call.number(SQLITE_IOERR_READ, [&] {
        return PassFile<&sqlite3_io_methods::xRead>::call(file, buffer, amount, offset);
    });
}

int traced_write(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
    const auto* traced = reinterpret_cast<TracedFile*>(file);
    ce::diag::Call call{"sqlite3_io_methods::xWrite",
                        {{"file", traced->role}, {"offset", int64_t{offset}}, {"amount", amount}}};
    return call.number(SQLITE_IOERR_WRITE, [&] {
        return PassFile<&sqlite3_io_methods::xWrite>::call(file, bytes, amount, offset);
    });
}

int traced_truncate(sqlite3_file* file, sqlite3_int64 size) {
    const auto* traced = reinterpret_cast<TracedFile*>(file);
    ce::diag::Call call{"sqlite3_io_methods::xTruncate",
                        {{"file", traced->role}, {"size", int64_t{size}}}};
    return call.number(SQLITE_IOERR_TRUNCATE,
                       [&] { return PassFile<&sqlite3_io_methods::xTruncate>::call(file, size); });
}

int traced_sync(sqlite3_file* file, int flags) {
    const auto* traced = reinterpret_cast<TracedFile*>(file);
    ce::diag::Call call{"sqlite3_io_methods::xSync", {{"file", traced->role}, {"flags", flags}}};
    return call.number(SQLITE_IOERR_FSYNC,
                       [&] { return PassFile<&sqlite3_io_methods::xSync>::call(file, flags); });
}

// One table per version of the methods structure, since SQLite reads only
// the members that the wrapped file's version declares.
const sqlite3_io_methods& methods_of_version(int version) {
    // Built once on first use and kept until the program ends, since open handles store pointers
    // to these tables.
    static const auto tables = [] {
        // The entries are positional and must follow the member order of sqlite3_io_methods.
        // Swapping two with the same signature, such as xLock and xUnlock, would still compile.
        const sqlite3_io_methods all = {
            3,
            PassFile<&sqlite3_io_methods::xClose>::call,
            traced_read,
            traced_write,
            traced_truncate,
            traced_sync,
            PassFile<&sqlite3_io_methods::xFileSize>::call,
            PassFile<&sqlite3_io_methods::xLock>::call,
            PassFile<&sqlite3_io_methods::xUnlock>::call,
            PassFile<&sqlite3_io_methods::xCheckReservedLock>::call,
            PassFile<&sqlite3_io_methods::xFileControl>::call,
            PassFile<&sqlite3_io_methods::xSectorSize>::call,
            PassFile<&sqlite3_io_methods::xDeviceCharacteristics>::call,
            PassFile<&sqlite3_io_methods::xShmMap>::call,
            PassFile<&sqlite3_io_methods::xShmLock>::call,
            PassFile<&sqlite3_io_methods::xShmBarrier>::call,
            PassFile<&sqlite3_io_methods::xShmUnmap>::call,
            PassFile<&sqlite3_io_methods::xFetch>::call,
            PassFile<&sqlite3_io_methods::xUnfetch>::call,
        };
        std::array<sqlite3_io_methods, 4> by_version{all, all, all, all};
        // The index equals the version. A version 1 file thus gets a table that also says 1, and
        // SQLite does not call xShmMap or xFetch, which the inner table need not have.
        for (int v = 0; v < 4; ++v) by_version[static_cast<size_t>(v)].iVersion = v;
        return by_version;
    }();
    // Versions outside the tables are clamped: -1 uses table 0 and 5 uses table 3.
    return tables[static_cast<size_t>(version < 0 ? 0 : version > 3 ? 3 : version)];
}

// SQLite closes a handle whose pMethods is set even when the open failed, so
// the traced methods go in exactly when the wrapped handle has methods.
int traced_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* traced = reinterpret_cast<TracedFile*>(file);
    traced->base.pMethods = nullptr;
    traced->role = role_of(flags);
    // Cleared before the call because a planned fault skips the wrapped xOpen. The check below
    // would otherwise read whatever the memory held.
    traced->inner()->pMethods = nullptr;
    ce::diag::Call call{"sqlite3_vfs::xOpen", {{"file", traced->role}, {"flags", flags}}};
    const int rc = call.number(SQLITE_CANTOPEN, [&] {
        return wrapped->xOpen(wrapped, name, traced->inner(), flags, out_flags);
    });
    // Tests the inner handle and not rc: after a failed open that still set methods, SQLite's
    // xClose has to reach the inner file to release it.
    if (traced->inner()->pMethods)
        traced->base.pMethods = &methods_of_version(traced->inner()->pMethods->iVersion);
    return rc;
}

sqlite3_vfs make_traced_vfs() {
    // A null name asks for the current default. This must run before the traced VFS is registered,
    // or it would find itself and forward calls to itself without end.
    wrapped = sqlite3_vfs_find(nullptr);
    if (!wrapped) throw std::runtime_error("SQLite has no file system to trace");
    // The copy keeps the wrapped VFS's version and path length limit, so SQLite uses no method
    // that the wrapped one does not declare.
    sqlite3_vfs vfs = *wrapped;
    // This is SQLite's own link in its list of registered VFSs; the copied value belongs to the
    // wrapped entry.
    vfs.pNext = nullptr;
    vfs.zName = "mailstore-traced";
    vfs.pAppData = nullptr;
    // Room for both handles. With 8-byte pointers TracedFile takes 16 bytes, so a wrapped size of
    // 120 would give 136.
    vfs.szOsFile = static_cast<int>(sizeof(TracedFile)) + wrapped->szOsFile;
    vfs.xOpen = traced_open;
    // The copied method pointers are replaced from here on, because SQLite would call them with
    // the traced VFS in place of the wrapped one.
    vfs.xDelete = PassVfs<&sqlite3_vfs::xDelete>::call;
    vfs.xAccess = PassVfs<&sqlite3_vfs::xAccess>::call;
    vfs.xFullPathname = PassVfs<&sqlite3_vfs::xFullPathname>::call;
    vfs.xDlOpen = PassVfs<&sqlite3_vfs::xDlOpen>::call;
    vfs.xDlError = PassVfs<&sqlite3_vfs::xDlError>::call;
    vfs.xDlSym = PassVfs<&sqlite3_vfs::xDlSym>::call;
    vfs.xDlClose = PassVfs<&sqlite3_vfs::xDlClose>::call;
    vfs.xRandomness = PassVfs<&sqlite3_vfs::xRandomness>::call;
    vfs.xSleep = PassVfs<&sqlite3_vfs::xSleep>::call;
    vfs.xCurrentTime = PassVfs<&sqlite3_vfs::xCurrentTime>::call;
    vfs.xGetLastError = PassVfs<&sqlite3_vfs::xGetLastError>::call;
    vfs.xCurrentTimeInt64 = PassVfs<&sqlite3_vfs::xCurrentTimeInt64>::call;
    vfs.xSetSystemCall = PassVfs<&sqlite3_vfs::xSetSystemCall>::call;
    vfs.xGetSystemCall = PassVfs<&sqlite3_vfs::xGetSystemCall>::call;
    vfs.xNextSystemCall = PassVfs<&sqlite3_vfs::xNextSystemCall>::call;
    return vfs;
}

}  // namespace

void use_traced_vfs() {
    // Static because SQLite keeps the pointer after registration. Later calls reuse this object
    // and do not wrap again; if building it throws, the next call tries once more.
    static sqlite3_vfs traced = make_traced_vfs();
    // The 1 makes it the default, so connections opened without naming a VFS use it.
    sqlite3_vfs_register(&traced, 1);
}

}  // namespace mailstore
