// Starting a program that lives on by itself, as the shell does.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

namespace ce {

struct DetachedStart {
    std::string program;            // the file to execute, absolute
    std::vector<std::string> argv;  // argv[0] first
    std::string directory;          // working directory; empty keeps the caller's
    int show = 0;                   // handed over as CE_SHOWCMD
};

// Starts the program and returns as soon as it runs: ERROR_SUCCESS, or why
// it could not start (the working directory, the file, resources).
//
// The program runs in a session of its own (signals of the caller's terminal
// do not reach it), with default signal handling, standard input from
// /dev/null, the caller's standard output and error, and the caller's
// environment with CE_SHOWCMD set. It is never the caller's child: a
// short-lived intermediate process starts it and ends at once, the caller
// reaps that intermediate before returning, and the program, orphaned, is
// reaped by the system's init or the session's subreaper when it ends. So
// the caller never waits for it and never gathers a zombie, however long
// either lives.
DWORD start_detached(const DetachedStart& start);

}  // namespace ce
