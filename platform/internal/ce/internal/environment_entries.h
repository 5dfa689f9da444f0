// The environment's entries ("NAME=value" strings) as they stood at one
// moment: a call tells by them whether any variable may have changed since,
// without looking a variable up.
#pragma once

#include <vector>

namespace ce {

class EnvironmentEntries {
  public:
    // The entries as they stand now.
    EnvironmentEntries();

    // Whether the environment holds the same entries, in the same order.
    // setenv, unsetenv and putenv replace or remove entries and never rewrite
    // one, so while the entries are the same strings, so are the variables.
    // (A string given to putenv and rewritten later by its owner shows once
    // another entry changes.)
    bool unchanged() const;

  private:
    // Invariant: no entry is NULL.
    std::vector<const char*> entries_;
};

}  // namespace ce
