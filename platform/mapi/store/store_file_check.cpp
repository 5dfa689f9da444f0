/*
 * Compares the object's own transaction bookkeeping with what SQLite reports of the connection, by
 * assertions alone, so a build with NDEBUG checks nothing.
 */
#include <cassert>

#include "store/store_file.h"

namespace ce::mapi::store {

void StoreFile::check() const {
    assert(transaction_depth_ >= 0);
    // Autocommit is off while a transaction is open, which at depth 0 only the snapshot may
    // explain; the flag with autocommit on passes, since SQLite can end a read itself.
    assert((transaction_depth_ > 0 || sqlite3_get_autocommit(db_->get()) || snapshot_open_) &&
           "invariant 3: no write transaction outlives its Transaction");
    assert((transaction_depth_ == 0 || outer_mode_ == Transaction::Read || !snapshot_open_) &&
           "invariant 4: a write Transaction holds no snapshot");
    // SQLite answers 0 for writable and -1 for an unknown database name, so both fail.
    assert((!read_only_ || sqlite3_db_readonly(db_->get(), "main") == 1) &&
           "invariant 5: a read-only file has a read-only connection");
    assert((!read_only_ || transaction_depth_ == 0 || outer_mode_ == Transaction::Read) &&
           "invariant 5: no write Transaction on a read-only file");
    assert((transaction_depth_ > 0 || made_files_.empty()) &&
           "invariant 6: value files made are kept or removed with their transaction");
}

}  // namespace ce::mapi::store
