#!/usr/bin/env bash
# Runs a Windows program under Wine the way every Windows check does: in a
# Wine prefix inside the build tree, on an X display (the one in DISPLAY, or a
# private Xvfb when there is none: JUCE's programs hang under Wine without
# one), and under a time limit.
#
# Usage: scripts/wine-run.sh [--boot] [--text] PROGRAM.exe [ARGS...]
#   --boot             (re)initialises the prefix first (wineboot), once per run
#   --text             Unix line ends on stdout (Windows programs write CRLF), for
#                      readers such as ctest's listing of GoogleTest cases
# Environment:
#   ZARN_WINEPREFIX    the prefix (default: build-windows/wine)
#   ZARN_WINE_TIMEOUT  seconds before the program is stopped (default 600)
#   ZARN_WINE_DISPLAY  the X display to use, whatever DISPLAY says
# The program's exit status is passed on; a program stopped by the time limit
# gives 124.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${ZARN_WINEPREFIX:-${ZARN_WINDOWS_BUILD_DIR:-$root/build-windows}/wine}"
# No debugger dialogs, no downloads of Mono or Gecko, and quiet.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
export WINEARCH=win64
limit="${ZARN_WINE_TIMEOUT:-600}"

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver="$(command -v wineserver64 || command -v wineserver || true)"
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64
if [ ! -x "$wine" ]; then
  echo "wine-run: no Wine (scripts/setup.sh installs wine64)" >&2
  exit 1
fi
export WINESERVER="$wineserver"

boot=0
text=0
while [ $# -gt 0 ]; do
  case "$1" in
    --boot) boot=1 ;;
    --text) text=1 ;;
    --) ;;
    *) break ;;
  esac
  shift
done

# ZARN_WINE_DISPLAY (the Xvfb of scripts/test-windows.sh) wins over DISPLAY,
# which ctest sets to a missing display for the unit tests; with no display,
# the same command again inside a private Xvfb.
if [ -n "${ZARN_WINE_DISPLAY:-}" ]; then export DISPLAY="$ZARN_WINE_DISPLAY"; fi
if [ -z "${DISPLAY:-}" ]; then
  options=()
  [ $boot = 0 ] || options+=(--boot)
  [ $text = 0 ] || options+=(--text)
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "${options[@]}" -- "$@"
fi

mkdir -p "$WINEPREFIX"
# One process at a time creates the prefix; the others wait for it.
(
  flock 9
  if [ "$boot" = 1 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout -k 10 300 "$wine" wineboot --init >/dev/null 2>&1
    timeout -k 10 120 "$wineserver" --wait
  fi
) 9>"$WINEPREFIX.lock"

[ $# -gt 0 ] || exit 0
# The program's output goes through files, not straight to our caller: Wine's
# helper processes (explorer, services) started on the program's behalf keep
# its descriptors open after it ends, and a caller reading a pipe would wait
# for them.
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
status=0
timeout -k 10 "$limit" "$wine" "$@" >"$out" 2>"$err" || status=$?
if [ $text = 1 ]; then tr -d '\r' <"$out"; else cat "$out"; fi
cat "$err" >&2
exit "$status"
