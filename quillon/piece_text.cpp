#include "piece_text.h"

#include <mutex>

namespace quillon {

namespace {

// Blocks that texts let go of, kept for the next text, so that a long text
// read after another is written into memory the process already has rather
// than into fresh pages. Up to 16 MB of them are kept: room for the text of
// a long mail, and no more held back from the host for good.
class BlockShelf {
  public:
    static constexpr size_t kMostKept = 16 * 1024 * 1024 / (PieceText::kBlock * sizeof(WCHAR));

    // Room for every block kept, so that putting one back never allocates.
    BlockShelf() { kept_.reserve(kMostKept); }

    PieceText::Block take() {
        {
            const std::lock_guard guard(lock_);
            if (!kept_.empty()) {
                PieceText::Block block = std::move(kept_.back());
                kept_.pop_back();
                return block;
            }
        }
        return std::make_unique_for_overwrite<WCHAR[]>(PieceText::kBlock);
    }

    void put_back(std::vector<PieceText::Block>& blocks) noexcept {
        const std::lock_guard guard(lock_);
        for (PieceText::Block& block : blocks) {
            if (kept_.size() == kMostKept) break;
            kept_.push_back(std::move(block));
        }
    }

  private:
    std::mutex lock_;
    std::vector<PieceText::Block> kept_;
};

BlockShelf& shelf() {
    static BlockShelf blocks;
    return blocks;
}

}  // namespace

PieceText::~PieceText() {
    shelf().put_back(blocks_);
}

PieceText::Block PieceText::take_block() {
    return shelf().take();
}

ce::UniqueBstr PieceText::to_bstr() const {
    ce::UniqueBstr text(SysAllocStringLen(nullptr, static_cast<UINT>(size_)));
    if (!text) return text;
    WCHAR* out = text.get();
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const size_t count = i + 1 == blocks_.size() ? used_ : kBlock;
        out = std::copy(blocks_[i].get(), blocks_[i].get() + count, out);
    }
    return text;
}

}  // namespace quillon
