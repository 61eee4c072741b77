#!/usr/bin/env bash
# Builds and starts Ostrel Mail.
#
#   run.sh [--preset NAME] [program arguments]
#
# The default preset, "demo", builds the program for the bundled fake mail
# service (.localhost hosts), which runs beside it on a private loopback
# network (so that its port 443 is nobody else's). "--preset linux" builds and
# starts the program of the Linux preset's own configuration. With no
# display, the program runs on a private Xvfb; a screenshot of its window is
# saved and its path printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" != "__inner" ]; then
  preset=demo
  if [ "${1:-}" = "--preset" ]; then preset=${2:?run: --preset needs a name}; shift 2; fi
  scripts/install-deps.sh run
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target ostrel-mail
  export OSTREL_RUN_PROGRAM="$root/build/$preset/src/app/ostrel-mail" OSTREL_RUN_CERT=""
  if [ "$preset" = demo ]; then
    # The demo build trusts the certificate the fake service makes at its start.
    export OSTREL_RUN_CERT="$root/build/demo/trust/service.pem"
    mkdir -p "$(dirname "$OSTREL_RUN_CERT")"
    echo "run: the demo build, against the bundled fake service" >&2
    # A private network namespace: unprivileged users map themselves to root in it.
    if [ "$(id -u)" -eq 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
    exec "${ns[@]}" -- "$0" __inner "$@"
  fi
  exec "$0" __inner "$@"
fi
shift

if [ "${OSTREL_RUN_DESKTOP:-}" != "1" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export OSTREL_RUN_DESKTOP=1 OSTREL_RUN_HEADLESS=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" __inner "$@"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -n "$OSTREL_RUN_CERT" ]; then
  ip link set lo up 2>/dev/null || true
  log=$(mktemp)
  /usr/bin/python3 tests/e2e/fake_service.py --domains "mail.localhost,signin.localhost,mailcn.localhost,signincn.localhost" \
    --labels "login,id,account" --auth-cookies "X-TEST-AUTH,X-TEST-SESSION" --cert "$OSTREL_RUN_CERT" --demo \
    >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q "fake service on" "$log" && break; sleep 0.1; done
  cat "$log" >&2
fi

if [ -z "${OSTREL_RUN_HEADLESS:-}" ]; then
  "$OSTREL_RUN_PROGRAM" "$@"
  exit $?
fi

openbox >/dev/null 2>&1 &
pids+=($!)
"$OSTREL_RUN_PROGRAM" "$@" &
app=$!
pids+=($app)
for _ in $(seq 300); do
  xdotool search --onlyvisible --pid "$app" --name "Ostrel Mail" >/dev/null 2>&1 && break
  kill -0 "$app" 2>/dev/null || { wait "$app"; echo "run: the program ended with status $?" >&2; exit 1; }
  sleep 0.1
done
sleep 5  # let the service's page load and settle
shot="$root/build/run-screenshot.png"
mkdir -p "$(dirname "$shot")"
import -window root "$shot"
echo "run: no display here; ran on Xvfb, screenshot saved to $shot"
