#!/usr/bin/env bash
# Builds the test suite under AddressSanitizer + UndefinedBehaviorSanitizer and
# runs every test, then under ThreadSanitizer and runs the in-process threaded
# areas (engine, gui). Exits non-zero when a build fails or any test reports.
#
# Usage: scripts/sanitize.sh [asan|tsan|all]   (default all)
# Environment: JOBS (build and test parallelism, default 3), BUILD_ASAN,
# BUILD_TSAN (build folders, default build-asan and build-tsan).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
jobs=${JOBS:-3}
asanDir=${BUILD_ASAN:-build-asan}
tsanDir=${BUILD_TSAN:-build-tsan}
supp="$root/scripts"

# Headless tests: no display at all.
unset DISPLAY
export QT_QPA_PLATFORM=offscreen

status=0

configureAndBuild() {  # dir sanitizers
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWUX_TESTS=ON \
        -DWUX_SANITIZE="$2" >/dev/null || return 1
  cmake --build "$1" -j"$jobs"
}

runAsan() {
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: $asanDir"
  if ! configureAndBuild "$asanDir" "address,undefined"; then
    echo "sanitize.sh: ASan build failed" >&2
    return 1
  fi
  export ASAN_OPTIONS="detect_leaks=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  local rc=0
  ctest --test-dir "$asanDir" -LE e2e --output-on-failure -j"$jobs" --timeout 600 || rc=1
  # The end-to-end tests run several sanitized processes each against real-time
  # deadlines: two at a time keeps them from starving one another.
  ctest --test-dir "$asanDir" -L e2e --output-on-failure -j2 --timeout 900 || rc=1
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
  return $rc
}

runTsan() {
  echo "== ThreadSanitizer: $tsanDir"
  if ! configureAndBuild "$tsanDir" "thread"; then
    echo "sanitize.sh: TSan build failed" >&2
    return 1
  fi
  local rc=0
  # The in-process threaded tests: engine, clients, window control. Qt is not
  # built with TSan, so TSan cannot see the locks inside Qt (its event queue,
  # QThread::wait): ignore_noninstrumented_modules keeps it from reporting the
  # accesses Qt makes on the project's behalf, while every access of the
  # project's own code is still checked; tsan.supp names the rest of Qt's noise.
  # The end-to-end tests stay under ASan only: they start child processes
  # (QProcess) from the test's main thread, after which TSan no longer sees that
  # thread's locks and reports the loopback peers' locked queues as races.
  for label in engine gui; do
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$supp/tsan.supp" \
      ctest --test-dir "$tsanDir" -L "$label" --output-on-failure -j"$jobs" --timeout 900 || rc=1
  done
  return $rc
}

case "$what" in
  asan) runAsan || status=1 ;;
  tsan) runTsan || status=1 ;;
  all)
    runAsan || status=1
    runTsan || status=1
    ;;
  *) echo "usage: $0 [asan|tsan|all]" >&2; exit 2 ;;
esac

if [ $status -ne 0 ]; then
  echo "sanitize.sh: FAILED" >&2
else
  echo "sanitize.sh: all clean"
fi
exit $status
