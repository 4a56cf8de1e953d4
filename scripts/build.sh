#!/usr/bin/env bash
# Configures and builds Zarn (app, plug-ins, tests, tools, benchmarks) in ./build.
# Usage: scripts/build.sh [extra cmake --build arguments, e.g. --target Zarn_Standalone]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZARN_BUILD_DIR:-$root/build}"

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi

cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" "$@"
