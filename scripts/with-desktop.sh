#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb + openbox) and a private
# D-Bus session, unless a desktop is already there.
set -euo pipefail
if [ "${1:-}" = "__inner" ]; then
  shift
  openbox >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null || true' EXIT
  # Wait until the window manager has taken the screen.
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
  "$@"
  exit $?
fi
if [ -n "${OSTREL_DESKTOP_READY:-}" ]; then exec "$@"; fi
export OSTREL_DESKTOP_READY=1
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" __inner "$@"
fi
exec dbus-run-session -- "$@"
