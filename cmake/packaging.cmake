# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Installation in the usual Linux places (cmake --install), and a Debian
# package from CPack (cpack in the build folder):
#
#   <prefix>/bin/zarn, zarn-render          the app and the command-line tool
#   <prefix>/lib/lv2/Zarn.lv2               the LV2 bundle (build/lv2/Zarn.lv2)
#   <prefix>/lib/vst3/Zarn.vst3             the VST3 bundle
#   <prefix>/share/applications, icons      desktop entry and icon of the app
#   <prefix>/share/man/man1                 manual pages
#   <prefix>/share/doc/zarn                 the licence
#
# Included from the top-level CMakeLists.txt, after the targets exist.

include(GNUInstallDirs)

# The plug-in folders are set by the formats, not by the system's library
# folder (lib64, lib/x86_64-linux-gnu): hosts look in <prefix>/lib/lv2 and
# <prefix>/lib/vst3.
set(ZARN_INSTALL_LV2DIR "lib/lv2" CACHE STRING "Folder of the LV2 bundle, relative to the prefix")
set(ZARN_INSTALL_VST3DIR "lib/vst3" CACHE STRING "Folder of the VST3 bundle, relative to the prefix")
set(zarn_docdir "${CMAKE_INSTALL_DATAROOTDIR}/doc/zarn")

# Components: "zarn" is everything a user runs; "licence" is the licence text
# of a plain installation; "debian" holds what a Debian package has in its
# place (the copyright file pointing at the system's copy of the GPL, and
# the changelog), installed by CPack only.
# The LV2 bundle is the project's own (cmake/lv2-plugin.cmake): the plug-in
# module, its UI module where that is built, and the Turtle; the port list
# beside the bundle is for the test host only. Debian wants shared objects
# without the execute bits: CMake leaves them off on Debian by itself, and
# these modules are installed 0644 on any system.
set(zarn_lv2_modules zarn_lv2)
if(TARGET zarn_lv2_ui)
  list(APPEND zarn_lv2_modules zarn_lv2_ui)
endif()
install(TARGETS ${zarn_lv2_modules}
  LIBRARY DESTINATION "${ZARN_INSTALL_LV2DIR}/Zarn.lv2" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  COMPONENT zarn)
install(FILES ${ZARN_LV2_TURTLE_FILES} DESTINATION "${ZARN_INSTALL_LV2DIR}/Zarn.lv2" COMPONENT zarn)
install(TARGETS Zarn_VST3
  LIBRARY DESTINATION "${ZARN_INSTALL_VST3DIR}/Zarn.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux" COMPONENT zarn)
# The app's file keeps JUCE's product name in the build; installed, it takes
# the lower-case name commands have on Linux.
install(PROGRAMS "$<TARGET_FILE:Zarn_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME zarn COMPONENT zarn)
# CMake strips only what install(TARGETS) installs (cmake --install --strip,
# and CPack); the renamed app is stripped the same way.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zarn\"
      RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR \"strip failed on the app: \${stripped}\")
    endif()
  endif()" COMPONENT zarn)
install(TARGETS zarn-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT zarn)
install(FILES packaging/zarn.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT zarn)
install(FILES packaging/zarn.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT zarn)
install(FILES LICENSE DESTINATION "${zarn_docdir}" COMPONENT licence)
install(FILES packaging/copyright DESTINATION "${zarn_docdir}" COMPONENT debian EXCLUDE_FROM_ALL)

# The package's changelog names the version it describes.
file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^zarn \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${changelog_head}': add an entry for ${PROJECT_VERSION}")
endif()

# Manual pages and the changelog are installed compressed, without the time
# stamp or name gzip would otherwise store. Each is compressed in a folder of
# its own, tested, and only then moved to its place.
set(zarn_compressed)
function(zarn_gzip source name)
  set(work "${CMAKE_BINARY_DIR}/packaging/gzip-${name}")
  set(output "${CMAKE_BINARY_DIR}/packaging/${name}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${work}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${work}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_SOURCE_DIR}/${source}" "${work}/${name}"
    COMMAND gzip -9nf "${work}/${name}"
    COMMAND gzip -t "${work}/${name}.gz"
    COMMAND "${CMAKE_COMMAND}" -E rename "${work}/${name}.gz" "${output}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${work}"
    DEPENDS "${CMAKE_SOURCE_DIR}/${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(zarn_compressed ${zarn_compressed} "${output}" PARENT_SCOPE)
endfunction()
zarn_gzip(packaging/zarn.1 zarn.1)
zarn_gzip(packaging/zarn-render.1 zarn-render.1)
zarn_gzip(packaging/changelog changelog)
add_custom_target(zarn-docs ALL DEPENDS ${zarn_compressed})
install(FILES "${CMAKE_BINARY_DIR}/packaging/zarn.1.gz" "${CMAKE_BINARY_DIR}/packaging/zarn-render.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT zarn)
install(FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${zarn_docdir}" COMPONENT debian
  EXCLUDE_FROM_ALL)

# ---------------------------------------------------------------------------
# Debian package: zarn_<version>_<arch>.deb, its library dependencies worked
# out by dpkg-shlibdeps from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarn)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the Zarn developers")
set(CPACK_PACKAGE_CONTACT "Zarn developers <zarn@zarn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lean stereo algorithmic reverb (app, LV2 and VST3 plug-ins)")
# The extended description, in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Zarn is a stereo algorithmic reverb: an eight-line feedback delay network"
  "with modulated delay reads and frequency-dependent decay, fed through a"
  "pre-delay, diffusers and early reflections. Six room modes, ducking, a gate,"
  "stereo width, freeze and twenty factory presets."
  "."
  "This package holds the LV2 and VST3 plug-ins for audio workstations, the"
  "standalone app (ALSA or JACK) and zarn-render, which runs audio files"
  "through the reverb from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X11 libraries at run time (the editor in the app and in the
# plug-ins), so dpkg-shlibdeps cannot see them; nor JACK, which the app
# offers when it is there.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_PROVIDES lv2-plugin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# One package from the components a package needs.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL zarn debian)
include(CPack)
