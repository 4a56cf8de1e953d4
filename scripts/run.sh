#!/usr/bin/env bash
# Sets up a fresh machine, builds the standalone app and starts it.
# Arguments are passed to the app. Needs a display (use xvfb-run without one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZARN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target Zarn_Standalone
exec "$build/Zarn_artefacts/Release/Standalone/Zarn" "$@"
