#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb + openbox) and a private
# D-Bus session, unless a display is already there.
set -euo pipefail
if [ -n "${OSTREL_DESKTOP_READY:-}" ]; then exec "$@"; fi
export OSTREL_DESKTOP_READY=1
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" __with_wm "$@"
fi
if [ "${1:-}" = "__with_wm" ]; then
  shift
  openbox >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null || true' EXIT
  sleep 0.3
  "$@"
  exit $?
fi
exec dbus-run-session -- "$@"
