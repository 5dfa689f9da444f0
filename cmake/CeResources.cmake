# Resources carried in a module's own file, found at run time with
# FindResourceW and listed with `ceres`.
#
#   ce_add_resource(<target> TYPE <type> ID <id> LANGUAGE <language> FILE <path>)
#
# TYPE is ICON (3), GROUP_ICON (14), a number, or a name such as WAVE; ID is a
# number or a name (names: a letter or "_", then letters, digits, "_", "."
# or "-"). Numbers are below 65536; LANGUAGE is decimal or "0x" hex. FILE is
# the data, taken as it is; a relative path is looked for in the current
# source folder, else taken in the current binary folder, where a custom
# command of the same folder may produce it. Call it once per resource, in
# the folder that defines the target; the target is rebuilt when a FILE
# changes.
#
# The resources become one assembly file per target that places the table
# described in platform/internal/ce/resource_table.h into an ELF note, with
# each FILE included by .incbin.

if(WIN32)
  enable_language(RC)
else()
  enable_language(ASM)
endif()

set(CE_RESOURCE_TYPE_NAMES ICON GROUP_ICON)
set(CE_RESOURCE_TYPE_NUMBERS 3 14)

# An identifier as the table holds it: "N:<number>" or "S:<name>". `what`
# names the argument in messages.
function(_ce_resource_id out text is_type what)
  list(FIND CE_RESOURCE_TYPE_NAMES "${text}" known)
  if(is_type AND known GREATER_EQUAL 0)
    list(GET CE_RESOURCE_TYPE_NUMBERS ${known} number)
    set(${out} "N:${number}" PARENT_SCOPE)
  elseif(text MATCHES "^[0-9]+$")
    if(text GREATER 65535)
      message(FATAL_ERROR "${what} ${text} is above 65535")
    endif()
    math(EXPR number "${text}")
    set(${out} "N:${number}" PARENT_SCOPE)
  elseif(text MATCHES "^[A-Za-z_][A-Za-z0-9_.-]*$")
    set(${out} "S:${text}" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${what} '${text}' is neither a number nor a name")
  endif()
endfunction()

function(ce_add_resource target)
  cmake_parse_arguments(ARG "" "TYPE;ID;LANGUAGE;FILE" "" ${ARGN})
  foreach(key TYPE ID LANGUAGE FILE)
    if(NOT DEFINED ARG_${key})
      message(FATAL_ERROR "ce_add_resource(${target}): ${key} is missing")
    endif()
  endforeach()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ce_add_resource(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(target_dir ${target} SOURCE_DIR)
  if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    message(FATAL_ERROR "ce_add_resource(${target}): call it in the folder that defines ${target}")
  endif()

  _ce_resource_id(type "${ARG_TYPE}" TRUE "ce_add_resource(${target}): TYPE")
  _ce_resource_id(name "${ARG_ID}" FALSE "ce_add_resource(${target}): ID")
  if(NOT ARG_LANGUAGE MATCHES "^([0-9]+|0[xX][0-9a-fA-F]+)$")
    message(FATAL_ERROR "ce_add_resource(${target}): LANGUAGE '${ARG_LANGUAGE}' is not a number")
  endif()
  math(EXPR language "${ARG_LANGUAGE}")
  if(language GREATER 65535)
    message(FATAL_ERROR "ce_add_resource(${target}): LANGUAGE ${ARG_LANGUAGE} is above 65535")
  endif()

  set(file "${ARG_FILE}")
  if(NOT IS_ABSOLUTE "${file}")
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
      set(file "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    else()
      set(file "${CMAKE_CURRENT_BINARY_DIR}/${file}")
    endif()
  endif()
  if(file MATCHES "[;\"\\\\\n]")
    message(FATAL_ERROR "ce_add_resource(${target}): FILE '${file}' holds a character that cannot be included")
  endif()

  if(WIN32)
    _ce_add_windows_resource(${target} "${type}" "${name}" ${language} "${file}")
    return()
  endif()

  get_target_property(keys ${target} CE_RESOURCE_KEYS)
  if(NOT keys)
    set(keys "")
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.s")
    set_target_properties(${target} PROPERTIES CE_RESOURCE_SOURCE "${source}")
    set_source_files_properties("${source}" PROPERTIES GENERATED TRUE)
    target_sources(${target} PRIVATE "${source}")
    # A deferred call reads its arguments when it runs: pass the name now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _ce_write_resource_source [[${target}]])")
  endif()
  # Names are found without regard to case, so WAVE and wave are one type.
  set(key "${type}/${name}/${language}")
  string(TOUPPER "${key}" upper_key)
  string(TOUPPER "${keys}" upper_keys)
  if(upper_key IN_LIST upper_keys)
    message(FATAL_ERROR "ce_add_resource(${target}): TYPE ${ARG_TYPE} ID ${ARG_ID} LANGUAGE ${ARG_LANGUAGE} is given twice")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY CE_RESOURCE_KEYS "${key}")
  set_property(TARGET ${target} APPEND PROPERTY CE_RESOURCE_FILES "${file}")

  # The data file as a source ties a custom command that makes it to the
  # target; as a dependency of the assembly it rebuilds the target.
  # HEADER_FILE_ONLY keeps a data file named like a source from being compiled.
  target_sources(${target} PRIVATE "${file}")
  set_source_files_properties("${file}" PROPERTIES HEADER_FILE_ONLY TRUE)
  get_target_property(source ${target} CE_RESOURCE_SOURCE)
  set_property(SOURCE "${source}" APPEND PROPERTY OBJECT_DEPENDS "${file}")
endfunction()

# The assembly lines of an identifier's field and, for a name, of its string.
function(_ce_resource_id_lines field_out string_out id label)
  if(id MATCHES "^N:(.*)$")
    set(${field_out} "    .long ${CMAKE_MATCH_1}\n" PARENT_SCOPE)
    set(${string_out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${id}" 2 -1 text)
  string(LENGTH "${text}" length)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "0x\\1, " units "${hex}")
  string(REGEX REPLACE ", $" "" units "${units}")
  set(${field_out} "    .long ${label} - .Ltable + 0x80000000\n" PARENT_SCOPE)
  set(${string_out} "${label}:\n    .short ${length}, ${units}\n" PARENT_SCOPE)
endfunction()

function(_ce_write_resource_source target)
  get_target_property(keys ${target} CE_RESOURCE_KEYS)
  get_target_property(files ${target} CE_RESOURCE_FILES)
  get_target_property(source ${target} CE_RESOURCE_SOURCE)
  list(LENGTH keys count)
  if(count GREATER 65535)
    message(FATAL_ERROR "ce_add_resource(${target}): more than 65535 resources")
  endif()

  set(entries "")
  set(strings "")
  set(data "")
  set(index 0)
  foreach(key file IN ZIP_LISTS keys files)
    string(REPLACE "/" ";" parts "${key}")
    list(GET parts 0 type)
    list(GET parts 1 name)
    list(GET parts 2 language)
    _ce_resource_id_lines(type_field type_string "${type}" ".Ltype${index}")
    _ce_resource_id_lines(name_field name_string "${name}" ".Lname${index}")
    string(APPEND entries "    /* ${type} ${name} language ${language} */\n"
           "${type_field}${name_field}"
           "    .long ${language}, .Ldata${index} - .Ltable, .Lend${index} - .Ldata${index}\n")
    string(APPEND strings "${type_string}${name_string}")
    string(APPEND data "    .balign 4\n.Ldata${index}:\n    .incbin \"${file}\"\n.Lend${index}:\n")
    math(EXPR index "${index} + 1")
  endforeach()

  file(GENERATE OUTPUT "${source}" CONTENT
"/* The resources of ${target}, written by ce_add_resource (cmake/CeResources.cmake)
   in the format of platform/internal/ce/resource_table.h. */
    .section .note.ce.resources, \"a\", @note
    .balign 4
    .long 12, .Ltable_end - .Ltable, 0x43455201
    .asciz \"CeResources\"
.Ltable:
    .long 0x53524543
    .short 1, ${count}
    .long 20, 0
${entries}${strings}${data}    .balign 4
.Ltable_end:
    .section .note.GNU-stack, \"\", @progbits
")
endfunction()

# On Windows the resources go into the file's own resource section, through
# a .rc file of raw resources: the same bytes, types, identifiers and
# languages as the Linux table.
function(_ce_add_windows_resource target type name language file)
  get_target_property(rc ${target} CE_RC_SOURCE)
  if(NOT rc)
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
    set_target_properties(${target} PROPERTIES CE_RC_SOURCE "${rc}" CE_RC_TEXT "")
    set_source_files_properties("${rc}" PROPERTIES GENERATED TRUE)
    target_sources(${target} PRIVATE "${rc}")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _ce_write_windows_resources [[${target}]])")
  endif()
  foreach(id IN ITEMS type name)
    string(REGEX REPLACE "^[NS]:" "" ${id} "${${id}}")
  endforeach()
  math(EXPR primary "${language} & 0x3FF")
  math(EXPR sub "${language} >> 10")
  set_property(TARGET ${target} APPEND_STRING PROPERTY CE_RC_TEXT
               "LANGUAGE ${primary}, ${sub}\n${name} ${type} \"${file}\"\n")
  set_property(SOURCE "${rc}" APPEND PROPERTY OBJECT_DEPENDS "${file}")
endfunction()

function(_ce_write_windows_resources target)
  get_target_property(rc ${target} CE_RC_SOURCE)
  get_target_property(text ${target} CE_RC_TEXT)
  file(WRITE "${rc}" "${text}")
endfunction()
