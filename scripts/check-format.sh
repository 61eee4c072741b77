#!/usr/bin/env bash
# Fails when a C++ file differs from the project's look (.clang-format).
# With --fix, rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run -Werror)
if [ "${1:-}" = "--fix" ]; then mode=(-i); fi
git ls-files -z '*.cpp' '*.h' ':!:src/platform/win32/shim/*' | xargs -0 clang-format "${mode[@]}"
