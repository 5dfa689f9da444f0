#include "ce/internal/environment_entries.h"

#include <unistd.h>

#include <cassert>

namespace ce {

EnvironmentEntries::EnvironmentEntries() {
    for (char** entry = environ; entry && *entry; ++entry) entries_.push_back(*entry);
}

bool EnvironmentEntries::unchanged() const {
    char** current = environ;
    if (!current) return entries_.empty();
    // The end of a shorter environment (NULL) differs from every entry kept,
    // so nothing past it is read. Unrolled, the loop makes one test an entry
    // instead of two: the check runs at every date and time call.
    const size_t count = entries_.size();
#pragma GCC unroll 4
    for (size_t i = 0; i < count; ++i) {
        assert(entries_[i]);
        if (current[i] != entries_[i]) return false;
    }
    return !current[count];
}

}  // namespace ce
