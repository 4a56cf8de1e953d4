# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The editor as the LV2 plug-in's X11 UI (Linux): zarn_ui.so in the bundle
# beside zarn.so, described by ui.ttl (written by zarn-lv2-turtle). It links
# the plug-in's shared code, JUCE included; its one exported symbol is
# lv2ui_descriptor and every static library's symbols stay inside, so the
# JUCE in it never meets another plug-in's JUCE in the same host.
# (The UI's code is also linked into its unit tests, as a library.)

add_library(zarn_lv2_ui_code STATIC src/lv2/ui/Ui.cpp)
zarn_use_shared_code(zarn_lv2_ui_code)
target_include_directories(zarn_lv2_ui_code PUBLIC src/lv2/ui src/lv2 "${ZARN_LV2_INCLUDE_DIR}")
target_link_libraries(zarn_lv2_ui_code PRIVATE zarn_warnings)
set_target_properties(zarn_lv2_ui_code PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(zarn_lv2_ui MODULE src/lv2/ui/Ui.cpp)
zarn_use_shared_code(zarn_lv2_ui)
target_include_directories(zarn_lv2_ui PRIVATE src/lv2/ui src/lv2 "${ZARN_LV2_INCLUDE_DIR}")
target_link_libraries(zarn_lv2_ui PRIVATE zarn_warnings)
# The C++ library's templates carry default visibility whatever the preset
# says; the version script keeps even those inside.
set(zarn_lv2_ui_exports "${CMAKE_BINARY_DIR}/zarn_ui.exports")
file(WRITE "${zarn_lv2_ui_exports}" "{\n  global: lv2ui_descriptor;\n  local: *;\n};\n")
target_link_options(zarn_lv2_ui PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL
  "-Wl,--version-script=${zarn_lv2_ui_exports}")
set_property(TARGET zarn_lv2_ui APPEND PROPERTY LINK_DEPENDS "${zarn_lv2_ui_exports}")
set_target_properties(zarn_lv2_ui PROPERTIES PREFIX "" OUTPUT_NAME zarn_ui LIBRARY_OUTPUT_DIRECTORY "${ZARN_LV2_BUNDLE}"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(zarn_lv2_ui zarn_lv2_turtle)
