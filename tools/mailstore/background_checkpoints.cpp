#include "background_checkpoints.h"

#include <cassert>

namespace mailstore {
namespace {

// Copies as the file's own connection does: the WAL is synced before the
// file is written, and the file once it holds everything copied.
std::unique_ptr<store::Database> checkpointing_connection(const std::string& path) {
    auto db = std::make_unique<store::Database>(path, store::Database::ReadWrite);
    db->exec("PRAGMA synchronous = NORMAL");
    return db;
}

}  // namespace

BackgroundCheckpoints::BackgroundCheckpoints(std::shared_ptr<store::StoreFile> file,
                                             CheckpointSizes sizes)
    : file_(std::move(file)),
      sizes_(sizes),
      db_(checkpointing_connection(file_->path())),
      thread_([this] { run(); }) {
    try {
        file_->hand_checkpoints_to([this](int wal_pages) { committed(wal_pages); });
    } catch (...) {
        stop();
        throw;
    }
}

BackgroundCheckpoints::~BackgroundCheckpoints() {
    file_->hand_checkpoints_to({});
    stop();
}

void BackgroundCheckpoints::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundCheckpoints::committed(int wal_pages) {
    if (wal_pages < sizes_.checkpoint_pages) return;
    std::unique_lock guard(lock_);
    const uint64_t ask = ++asked_;
    changed_.notify_all();
    if (wal_pages >= sizes_.wait_pages)
        changed_.wait(guard, [&] { return covered_ >= ask || stopping_; });
}

void BackgroundCheckpoints::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return stopping_ || covered_ < asked_; });
        if (stopping_) return;
        const uint64_t covering = asked_;
        guard.unlock();
        // A checkpoint that cannot run (another one is under way, the disk
        // fails) leaves the WAL to the next: nothing committed is lost.
        sqlite3_wal_checkpoint_v2(db_->get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        guard.lock();
        assert(covered_ <= covering && covering <= asked_);
        covered_ = covering;
        changed_.notify_all();
    }
}

}  // namespace mailstore
