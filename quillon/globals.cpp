#include "globals.h"

#include <memory>

#include "ce/com.h"
#include "ce/module.h"

namespace quillon {

namespace {

constinit std::unique_ptr<Globals> g_globals;

// The state first, empty; then COM, and MAPI only when COM started. Neither
// result is reported: when either fails, the later MAPI steps fail.
void load_library() noexcept {
    try {
        g_globals = std::make_unique<Globals>();
    } catch (...) {
        g_globals.reset();
    }
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) MAPIInitialize(nullptr);
}

// Every MAPI object goes before MAPI itself shuts down (invariant 5).
// MAPIUninitialize and CoUninitialize run exactly once, whatever load gave.
void unload_library() noexcept {
    g_globals.reset();
    MAPIUninitialize();
    CoUninitialize();
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) load_library();
    if (reason == DLL_PROCESS_DETACH) unload_library();
    return TRUE;
}

}  // namespace

Globals* globals() {
    return g_globals.get();
}

}  // namespace quillon

CE_DLL_ENTRY_POINT(quillon::DllMain)
