#!/usr/bin/env bash
# Builds WUX and runs the whole test suite.
#   scripts/test.sh          plain build in build/, every test
#   scripts/test.sh --all    also the AddressSanitizer/UBSan and ThreadSanitizer suites and
#                            a bounded run of every fuzz target (what CI runs; CI=true implies it)
set -euo pipefail
cd "$(dirname "$0")/.."
all=0
[ "${1:-}" = "--all" ] && all=1
[ "${CI:-}" = "true" ] && all=1
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
unset DISPLAY
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

if [ "$all" = 1 ]; then
  JOBS=$jobs bash scripts/sanitize.sh all
  JOBS=$jobs bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
