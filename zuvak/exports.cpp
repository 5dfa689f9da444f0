// The export of ZUVAK.dll and its load-time entry point. The library keeps
// no state.
#include "ce/module.h"
#include "shell_open.h"

namespace {
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
}  // namespace

CE_DLL_ENTRY_POINT(DllMain)

// Any path, even NULL or one that names nothing: the shell takes it as it
// is, and the result is always 1.
CE_EXPORT int32_t WINAPI zuvaK(const WCHAR* path) {
    zuvak::open_with_shell(path);
    return 1;
}
