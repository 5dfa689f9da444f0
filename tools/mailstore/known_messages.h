// The messages a folder holds, known by the bytes of their MIME text, so that
// importing the same mail again (a run started anew after an interruption)
// adds nothing twice. Identical bytes mean the same Message-ID as well.
//
// Invariants:
//  1. `kept_` holds the digest of every message of the folder whose MIME text
//     is in the file (committed), read once at the first question.
//  2. `pending_` holds the messages written by the open batch; they join
//     `kept_` when it commits and are forgotten when it is rolled back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "mail_message.h"
#include "store_access.h"

namespace mailstore {

// A first sieve for equal bytes: their count and a hash of them taken eight
// bytes at a time, piece by piece as the bytes pass. Equal bytes give equal
// digests however they are cut into pieces; equal digests are only a hint,
// checked against the bytes.
class Digest {
  public:
    void add(const char* bytes, size_t count);
    auto operator<=>(const Digest&) const = default;

  private:
    void mix(uint64_t word);

    uint64_t size_ = 0;
    uint64_t hash_ = 0;
    // The bytes after the last whole eight, little-endian; size_ % 8 of them.
    uint64_t tail_ = 0;
};

class KnownMessages {
  public:
    KnownMessages(std::shared_ptr<store::StoreFile> file, store::ObjectKey folder);

    // Whether the folder already holds a message with exactly the bytes of
    // `raw`, whose digest is `digest`.
    bool contains(const Digest& digest, const Content& raw);
    // Whether a message of the open batch has this digest.
    bool written_in_batch(const Digest& digest) const { return pending_.contains(digest); }
    // A message written in the open batch.
    void add(const Digest& digest, const store::ObjectKey& message);
    void batch_committed();
    void batch_rolled_back();

  private:
    void read_folder();
    bool holds(const std::multimap<Digest, store::ObjectKey>& messages, const Digest& digest,
               const Content& raw) const;

    std::shared_ptr<store::StoreFile> file_;
    store::ObjectKey folder_;
    bool read_ = false;
    std::multimap<Digest, store::ObjectKey> kept_;
    std::multimap<Digest, store::ObjectKey> pending_;
};

}  // namespace mailstore
