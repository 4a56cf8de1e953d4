#!/usr/bin/env bash
# Checks the symbol tables of the engine's vector-path objects (compiled with
# -mavx2 -mfma). Fails when an object defines
#   - a weak symbol (nm types W w V v), a unique global (u) or an ifunc (i):
#     inline and template code such as std::min, std::copy or a lambda in a
#     header becomes a weak definition, and the linker may keep the AVX copy
#     for calls from baseline code, which then dies on a CPU without AVX;
#   - a global symbol outside namespace zr::vec: the vector files export their
#     entry points and nothing else;
# or when an object defines no zr::vec symbol at all (a wrong file list or an
# nm that printed nothing must not pass).
# One kind of weak symbol passes: weak *data* (nm type V) holding run-time type
# information (typeinfo, typeinfo name), which clang's UndefinedBehaviorSanitizer
# emits for the function types it checks calls against. Bytes, never code,
# and the same in every object.
#
# Usage: check-vector-symbols.sh NM OBJECT... (objects may also come as one
# ';'-separated argument, the way CMake passes $<TARGET_OBJECTS:...>).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 NM OBJECT..." >&2
  exit 2
fi
nm_tool="$1"
shift
objects=()
for arg in "$@"; do
  IFS=';' read -r -a parts <<<"$arg"
  objects+=("${parts[@]}")
done

demangle() { if command -v c++filt >/dev/null; then c++filt "$1"; else echo "$1"; fi; }

problems=0
for object in "${objects[@]}"; do
  [ -n "$object" ] || continue
  if [ ! -f "$object" ]; then
    echo "FAIL $object: no such object file"
    problems=$((problems + 1))
    continue
  fi
  entries=0
  before=$problems
  # -P: "name type [value size]", names unmangled so that they hold no spaces.
  while read -r name type _; do
    case "$type" in
      V)
        if [[ "$name" == _ZTI* || "$name" == _ZTS* ]]; then continue; fi
        echo "FAIL $(basename "$object"): weak symbol ($type) $(demangle "$name")"
        problems=$((problems + 1))
        ;;
      W | w | v | u | i)
        echo "FAIL $(basename "$object"): weak symbol ($type) $(demangle "$name")"
        problems=$((problems + 1))
        ;;
      [A-Z])
        if [[ "$name" == _ZN2zr3vec* ]]; then
          entries=$((entries + 1))
        else
          echo "FAIL $(basename "$object"): unexpected global symbol ($type) $(demangle "$name")"
          problems=$((problems + 1))
        fi
        ;;
    esac
  done < <("$nm_tool" -P --defined-only "$object")
  if [ "$entries" -eq 0 ]; then
    echo "FAIL $(basename "$object"): defines no zr::vec entry point"
    problems=$((problems + 1))
  elif [ "$problems" -eq "$before" ]; then
    echo "ok   $(basename "$object"): $entries zr::vec entry point(s), no weak or stray global symbols"
  fi
done

if [ "$problems" -ne 0 ]; then
  echo "check-vector-symbols: $problems problem(s) in ${#objects[@]} object(s)"
  exit 1
fi
echo "check-vector-symbols: ${#objects[@]} object(s) clean"
