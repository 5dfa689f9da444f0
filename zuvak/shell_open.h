// Having the shell open a file for the host application.
#pragma once

#include "ce/types.h"

namespace zuvak {

// Hands `path` to the shell unchanged, with the shell's default verb and the
// normal show command, and returns without waiting for what the shell
// starts. What becomes of the request (started, opened, refused) is the
// shell's to report, never the caller's to learn.
void open_with_shell(const WCHAR* path) noexcept;

}  // namespace zuvak
