#!/usr/bin/env bash
# Runs the state-block fuzzer for a bounded time.
# Usage: fuzz/run.sh BUILD_TREE SECONDS [extra libFuzzer arguments]
# BUILD_TREE is a tree configured with ZARN_BUILD_FUZZ=ON (scripts/test.sh
# makes build-asan). The committed seeds are copied into BUILD_TREE/fuzz/corpus,
# where what the fuzzer finds accumulates from run to run; the repository's
# corpus is never written. The full log goes to BUILD_TREE/fuzz/last-run.log,
# findings (crashing or hanging inputs) to BUILD_TREE/fuzz/findings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="$(cd "$1" && pwd)"
seconds="$2"
shift 2

corpus="$tree/fuzz/corpus"
findings="$tree/fuzz/findings"
log="$tree/fuzz/last-run.log"
mkdir -p "$corpus" "$findings"
cp -n "$root"/fuzz/corpus/state/* "$corpus/"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
echo "fuzz: ${seconds} s on $corpus (log: $log)"
# -max_len: real state blocks are under 1 KB; 16 KB leaves room for damage.
# -timeout: one restore takes about a millisecond; ten seconds is a hang.
if ! "$tree/fuzz/zarn-fuzz-state" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$corpus" >"$log" 2>&1; then
  tail -n 80 "$log"
  echo "fuzz: FAILED; the input is in $findings"
  exit 1
fi
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log"
