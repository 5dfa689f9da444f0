// One owner of one resource (a descriptor, a handle, a buffer, a converter),
// released once, when the owner lets it go.
//
// The resource's kind is told by a Traits type:
//
//     struct FdTraits {
//         static int empty() noexcept { return -1; }          // holds nothing
//         static void release(int fd) noexcept { ::close(fd); }
//         // Optional, when more than `empty()` holds nothing:
//         static bool holds(int fd) noexcept { return fd >= 0; }
//     };
//     using UniqueFd = UniqueResource<FdTraits>;
#pragma once

#include <type_traits>
#include <utility>

namespace ce {

template <class Traits>
class UniqueResource {
  public:
    using Value = decltype(Traits::empty());

    UniqueResource() noexcept = default;
    explicit UniqueResource(Value value) noexcept : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    // Releases what was held; a holder moved to itself keeps its resource.
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    Value get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return holds(value_); }
    Value operator->() const noexcept requires std::is_pointer_v<Value> { return value_; }

    // Hands the resource to a new owner; this one holds nothing after.
    Value release() noexcept { return std::exchange(value_, Traits::empty()); }
    // Releases what is held, then holds `value`.
    void reset(Value value = Traits::empty()) noexcept {
        Value old = std::exchange(value_, value);
        if (holds(old)) Traits::release(old);
    }
    // For out-parameters: releases what is held, then receives a new one.
    Value* put() noexcept {
        reset();
        return &value_;
    }

  private:
    static bool holds(Value value) noexcept {
        if constexpr (requires { Traits::holds(value); })
            return Traits::holds(value);
        else
            return value != Traits::empty();
    }

    Value value_ = Traits::empty();
};

}  // namespace ce
