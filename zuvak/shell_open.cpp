#include "shell_open.h"

#include "ce/module.h"
#include "ce/shell.h"

namespace zuvak {

void open_with_shell(const WCHAR* path) noexcept {
    // Zero-filled: no flags (no process handle asked for), no window, the
    // default verb, no parameters, no working directory. cbSize is this
    // platform's size of the structure, which holds 64-bit pointers.
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    info.lpFile = path;
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteEx(&info);
}

}  // namespace zuvak
