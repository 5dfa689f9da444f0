// Large values kept in files of their own, beside the store file.
//
// A value's file is named by its number, which is never given twice (the
// big_values sequence), and is never written once named: a changed value is
// a new one. A file is made durable, and named, inside the write transaction
// that lists it, before its commit; its removal waits until its row is gone
// for good (dropped_value_files), and then until a later change, so that a
// reader that found the value just before it went can still open it.
#include <cassert>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "store/store_file.h"

namespace ce::mapi::store {

// The first message store is never removed, so its uid names the folder
// for the file's life (a rollback forgets it, in case the store was made by
// the change rolled back).
const std::string& StoreFile::values_folder() {
    if (values_folder_.empty() && keeps_value_files_) {
        Query query(statement("SELECT uid FROM stores ORDER BY id LIMIT 1"));
        if (query.step()) {
            std::string name = host::utf8_of(host::fs_path(path_).filename()) + ".values-";
            for (unsigned char byte : query.blob(0)) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", byte);
                name += hex;
            }
            values_folder_ =
                host::utf8_of(host::fs_path(path_).parent_path() / host::fs_path(name));
        }
    }
    return values_folder_;
}

std::string StoreFile::value_file_path(int64_t big) {
    assert(!values_folder().empty() && big > 0);
    return values_folder() + "/" + std::to_string(big);
}

bool StoreFile::kept_in_file(int64_t big) {
    Query query(statement("SELECT 1 FROM value_files WHERE value = ?1"));
    query.bind(1, big);
    return query.step();
}

std::shared_ptr<const host::File> StoreFile::open_value_file(int64_t big) {
    if (values_folder().empty()) return nullptr;
    try {
        return std::make_shared<const host::File>(host::open_to_read(value_file_path(big)));
    } catch (const Failure&) {
        return nullptr;
    }
}

void StoreFile::keep_value_file(int64_t big, const host::File& file, uint64_t size) {
    assert(transaction_depth_ > 0 && outer_mode_ == Transaction::Write && keeps_value_files_);
    if (values_folder().empty()) fail(MAPI_E_CALL_FAILED, "a value outside every message store");
    host::make_folder(values_folder_, path_);
    const std::string path = value_file_path(big);
    // Named before it is kept, so that a failure part-way removes it too.
    made_files_.push_back(path);
    host::keep_as(file, size, path, path_);
    Query(statement("INSERT INTO value_files(value) VALUES (?1)")).bind(1, big).run();
}

void StoreFile::note_value_dropped(sqlite3_context* context, int, sqlite3_value**) {
    static_cast<StoreFile*>(sqlite3_user_data(context))->value_dropped_ = true;
    sqlite3_result_null(context);
}

void StoreFile::watch_dropped_value_files() {
    if (sqlite3_create_function_v2(db_->get(), "ce_note_value_dropped", 0, SQLITE_UTF8, this,
                                   &StoreFile::note_value_dropped, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        fail(MAPI_E_CALL_FAILED, "cannot watch the values kept in files");
    db_->exec(
        "CREATE TEMP TRIGGER note_value_dropped AFTER DELETE ON main.value_files "
        "BEGIN SELECT ce_note_value_dropped(); END");
}

// Inside a write transaction.
void StoreFile::remove_dropped_files() {
    std::vector<int64_t> removed;
    {
        Query query(statement("SELECT value FROM dropped_value_files"));
        while (query.step()) {
            const std::string path = value_file_path(query.integer(0));
            host::remove(path);
            // A file still open elsewhere may keep its name on some systems
            // until it is closed: a later change tries again.
            if (host::missing(path)) removed.push_back(query.integer(0));
        }
    }
    for (int64_t value : removed)
        Query(statement("DELETE FROM dropped_value_files WHERE value = ?1")).bind(1, value).run();
}

// A change that follows none that dropped a value costs no statement more.
// A failure here fails the change that begins, as any other read inside it
// would.
void StoreFile::remove_dropped_value_files() {
    assert(transaction_depth_ == 0 && !sqlite3_get_autocommit(db_->get()));
    if (!value_dropped_) return;
    try {
        remove_dropped_files();
        value_dropped_ = false;
    } catch (...) {
        sqlite3_exec(db_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Housekeeping: a file kept busy by another writer is opened all the same,
// and a later open removes what this one could not. The values dropped
// before are unlisted too, so their waiting numbers go with their files.
void StoreFile::remove_unlisted_value_files() try {
    {
        // A store without values in files waits for no writer.
        ReadScope scope(*this);
        if (values_folder().empty()) return;
    }
    Transaction transaction(*this);
    std::error_code error;
    std::vector<std::string> unlisted;
    for (const auto& entry :
         std::filesystem::directory_iterator(host::fs_path(values_folder_), error)) {
        const std::string name = host::utf8_of(entry.path().filename());
        int64_t big = 0;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), big);
        if (parsed != std::errc() || end != name.data() + name.size() || big <= 0 ||
            kept_in_file(big))
            continue;
        unlisted.push_back(host::utf8_of(entry.path()));
    }
    for (const std::string& path : unlisted) host::remove(path);
    remove_dropped_files();
    transaction.commit();
} catch (const Failure&) {
}

}  // namespace ce::mapi::store
