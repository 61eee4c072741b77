#!/usr/bin/env bash
# Installs what is missing, builds every target, and runs every test.
# Extra arguments go to ctest (for example -R updater).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=build/linux
cmake --preset linux -DOSTREL_WERROR=ON
cmake --build --preset linux
# The web view, tray and notification tests need a display and a session bus.
exec scripts/with-desktop.sh ctest --preset linux "$@"
