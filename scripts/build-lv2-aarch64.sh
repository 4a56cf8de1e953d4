#!/usr/bin/env bash
# Builds the project's LV2 plug-in and its test host for aarch64 with
# Debian's cross compiler:
#   build-aarch64/Zarn.lv2/        the bundle (zarn.so and its Turtle)
#   build-aarch64/ports.txt        the port list the Turtle was written with
#   build-aarch64/zarn-lv2-host    the test host (tools/lv2host/)
# The engine's portable sources only (the vector path is x86-64's), with the
# engine's numerics options. The Turtle does not depend on the CPU: it comes
# from the same writer, built for this machine. Run the host under
#   qemu-aarch64 -L /usr/aarch64-linux-gnu build-aarch64/zarn-lv2-host ...
# Usage: scripts/build-lv2-aarch64.sh   (output folder: $ZARN_AARCH64_DIR or build-aarch64/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${ZARN_AARCH64_DIR:-$root/build-aarch64}"
objects="$out/objects"
bundle="$out/Zarn.lv2"

for tool in aarch64-linux-gnu-g++ g++; do
  command -v "$tool" >/dev/null || {
    echo "build-lv2-aarch64: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  }
done
cross=(aarch64-linux-gnu-g++)
native=(g++)
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root"
  cross=(ccache aarch64-linux-gnu-g++)
  native=(ccache g++)
fi
flags=(-std=c++17 -O2 -fPIC -ffp-contract=off -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Werror -I"$root/src/engine" -I"$root/src/control" -I"$root/src/lv2" -I"$root/src/presets")
mkdir -p "$objects/aarch64" "$objects/native" "$bundle"

compile() { # compiler-array-name source object
  local -n compiler="$1"
  "${compiler[@]}" "${flags[@]}" -c "$2" -o "$3"
}

# The plug-in: engine, block control, LV2 shell; only lv2_descriptor exported.
plugin_objects=()
for source in "$root"/src/engine/*.cpp "$root/src/control/BlockControl.cpp" "$root/src/presets/Presets.cpp" \
  "$root/src/lv2/JuceState.cpp" "$root/src/lv2/Plugin.cpp"; do
  object="$objects/aarch64/$(basename "$source" .cpp).o"
  case "$(basename "$source")" in
    Plugin.cpp | JuceState.cpp | Presets.cpp)
      "${cross[@]}" "${flags[@]}" -fvisibility=hidden -fvisibility-inlines-hidden -c "$source" -o "$object" ;;
    *) compile cross "$source" "$object" ;;
  esac
  plugin_objects+=("$object")
done
aarch64-linux-gnu-g++ -shared -Wl,--no-undefined -Wl,--exclude-libs,ALL "${plugin_objects[@]}" \
  -o "$bundle/zarn.so.tmp"
mv "$bundle/zarn.so.tmp" "$bundle/zarn.so"

# The test host.
compile cross "$root/tools/lv2host/lv2host.cpp" "$objects/aarch64/lv2host.o"
compile cross "$root/src/presets/SafeFile.cpp" "$objects/aarch64/SafeFile.o"
aarch64-linux-gnu-g++ "$objects/aarch64/lv2host.o" "$objects/aarch64/SafeFile.o" -ldl -o "$out/zarn-lv2-host"

# The Turtle, from the writer built for this machine.
turtle_objects=()
for source in "$root/src/engine/Maths.cpp" "$root/src/presets/Presets.cpp" "$root/src/presets/SafeFile.cpp" \
  "$root/src/lv2/JuceState.cpp" "$root/src/lv2/TurtleWriter.cpp"; do
  object="$objects/native/$(basename "$source" .cpp).o"
  compile native "$source" "$object"
  turtle_objects+=("$object")
done
g++ "${turtle_objects[@]}" -o "$objects/native/zarn-lv2-turtle"
"$objects/native/zarn-lv2-turtle" "$bundle" "$out/ports.txt"

echo "build-lv2-aarch64: $bundle/zarn.so and $out/zarn-lv2-host"
