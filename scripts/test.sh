#!/usr/bin/env bash
# Installs what is missing, builds every target, and runs every test.
# --quick runs only the unit and backend tests (no end-to-end runs, page
# scripts, fuzzing or Windows build). Extra arguments go to ctest (for example
# -R updater).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; shift; fi
scripts/install-deps.sh
cmake --preset linux -DOSTREL_WERROR=ON
cmake --build --preset linux
# The web view, tray and notification tests need a display and a session bus.
if ((quick)); then
  exec scripts/with-desktop.sh ctest --preset linux -L '^(unit|backend)$' "$@"
fi
scripts/with-desktop.sh ctest --preset linux "$@"
# Fuzz targets, briefly: a longer run is for the reliability figures.
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh --brief; fi
# The Windows build, cross-compiled, with its Win32 layer tested under Wine.
if [ -x scripts/test-windows.sh ]; then scripts/test-windows.sh; fi
