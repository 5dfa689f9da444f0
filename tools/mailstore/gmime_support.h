// Ownership holders for GMime's objects and strings, and its start-up.
#pragma once

#include <gmime/gmime.h>

#include <memory>
#include <utility>

namespace mailstore {

// Starts GMime for the process; later calls do nothing. Every entry point
// that touches GMime calls it first.
void ensure_gmime();

// One reference to a GObject.
template <class T>
class GPtr {
  public:
    GPtr() = default;
    // Takes over a reference the caller already owns.
    explicit GPtr(T* object) : object_(object) {}
    // Adds a reference of its own.
    static GPtr share(T* object) {
        if (object) g_object_ref(object);
        return GPtr(object);
    }
    GPtr(const GPtr& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    GPtr(GPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GPtr& operator=(GPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GPtr() {
        if (object_) g_object_unref(object_);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
// A string that GLib or GMime allocated for the caller.
using GString8 = std::unique_ptr<char, GFree>;

struct GDateTimeUnref {
    void operator()(GDateTime* p) const { g_date_time_unref(p); }
};
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeUnref>;

}  // namespace mailstore
