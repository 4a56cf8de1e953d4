# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the "posix"
# thread model, which std::thread and std::mutex need). Everything is linked
# statically, so the programs and the VST3 import only Windows' own DLLs and
# nothing has to be installed beside them.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZARN_WINDOWS_PREFIX=<codec prefix> ...
#
# scripts/build-windows.sh builds the codec prefix (FLAC, Ogg Vorbis, libpng,
# libjpeg-turbo, GoogleTest) with this same file, then Zarn and pluginval.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARN_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and the codec prefix,
# never from the build machine's /usr; programs (ccache, pkg-config, JUCE's
# juceaide) run on the build machine. The prefix may also come from the
# environment; try_compile projects see it too.
if(NOT ZARN_WINDOWS_PREFIX AND DEFINED ENV{ZARN_WINDOWS_PREFIX})
  set(ZARN_WINDOWS_PREFIX "$ENV{ZARN_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARN_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${ZARN_MINGW_TRIPLE} ${ZARN_WINDOWS_PREFIX})
if(ZARN_WINDOWS_PREFIX)
  list(APPEND CMAKE_PREFIX_PATH "${ZARN_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(zarn_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${zarn_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${zarn_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${zarn_static_runtime}")
