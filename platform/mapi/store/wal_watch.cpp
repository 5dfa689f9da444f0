#include "store/wal_watch.h"

#include <atomic>

namespace ce::mapi::store {
namespace {

// The size of a region of the WAL index; every connection maps it so.
constexpr int kWalIndexRegion = 32768;

}  // namespace

void WalWatch::attach(sqlite3* db) {
    if (header_) return;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return;
    // Region 0 is already mapped by a connection that has read in WAL mode;
    // asking for it without extending creates nothing. The mapping lasts as
    // long as the connection.
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kWalIndexRegion, 0, &region) != SQLITE_OK) return;
    header_ = static_cast<const volatile uint32_t*>(region);
}

WalWatch::Mark WalWatch::mark() const {
    Mark seen{};
    if (!header_) return seen;
    for (size_t i = 0; i < seen.size(); ++i) seen[i] = header_[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    return seen;
}

}  // namespace ce::mapi::store
