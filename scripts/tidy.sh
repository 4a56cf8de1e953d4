#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over our own sources, with the compile
# database of a configured build tree (default build/). Fails on any finding.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cd "$root"
# The fuzz target is built only in the clang fuzzing tree, so build/ has no
# compile command for it.
git ls-files 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp' 'fuzz/*.cpp' | grep -v 'fuzz/fuzz_state.cpp' \
  | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet
echo "tidy: clean"
