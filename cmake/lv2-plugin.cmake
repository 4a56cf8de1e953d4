# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The project's own LV2 plug-in (Linux): block control and the engine behind
# LV2 control ports, without JUCE, against Debian's lv2-dev headers. Its
# bundle is build/lv2/Zarn.lv2, which cmake --install and the Debian package
# ship (cmake/packaging.cmake); the Turtle in it is written at build time
# from the parameter table by zarn-lv2-turtle (src/lv2/TurtleWriter.cpp),
# which also writes the port list the test host reads (build/lv2-ports.txt,
# outside the folder hosts search).
# scripts/build-lv2-aarch64.sh builds the same bundle for aarch64.

find_path(ZARN_LV2_INCLUDE_DIR lv2/core/lv2.h)
if(NOT ZARN_LV2_INCLUDE_DIR)
  message(FATAL_ERROR "lv2/core/lv2.h not found: install lv2-dev (scripts/setup.sh)")
endif()

# The plug-in's URI, as src/lv2/Ports.h names it (the tests choose its
# presets by it).
set(ZARN_LV2_URI "https://zarn.invalid/plugins/zarn")
set(ZARN_LV2_BUNDLE "${CMAKE_BINARY_DIR}/lv2/Zarn.lv2")
set(ZARN_LV2_PORTS "${CMAKE_BINARY_DIR}/lv2-ports.txt")

# Reading the states JUCE's LV2 wrapper saved, and the values a factory
# program leaves (the presets' Turtle and the plug-in's restore share them).
add_library(zarn_lv2_state STATIC src/lv2/JuceState.cpp)
target_include_directories(zarn_lv2_state PUBLIC src/lv2 src/control)
target_link_libraries(zarn_lv2_state PUBLIC zarn_presets PRIVATE zarn_numerics zarn_warnings)
set_target_properties(zarn_lv2_state PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_executable(zarn-lv2-turtle src/lv2/TurtleWriter.cpp)
target_include_directories(zarn-lv2-turtle PRIVATE src/lv2 src/control)
target_link_libraries(zarn-lv2-turtle PRIVATE zarn_lv2_state zarn_presets zarn_numerics zarn_warnings)

# The bundle's Turtle, installed beside the module; the port list is not.
set(ZARN_LV2_TURTLE_FILES "${ZARN_LV2_BUNDLE}/manifest.ttl" "${ZARN_LV2_BUNDLE}/zarn.ttl"
  "${ZARN_LV2_BUNDLE}/presets.ttl" "${ZARN_LV2_BUNDLE}/ui.ttl")
add_custom_command(OUTPUT ${ZARN_LV2_TURTLE_FILES} "${ZARN_LV2_PORTS}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${ZARN_LV2_BUNDLE}"
  COMMAND zarn-lv2-turtle "${ZARN_LV2_BUNDLE}" "${ZARN_LV2_PORTS}"
  DEPENDS zarn-lv2-turtle
  COMMENT "Writing the LV2 bundle's Turtle"
  VERBATIM)
add_custom_target(zarn_lv2_turtle DEPENDS ${ZARN_LV2_TURTLE_FILES} "${ZARN_LV2_PORTS}")

# The plug-in's one exported symbol is lv2_descriptor; the static libraries'
# symbols stay inside, so two plug-ins built from other versions of the engine
# never resolve each other's.
# (The plug-in's code is also linked into its unit tests, as a library.)
add_library(zarn_lv2_plugin STATIC src/lv2/Plugin.cpp)
target_include_directories(zarn_lv2_plugin PUBLIC src/lv2 "${ZARN_LV2_INCLUDE_DIR}")
target_link_libraries(zarn_lv2_plugin PUBLIC zarn_control zarn_lv2_state PRIVATE zarn_numerics zarn_warnings)
set_target_properties(zarn_lv2_plugin PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_library(zarn_lv2 MODULE src/lv2/Plugin.cpp)
target_include_directories(zarn_lv2 PRIVATE src/lv2 "${ZARN_LV2_INCLUDE_DIR}")
target_link_libraries(zarn_lv2 PRIVATE zarn_control zarn_lv2_state zarn_numerics zarn_warnings)
target_link_options(zarn_lv2 PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
set_target_properties(zarn_lv2 PROPERTIES PREFIX "" OUTPUT_NAME zarn LIBRARY_OUTPUT_DIRECTORY "${ZARN_LV2_BUNDLE}"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(zarn_lv2 zarn_lv2_turtle)
