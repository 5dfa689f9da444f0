// Tells, without a lock or a system call, whether any connection committed
// to a store file since a given moment: by the header of the WAL index, the
// shared memory through which every connection to a WAL database learns of
// the others' commits. Each commit rewrites that header (its change counter,
// last frame and checksums), so an unchanged header means an unchanged file.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>

namespace ce::mapi::store {

class WalWatch {
  public:
    // The header's two copies, as read at one moment; a writer caught between
    // its two copies leaves them unequal, which reads as a change.
    using Mark = std::array<uint32_t, 24>;

    // Maps the WAL index of `db`'s main file once the connection has opened
    // it (after its first read in WAL mode); until then, and for a connection
    // without shared memory (a read-only one that keeps it private), every
    // question answers "changed".
    void attach(sqlite3* db);
    bool attached() const { return header_ != nullptr; }

    Mark mark() const;
    bool changed_since(const Mark& seen) const { return !header_ || mark() != seen; }

  private:
    const volatile uint32_t* header_ = nullptr;
};

}  // namespace ce::mapi::store
