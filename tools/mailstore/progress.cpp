/*
 * Counts steps and redraws one status line in place by starting it with a carriage return.
 */
#include "progress.h"

namespace mailstore {

Progress::Progress(std::FILE* out)
    : out_(out),
      start_(std::chrono::steady_clock::now()),
      next_report_(start_ + std::chrono::seconds(1)) {}

void Progress::step() {
    ++count_;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_report_) return;
    // Counted from this report, not from the missed deadline, so a long pause is not followed by a
    // burst of reports.
    next_report_ = now + std::chrono::seconds(1);
    std::fprintf(out_, "\r%zu messages, %.0f/s", count_, rate());
    std::fflush(out_);
    shown_ = true;
}

void Progress::finish() {
    if (shown_) std::fprintf(out_, "\r%zu messages, %.0f/s\n", count_, rate());
    shown_ = false;
}

double Progress::rate() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    // Avoids dividing by zero when no time has passed.
    return elapsed.count() > 0 ? static_cast<double>(count_) / elapsed.count() : 0.0;
}

}  // namespace mailstore
