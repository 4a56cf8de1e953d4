#!/usr/bin/env bash
# Builds pluginval, the outside validator both VST3 plug-ins face, out of tree
# from ../shared/tools/pluginval (read-only; see its PROVENANCE.md there).
#
# Usage: scripts/build-pluginval.sh linux|windows BUILD_DIR
#   linux    a native build with the system's codecs
#   windows  a MinGW-w64 build against the codec prefix of
#            scripts/build-windows.sh (ZARN_WINDOWS_PREFIX names it)
# Prints the path of the binary on its last line. Where the pluginval source
# is absent it says so and exits with 77, even in CI: pluginval is not part of
# the project and a checkout elsewhere may not have it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source_dir="${ZARN_PLUGINVAL_SOURCE:-$root/../shared/tools/pluginval}"
platform="${1:-}"
dir="${2:-}"
if [ -z "$platform" ] || [ -z "$dir" ]; then
  echo "usage: $0 linux|windows BUILD_DIR" >&2
  exit 2
fi
if [ ! -f "$source_dir/CMakeLists.txt" ]; then
  echo "pluginval: no source at $source_dir: the pluginval steps are skipped" >&2
  exit 77
fi
source_dir="$(cd "$source_dir" && pwd)"

options=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
juce_dir="$(dirname "$(find /usr/lib -path '*/cmake/JUCE-*/JUCEConfig.cmake' -print -quit)")"
case "$platform" in
  linux) binary="$dir/pluginval_artefacts/Release/pluginval" ;;
  windows)
    : "${ZARN_WINDOWS_PREFIX:?the codec prefix of scripts/build-windows.sh}"
    export PKG_CONFIG_LIBDIR="$ZARN_WINDOWS_PREFIX/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig"
    export PKG_CONFIG_PATH=""
    options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DJUCE_DIR="$juce_dir")
    binary="$dir/pluginval_artefacts/Release/pluginval.exe"
    ;;
  *)
    echo "usage: $0 linux|windows BUILD_DIR" >&2
    exit 2
    ;;
esac
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
if command -v ccache >/dev/null; then
  # Paths relative to the folder that holds both the source and the build, so
  # every clone's build hits the same entries.
  base="$source_dir"
  while [ "${dir#"$base"/}" = "$dir" ]; do base="$(dirname "$base")"; done
  export CCACHE_BASEDIR="$base"
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

log="$dir/build.log"
if ! { cmake -S "$source_dir" -B "$dir" "${options[@]}" && cmake --build "$dir" --parallel "${ZARN_JOBS:-$(nproc)}"; } \
  >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "pluginval: the $platform build failed (log: $log)" >&2
  exit 1
fi
echo "$binary"
