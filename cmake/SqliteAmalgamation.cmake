# SQLite, from its amalgamation, as the target `ce_sqlite`: every program and
# library of the project that speaks SQL links it, and no other SQLite.
# tools/fetch-sqlite brings it into a cache outside the tree; the build
# copies it into the build tree only when each file has its known checksum.
#
# On Linux it is a shared library of its own, libcesqlite.so in bin/, so that
# a process holds one SQLite whatever it links: the store's locks on a file
# are tracked per process by the one copy that opened it, and a second copy
# closing the same file would drop the first one's locks. Debian's
# libsqlite3 (3.40) read the store about a third slower than this release
# compiled here. On Windows it is compiled into cemapi.dll.
set(CE_SQLITE_VERSION 3.54.1)
set(CE_SQLITE3_C_SHA256 75a4760a7b9727a4c4c877aec92eacf39e52a8f2921ce00bd33be6d3a8e8e254)
set(CE_SQLITE3_H_SHA256 d6c84557261893439b341d2e6c35187ae3ea24fbfd843ad94616f72d89242b8c)

execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/fetch-sqlite
                OUTPUT_VARIABLE cache OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tools/fetch-sqlite could not bring SQLite ${CE_SQLITE_VERSION}")
endif()

set(sqlite_dir ${CMAKE_BINARY_DIR}/sqlite)
foreach(file sqlite3.c sqlite3.h)
  string(REPLACE "." "_" key ${file})
  string(TOUPPER ${key} key)
  file(SHA256 ${cache}/${file} actual)
  if(NOT actual STREQUAL CE_${key}_SHA256)
    message(FATAL_ERROR "${cache}/${file} is not SQLite ${CE_SQLITE_VERSION}'s (sha256 ${actual})")
  endif()
  configure_file(${cache}/${file} ${sqlite_dir}/${file} COPYONLY)
endforeach()

if(WIN32)
  add_library(ce_sqlite STATIC ${sqlite_dir}/sqlite3.c)
else()
  add_library(ce_sqlite SHARED ${sqlite_dir}/sqlite3.c)
  set_target_properties(ce_sqlite PROPERTIES OUTPUT_NAME cesqlite)
  # SQLite's calls of its own functions stay inside it, as in a static copy.
  target_link_options(ce_sqlite PRIVATE -Wl,-Bsymbolic)
  target_link_libraries(ce_sqlite PRIVATE Threads::Threads ${CMAKE_DL_LIBS} m)
endif()
target_include_directories(ce_sqlite SYSTEM PUBLIC ${sqlite_dir})
# SQLite's own code, built as its authors build it, optimised in every build
# type and without the project's warning and sanitizer options (C++'s among
# them): its warnings are theirs. The store opens no extensions. What a
# message held is overwritten when it is deleted, as Debian's build of
# SQLite does, rather than left in the file's free pages.
set_property(TARGET ce_sqlite PROPERTY COMPILE_OPTIONS -w -O2)
target_compile_definitions(ce_sqlite PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_SECURE_DELETE)
