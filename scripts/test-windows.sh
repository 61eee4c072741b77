#!/usr/bin/env bash
# The Windows build: cross-compiles the program, the Win32 tests and the
# portable unit tests with mingw-w64 and runs those tests under Wine, in a
# fresh Wine prefix inside a private X display. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "__inner" ]; then
  shift
  # A fresh prefix made inside this display; no Mono or Gecko prompts.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # One wine server for the whole run, instead of one per test program.
  wineserver -p
  # Booting starts the prefix's services and desktop now, with their output
  # here: started later by a test, they would hold that test's output pipes
  # open and ctest would wait for them.
  wineboot -i >/dev/null 2>&1
  # Wine links the prefix's Downloads to the home folder: the tests download
  # into it, so it becomes a folder of the prefix.
  for downloads in "$WINEPREFIX"/drive_c/users/*/Downloads; do
    if [ -L "$downloads" ]; then rm "$downloads" && mkdir "$downloads"; fi
  done
  # A crash must fail the test, not wait for someone to close a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  status=0
  ctest --preset windows "$@" || status=$?
  wineserver -k || true
  wineserver -w
  exit $status
fi

scripts/restore-windows-deps.sh

# The test build trusts its own certificate for the local HTTPS server. The
# address is also given as a DNS name: Wine matches host names only that way.
cert_dir=build/windows-test-cert
if [ ! -s "$cert_dir/cert.pem" ] || [ ! -s "$cert_dir/key.pem" ]; then
  mkdir -p "$cert_dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1" -addext "basicConstraints=critical,CA:FALSE" \
    -keyout "$cert_dir/key.pem" -out "$cert_dir/cert.pem" 2>/dev/null
fi

cmake --preset windows -DOSTREL_TEST_TRUST_CERT="$(pwd)/$cert_dir/cert.pem" >/dev/null
targets=(win32_platform_tests win32_test_helper webview2_standin win32_portable_tests)
available="$(cmake --build --preset windows --target help)"
if grep -q '^ostrel-mail:' <<<"$available"; then targets+=(ostrel-mail); fi
# The installer tests build both installers they run; they need makensis.
if grep -q '^win32_installer_tests:' <<<"$available"; then
  targets+=(win32_installer_tests)
else
  echo "test-windows: makensis not found, the installer tests are left out" >&2
fi
cmake --build --preset windows --target "${targets[@]}"
if [ -f build/windows/src/app/ostrel-mail.exe ]; then
  echo "test-windows: sizes (bytes):"
  ls -l build/windows/src/app/ostrel-mail.exe build/windows/src/app/*.dll | awk '{print "  " $5 "  " $9}'
fi

export WINEPREFIX
WINEPREFIX="$(mktemp -d /tmp/ostrel-wine.XXXXXX)"
trap 'rm -rf "$WINEPREFIX"' EXIT
xvfb-run -a -s "-screen 0 1600x1000x24" "$0" __inner "$@"
