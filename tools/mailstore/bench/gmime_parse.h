// The baseline of the import benchmark: GMime alone parsing an mbox.
#pragma once

#include <cstddef>
#include <string>

namespace mailstore::bench {

// Parses every message of the mbox and drops it; returns how many there were.
size_t parse_mbox_with_gmime(const std::string& path);

}  // namespace mailstore::bench
