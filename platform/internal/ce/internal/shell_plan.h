// What the shell starts for a request: the program itself, or the desktop's
// opener with the document.
#pragma once

#include "ce/internal/detached_start.h"
#include "ce/types.h"

namespace ce {

// The members of a request that decide what is started.
struct ShellRequest {
    const char16_t* verb = nullptr;
    const char16_t* file = nullptr;
    const char16_t* parameters = nullptr;
    const char16_t* directory = nullptr;
    int show = 0;
};

struct ShellPlan {
    bool is_document = false;  // handed to the opener rather than started
    DetachedStart start;
};

// The name of the desktop's opener, looked for on PATH.
constexpr char kOpenerName[] = "xdg-open";

// Resolves a request into what to start: ERROR_SUCCESS and the plan, or why
// the file cannot be opened. Reads the file system and PATH; starts nothing.
DWORD plan_shell_open(const ShellRequest& request, ShellPlan& plan);

}  // namespace ce
