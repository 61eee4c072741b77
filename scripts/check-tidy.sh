#!/usr/bin/env bash
# Fails when clang-tidy (.clang-tidy) finds anything in our own C++ sources.
#
#   check-tidy.sh [BUILD_DIR] [FILE...]
#
# BUILD_DIR is a configured Linux build (default build/linux): its
# compile_commands.json names the files and their flags. The sources only the
# Windows build compiles are checked too, from a cross build configured (not
# built) in BUILD_DIR/tidy-windows; OSTREL_TIDY_WINDOWS=0 leaves them out.
# Generated sources are not checked. FILE limits the run to those sources
# (paths from the repository root). OSTREL_TIDY_JOBS sets how many files are
# checked at once (default: the cores, six at most).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/linux}
[ $# -gt 0 ] && shift
tidy=${OSTREL_CLANG_TIDY:-clang-tidy-19}
command -v "$tidy" >/dev/null || { echo "check-tidy: $tidy is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "check-tidy: no $build/compile_commands.json (configure first)" >&2; exit 1; }
jobs=${OSTREL_TIDY_JOBS:-$(($(nproc) < 6 ? $(nproc) : 6))}
started=$(date +%s)

windows=""
if [ "${OSTREL_TIDY_WINDOWS:-1}" != 0 ]; then
  windows=$build/tidy-windows
  cmake --preset windows -B "$windows" -DOSTREL_WERROR=ON >"$windows.log" 2>&1 ||
    { cat "$windows.log" >&2; echo "check-tidy: the Windows cross build does not configure" >&2; exit 1; }
fi

# Our sources in each database, each once: not the ones the build generates,
# and from the cross build only those the Linux build does not compile.
list_sources() {
  python3 - "$root" "$@" <<'EOF'
import json, os, sys
root, linux, windows, wanted = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
wanted = {os.path.abspath(f) for f in wanted}
def sources(database):
    for entry in json.load(open(database)):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        rel = os.path.relpath(path, root)
        if not rel.startswith(("build/", "..")) and (not wanted or path in wanted): yield rel
on_linux = list(dict.fromkeys(sources(linux)))
print("\n".join("linux " + f for f in on_linux))
if windows:
    print("\n".join("windows " + f for f in dict.fromkeys(sources(windows)) if f not in on_linux))
EOF
}
mapfile -t sources < <(list_sources "$build/compile_commands.json" "${windows:+$windows/compile_commands.json}" "$@")
((${#sources[@]})) || { echo "check-tidy: no sources to check" >&2; exit 1; }

# Headers are checked where our sources include them.
header_filter="^$root/(src|tests|tools|bench|fuzz)/"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
log=$logs/all.log
# Each batch writes a file of its own: the output of parallel runs in one file
# can break into each other's lines, and a broken line reads as a finding.
run() {  # DATABASE_DIR FILE...
  local database=$1
  shift
  (($#)) || return 0
  printf '%s\0' "$@" | xargs -0 -n 2 -P "$jobs" sh -c \
    'dir=$1 tidy=$2 database=$3 filter=$4; shift 4
     "$tidy" -p "$database" --quiet --header-filter="$filter" --extra-arg=-Wno-error "$@" >"$(mktemp "$dir/batch.XXXXXX")" 2>&1
     exit 0' sh "$logs" "$tidy" "$database" "$header_filter" || true
}
linux_files=() windows_files=()
for s in "${sources[@]}"; do
  case $s in linux\ *) linux_files+=("${s#linux }") ;; windows\ *) windows_files+=("${s#windows }") ;; esac
done
run "$build" "${linux_files[@]}"
[ -n "$windows" ] && run "$windows" "${windows_files[@]}"
find "$logs" -name 'batch.*' -exec cat {} + >"$log"

# clang-tidy 19's include check also asks for every header a name comes from
# (it has no switch for that half before 20): only the unused-include half is
# kept. A finding placed in a system header is not ours either. Each finding
# is shown once, however many files include its header.
status=0
python3 - "$log" "$root" <<'EOF' || status=$?
import os, re, sys
log, root = sys.argv[1], sys.argv[2]
finding = re.compile(r"^(/[^:]+):(\d+):(\d+): (warning|error): (.*) \[([^\]]+)\]$")
located = re.compile(r"^(/[^:]+)(:.*)$")
def shown(line):  # paths from the repository root, without "dir/../"
    m = located.match(line)
    return os.path.relpath(os.path.normpath(m.group(1)), root) + m.group(2) if m else line
blocks, current = {}, None
for line in open(log, errors="replace"):
    line = line.rstrip("\n")
    m = finding.match(line)
    if m:
        text, checks = m.group(5), m.group(6)
        ours = re.match(r"(src|tests|tools|bench|fuzz)/", os.path.relpath(os.path.normpath(m.group(1)), root))
        # A system header named only because our code shares a name with it.
        if not ours or ("misc-include-cleaner" in checks and text.startswith("no header providing")):
            current = None
            continue
        key = (os.path.normpath(m.group(1)), int(m.group(2)), int(m.group(3)), text)
        current = None if key in blocks else blocks.setdefault(key, [shown(line)])
    elif re.match(r"^/[^:]+:\d+:\d+: note:", line) or re.match(r"^\s+(\d+ )?\|", line):
        if current is not None and len(current) < 40: current.append(shown(line))
    elif re.search(r"error:|fatal error", line) and not re.match(r"^\d+ (warnings?|errors?) (generated|treated)", line):
        blocks.setdefault((line, 0, 0, ""), [line])
for key in sorted(blocks):
    print("\n".join(blocks[key]))
print(f"check-tidy: {len(blocks)} finding(s)")
sys.exit(1 if blocks else 0)
EOF
echo "check-tidy: ${#linux_files[@]} Linux and ${#windows_files[@]} Windows files in $(($(date +%s) - started)) s, $jobs at a time"
exit $status
