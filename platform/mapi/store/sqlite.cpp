#include "store/sqlite.h"

#include <cassert>
#include <cstdio>
#include <thread>

#include "store/host_files.h"

namespace ce::mapi::store {

HRESULT result_of_sqlite(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return MAPI_E_BUSY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
            return MAPI_E_CORRUPT_STORE;
        case SQLITE_FULL:
            return MAPI_E_NOT_ENOUGH_DISK;
        case SQLITE_NOMEM:
            return MAPI_E_NOT_ENOUGH_MEMORY;
        case SQLITE_IOERR:
            return MAPI_E_DISK_ERROR;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_CANTOPEN:
            return MAPI_E_NO_ACCESS;
        default:
            return MAPI_E_CALL_FAILED;
    }
}

namespace {

// `path` as an SQLite URI with `query`: the characters a URI gives a meaning
// are escaped.
std::string uri_of(const std::string& path, const char* query) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?" + query;
}

// SQLite counts every allocation under a process-wide mutex for statistics
// nothing here reads; the count can only be turned off before the library
// starts, so a process that started it already (SQLITE_MISUSE) keeps it.
void stop_counting_memory() {
    static const int rc [[maybe_unused]] = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

}  // namespace

Database::Database(const std::string& path, Access access) {
    stop_counting_memory();
    // The store layer serialises every use of a connection itself (StoreFile's
    // lock), so SQLite's own mutex would only be taken twice.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI |
                (access == ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    std::string uri = uri_of(path, "mode=rw");
    if (access == ReadOnly) {
        // Reading a WAL file needs its WAL index, which a reader that may
        // not write cannot make. Without a WAL no connection is writing, and
        // the file is read as it lies; with one, its index is read as it is.
        const bool has_wal = host::exists(path + "-wal");
        uri = uri_of(path, has_wal ? "mode=ro&readonly_shm=1" : "mode=ro&immutable=1");
    }
    int rc = sqlite3_open_v2(uri.c_str(), db_.put(), flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc);
        fail(result_of_sqlite(rc), "cannot open " + path + ": " + message);
    }
    sqlite3_extended_result_codes(db_.get(), 1);
}

void Database::wait_when_busy(int timeout_ms) {
    busy_timeout_ms_ = timeout_ms;
    sqlite3_busy_handler(db_.get(), &Database::on_busy, this);
}

int Database::on_busy(void* self, int attempts) {
    auto& db = *static_cast<Database*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) db.busy_since_ = now;
    if (now - db.busy_since_ >= std::chrono::milliseconds(db.busy_timeout_ms_)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

void Database::exec(const char* sql) {
    int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise(rc, sql);
}

void Database::raise(int rc, std::string_view what) const {
    std::string detail(what.substr(0, 60));
    fail(result_of_sqlite(rc), detail + ": " + sqlite3_errmsg(db_.get()));
}

Statement::Statement(const Database& db, const char* sql) : db_(db) {
    int rc = sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, stmt_.put(), nullptr);
    if (rc != SQLITE_OK) db.raise(rc, sql);
}

void Query::bound([[maybe_unused]] int index) {
#ifndef NDEBUG
    if (index >= 1 && static_cast<size_t>(index) <= bound_.size())
        bound_[static_cast<size_t>(index) - 1] = true;
#endif
}

Query& Query::bind(int index, int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) statement_.db().raise(rc, sqlite3_sql(stmt_));
    bound(index);
    return *this;
}

Query& Query::bind_blob(int index, std::string_view bytes) {
    // A zero-length blob must stay a blob, not NULL: give it a non-null
    // pointer.
    binds_bytes_ = true;
    int rc = sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                                 SQLITE_STATIC);
    if (rc != SQLITE_OK) statement_.db().raise(rc, sqlite3_sql(stmt_));
    bound(index);
    return *this;
}

Query& Query::bind_text(int index, std::string_view text) {
    binds_bytes_ = true;
    int rc =
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) statement_.db().raise(rc, sqlite3_sql(stmt_));
    bound(index);
    return *this;
}

Query& Query::bind_null(int index) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) statement_.db().raise(rc, sqlite3_sql(stmt_));
    bound(index);
    return *this;
}

bool Query::step() {
#ifndef NDEBUG
    if (!stepped_) {
        stepped_ = true;
        for (size_t i = 0; i < bound_.size(); ++i)
            assert(bound_[i] && "every parameter is bound before a use's first step");
    }
#endif
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    statement_.db().raise(rc, sqlite3_sql(stmt_));
}

std::string_view Query::blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string_view(static_cast<const char*>(data), static_cast<size_t>(size))
                : std::string_view{};
}

std::string Query::text(int column) const {
    const unsigned char* data = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size))
                : std::string{};
}

}  // namespace ce::mapi::store
