#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs every one of
# them for a bounded time. Fails when any target finds a crash.
#
#   scripts/fuzz.sh --brief    about 10 seconds per target (the test run)
#   scripts/fuzz.sh 600        600 seconds per target (reliability figures)
#
# Seeds: fuzz/<area>/corpus/<target>/ when present, else fuzz/<area>/corpus/.
# The growing corpus lives in build/fuzz/corpus/<target>, crash inputs in
# build/fuzz/artifacts/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
case "${1:-}" in
  --brief) seconds=10 ;;
  "") ;;
  *[!0-9]* | 0) echo "usage: $0 [--brief | <seconds per target>]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_BUILD_FUZZERS=ON -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF >/dev/null
# Every target under fuzz/ and nothing else of the project.
cmake --build "$build" -j2 --target fuzz/all
mapfile -t targets < <(find "$build/fuzz" -mindepth 2 -maxdepth 2 -type f -executable -printf '%P\n' | sort)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz targets in $build/fuzz" >&2
  exit 1
fi

failed=()
for target in "${targets[@]}"; do
  area=${target%%/*}
  name=${target##*/}
  seeds=fuzz/$area/corpus/$name
  [ -d "$seeds" ] || seeds=fuzz/$area/corpus
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name/
  mkdir -p "$corpus" "$artifacts"
  inputs=("$corpus")
  [ -d "$seeds" ] && inputs+=("$seeds")
  echo "fuzz: $name for ${seconds}s"
  log=$build/artifacts/$name.log
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "${inputs[@]}" >"$log" 2>&1; then
    # The figures of the run: executions, speed, coverage.
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|cov: ' "$log" | tail -4 || true
  else
    echo "fuzz: $name FAILED; input and trace in $artifacts and $log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failing targets: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a crash"
