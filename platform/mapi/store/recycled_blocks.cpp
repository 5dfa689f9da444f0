#include "store/recycled_blocks.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>

#include "ce/internal/large_pages.h"

namespace ce::mapi::store::recycled {

namespace {

static_assert(std::has_single_bit(kSmallest) && std::has_single_bit(kLargest) &&
              kSmallest <= kLargest && kLargest <= kKeptBytes);
constexpr size_t kClasses = std::countr_zero(kLargest) - std::countr_zero(kSmallest) + 1;

// The class of a block of `bytes` (at most kLargest).
size_t class_of(size_t bytes) {
    assert(bytes <= kLargest);
    return bytes <= kSmallest ? 0
                              : static_cast<size_t>(std::bit_width(bytes - 1)) -
                                    static_cast<size_t>(std::countr_zero(kSmallest));
}

constexpr size_t size_of_class(size_t index) {
    return kSmallest << index;
}

struct Kept {
    Kept* next;
};
static_assert(sizeof(Kept) <= kSmallest);

// A thread's kept blocks. Invariant: lists[c] holds count[c] blocks of
// size_of_class(c), at most kKeptBytes of them, each unusable to
// AddressSanitizer while kept.
//
// Plain data, constant-initialised, so that reaching it costs one lookup of
// the thread's storage and no check of a guard; the thread's first block
// registers the Clearer that hands the kept blocks back at its exit.
struct Shelf {
    enum State : unsigned char { kFresh, kOpen, kGone };
    std::array<Kept*, kClasses> lists;
    std::array<size_t, kClasses> count;
    State state;
};

constinit thread_local Shelf t_shelf{};

void clear(Shelf& shelf) {
    for (size_t c = 0; c < kClasses; ++c) {
        while (Kept* block = shelf.lists[c]) {
            mark_usable(block, size_of_class(c));
            shelf.lists[c] = block->next;
            std::free(block);
        }
        shelf.count[c] = 0;
    }
}

struct Clearer {
    ~Clearer() {
        clear(t_shelf);
        // Blocks freed after this, in the thread's last destructors, go back
        // to malloc.
        t_shelf.state = Shelf::kGone;
    }
};

void open(Shelf& shelf) {
    thread_local Clearer clearer;
    (void)clearer;
    shelf.state = Shelf::kOpen;
}

}  // namespace

// A block of a class always has its class's size, even from malloc alone:
// another thread may keep it.
void* allocate(size_t bytes) noexcept {
    if (bytes > kLargest) return std::malloc(bytes);
    const size_t c = class_of(bytes);
    Shelf& shelf = t_shelf;
    Kept* block = shelf.lists[c];
    if (!block) {
        if (shelf.state == Shelf::kFresh) open(shelf);
        return std::malloc(size_of_class(c));
    }
    mark_usable(block, size_of_class(c));
    shelf.lists[c] = block->next;
    --shelf.count[c];
    return block;
}

void free(void* raw, size_t bytes) noexcept {
    if (!raw) return;
    Shelf& shelf = t_shelf;
    if (bytes > kLargest || shelf.state != Shelf::kOpen) return std::free(raw);
    const size_t c = class_of(bytes);
    assert(shelf.count[c] * size_of_class(c) <= kKeptBytes && "invariant");
    if (shelf.count[c] * size_of_class(c) >= kKeptBytes) return std::free(raw);
    auto* block = static_cast<Kept*>(raw);
    block->next = shelf.lists[c];
    shelf.lists[c] = block;
    ++shelf.count[c];
    mark_unusable(block, size_of_class(c));
}

}  // namespace ce::mapi::store::recycled
