// A progress line on standard error for work that takes a while: at most one
// a second, none at all for work done within the first second.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace mailstore {

class Progress {
  public:
    explicit Progress(std::FILE* out = stderr);
    // One more message done.
    void step();
    // Ends the line, if one was shown.
    void finish();
    size_t count() const { return count_; }
    // Messages per second so far.
    double rate() const;

  private:
    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point next_report_;
    size_t count_ = 0;
    bool shown_ = false;
};

}  // namespace mailstore
