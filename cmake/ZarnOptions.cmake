# Build options shared by every target of the tree: sanitizers, fuzzing,
# ccache, the numerics of our own code and the warning set.
# SPDX-License-Identifier: GPL-3.0-or-later

# Sanitizer trees (scripts/test.sh builds them beside the main one):
#   ZARN_SANITIZE="address;undefined" or "thread" instruments everything this
#   tree compiles. JUCE's module sources are compiled into our own targets, so
#   directory-wide options reach them too; only prebuilt system libraries
#   (libstdc++, GoogleTest) stay uninstrumented. Every UBSan finding aborts.
#   ZARN_BUILD_FUZZ (clang only) adds libFuzzer's coverage instrumentation to
#   the same tree and builds the fuzz targets, so one extra tree serves the
#   unit suites under ASan+UBSan and the fuzzer.
set(ZARN_SANITIZE "" CACHE STRING "Sanitizers for the whole tree: address;undefined, or thread")
option(ZARN_BUILD_FUZZ "Build the libFuzzer targets (clang, with ZARN_SANITIZE=address;undefined)" OFF)
if(ZARN_SANITIZE)
  list(JOIN ZARN_SANITIZE "," zarn_sanitizers)
  add_compile_options(-fsanitize=${zarn_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${zarn_sanitizers})
endif()
if(ZARN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZARN_BUILD_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # base_dir makes paths relative, so separate build folders (the sanitizer
  # trees, other checkouts of the tree) share cache entries.
  set(ZARN_CCACHE "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${ZARN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZARN_CCACHE})
endif()

# Numerics of our own code (docs/engine.md): single precision, fused
# multiply-adds only where the code names them, so the compiler must not
# contract on its own; never fast-math. No instruction-set options: the
# engine, the plug-in, the app, the tests and the tools run on any x86-64 CPU,
# and only the engine's vector path is built for AVX2 and FMA.
add_library(zarn_numerics INTERFACE)
target_compile_options(zarn_numerics INTERFACE -ffp-contract=off)

# The warning set of our own sources.
set(ZARN_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor
  -Woverloaded-virtual)
add_library(zarn_warnings INTERFACE)
target_compile_options(zarn_warnings INTERFACE ${ZARN_WARNING_FLAGS})
