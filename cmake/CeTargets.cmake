# Helpers shared by every folder's CMakeLists.txt.

# A library with a face: a deliverable, or a library of the layer. FILE is
# its file name and SONAME; EXPORTS lists the only names it exports, one per
# line. A test checks the built file against that list.
function(ce_exported_library target)
  cmake_parse_arguments(ARG "" "FILE;EXPORTS" "SOURCES;LIBS" ${ARGN})
  get_filename_component(stem ${ARG_FILE} NAME_WE)
  get_filename_component(ext ${ARG_FILE} EXT)
  file(STRINGS ${ARG_EXPORTS} names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
  if(WIN32)
    _ce_windows_library(${target} ${ARG_FILE} ${ARG_EXPORTS} "${names}" "${ARG_SOURCES}"
                        "${ARG_LIBS}")
    return()
  endif()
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

# A program of the tests' own, built into `dir`, over the test helpers and
# libcecore.so, or over the core's insides when LIBS name them: a process
# never holds both.
function(_ce_test_program target dir)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT cecore_insides IN_LIST ARG_LIBS)
    list(APPEND ARG_LIBS cecore)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${dir} BUILD_RPATH "${CE_BIN_DIR}")
  target_link_libraries(${target} PRIVATE ce_testing ${ARG_LIBS})
endfunction()

# A GoogleTest program; its tests are found when CTest runs. With LOCK, no
# two of its tests run at once, nor with other tests that take the same lock.
function(ce_gtest target)
  cmake_parse_arguments(ARG "" "LOCK" "" ${ARGN})
  _ce_test_program(${target} ${CE_TEST_DIR} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE GTest::gmock GTest::gtest_main)
  set(properties)
  if(ARG_LOCK)
    set(properties PROPERTIES RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CE_TEST_DIR}
                       DISCOVERY_TIMEOUT 60 ${properties})
endfunction()

# A benchmark program: built with the rest, run by hand (see the README).
function(ce_benchmark target)
  _ce_test_program(${target} ${CMAKE_BINARY_DIR}/bench ${ARGN})
endfunction()

# The Windows side of ce_exported_library: the exports come from a .def
# file made from the same list, undecorated (on 32-bit Windows the linker
# binds each name to its __stdcall symbol "name@N" and --kill-at leaves the
# "@N" out of the table), and the build fails unless the PE export table
# lists exactly those names.
function(_ce_windows_library target file exports names sources libs)
  get_filename_component(stem ${file} NAME_WE)
  get_filename_component(ext ${file} EXT)
  set(def "LIBRARY ${file}\nEXPORTS\n")
  foreach(name IN LISTS names)
    string(APPEND def "    ${name}\n")
  endforeach()
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(WRITE ${def_file} "${def}")
  add_library(${target} SHARED ${sources} ${def_file})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${ext}
                        LINK_DEPENDS ${exports})
  target_link_options(${target} PRIVATE -Wl,--kill-at,--enable-stdcall-fixup)
  # A DLL of ours is linked by its own file, not by the import library made
  # with it: that library takes its names from the .def, undecorated, where
  # 32-bit callers look for the __stdcall names "name@N"; ld matches those
  # against a DLL's export table.
  set(linked "")
  foreach(lib IN LISTS libs)
    set(type "")
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND linked $<TARGET_FILE:${lib}>)
      add_dependencies(${target} ${lib})
    else()
      list(APPEND linked ${lib})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${linked})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DEXPORTS=${exports}
            -DOBJDUMP=${CE_MINGW_OBJDUMP} -P ${PROJECT_SOURCE_DIR}/cmake/CheckPeExports.cmake
    VERBATIM)
endfunction()
