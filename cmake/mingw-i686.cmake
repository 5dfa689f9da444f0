# Cross-compiling for 32-bit Windows; built to check the export names that
# __stdcall decorates, though 32-bit programs cannot run on this machine.
set(CE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
