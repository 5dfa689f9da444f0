#include "module_instance.h"

#include <atomic>

#include "ce/module.h"

namespace {

std::atomic<HINSTANCE> instance{nullptr};

// Stores the instance on every call, whatever the reason, and accepts.
BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
    instance.store(module);
    return TRUE;
}

}  // namespace

CE_DLL_ENTRY_POINT(DllMain)

namespace dorvik {
HINSTANCE module_instance() {
    return instance.load();
}
}  // namespace dorvik
