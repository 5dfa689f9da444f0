# The deliverables built from the same sources as Windows DLLs and a Windows
# program, over the platform's own libraries: the headers of
# platform/include/ce map to <windows.h> there, `cecore` stands for
# kernel32, user32, shell32 and winmm plus the few device-only calls that
# platform/win32 makes from them, and `cemapi` is cemapi.dll, built from the
# layer's messaging sources and its store.
#
# CE_HOST_BUILD names the Linux build whose generated data (the tone clips,
# the launcher's icon) go into the files' resources, so both builds carry
# the same bytes.
if(NOT CE_HOST_BUILD OR NOT EXISTS ${CE_HOST_BUILD}/bin)
  message(FATAL_ERROR "CE_HOST_BUILD must name a finished Linux build (make build)")
endif()

add_compile_definitions(UNICODE _UNICODE)
# Windows' IUnknown declares no destructor, protected or virtual: a COM
# interface ends its life through Release, never through delete.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-non-virtual-dtor>)
# The C++ and threads runtimes go inside each file: Wine and the device
# have no MinGW runtime DLLs to load.
add_link_options(-static)

include(cmake/CeTargets.cmake)
include(cmake/CeResources.cmake)
include(cmake/SqliteAmalgamation.cmake)

add_subdirectory(platform)
add_subdirectory(quillon)
add_subdirectory(dorvik)
add_subdirectory(zuvak)
add_subdirectory(launcher)
add_subdirectory(tools/windows-session)
