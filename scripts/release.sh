#!/usr/bin/env bash
# Makes a release from this tree: fresh builds configured with the version
# and the publisher's settings, the Linux package and the Windows installer
# signed with minisign, the manifest latest.json beside them, and a proof of
# the whole folder with the program's own updater before the folder appears.
#
#   scripts/release.sh --version X.Y.Z --key FILE --base-url URL --notes FILE --out DIR
#                      [--previous X.Y.Z] [--previous-key FILE.pub] [--build-dir DIR] [--jobs N]
#                      [-- CMAKE_ARGS...]
#
# --key        the minisign secret key; when it has a password, the password
#              comes from OSTREL_RELEASE_KEY_PASSWORD or is asked for on the
#              terminal, never from the command line
# --base-url   where the packages will be served from (https://...)
# --out        the release folder; it must not exist yet (or be empty)
# --previous   the last release: this one must be newer
# --previous-key  the public key the last release embeds, when this release
#              rolls to a new key: it is signed with the old key (--key) and
#              carries the new one (-DOSTREL_UPDATE_PUBKEY); the proof checks it
#              with the old key, as copies in the field will
# --build-dir  where the release builds live (default build/release); each
#              configure starts from a fresh cache
# CMAKE_ARGS   the publisher's configuration (service hosts, update addresses,
#              -DOSTREL_UPDATE_PUBKEY=...), given to both builds
set +x  # the password must never reach a trace
set -euo pipefail
umask 022
root="$(cd "$(dirname "$0")/.." && pwd)"

say() { echo "release: $*" >&2; }
die() {
  say "$*"
  exit 1
}
usage() {
  sed -n '6,8p' "$0" | sed 's/^# *//' >&2
  exit 2
}

version="" key="" base_url="" notes="" out="" previous="" previous_key="" build_dir="$root/build/release" jobs=""
cmake_args=()
while (($#)); do
  case "$1" in
  --version | --key | --base-url | --notes | --out | --previous | --previous-key | --build-dir | --jobs)
    (($# >= 2)) || usage
    case "$1" in
    --version) version="$2" ;;
    --key) key="$2" ;;
    --base-url) base_url="$2" ;;
    --notes) notes="$2" ;;
    --out) out="$2" ;;
    --previous) previous="$2" ;;
    --previous-key) previous_key="$2" ;;
    --build-dir) build_dir="$2" ;;
    --jobs) jobs="$2" ;;
    esac
    shift 2
    ;;
  --)
    shift
    cmake_args=("$@")
    break
    ;;
  *) usage ;;
  esac
done
[ -n "$version" ] && [ -n "$key" ] && [ -n "$base_url" ] && [ -n "$notes" ] && [ -n "$out" ] || usage

# --- what was given --------------------------------------------------------------
semver='(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)'
[[ "$version" =~ ^${semver}$ ]] || die "--version $version is not of the form X.Y.Z"
[ -z "$previous" ] || [[ "$previous" =~ ^${semver}(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]] ||
  die "--previous $previous is not a version"
[[ "$base_url" =~ ^https://[^[:space:]\"\'\\]+$ ]] || die "--base-url must be an https:// address"
[[ "$base_url" == */ ]] || base_url="$base_url/"
[ -f "$key" ] && [ -r "$key" ] || die "--key $key: no readable file"
[ -f "$notes" ] && [ -r "$notes" ] || die "--notes $notes: no readable file"
[[ "$jobs" =~ ^[0-9]*$ ]] || die "--jobs wants a number"
trusted=()
if [ -n "$previous_key" ]; then
  [ -f "$previous_key" ] && [ -r "$previous_key" ] || die "--previous-key $previous_key: no readable file"
  trusted=(--trusted-key "$(cd "$(dirname "$previous_key")" && pwd)/$(basename "$previous_key")")
fi
for arg in "${cmake_args[@]}"; do
  case "$arg" in
  -DOSTREL_VERSION[:=]* | -DOSTREL_RELEASE_DATE[:=]*) die "give the version with --version, not $arg" ;;
  -DOSTREL_SELF_UPDATER[:=]*) die "releases are built with the self-updater, which finds the next release: drop $arg" ;;
  esac
done
command -v minisign >/dev/null || die "minisign is not installed"

key="$(cd "$(dirname "$key")" && pwd)/$(basename "$key")"
notes="$(cd "$(dirname "$notes")" && pwd)/$(basename "$notes")"
out_parent="$(dirname "$out")"
[ -d "$out_parent" ] || die "--out $out: its folder $out_parent does not exist"
out="$(cd "$out_parent" && pwd)/$(basename "$out")"
if [ -e "$out" ] && { [ ! -d "$out" ] || [ -n "$(ls -A "$out")" ]; }; then
  die "--out $out already exists; a release goes into a new folder"
fi
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"

# Everything is made in a folder beside the release folder and renamed to it
# at the very end: a stopped release leaves nothing half-written behind.
staging="$(mktemp -d "$(dirname "$out")/.$(basename "$out").partial.XXXXXX")"
private="$(mktemp -d)"
password=""
cleanup() {
  password=""
  rm -rf "$staging" "$private"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# --- the signing key ----------------------------------------------------------------
# minisign reads the password from its standard input (from the terminal
# when that is one): the password goes to it through a pipe from a shell
# builtin, so it is in no command line and in no file, and no build sees it.
encrypted=0
kdf="$( (sed -n 2p "$key" | base64 -d 2>/dev/null || true) | od -An -c -j2 -N2 | tr -d ' \n')"
case "$kdf" in
Sc) encrypted=1 ;;
'\0\0') encrypted=0 ;;
*) die "--key $key is not a minisign secret key" ;;
esac
if ((encrypted)); then
  if [ -n "${OSTREL_RELEASE_KEY_PASSWORD+set}" ]; then
    password="$OSTREL_RELEASE_KEY_PASSWORD"
  elif { : </dev/tty; } 2>/dev/null; then
    IFS= read -rs -p "Password of $(basename "$key"): " password </dev/tty 2>/dev/tty
    echo >/dev/tty
  else
    die "the key has a password: set OSTREL_RELEASE_KEY_PASSWORD or run on a terminal"
  fi
fi
# Not for the builds and the programs this script starts.
unset OSTREL_RELEASE_KEY_PASSWORD

sign() { # file: writes file.sig beside it
  local status=0
  if ((encrypted)); then
    printf '%s\n' "$password" | minisign -S -s "$key" -m "$1" -x "$1.sig" >"$private/minisign.log" 2>&1 || status=$?
  else
    minisign -S -s "$key" -m "$1" -x "$1.sig" </dev/null >"$private/minisign.log" 2>&1 || status=$?
  fi
  if ((status)); then
    die "minisign could not sign $(basename "$1"): $(sed -e 's/^Password: *//' \
      -e 's/^Deriving a key from the password and decrypting the secret key\.\.\. *//' "$private/minisign.log" |
      grep -v -x -e done -e '' | tail -n 1)"
  fi
}

# A signature made now tells a wrong password before anything is built, and
# later whether the key is the one the build embeds.
echo "key probe for release $version" >"$private/probe"
sign "$private/probe"

# --- the builds ---------------------------------------------------------------------
# The packages of a release update themselves: the self-updater is on.
build_args=(-G Ninja -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF "${cmake_args[@]}"
  "-DOSTREL_VERSION=$version" "-DOSTREL_RELEASE_DATE=$(date -u +%F)" -DOSTREL_SELF_UPDATER=ON)
jobs_args=()
[ -z "$jobs" ] || jobs_args=(-j "$jobs")

run_logged() { # log, what, command...: the command's output goes to the log
  local log="$1" what="$2"
  shift 2
  if ! "$@" >>"$log" 2>&1; then
    tail -n 25 "$log" >&2
    die "$what failed (the whole output is in $log)"
  fi
}

configure() { # folder, log, extra arguments...
  local dir="$1" log="$2"
  shift 2
  : >"$log"
  # --fresh: a new cache, nothing kept from an earlier configuration.
  run_logged "$log" "configuring $dir" cmake --fresh -S "$root" -B "$dir" "$@" "${build_args[@]}"
}

linux="$build_dir/linux"
say "Linux build of $version in $linux"
configure "$linux" "$build_dir/linux.log" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_logged "$build_dir/linux.log" "building the release check" \
  cmake --build "$linux" --target ostrel-release-check "${jobs_args[@]}"
check="$linux/tools/release/ostrel-release-check"

# Before the long part: the key signs for this build, and the version is newer.
preflight=(preflight --file "$private/probe" --signature "$private/probe.sig" --version "$version" "${trusted[@]}")
[ -z "$previous" ] || preflight+=(--previous "$previous")
line="$("$check" "${preflight[@]}" 2>&1)" || die "$line"

run_logged "$build_dir/linux.log" "building the Linux package" cmake --build "$linux" --target package "${jobs_args[@]}"
debs=("$linux"/ostrel-mail_"$version"_*.deb)
[ -f "${debs[0]}" ] && ((${#debs[@]} == 1)) || die "the Linux build made no package ostrel-mail_${version}_*.deb"
cp "${debs[0]}" "$staging/"
packages=(--package "linux=$staging/$(basename "${debs[0]}")")
systems=(--system linux)

windows_missing() {
  local tool
  for tool in x86_64-w64-mingw32-g++-posix wine makensis; do
    command -v "$tool" >/dev/null || {
      echo "$tool"
      return
    }
  done
  "$root/scripts/restore-windows-deps.sh" >/dev/null 2>&1 || echo "the NuGet packages (scripts/restore-windows-deps.sh)"
}
windows_check=""
missing="$(windows_missing)"
if [ -n "$missing" ]; then
  say "no Windows installer: the Windows toolchain is not complete here ($missing is missing);" \
    "Windows copies find no package for themselves in this release"
else
  windows="$build_dir/windows"
  say "Windows build of $version in $windows"
  configure "$windows" "$build_dir/windows.log" --toolchain "$root/cmake/toolchain-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel
  run_logged "$build_dir/windows.log" "building the Windows installer" \
    cmake --build "$windows" --target ostrel-mail-installer ostrel-release-check "${jobs_args[@]}"
  setup="$windows/ostrel-mail-$version-setup.exe"
  [ -f "$setup" ] || die "the Windows build made no installer $(basename "$setup")"
  cp "$setup" "$staging/"
  packages+=(--package "windows=$staging/$(basename "$setup")")
  systems+=(--system windows)
  windows_check="$windows/tools/release/ostrel-release-check.exe"
fi

# --- signatures and the manifest ------------------------------------------------------
for ((i = 1; i < ${#packages[@]}; i += 2)); do sign "${packages[i]#*=}"; done
password=""
line="$("$check" manifest --version "$version" --notes "$notes" --base-url "$base_url" \
  --out "$staging/latest.json" "${packages[@]}" 2>&1)" || die "the manifest: $line"

# --- the proof --------------------------------------------------------------------------
verify_args=(--base-url "$base_url" --version "$version" "${trusted[@]}")
[ -z "$previous" ] || verify_args+=(--previous "$previous")
proof="$("$check" verify --dir "$staging" "${verify_args[@]}" "${systems[@]}" 2>&1)" || die "$proof"
while IFS= read -r proven; do say "proven by the Linux build: $proven"; done <<<"$proof"
if [ -n "$windows_check" ]; then
  # The Windows build's own code and key, in a Wine prefix of its own.
  prefix="$private/wine"
  mkdir -p "$prefix"
  # Every new prefix maps drive Z: to the root folder; asking winepath would
  # start the prefix twice, which under load can fail before the check runs.
  wine_path() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
  wine_dir="$(wine_path "$staging")"
  wine_args=(--base-url "$base_url" --version "$version")
  [ -z "$previous" ] || wine_args+=(--previous "$previous")
  [ -z "$previous_key" ] || wine_args+=(--trusted-key "$(wine_path "${trusted[1]}")")
  if ! WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY="" \
    wine "$windows_check" verify --dir "$wine_dir" "${wine_args[@]}" --system windows \
    >"$private/wine.out" 2>"$private/wine.err"; then
    die "$(tr -d '\r' <"$private/wine.err" | grep -v -e '^wine:' -e '^$' | tail -n 1)"
  fi
  while IFS= read -r proven; do
    say "proven by the Windows build under Wine: $proven"
  done < <(tr -d '\r' <"$private/wine.out")
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
fi

# --- publish into the folder --------------------------------------------------------------
# Static files for any reader: a host serves what it was given.
chmod 644 "$staging"/*
chmod 755 "$staging"
[ ! -d "$out" ] || rmdir "$out"
mv "$staging" "$out"
trap 'rm -rf "$private"' EXIT
say "release $version is in $out:"
(cd "$out" && ls -l | tail -n +2 | awk '{print "  " $5 "  " $9}') >&2
endpoints="$(sed -n 's/^OSTREL_UPDATE_ENDPOINTS:[A-Z]*=//p' "$linux/CMakeCache.txt")"
say "upload the packages and .sig files to $base_url, then latest.json to where copies fetch it: ${endpoints//;/ }"
