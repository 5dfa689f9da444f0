# Helpers shared by every folder's CMakeLists.txt.

# A deliverable library: FILE is its file name and SONAME; EXPORTS lists the
# only names it exports, one per line. A test checks the built file against
# that list.
function(ce_deliverable_library target)
  cmake_parse_arguments(ARG "" "FILE;EXPORTS" "SOURCES;LIBS" ${ARGN})
  get_filename_component(stem ${ARG_FILE} NAME_WE)
  get_filename_component(ext ${ARG_FILE} EXT)
  file(STRINGS ${ARG_EXPORTS} names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
  set(script "{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND script "    ${name};\n")
  endforeach()
  string(APPEND script "  local: *;\n};\n")
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${version_script} "${script}")

  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${ext} NO_SONAME ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${ARG_EXPORTS})
  target_link_options(${target} PRIVATE -Wl,-soname,${ARG_FILE}
                      -Wl,--version-script=${version_script} -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})

  add_test(NAME ${target}.exports
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DFILE_NAME=${ARG_FILE}
                   -DEXPORTS=${ARG_EXPORTS} -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()

# A GoogleTest program; its tests are found when CTest runs.
function(ce_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CE_TEST_DIR} BUILD_RPATH "${CE_BIN_DIR}")
  target_link_libraries(${target} PRIVATE ce_testing ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CE_TEST_DIR}
                       DISCOVERY_TIMEOUT 60)
endfunction()

# A benchmark program: built with the rest, run by hand (see the README).
function(ce_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH "${CE_BIN_DIR}")
  target_link_libraries(${target} PRIVATE ce_testing ${ARG_LIBS})
endfunction()
