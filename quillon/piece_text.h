// A text read in small pieces without its length known first. The pieces
// are kept in blocks and copied once, into the BSTR handed out, so that a
// long text is never copied over and over while it grows and at most two
// copies of it exist at any moment.
#pragma once

#include <algorithm>
#include <vector>

#include "ce/bstr.h"
#include "ce/oleauto.h"
#include "ce/wstring.h"

namespace quillon {

class PieceText {
  public:
    void append(const WCHAR* chars, size_t count) {
        while (count > 0) {
            if (blocks_.empty() || blocks_.back().size() == kBlock) {
                blocks_.emplace_back();
                blocks_.back().reserve(kBlock);
            }
            ce::WString& last = blocks_.back();
            const size_t n = std::min(count, kBlock - last.size());
            last.append(chars, n);
            chars += n;
            count -= n;
            size_ += n;
        }
    }

    // The whole text as a new BSTR; empty when memory ran out.
    ce::UniqueBstr to_bstr() const {
        ce::UniqueBstr text(SysAllocStringLen(nullptr, static_cast<UINT>(size_)));
        if (!text) return text;
        WCHAR* out = text.get();
        for (const ce::WString& block : blocks_) out = std::copy(block.begin(), block.end(), out);
        return text;
    }

  private:
    static constexpr size_t kBlock = 32 * 1024;
    std::vector<ce::WString> blocks_;
    size_t size_ = 0;
};

}  // namespace quillon
