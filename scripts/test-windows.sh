#!/usr/bin/env bash
# The Windows build under Wine (after scripts/build-windows.sh), against the
# Linux build (scripts/build.sh). Every Wine step runs in the prefix inside the
# Windows tree, on one private Xvfb, under a time limit (scripts/wine-run.sh).
#   1. the unit tests of the Windows tree (engine and processor), via ctest
#   2. the engine fingerprint on both paths, equal to the Linux run's: the
#      engine's cases and every skewed parameter's conversions over its range
#   3. zarn-render.exe against the Linux zarn-render: byte-identical WAV, FLAC
#      and AIFF over presets, --set, --automate and seeded random settings,
#      and a file name in several scripts
#   4. zarn-snapshot.exe against the Linux zarn-snapshot: the same pixels
#      everywhere but where text was drawn (glyphs come from each system's
#      fonts), at several presets and scales
#   5. Zarn.vst3 through pluginval for Windows (where its source is present)
#   6. the installer with /S: files in place, the installed zarn-render.exe
#      rendering, the uninstaller leaving nothing
# Usage: scripts/test-windows.sh [--seed N]
# Trees: $ZARN_BUILD_DIR or build/, $ZARN_WINDOWS_BUILD_DIR or build-windows/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux="${ZARN_BUILD_DIR:-$root/build}"
win="${ZARN_WINDOWS_BUILD_DIR:-$root/build-windows}"
export ZARN_WINDOWS_BUILD_DIR="$win"
work="$win/checks"
dist="$win/dist"
seed="${ZARN_SEED:-$(date +%s)}"
if [ "${1:-}" = "--seed" ]; then seed="$2"; fi
wine_run="$root/scripts/wine-run.sh"
export WINEPREFIX="$win/wine"
wineserver="$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)"

fail() {
  echo "test-windows: FAIL: $*" >&2
  exit 1
}
note() { echo "test-windows: $*"; }
rm -rf "$work"
mkdir -p "$work"
results="$work/results.txt"
: >"$results"
result() { printf '%-26s %-62s %s\n' "$1" "$2" "$3" | tee -a "$results"; }

# One Xvfb and one Wine server for the whole run; both end with it.
xvfb_pid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
for display in $(seq 120 160); do
  [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  if kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || fail "no Xvfb display could be started"
export DISPLAY=":$display" ZARN_WINE_DISPLAY=":$display"
start=$SECONDS
"$wine_run" --boot
# A server that stays between programs: each start then takes a fraction of
# a second.
"$wineserver" -p >/dev/null 2>&1 || true
note "Wine prefix booted in $((SECONDS - start)) s ($WINEPREFIX)"

# --- 1. unit and end-to-end tests ----------------------------------------------
for label in unit e2e; do
  start=$SECONDS
  ctest --test-dir "$win/zarn" -L "$label" --output-on-failure --no-tests=error --parallel 2 --timeout 1200 \
    >"$work/ctest-$label.log" 2>&1 || { tail -60 "$work/ctest-$label.log"; fail "$label tests under Wine"; }
  result "$label tests (.exe)" "$(grep -E '^[0-9]+% tests passed' "$work/ctest-$label.log")" \
    "pass ($((SECONDS - start)) s)"
done

# --- 2. engine fingerprint --------------------------------------------------------
"$linux/tests/zarn-engine-fingerprint" | tail -n +2 >"$work/fingerprint-linux.txt"
[ -s "$work/fingerprint-linux.txt" ] || fail "the Linux fingerprint printed nothing"
grep -q '^range ' "$work/fingerprint-linux.txt" || fail "the Linux fingerprint printed no parameter ranges"
compared="$(grep -vc '^range ' "$work/fingerprint-linux.txt") cases, $(grep -c '^range ' "$work/fingerprint-linux.txt") ranges"
if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then paths=(vector portable); else paths=(portable); fi
for path in "${paths[@]}"; do
  "$wine_run" "$win/zarn/tests/zarn-engine-fingerprint.exe" --path "$path" | tr -d '\r' >"$work/fingerprint-$path.txt"
  ran="$(head -n 1 "$work/fingerprint-$path.txt")"
  [ "$ran" = "path $path" ] || fail "zarn-engine-fingerprint.exe --path $path ran '$ran'"
  if tail -n +2 "$work/fingerprint-$path.txt" | cmp -s - "$work/fingerprint-linux.txt"; then
    result "engine fingerprint" "$path path, $compared vs Linux" "same hashes"
  else
    diff "$work/fingerprint-linux.txt" <(tail -n +2 "$work/fingerprint-$path.txt") | head -20 >&2 || true
    result "engine fingerprint" "$path path, $compared vs Linux" "DIFFERENT"
    fingerprint_differs=1
  fi
done

# --- 3. zarn-render ---------------------------------------------------------------
python3 "$root/scripts/noise-wav.py" "$work/noise.wav" 0.5
cases="$work/render-cases.txt"
{
  for preset in 0 3 7 12 19; do echo "--preset $preset"; done
  echo "--set decay=7.5s --set predelay=35ms --set mode=Hall"
  echo "--set size=90% --set hfRatio=x0.2 --set highCut=4kHz --set output=-6dB"
  echo "--set freeze=on --set mix=100%"
  # A value whose conversion the C libraries' log, exp and pow once rounded
  # apart (the engine fingerprint's range hashes cover every other one).
  echo "--set highCut=10720.29Hz"
  echo "--automate decay=0:1,0.25:12 --automate mix=0.1:20%,0.4:80%"
  echo "--preset 5 --automate size=0:0%,0.3:100% --automate freeze=0.2:on"
  # Random settings over every continuous parameter's range; the seed is
  # printed, so a failing table can be repeated (--seed N).
  python3 - "$seed" <<'EOF'
import random, sys
rng = random.Random(int(sys.argv[1]))
def log_uniform(lo, hi):
    return lo * (hi / lo) ** rng.random()
for _ in range(8):
    s = {
        "mode": str(rng.randint(0, 5)),
        "size": f"{rng.uniform(0, 100):.3f}%",
        "decay": f"{log_uniform(0.1, 30):.4f}s",
        "predelay": f"{rng.uniform(0, 500):.3f}ms",
        "diffusion": f"{rng.uniform(0, 100):.3f}%",
        "early": f"{rng.uniform(0, 100):.3f}%",
        "hfRatio": f"x{rng.uniform(0.05, 1):.4f}",
        "bassRatio": f"x{rng.uniform(0.25, 2.5):.4f}",
        "lowCut": f"{log_uniform(20, 1000):.3f}Hz",
        "highCut": f"{log_uniform(1000, 20000):.2f}Hz",
        "modDepth": f"{rng.uniform(0, 100):.3f}%",
        "modRate": f"{log_uniform(0.05, 5):.4f}Hz",
        "width": f"{rng.uniform(0, 150):.3f}%",
        "duck": f"{rng.uniform(0, 100):.3f}%",
        "mix": f"{rng.uniform(0, 100):.3f}%",
        "output": f"{rng.uniform(-24, 12):.3f}dB",
    }
    print(" ".join(f"--set {k}={v}" for k, v in s.items()))
EOF
} >"$cases"
note "zarn-render: $(wc -l <"$cases") settings x WAV, FLAC, AIFF; random settings from seed $seed"
# Windows paths for Windows programs: Wine maps / to Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
n=0
same=0
while IFS= read -r line; do
  n=$((n + 1))
  # shellcheck disable=SC2206 # the case's words are separate arguments
  args=($line)
  for ext in wav flac aiff; do
    "$linux/tools/zarn-render" "${args[@]}" --tail 0.5 "$work/noise.wav" "$work/linux-$n.$ext" >/dev/null \
      || fail "zarn-render failed on: $line"
    "$wine_run" "$win/zarn/tools/zarn-render.exe" "${args[@]}" --tail 0.5 "$(winpath "$work/noise.wav")" \
      "$(winpath "$work/windows-$n.$ext")" >/dev/null || fail "zarn-render.exe failed on: $line"
    if cmp -s "$work/linux-$n.$ext" "$work/windows-$n.$ext"; then
      same=$((same + 1))
    else
      echo "test-windows: DIFFERENT .$ext: $line" >&2
    fi
  done
done <"$cases"
total=$((n * 3))
if [ "$same" -eq "$total" ]; then verdict="byte-identical"; else verdict="$((total - same)) DIFFERENT"; fi
result "zarn-render.exe" "$total files (presets, --set, --automate, seed $seed)" "$same/$total $verdict"
render_differs=$((total - same))

# A file name and a folder in several scripts, through the UTF-8 manifest.
unicode="$work/Grüße — 日本 🎵"
mkdir -p "$unicode"
cp "$work/noise.wav" "$unicode/in — ü.wav"
"$wine_run" "$win/zarn/tools/zarn-render.exe" --preset 2 --tail 0.5 "$(winpath "$unicode/in — ü.wav")" \
  "$(winpath "$unicode/out — 音.flac")" >/dev/null || fail "zarn-render.exe failed on a Unicode file name"
"$linux/tools/zarn-render" --preset 2 --tail 0.5 "$work/noise.wav" "$work/unicode-linux.flac" >/dev/null
cmp -s "$unicode/out — 音.flac" "$work/unicode-linux.flac" || fail "the Unicode-named render differs from Linux"
[ "$(find "$unicode" -mindepth 1 | wc -l)" -eq 2 ] || fail "files left beside the Unicode-named render"
result "zarn-render.exe" "input and output named in Latin, CJK and emoji" "same bytes, nothing left"

# --- 4. zarn-snapshot -------------------------------------------------------------
# Each program lists the rectangles where its painting drew text
# (--text-rects); the comparison leaves out both lists and must find every
# other pixel the same.
snapshot_cases=("--preset 0" "--preset 11" "--preset 3 --scale 2" "--preset 19 --scale 0.75" "--preset 7 --scale 1.25")
compared=0
masked=0
n=0
start=$SECONDS
for case in "${snapshot_cases[@]}"; do
  n=$((n + 1))
  # shellcheck disable=SC2206 # the case's words are separate arguments
  args=($case)
  "$linux/tools/zarn-snapshot" "$work/snapshot-linux-$n.png" "${args[@]}" \
    --text-rects "$work/snapshot-linux-$n.txt" >/dev/null || fail "zarn-snapshot failed on: $case"
  "$wine_run" "$win/zarn/tools/zarn-snapshot.exe" "$(winpath "$work/snapshot-windows-$n.png")" "${args[@]}" \
    --text-rects "$(winpath "$work/snapshot-windows-$n.txt")" >/dev/null || fail "zarn-snapshot.exe failed on: $case"
  if ! python3 "$root/tools/snapshot/compare_snapshots.py" "$work/snapshot-linux-$n.png" \
    "$work/snapshot-windows-$n.png" --text-rects "$work/snapshot-linux-$n.txt" \
    --text-rects "$work/snapshot-windows-$n.txt" --diff "$work/snapshot-diff-$n.png" >"$work/snapshot-$n.txt"; then
    cat "$work/snapshot-$n.txt" >&2
    fail "zarn-snapshot.exe draws other pixels than Linux outside the text ($case; $work/snapshot-diff-$n.png)"
  fi
  read -r c _ _ m _ <"$work/snapshot-$n.txt"
  compared=$((compared + c))
  masked=$((masked + m))
done
result "zarn-snapshot.exe" "${#snapshot_cases[@]} pictures: $compared pixels compared, $masked text pixels masked" \
  "0 differing ($((SECONDS - start)) s)"

# --- 5. pluginval -----------------------------------------------------------------
pluginval="$win/pluginval/pluginval_artefacts/Release/pluginval.exe"
if [ ! -f "$root/../shared/tools/pluginval/CMakeLists.txt" ]; then
  result "Zarn.vst3" "pluginval: no source at ../shared/tools/pluginval" "skipped"
elif [ ! -x "$pluginval" ]; then
  fail "pluginval.exe missing (scripts/build-windows.sh builds it)"
else
  level="${ZARN_PLUGINVAL_WINDOWS_LEVEL:-10}"
  if ZARN_WINE_TIMEOUT=1500 "$wine_run" "$pluginval" --strictness-level "$level" --random-seed 1 \
    --validate "$(winpath "$dist/Zarn.vst3")" >"$work/pluginval.log" 2>&1; then
    result "Zarn.vst3" "pluginval.exe, strictness $level" "pass"
  else
    tr -d '\r' <"$work/pluginval.log" | grep -E "FAILED|!!!|Error" | head -20 >&2 || true
    fail "pluginval.exe at strictness $level (log: $work/pluginval.log)"
  fi
fi

# --- 6. the installer ---------------------------------------------------------------
setup="$(find "$dist" -maxdepth 1 -name 'Zarn-*-windows-x64-setup.exe' -print -quit)"
[ -n "$setup" ] || fail "no installer in $dist"
drive_c="$WINEPREFIX/drive_c"
program="$drive_c/Program Files/Zarn"
bundle="$drive_c/Program Files/Common Files/VST3/Zarn.vst3"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zarn.lnk"
"$wine_run" "$setup" /S || fail "the installer (/S) failed"
for f in "$program/Zarn.exe" "$program/zarn-render.exe" "$program/LICENSE.txt" "$program/README.txt" \
  "$program/Uninstall.exe" "$bundle/Contents/x86_64-win/Zarn.vst3" "$menu"; do
  [ -f "$f" ] || fail "installed file missing: ${f#"$drive_c"/}"
done
cmp -s "$program/zarn-render.exe" "$dist/zarn-render.exe" || fail "the installed zarn-render.exe differs from dist/"
"$wine_run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zarn' /v UninstallString \
  >"$work/uninstall-key.txt" 2>&1 || fail "no uninstall entry in the registry"
result "installer (/S)" "app, zarn-render, VST3 bundle, Start menu, uninstall entry" "in place"
"$wine_run" 'C:\Program Files\Zarn\zarn-render.exe' --preset 4 --tail 0.5 "$(winpath "$work/noise.wav")" \
  "$(winpath "$work/installed.wav")" >/dev/null || fail "the installed zarn-render.exe failed"
"$linux/tools/zarn-render" --preset 4 --tail 0.5 "$work/noise.wav" "$work/installed-linux.wav" >/dev/null
cmp -s "$work/installed.wav" "$work/installed-linux.wav" || fail "the installed zarn-render.exe renders other bytes"
result "installed zarn-render.exe" "renders preset 4" "same bytes as Linux"
# The user's presets stay when Zarn goes.
presets="$drive_c/users/$(id -un)/AppData/Roaming/Zarn/Presets"
mkdir -p "$presets"
echo kept >"$presets/Mine.zarnpreset"
# The uninstaller copies itself away and runs from there: wait for that.
"$wine_run" 'C:\Program Files\Zarn\Uninstall.exe' /S || fail "the uninstaller (/S) failed"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zarn'
for _ in $(seq 60); do
  if [ ! -e "$menu" ] && ! "$wine_run" reg query "$uninstall_key" >/dev/null 2>&1; then break; fi
  sleep 1
done
for f in "$program" "$bundle" "$menu"; do
  [ ! -e "$f" ] || fail "left after uninstalling: ${f#"$drive_c"/}"
done
if "$wine_run" reg query "$uninstall_key" >/dev/null 2>&1; then
  fail "the uninstall entry is still in the registry"
fi
[ -f "$presets/Mine.zarnpreset" ] || fail "the uninstaller removed the user's presets"
rm -f "$presets/Mine.zarnpreset"
result "uninstaller (/S)" "program folder, VST3 bundle, Start menu, registry" "all gone; user presets kept"

echo "test-windows: results (artifact, what was checked under Wine, result):"
cat "$results"
if [ "${fingerprint_differs:-0}" -ne 0 ] || [ "$render_differs" -ne 0 ]; then
  fail "Windows and Linux disagree on the engine's bits (see above)"
fi
echo "test-windows: all checks passed"
