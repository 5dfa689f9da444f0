// A library that carries resources, for the tests of the resource look-up.
// It keeps the instance handle its entry point receives, as a library that
// looks up its own resources does.
#include "ce/module.h"

namespace {

HINSTANCE instance = nullptr;

BOOL DllMain(HINSTANCE self, DWORD, LPVOID) {
    instance = self;
    return TRUE;
}

}  // namespace

CE_DLL_ENTRY_POINT(DllMain)

extern "C" __attribute__((visibility("default"))) HINSTANCE FixtureInstance() {
    return instance;
}
