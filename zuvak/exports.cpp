// The export of ZUVAK.dll. Until the shell lands, it reports as it always does.
#include "ce/module.h"

#define ZUVAK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}  // namespace

CE_DLL_ENTRY_POINT(DllMain)

ZUVAK_EXPORT int32_t zuvaK(const char16_t*) { return 1; }
