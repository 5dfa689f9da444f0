// The text of one date or time. A short one, as every locale's plain
// pattern writes, is kept in the object itself, so that writing it takes no
// allocation; a longer one goes to the heap.
#pragma once

#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>

namespace ce {

class TimeText {
  public:
    static constexpr size_t kInlineRoom = 64;

    // The text that `write(out)` writes at `out`, giving back its end, in no
    // more than `longest` characters.
    template <class Write>
    TimeText(size_t longest, const Write& write) {
        if (longest > kInlineRoom) heap_.resize(longest);
        char16_t* start = longest > kInlineRoom ? heap_.data() : inline_;
        const char16_t* end = write(start);
        assert(start <= end && static_cast<size_t>(end - start) <= longest);
        text_ = {start, static_cast<size_t>(end - start)};
    }

    explicit TimeText(std::u16string text) : heap_(std::move(text)), text_(heap_) {}

    // Not copied: the view points into the object.
    TimeText(const TimeText&) = delete;
    TimeText& operator=(const TimeText&) = delete;

    std::u16string_view view() const { return text_; }

  private:
    // Invariant: `text_` lies in `inline_` or in `heap_`.
    char16_t inline_[kInlineRoom];
    std::u16string heap_;
    std::u16string_view text_;
};

}  // namespace ce
