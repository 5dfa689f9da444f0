// Starts the host application; until the shell lands it only ends.
#include "ce/module.h"

namespace {
int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return 0; }
}  // namespace

CE_WINMAIN_ENTRY_POINT(WinMain)
