// One counted reference to a COM object.
#pragma once

#include <utility>

#include "ce/com.h"

namespace ce {

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* object) {
        ComPtr p;
        p.object_ = object;
        return p;
    }
    // Adds a reference of its own.
    static ComPtr share(T* object) {
        if (object) object->AddRef();
        return adopt(object);
    }

    ComPtr(const ComPtr& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (T* object = std::exchange(object_, nullptr)) object->Release();
    }
    // Gives up the reference without releasing it.
    T* release() { return std::exchange(object_, nullptr); }

    // For out-parameters: drops what is held, then receives a new reference.
    T** put() {
        reset();
        return &object_;
    }
    // The same, for out-parameters typed as another interface.
    template <class U>
    U** put_as() {
        reset();
        return reinterpret_cast<U**>(&object_);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

}  // namespace ce
