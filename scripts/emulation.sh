#!/usr/bin/env bash
# The engine on CPUs other than this one (docs/engine.md, "Building and testing
# under emulation"). Fails loudly on any difference:
#   1. zarn-engine-fingerprint, one hash per case of output and final state
#      and per skewed parameter range:
#        native          the automatic path of this CPU (vector with AVX2+FMA)
#        native-portable the portable path forced, on this CPU
#        nehalem         qemu-x86_64 -cpu Nehalem, no AVX: must pick portable
#        nehalem-vector  the same with the vector path asked for: must fall
#                        back to portable rather than die of SIGILL
#        aarch64         the engine cross-built for aarch64, static, under
#                        qemu-aarch64: portable path, hardware fma
#      all with the same hashes;
#   2. zarn-render on a second of generated stereo noise (--tail 1), native
#      and under qemu-x86_64 -cpu Nehalem: byte-identical files.
# Usage: scripts/emulation.sh   (build tree: $ZARN_BUILD_DIR or build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZARN_BUILD_DIR:-$root/build}"
work="$build/emulation"
mkdir -p "$work"

fail() {
  echo "emulation: FAIL: $*" >&2
  exit 1
}
for tool in qemu-x86_64 qemu-aarch64 aarch64-linux-gnu-g++ python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
[ "$(uname -m)" = x86_64 ] || fail "runs on an x86-64 host only"

timed() { # label command...: runs the command, notes its time
  local label="$1" start="$EPOCHREALTIME"
  shift
  "$@"
  awk -v label="$label" -v start="$start" -v end="$EPOCHREALTIME" \
    'BEGIN { printf "  %-16s %6.1f s\n", label, end - start }' >>"$work/timings.txt"
}
: >"$work/timings.txt"

# --- builds -------------------------------------------------------------------
timed "native build" cmake --build "$build" --parallel "$(nproc)" --target zarn-engine-fingerprint zarn-render
fingerprint="$build/tests/zarn-engine-fingerprint"
render="$build/tools/zarn-render"

# The engine's portable sources (everything outside src/engine/vector/), the
# factory presets and the fingerprint program, for aarch64 with the engine's
# numerics options. Objects go through ccache when it is there.
cross=(aarch64-linux-gnu-g++)
command -v ccache >/dev/null && cross=(ccache aarch64-linux-gnu-g++)
cross_build() {
  local objects=() source object
  mkdir -p "$work/aarch64"
  for source in "$root"/src/engine/*.cpp "$root/src/presets/Presets.cpp" "$root/tests/engine/engine_fingerprint.cpp"; do
    object="$work/aarch64/$(basename "$source" .cpp).o"
    "${cross[@]}" -std=c++17 -O2 -ffp-contract=off -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
      -Wno-sign-conversion -Werror -I"$root/src/engine" -I"$root/src/presets" -I"$root/tests/support" -c "$source" -o "$object"
    objects+=("$object")
  done
  aarch64-linux-gnu-g++ -static "${objects[@]}" -o "$work/aarch64/zarn-engine-fingerprint"
}
timed "aarch64 build" cross_build

# --- 1. fingerprints ------------------------------------------------------------
timed "native" "$fingerprint" >"$work/native.txt"
timed "native-portable" "$fingerprint" --path portable >"$work/native-portable.txt"
timed "nehalem" qemu-x86_64 -cpu Nehalem "$fingerprint" >"$work/nehalem.txt"
timed "nehalem-vector" qemu-x86_64 -cpu Nehalem "$fingerprint" --path vector >"$work/nehalem-vector.txt"
timed "aarch64" qemu-aarch64 "$work/aarch64/zarn-engine-fingerprint" >"$work/aarch64.txt"

if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then native_path=vector; else native_path=portable; fi
expect_path() { # run path
  local ran
  ran="$(head -n 1 "$work/$1.txt")"
  [ "$ran" = "path $2" ] || fail "$1 ran '$ran', expected 'path $2'"
}
expect_path native "$native_path"
expect_path native-portable portable
expect_path nehalem portable
expect_path nehalem-vector portable
expect_path aarch64 portable

tail -n +2 "$work/native.txt" >"$work/expected.txt"
[ -s "$work/expected.txt" ] || fail "the native run printed no hashes"
cases=$(grep -vc '^range ' "$work/expected.txt")
ranges=$(grep -c '^range ' "$work/expected.txt" || true)
echo "emulation: $cases engine cases (settings x block lengths, 1 s at 48 kHz each) and $ranges skewed parameter" \
  "ranges (their conversions over a dense sweep); path and hashes per run:"
mismatch=0
for run in native native-portable nehalem nehalem-vector aarch64; do
  if tail -n +2 "$work/$run.txt" | cmp -s - "$work/expected.txt"; then
    verdict="same hashes as native"
  else
    verdict="DIFFERENT"
    mismatch=1
  fi
  printf '  %-16s %-14s %s\n' "$run" "$(head -n 1 "$work/$run.txt")" "$verdict"
done
if [ "$mismatch" -ne 0 ]; then
  for run in native-portable nehalem nehalem-vector aarch64; do
    echo "--- native vs $run:" >&2
    diff <(tail -n +2 "$work/native.txt") <(tail -n +2 "$work/$run.txt") >&2 || true
  done
  fail "engine hashes differ between CPUs"
fi
sed 's/^/    /' "$work/expected.txt"

# --- 2. zarn-render ---------------------------------------------------------------
# One second of seeded stereo noise at 48 kHz, 16-bit PCM.
python3 "$root/scripts/noise-wav.py" "$work/noise.wav" 1
rm -f "$work/render-native.wav" "$work/render-nehalem.wav"
timed "render native" "$render" --tail 1 "$work/noise.wav" "$work/render-native.wav"
timed "render nehalem" qemu-x86_64 -cpu Nehalem "$render" --tail 1 "$work/noise.wav" "$work/render-nehalem.wav"
[ -s "$work/render-native.wav" ] || fail "zarn-render wrote nothing"
cmp "$work/render-native.wav" "$work/render-nehalem.wav" || fail "zarn-render output differs under qemu-x86_64 -cpu Nehalem"
echo "emulation: zarn-render --tail 1 on 1 s of stereo noise: native and Nehalem files identical" \
  "($(stat -c %s "$work/render-native.wav") bytes, sha256 $(sha256sum "$work/render-native.wav" | cut -c1-16))"

echo "emulation: timings"
cat "$work/timings.txt"
echo "emulation: all runs agree"
