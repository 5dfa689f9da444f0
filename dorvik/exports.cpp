// The exports of Dorvik.dll. Until the device helpers land, each export gives
// the value its callers expect when nothing could be done.
#include "ce/module.h"

#define DORVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}  // namespace

CE_DLL_ENTRY_POINT(DllMain)

DORVIK_EXPORT int32_t DTMFDial(int32_t) { return 1; }
DORVIK_EXPORT int32_t IRDial(const char16_t*, const char16_t*, int32_t) { return 0; }
DORVIK_EXPORT int32_t FileLenC(const char16_t*) { return -1; }
DORVIK_EXPORT int32_t GetSystemPowerStatusEx3(int32_t) { return 0; }
