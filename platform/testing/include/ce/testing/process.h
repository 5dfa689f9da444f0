// Runs a program and collects what it printed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ce::testing {

struct RunResult {
    int status = -1;  // the exit code, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    // Variables to set (a value) or to remove (nullopt) for the child.
    std::map<std::string, std::optional<std::string>> env;
    std::string input;      // written to the child's standard input
    std::string directory;  // working directory; empty keeps the caller's
};

RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace ce::testing
