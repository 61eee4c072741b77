#!/usr/bin/env bash
# Installs every package the build and the tests need. Idempotent: when all
# packages are present it only checks and returns, without touching the network.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libnotify-dev libenchant-2-dev hunspell-en-us
  libsecret-1-dev gnome-keyring libsecret-tools
  minisign zip unzip openssl python3 python3-gi gir1.2-glib-2.0
  xvfb xauth openbox xdotool x11-utils imagemagick dbus dbus-x11 weston
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 nsis
  chromium
  dpkg-dev file desktop-file-utils appstream lintian ccache
)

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
