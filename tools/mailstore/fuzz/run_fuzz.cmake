# Builds the import fuzzer with clang in its own build folder and runs it for
# a bounded time on the test corpus.
#   cmake -DSOURCE_DIR=. -DBUILD_DIR=build-fuzz -DSECONDS=20 -P run_fuzz.cmake
foreach(var SOURCE_DIR BUILD_DIR SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

find_program(CLANGXX clang++ REQUIRED)
find_program(CLANG clang REQUIRED)

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G Ninja
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=${CLANG}
          -DCMAKE_CXX_COMPILER=${CLANGXX} -DCE_FUZZ=ON
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target mailstore_import_fuzzer -j 2
                COMMAND_ERROR_IS_FATAL ANY)

# New inputs the fuzzer finds go to the first folder; the corpus is only read.
set(work ${BUILD_DIR}/fuzz-import-corpus)
file(MAKE_DIRECTORY ${work})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
          LSAN_OPTIONS=suppressions=${SOURCE_DIR}/tools/mailstore/fuzz/gmime_leaks.supp
          ${BUILD_DIR}/fuzz/mailstore_import_fuzzer ${work} ${SOURCE_DIR}/tools/mailstore/tests/corpus
          -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
  COMMAND_ERROR_IS_FATAL ANY)
