// Copies a store file's WAL into the file on a thread and connection of
// their own while this process commits a long run of transactions (an
// import). Otherwise the commit that leaves a thousand pages in the WAL
// copies them itself and waits for two fdatasync calls, while the work
// waiting for the writer piles up. SQLite's passive checkpoint copies what
// no reader still needs, beside a writer that goes on committing; a crash
// at any moment leaves the file as SQLite's own checkpoints would.
//
// A WAL starts again from its beginning only at a write transaction that
// begins after a checkpoint copied all of it, which a writer that never
// waits may never see. So a commit that leaves `wait_pages` in the WAL
// waits for a checkpoint begun after it, and the WAL stays near that size
// however long the run.
//
// Invariants, under `lock_`:
//  1. `covered_` <= `asked_`: commits are numbered as they ask for a
//     checkpoint, and the checkpoint begun after ask n covers commit n.
//  2. Once `stopping_`, no checkpoint begins; one under way runs to its
//     end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "store/sqlite.h"
#include "store/store_file.h"
#include "store_access.h"

namespace mailstore {

struct CheckpointSizes {
    // A commit that leaves this many pages in the WAL asks for a checkpoint
    // (SQLite's own point for one).
    int checkpoint_pages = 1000;
    // A commit that leaves this many waits for one.
    int wait_pages = 4000;
};

class BackgroundCheckpoints {
  public:
    explicit BackgroundCheckpoints(std::shared_ptr<store::StoreFile> file,
                                   CheckpointSizes sizes = {});
    // Gives the checkpoints back to the file's commits, once the one under
    // way has ended.
    ~BackgroundCheckpoints();
    BackgroundCheckpoints(const BackgroundCheckpoints&) = delete;
    BackgroundCheckpoints& operator=(const BackgroundCheckpoints&) = delete;

  private:
    void committed(int wal_pages);
    void run();
    void stop();

    const std::shared_ptr<store::StoreFile> file_;
    const CheckpointSizes sizes_;
    const std::unique_ptr<store::Database> db_;
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t asked_ = 0;
    uint64_t covered_ = 0;
    bool stopping_ = false;
    // Last: started once everything it uses is made.
    std::thread thread_;
};

}  // namespace mailstore
