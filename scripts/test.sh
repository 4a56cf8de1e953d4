#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the whole
# suite against the Release build, the engine on other CPUs under emulation
# (an x86-64 without AVX, and aarch64), the VST3 through pluginval, the
# Windows build and its checks under Wine, then the unit suites again under
# AddressSanitizer + UndefinedBehaviorSanitizer, fuzzing of the saved state
# and of the LV2 plug-in's reader of JUCE's saved states, and the audio/message-thread test under ThreadSanitizer. The two
# sanitizer trees (clang) sit beside the main one and build only what they run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZARN_BUILD_DIR:-$root/build}"
asan="$build-asan"
tsan="$build-tsan"
jobs="$(nproc)"

# Any sanitizer report ends the process with an error, so its test fails.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
# LLVM 14's sanitizers cannot map their shadow memory under the 32-bit mmap
# randomisation of newer kernels; their runs go without address randomisation.
no_aslr=(setarch "$(uname -m)" -R)

timings=()
stage() { # name command...: runs one stage and notes its time
  local name="$1" start=$SECONDS
  shift
  echo "== test.sh: $name"
  "$@"
  timings+=("$(printf '%-12s %4d s' "$name" $((SECONDS - start)))")
}
clang_tree() { # dir "cmake options" targets...: configures a clang tree, builds only the targets
  local dir="$1" options="$2"
  shift 2
  # shellcheck disable=SC2086 # the options are separate words
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DZARN_BUILD_BENCH=OFF $options >/dev/null
  cmake --build "$dir" --parallel "$jobs" --target "$@"
}

pluginval_linux() {
  local pv status=0
  pv="$("$root/scripts/build-pluginval.sh" linux "$build/pluginval")" || status=$?
  [ "$status" -ne 77 ] || return 0
  [ "$status" -eq 0 ] || return "$status"
  timeout -k 10 1500 xvfb-run -a -s "-screen 0 1280x1024x24" "$pv" --strictness-level 10 --random-seed 1 \
    --validate "$build/Zarn_artefacts/Release/VST3/Zarn.vst3"
}

# Debian packages; apt only runs when something is missing.
stage setup "$root/scripts/setup.sh"
# Our sources follow the house style (.clang-format); nothing is rewritten.
stage format "$root/scripts/format.sh" --check
# Release build of everything: app, plug-ins, tests, tools, benchmarks.
stage build "$root/scripts/build.sh"
# Every test, unit and end-to-end, against the Release build.
stage tests ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs" --timeout 900
# The engine's hashes natively, under qemu-x86_64 -cpu Nehalem and as an
# aarch64 build under qemu-aarch64, and zarn-render natively and on Nehalem:
# all must agree to the bit (scripts/emulation.sh).
stage emulation "$root/scripts/emulation.sh"
# The outside validator on the Linux VST3: pluginval, built out of tree from
# ../shared/tools/pluginval, at strictness 10 under Xvfb. Where that source is
# absent (a checkout elsewhere) the step says so and is skipped.
stage pluginval pluginval_linux
# Windows: the cross-built app, VST3, zarn-render and installer
# (scripts/build-windows.sh), then the same under Wine against this Linux
# build (scripts/test-windows.sh).
stage win-build "$root/scripts/build-windows.sh"
stage win-tests "$root/scripts/test-windows.sh"
# ASan + UBSan tree with libFuzzer: the unit-test binaries and the fuzzers.
stage asan-build clang_tree "$asan" "-DZARN_SANITIZE=address;undefined -DZARN_BUILD_FUZZ=ON" zarn-unit-tests zarn-fuzz-state zarn-fuzz-juce-state
# The unit suites (label "unit") under ASan + UBSan.
stage asan-tests "${no_aslr[@]}" ctest --test-dir "$asan" -L unit --output-on-failure --no-tests=error --parallel "$jobs" --timeout 900
# 45 s of each fuzzer from its committed seeds (fuzz/run.sh).
stage fuzz "${no_aslr[@]}" "$root/fuzz/run.sh" "$asan" 45
# ThreadSanitizer tree: the concurrency test only.
stage tsan-build clang_tree "$tsan" "-DZARN_SANITIZE=thread" zarn-concurrency-tests
# The audio thread and the message thread side by side under TSan (the only
# unit tests this tree builds).
stage tsan-tests "${no_aslr[@]}" ctest --test-dir "$tsan" -L unit --output-on-failure --no-tests=error --timeout 900

printf 'test.sh: all stages passed\n'
printf '  %s\n' "${timings[@]}"
