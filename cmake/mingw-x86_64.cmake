# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix
# threads variant, whose C++ library has std::mutex and std::thread).
set(CE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
