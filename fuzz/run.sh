#!/usr/bin/env bash
# Runs the fuzzers for a bounded time each: the processor's state block
# (zarn-fuzz-state) and the LV2 plug-in's reader of the states JUCE's LV2
# wrapper saved (zarn-fuzz-juce-state).
# Usage: fuzz/run.sh BUILD_TREE SECONDS [extra libFuzzer arguments]
# BUILD_TREE is a tree configured with ZARN_BUILD_FUZZ=ON (scripts/test.sh
# makes build-asan). Each fuzzer's committed seeds (fuzz/corpus/NAME) are
# copied into BUILD_TREE/fuzz/corpus/NAME, where what the fuzzer finds
# accumulates from run to run; the repository's corpus is never written. Each
# full log goes to BUILD_TREE/fuzz/NAME.log, findings (crashing or hanging
# inputs) to BUILD_TREE/fuzz/findings/NAME.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="$(cd "$1" && pwd)"
seconds="$2"
shift 2

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# fuzz NAME PROGRAM MAX_LEN: one fuzzer over its own corpus.
# -max_len: real state blocks are under 1 KB and their Base64 text under
# 2 KB; 16 KB leaves room for damage.
# -timeout: one restore takes about a millisecond; ten seconds is a hang.
fuzz() {
  local name="$1" program="$2" corpus="$tree/fuzz/corpus/$1" findings="$tree/fuzz/findings/$1"
  local log="$tree/fuzz/$1.log" max_len="$3"
  shift 3
  mkdir -p "$corpus" "$findings"
  cp -n "$root/fuzz/corpus/$name"/* "$corpus/"
  echo "fuzz: $program, ${seconds} s on $corpus (log: $log)"
  if ! "$tree/fuzz/$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$corpus" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz: FAILED; the input is in $findings"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log"
}

fuzz state zarn-fuzz-state 16384 "$@"
fuzz juce-state zarn-fuzz-juce-state 16384 "$@"
