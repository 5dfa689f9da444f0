# SQLite on Windows: the amalgamation, compiled into the library that links
# the target `ce_sqlite` (the Linux build links Debian's libsqlite3).
# tools/fetch-sqlite brings it into a cache outside the tree; the build
# copies it into the build tree only when each file has its known checksum.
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

add_library(ce_sqlite STATIC ${sqlite_dir}/sqlite3.c)
target_include_directories(ce_sqlite SYSTEM PUBLIC ${sqlite_dir})
# SQLite's own code, built as its authors build it, without the project's
# warning options (C++'s among them): its warnings are theirs. The store
# opens no extensions.
set_property(TARGET ce_sqlite PROPERTY COMPILE_OPTIONS -w)
target_compile_definitions(ce_sqlite PRIVATE SQLITE_OMIT_LOAD_EXTENSION)
