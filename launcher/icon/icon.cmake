# The launcher's icon: icon group 101 in German (Germany), with a 32 x 32 and
# a 16 x 16 image of 256 colours, drawn at build time by generate_icon. A
# Windows build takes the images its Linux build drew.
if(WIN32)
  set(launcher_icon_dir ${CE_HOST_BUILD}/launcher)
else()
  set(launcher_icon_dir ${CMAKE_CURRENT_BINARY_DIR})
endif()
set(launcher_icon_language 1031)
set(launcher_icon_group ${launcher_icon_dir}/launcher_icon_group.bin)
set(launcher_icon_32 ${launcher_icon_dir}/launcher_icon_32.bin)
set(launcher_icon_32_id 1)
set(launcher_icon_16 ${launcher_icon_dir}/launcher_icon_16.bin)
set(launcher_icon_16_id 2)

if(NOT WIN32)
add_executable(launcher_icon_generator ${CMAKE_CURRENT_LIST_DIR}/generate_icon.cpp)
set_target_properties(launcher_icon_generator PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_custom_command(
  OUTPUT ${launcher_icon_group} ${launcher_icon_32} ${launcher_icon_16}
  COMMAND launcher_icon_generator ${launcher_icon_group}
          ${launcher_icon_32_id} ${launcher_icon_32} ${launcher_icon_16_id} ${launcher_icon_16}
  DEPENDS launcher_icon_generator
  COMMENT "Drawing the launcher's icon"
  VERBATIM)
endif()

ce_add_resource(launcher TYPE GROUP_ICON ID 101 LANGUAGE ${launcher_icon_language}
                FILE ${launcher_icon_group})
ce_add_resource(launcher TYPE ICON ID ${launcher_icon_32_id} LANGUAGE ${launcher_icon_language}
                FILE ${launcher_icon_32})
ce_add_resource(launcher TYPE ICON ID ${launcher_icon_16_id} LANGUAGE ${launcher_icon_language}
                FILE ${launcher_icon_16})

if(NOT WIN32)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/icon_tests)
endif()
