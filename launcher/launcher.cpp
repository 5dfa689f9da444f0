// Starts the host application: has the shell open "tallmere.vb" from the
// directory that holds this program, with this program's show command, and
// ends at once.
#include <algorithm>
#include <iterator>

#include "ce/crt.h"
#include "ce/module.h"
#include "ce/shell.h"

namespace {

constexpr WCHAR kHostApplication[] = TEXT("tallmere.vb");

// This program's path, then the host application's path beside it.
WCHAR g_path[MAX_PATH];

// Whether g_path holds the host application's full path. The buffer is never
// written past its end: a program path that GetModuleFileNameW had to cut
// (it then returns the buffer's size) names no directory for certain, and a
// directory too long to take the host application's name leaves nothing to
// open; both give false, and then nothing is started.
bool find_host_application() {
    DWORD length = GetModuleFileNameW(nullptr, g_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    WCHAR* separator = wcsrchr(g_path, TEXT('\\'));
    if (!separator) return false;
    WCHAR* name = separator + 1;
    // std::size counts the terminator, which must fit too.
    if (static_cast<size_t>(name - g_path) + std::size(kHostApplication) > MAX_PATH) return false;
    std::copy(std::begin(kHostApplication), std::end(kHostApplication), name);
    return true;
}

int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int show) {
    if (!find_host_application()) return 0;
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    info.lpFile = g_path;
    info.nShow = show;
    // Whatever the shell makes of it is the shell's to show.
    ShellExecuteEx(&info);
    return 0;
}

}  // namespace

CE_WINMAIN_ENTRY_POINT(WinMain)
