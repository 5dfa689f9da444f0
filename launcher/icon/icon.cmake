# The launcher's icon: icon group 101 in German (Germany), with a 32 x 32 and
# a 16 x 16 image of 256 colours, drawn at build time by generate_icon.
add_executable(launcher_icon_generator ${CMAKE_CURRENT_LIST_DIR}/generate_icon.cpp)
set_target_properties(launcher_icon_generator PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(launcher_icon_language 1031)
set(launcher_icon_group ${CMAKE_CURRENT_BINARY_DIR}/launcher_icon_group.bin)
set(launcher_icon_32 ${CMAKE_CURRENT_BINARY_DIR}/launcher_icon_32.bin)
set(launcher_icon_32_id 1)
set(launcher_icon_16 ${CMAKE_CURRENT_BINARY_DIR}/launcher_icon_16.bin)
set(launcher_icon_16_id 2)
add_custom_command(
  OUTPUT ${launcher_icon_group} ${launcher_icon_32} ${launcher_icon_16}
  COMMAND launcher_icon_generator ${launcher_icon_group}
          ${launcher_icon_32_id} ${launcher_icon_32} ${launcher_icon_16_id} ${launcher_icon_16}
  DEPENDS launcher_icon_generator
  COMMENT "Drawing the launcher's icon"
  VERBATIM)

ce_add_resource(launcher TYPE GROUP_ICON ID 101 LANGUAGE ${launcher_icon_language}
                FILE ${launcher_icon_group})
ce_add_resource(launcher TYPE ICON ID ${launcher_icon_32_id} LANGUAGE ${launcher_icon_language}
                FILE ${launcher_icon_32})
ce_add_resource(launcher TYPE ICON ID ${launcher_icon_16_id} LANGUAGE ${launcher_icon_language}
                FILE ${launcher_icon_16})

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/icon_tests)
