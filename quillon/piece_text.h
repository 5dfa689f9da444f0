// A text read in small pieces without its length known first. The pieces
// are kept in blocks and copied once, into the BSTR handed out, so that a
// long text is never copied over and over while it grows and at most two
// copies of it exist at any moment.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "ce/bstr.h"
#include "ce/oleauto.h"
#include "ce/types.h"

namespace quillon {

class PieceText {
  public:
    static constexpr size_t kBlock = 32 * 1024;  // characters
    using Block = std::unique_ptr<WCHAR[]>;

    PieceText() = default;
    PieceText(const PieceText&) = delete;
    PieceText& operator=(const PieceText&) = delete;
    ~PieceText();

    // Throws std::bad_alloc when no block can be had.
    void append(const WCHAR* chars, size_t count) {
        while (count > 0) {
            if (blocks_.empty() || used_ == kBlock) {
                blocks_.push_back(take_block());
                used_ = 0;
            }
            const size_t n = std::min(count, kBlock - used_);
            std::copy(chars, chars + n, blocks_.back().get() + used_);
            used_ += n;
            chars += n;
            count -= n;
            size_ += n;
        }
    }

    // The whole text as a new BSTR; empty when memory ran out.
    ce::UniqueBstr to_bstr() const;

  private:
    // A block another text let go of, or a new one.
    static Block take_block();

    // Invariant: every block but the last is full; the last holds `used_`
    // characters, and `size_` counts them all.
    std::vector<Block> blocks_;
    size_t used_ = 0;
    size_t size_ = 0;
};

}  // namespace quillon
