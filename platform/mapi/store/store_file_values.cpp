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
#include <filesystem>
#include <system_error>

#include "store/store_file.h"

namespace ce::mapi::store {

std::string StoreFile::value_file_path(int64_t big) const {
    assert(keeps_value_files() && big > 0);
    return values_folder_ + "/" + std::to_string(big);
}

bool StoreFile::kept_in_file(int64_t big) {
    Query query(statement("SELECT 1 FROM value_files WHERE value = ?1"));
    query.bind(1, big);
    return query.step();
}

std::shared_ptr<const host::File> StoreFile::open_value_file(int64_t big) {
    try {
        return std::make_shared<const host::File>(host::open_to_read(value_file_path(big)));
    } catch (const Failure&) {
        return nullptr;
    }
}

void StoreFile::keep_value_file(int64_t big, const host::File& file, uint64_t size) {
    assert(transaction_depth_ > 0 && outer_mode_ == Transaction::Write);
    host::make_folder(values_folder_, path_);
    values_folder_seen_ = true;
    const std::string path = value_file_path(big);
    // Named before it is kept, so that a failure part-way removes it too.
    made_files_.push_back(path);
    host::keep_as(file, size, path, path_);
    Query(statement("INSERT INTO value_files(value) VALUES (?1)")).bind(1, big).run();
}

// Only a file whose values folder exists has files to remove: for the others
// a change costs no statement more. A failure here fails the change that
// begins, as any other read inside it would.
void StoreFile::remove_dropped_value_files() {
    assert(transaction_depth_ == 0 && !sqlite3_get_autocommit(db_->get()));
    if (!keeps_value_files()) return;
    if (!values_folder_seen_ && !(values_folder_seen_ = host::exists(values_folder_))) return;
    try {
        std::vector<int64_t> removed;
        {
            Query query(statement("SELECT value FROM dropped_value_files"));
            while (query.step()) {
                const std::string path = value_file_path(query.integer(0));
                host::remove(path);
                // A file still open elsewhere may keep its name on some
                // systems until it is closed: a later change tries again.
                if (host::missing(path)) removed.push_back(query.integer(0));
            }
        }
        for (int64_t value : removed)
            Query(statement("DELETE FROM dropped_value_files WHERE value = ?1"))
                .bind(1, value)
                .run();
    } catch (...) {
        sqlite3_exec(db_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Housekeeping: a file kept busy by another writer is opened all the same,
// and a later open removes what this one could not.
void StoreFile::remove_unlisted_value_files() try {
    if (!host::exists(values_folder_)) return;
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
    transaction.commit();
} catch (const Failure&) {
}

}  // namespace ce::mapi::store
