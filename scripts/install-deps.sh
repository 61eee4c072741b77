#!/usr/bin/env bash
# Installs the packages a task needs. Idempotent: when all packages are present
# it only checks and returns, without touching the network.
#
#   install-deps.sh run    building and running the program on Linux
#   install-deps.sh [all]  everything the tests need too: the Windows cross
#                          build, Wine, NSIS, Chromium, package checks, node
set -euo pipefail
cd "$(dirname "$0")/.."
profile=${1:-all}
case "$profile" in run | all) ;; *) echo "install-deps: unknown profile '$profile' (run or all)" >&2; exit 2 ;; esac

# Building and running: the toolchain, the libraries, and the headless run
# (Xvfb, a session bus, the fake service in Python, a screenshot).
APT_PACKAGES=(
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libnotify-dev libenchant-2-dev hunspell-en-us
  libsecret-1-dev libx11-dev gettext
  openssl python3 python3-gi gir1.2-glib-2.0
  xvfb xauth openbox xdotool imagemagick dbus dbus-x11
)
if [ "$profile" = all ]; then
  APT_PACKAGES+=(
    gnome-keyring libsecret-tools
    minisign zip unzip x11-utils weston
    clang libclang-rt-14-dev clang-format clang-tidy-19
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    wine wine64 nsis
    chromium
    dpkg-dev file desktop-file-utils appstream lintian ccache
    locales hunspell-de-de
  )
fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -q i386; then :; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "$profile" = run ] && exit 0

command -v npm >/dev/null || { echo "install-deps: npm is missing; install Node.js 20 with npm" >&2; exit 1; }
# npm packages for the page-script tests (pinned by package-lock.json).
if [ -f tests/scripts/package.json ]; then
  if [ ! -d tests/scripts/node_modules ] || [ tests/scripts/package-lock.json -nt tests/scripts/node_modules ]; then
    (cd tests/scripts && npm ci --no-audit --no-fund --loglevel=error)
    touch tests/scripts/node_modules
  fi
fi

# NuGet packages for the Windows build (WebView2 SDK, libsodium DLL).
if [ -x scripts/restore-windows-deps.sh ]; then
  scripts/restore-windows-deps.sh
fi
