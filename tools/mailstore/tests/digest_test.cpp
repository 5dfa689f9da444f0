/*
 * Checks that a Digest depends on the bytes added and their number, but not on how they were split
 * over calls to add.
 */
#include <gtest/gtest.h>

#include <string>

#include "known_messages.h"

namespace mailstore {
namespace {

// `piece` must not be 0, or the loop would not advance.
Digest digest_in_pieces(const std::string& bytes, size_t piece) {
    Digest digest;
    for (size_t at = 0; at < bytes.size(); at += piece)
        digest.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    return digest;
}

// Stored texts are read back in large pieces, new ones may come in any.
TEST(Digest, EqualBytesGiveEqualDigestsHoweverTheyArePieced) {
    std::string bytes;
    // 37 is odd, so the 101 bytes all differ; the length leaves a shorter last piece for each
    // tested size but 1.
    for (int i = 0; i < 101; ++i) bytes += static_cast<char>(i * 37 + 200);
    const Digest whole = digest_in_pieces(bytes, bytes.size());
    for (size_t piece : {1, 3, 7, 8, 9, 16, 50})
        EXPECT_EQ(digest_in_pieces(bytes, piece), whole) << piece;

    std::string other = bytes;
    for (size_t at : {0, 7, 8, 96, 100}) {
        other = bytes;
        other[at] ^= 1;
        EXPECT_NE(digest_in_pieces(other, 5), whole) << at;
    }
    EXPECT_NE(digest_in_pieces(bytes.substr(0, 100), 5), whole);
    // A zero byte at the end must count too.
    EXPECT_NE(digest_in_pieces(bytes + '\0', 5), whole);
}

}  // namespace
}  // namespace mailstore
