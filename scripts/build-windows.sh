#!/usr/bin/env bash
# Cross-builds Zarn for 64-bit Windows on Debian (scripts/setup.sh installs
# MinGW-w64, Wine and NSIS) into build-windows/:
#
#   deps/prefix   the codec libraries JUCE needs (FLAC, Ogg Vorbis, libpng,
#                 libjpeg-turbo) and GoogleTest, built once from Debian's
#                 source packages as static libraries and kept while their
#                 versions and this recipe stay the same
#   zarn/         the Windows tree: app, VST3, zarn-render, tests (no LV2)
#   pluginval/    pluginval for Windows, when ../shared/tools/pluginval exists
#   dist/         Zarn.exe, zarn-render.exe, Zarn.vst3/, the zip and the
#                 installer
#
# Usage: scripts/build-windows.sh [--no-pluginval]
# ZARN_WINDOWS_BUILD_DIR moves the tree elsewhere.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZARN_WINDOWS_BUILD_DIR:-$root/build-windows}"
jobs="${ZARN_JOBS:-$(nproc)}"
with_pluginval=1
for arg in "$@"; do
  case "$arg" in
    --no-pluginval) with_pluginval=0 ;;
    *) echo "usage: $0 [--no-pluginval]" >&2; exit 2 ;;
  esac
done

triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
deps="$build/deps"
prefix="$deps/prefix"
juce_dir="$(dirname "$(find /usr/lib -path '*/cmake/JUCE-*/JUCEConfig.cmake' -print -quit)")"
for tool in "$triple-g++-posix" makensis; do
  command -v "$tool" >/dev/null || { echo "build-windows: $tool missing (run scripts/setup.sh)" >&2; exit 1; }
done

mkdir -p "$build"
build="$(cd "$build" && pwd)"
# ccache keys on paths relative to this folder, so another clone's tree hits
# the same entries.
export CCACHE_BASEDIR="$build"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# pkg-config sees only the cross prefix and MinGW's zlib.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$triple/lib/pkgconfig"
export PKG_CONFIG_PATH=""
export ZARN_WINDOWS_PREFIX="$prefix"

cross_cmake() { # source build [options...]: configures, builds and installs one dependency
  local src="$1" dir="$2"
  shift 2
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "${launcher[@]}" "$@" >"$dir.log" 2>&1 \
    || { tail -40 "$dir.log" >&2; return 1; }
  cmake --build "$dir" --parallel "$jobs" --target install >>"$dir.log" 2>&1 || { tail -40 "$dir.log" >&2; return 1; }
}

fetch_source() { # package: the newest of Debian's versions that can be fetched, unpacked in deps/src
  local pkg="$1" version
  for version in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV); do
    if (cd "$deps/src" && apt-get source -qq "$pkg=$version" >"$pkg.log" 2>&1); then return 0; fi
  done
  echo "build-windows: no source of $pkg could be fetched (is there a deb-src line? scripts/setup.sh adds one)" >&2
  cat "$deps/src/$pkg.log" >&2
  return 1
}

source_dir() { # package: the folder apt-get source unpacked it into
  find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" -print -quit
}

# Bump when the recipe below changes, so every tree rebuilds its prefix.
recipe=1
codec_packages=(libogg libvorbis flac libpng1.6 libjpeg-turbo)
build_deps() {
  local stamp="$deps/stamp" want p
  want="recipe $recipe; googletest $(dpkg-query -W -f='${Version}' googletest)"
  for p in "${codec_packages[@]}"; do
    want+="; $p $(apt-cache showsrc "$p" | sed -n 's/^Version: //p' | sort -rV | tr '\n' ' ')"
  done
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    echo "build-windows: codec prefix up to date ($prefix)"
    return 0
  fi
  echo "build-windows: building the codec prefix from Debian's sources"
  rm -rf "$deps"
  mkdir -p "$deps/src" "$deps/build"
  for p in "${codec_packages[@]}"; do fetch_source "$p"; done

  cross_cmake "$(source_dir libogg)" "$deps/build/ogg" -DINSTALL_DOCS=OFF
  cross_cmake "$(source_dir libvorbis)" "$deps/build/vorbis" -DOGG_ROOT="$prefix"
  # MinGW has no libssp: FLAC without stack protector and fortify. FLAC__NO_DLL
  # makes its headers declare plain (not dllimport) functions, here and in
  # everything that includes them.
  cross_cmake "$(source_dir flac)" "$deps/build/flac" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF \
    -DWITH_FORTIFY_SOURCE=OFF -DWITH_OGG=ON -DCMAKE_C_FLAGS=-DFLAC__NO_DLL
  cross_cmake "$(source_dir libpng1.6)" "$deps/build/png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
    -DPNG_TESTS=OFF -DZLIB_INCLUDE_DIR="/usr/$triple/include" -DZLIB_LIBRARY="/usr/$triple/lib/libz.a"
  # No SIMD: it needs nasm, and JUCE decodes only the images it ships.
  cross_cmake "$(source_dir libjpeg-turbo)" "$deps/build/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  cross_cmake /usr/src/googletest "$deps/build/googletest" -Dgtest_disable_pthreads=ON

  # Debian's JUCE builds its JPEG reader with JPEG_INTERNALS, which needs
  # jpegint.h; and it reads jpeglib inside a namespace of its own, so the
  # boolean type must be declared there even when windows.h came first.
  cp "$(source_dir libjpeg-turbo)/jpegint.h" "$prefix/include/"
  sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
    "$prefix/include/jconfig.h"
  grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"
  # FLAC's pkg-config file names its Ogg dependency as a private one; a
  # static link needs it, and FLAC__NO_DLL, in every user.
  sed -i -e 's/^Libs: \(.*\)$/Libs: \1 -logg/' -e 's/^Cflags: \(.*\)$/Cflags: \1 -DFLAC__NO_DLL/' \
    "$prefix/lib/pkgconfig/flac.pc"
  printf '%s' "$want" >"$stamp"
}

time_build_deps_start=$SECONDS
build_deps
echo "build-windows: prefix ready after $((SECONDS - time_build_deps_start)) s"

# The Windows tree: what Windows users get, and the tests that run under Wine
# (scripts/test-windows.sh); ctest reaches the test programs through Wine, and
# lists their cases when it runs them rather than after each link, so that
# building needs neither Wine nor a display.
zarn="$build/zarn"
cmake -S "$root" -B "$zarn" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DZARN_WINDOWS_PREFIX="$prefix" -DJUCE_DIR="$juce_dir" -DZARN_BUILD_BENCH=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh;--text" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$zarn" --parallel "$jobs"

# dist/: the three things users run, the zip of them with the licence and a
# readme, and the installer (packaging/windows/zarn.nsi).
version="$(sed -n 's/^project(Zarn VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
dist="$build/dist"
rm -rf "$dist"
mkdir -p "$dist/Zarn.vst3/Contents/x86_64-win"
cp "$zarn/Zarn_artefacts/Release/Standalone/Zarn.exe" "$dist/"
cp "$zarn/tools/zarn-render.exe" "$dist/"
vst3="$(find "$zarn/Zarn_artefacts/Release/VST3" -type f -name 'Zarn.vst3' -print -quit)"
cp "$vst3" "$dist/Zarn.vst3/Contents/x86_64-win/Zarn.vst3"
stage="$build/package"
rm -rf "$stage"
mkdir -p "$stage/Zarn-$version-windows-x64"
# Windows line ends in the texts, for Notepad.
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"
cp -r "$dist/Zarn.exe" "$dist/zarn-render.exe" "$dist/Zarn.vst3" "$stage/LICENSE.txt" "$stage/README.txt" \
  "$stage/Zarn-$version-windows-x64/"
zip_name="Zarn-$version-windows-x64.zip"
(cd "$stage" && rm -f "$zip_name" && zip -qr -X "$zip_name" "Zarn-$version-windows-x64")
mv "$stage/$zip_name" "$dist/"
setup_name="Zarn-$version-windows-x64-setup.exe"
makensis -V2 -DVERSION="$version" -DDIST="$stage/Zarn-$version-windows-x64" -DOUTFILE="$dist/$setup_name" \
  "$root/packaging/windows/zarn.nsi"
# Only system DLLs: nothing has to be installed beside the programs.
for f in "$dist/Zarn.exe" "$dist/zarn-render.exe" "$dist/Zarn.vst3/Contents/x86_64-win/Zarn.vst3"; do
  others="$("$triple-objdump" -p "$f" | sed -n 's/^\s*DLL Name: //p' | grep -viE \
    '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|shlwapi|version|winmm|ws2_32|wsock32|wininet|imm32|rpcrt4|uuid|dwmapi|opengl32|msvcrt|iphlpapi|winhttp|setupapi|dxgi|d2d1|dwrite|crypt32|bcrypt|mpr|netapi32|userenv|uxtheme|dbghelp|api-ms-win-.*|ntdll|avrt|d3d11|shcore|wtsapi32|secur32|usp10|powrprof|winspool\.drv|msimg32)\.dll$' || true)"
  [ -z "$others" ] || { echo "build-windows: $(basename "$f") imports non-system DLLs: $others" >&2; exit 1; }
done

if [ "$with_pluginval" = 1 ]; then
  if pv="$("$root/scripts/build-pluginval.sh" windows "$build/pluginval")"; then
    echo "build-windows: $pv"
  else
    status=$?
    [ "$status" -eq 77 ] || exit "$status"
  fi
fi
echo "build-windows: $(cd "$dist" && ls -d -- *)"
