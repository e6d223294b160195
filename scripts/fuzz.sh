#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a
# bounded time from its seed corpus. Exits non-zero when a build fails or any
# target finds a crash, hang, out-of-bounds access, leak or runaway memory.
#
# Usage: scripts/fuzz.sh [seconds per target] [target ...]
#   seconds default 30; targets default all (fuzz_ephemeris, fuzz_ssr_decoder,
#   fuzz_converter, fuzz_clkstream, fuzz_settings, fuzz_cmdline).
#   scripts/fuzz.sh --repro    replays the saved reproducers fuzz/repro/<target>-*.bin
# Environment: JOBS (build parallelism, default 3), BUILD_FUZZ (build folder,
# default build-fuzz). Findings go to <build folder>/artifacts/, the grown
# corpora to <build folder>/corpus/ (the committed seeds stay untouched).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-3}
build=${BUILD_FUZZ:-build-fuzz}
allTargets=(fuzz_ephemeris fuzz_ssr_decoder fuzz_converter fuzz_clkstream fuzz_settings fuzz_cmdline)

repro=0
if [ "${1:-}" = "--repro" ]; then
  repro=1
  shift
fi
seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${allTargets[@]}")

# No display: the Qt parts run headless.
unset DISPLAY
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWUX_FUZZ=ON -DWUX_TESTS=OFF >/dev/null || { echo "fuzz.sh: configure failed" >&2; exit 1; }
cmake --build "$build" -j"$jobs" --target "${targets[@]}" || { echo "fuzz.sh: build failed" >&2; exit 1; }

failed=()
if [ $repro -eq 1 ]; then
  for t in "${targets[@]}"; do
    for f in fuzz/repro/"$t"-*.bin; do
      [ -e "$f" ] || continue
      echo "== $t: $f"
      "$build/fuzz/$t" -timeout=10 -rss_limit_mb=2048 "$f" >"$build/repro.log" 2>&1 \
        || { failed+=("$f"); tail -40 "$build/repro.log"; }
    done
  done
else
  mkdir -p "$build/artifacts"
  for t in "${targets[@]}"; do
    echo "== $t for ${seconds} s"
    work="$build/corpus/$t"
    mkdir -p "$work"
    log="$build/artifacts/$t.log"
    if "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
         -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
         "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
      grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" "$log" | tail -2
    else
      failed+=("$t")
      echo "-- $t FAILED; end of $log:"
      tail -60 "$log"
    fi
  done
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
