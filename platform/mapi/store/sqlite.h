// Thin owners of SQLite's connection and statements. Every SQLite error
// becomes a Failure with the matching result code.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ce/unique_resource.h"
#include "store/failure.h"

namespace ce::mapi::store {

// The result code for an SQLite error: a busy or locked file is
// MAPI_E_BUSY, a damaged one MAPI_E_CORRUPT_STORE, and so on.
HRESULT result_of_sqlite(int rc);

struct ConnectionTraits {
    static sqlite3* empty() noexcept { return nullptr; }
    static void release(sqlite3* db) noexcept { sqlite3_close_v2(db); }
};
struct StatementTraits {
    static sqlite3_stmt* empty() noexcept { return nullptr; }
    static void release(sqlite3_stmt* stmt) noexcept { sqlite3_finalize(stmt); }
};

class Database {
  public:
    // Opens an existing file to read and write, or to read only.
    enum Access { ReadWrite, ReadOnly };
    Database(const std::string& path, Access access);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* get() const { return db_.get(); }
    // A statement that finds the file locked by another connection tries
    // again every millisecond, for up to `timeout_ms` in all. The short
    // interval gives a waiting writer its turn in the gaps that a long
    // writer (an import) leaves between its transactions.
    void wait_when_busy(int timeout_ms);
    // Runs statements that return no rows.
    void exec(const char* sql);
    // Throws the Failure for rc, with the connection's message.
    [[noreturn]] void raise(int rc, std::string_view what) const;

  private:
    static int on_busy(void* self, int attempts);

    UniqueResource<ConnectionTraits> db_;
    int busy_timeout_ms_ = 0;
    std::chrono::steady_clock::time_point busy_since_;
};

// A statement prepared once and kept for the connection's life.
class Statement {
  public:
    Statement(const Database& db, const char* sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_.get(); }
    const Database& db() const { return db_; }

  private:
    const Database& db_;
    UniqueResource<StatementTraits> stmt_;
};

// One use of a statement: binds, steps, and leaves it reset for the next
// use when it goes out of scope.
//
// Invariants: a use binds every parameter before its first step (asserted
// there), so no use depends on what an earlier one bound; bytes are bound
// without a copy, so a use that bound any unbinds them all at its end.
// Numbers stay bound: clearing a statement's bindings makes SQLite prepare
// it again at its next step whenever its plan looked at a parameter (3.54
// does so for a range with ORDER BY, as a contents page's), a few
// microseconds each time.
class Query {
  public:
    explicit Query(Statement& statement) : statement_(statement), stmt_(statement.get()) {
#ifndef NDEBUG
        bound_.assign(static_cast<size_t>(sqlite3_bind_parameter_count(stmt_)), false);
#endif
    }
    ~Query() {
        sqlite3_reset(stmt_);
        if (binds_bytes_) sqlite3_clear_bindings(stmt_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int index, int64_t value);
    Query& bind_blob(int index, std::string_view bytes);
    Query& bind_text(int index, std::string_view text);
    Query& bind_null(int index);

    // True while there is a row; false at the end.
    bool step();
    // Steps a statement that returns no row.
    void run() {
        step();
    }

    int64_t integer(int column) const {
        return sqlite3_column_int64(stmt_, column);
    }
    bool is_null(int column) const {
        return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
    }
    std::string_view blob(int column) const;
    std::string text(int column) const;

  private:
    // Notes that parameter `index` is bound in this use.
    void bound(int index);

    Statement& statement_;
    sqlite3_stmt* stmt_;
    bool binds_bytes_ = false;
#ifndef NDEBUG
    bool stepped_ = false;
    std::vector<bool> bound_;
#endif
};

}  // namespace ce::mapi::store
