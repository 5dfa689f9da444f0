// Checks an object's invariants where one of its operations begins and again
// where it ends, in builds with assertions (Debug) only.
#pragma once

namespace ce {

// `T::check() const` asserts what always holds for a T. Declared first in an
// operation (after any lock that check() needs), the guard runs it at once
// and again when the operation leaves by return or by exception. Under
// NDEBUG the guard is empty and check() is never called, so release builds
// pay nothing.
template <class T>
class InvariantGuard {
  public:
#ifdef NDEBUG
    explicit InvariantGuard(const T&) {}
#else
    explicit InvariantGuard(const T& object) : object_(object) {
        object_.check();
    }
    ~InvariantGuard() {
        object_.check();
    }
#endif
    InvariantGuard(const InvariantGuard&) = delete;
    InvariantGuard& operator=(const InvariantGuard&) = delete;

#ifndef NDEBUG
  private:
    const T& object_;
#endif
};

}  // namespace ce
