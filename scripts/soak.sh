#!/usr/bin/env bash
# Soak run of the headless server: builds the server and the soak driver, then
# feeds hours of stream time in the given minutes (default 10) and prints the
# figures: VmRSS at start and end, epochs, bytes per stream.
#
# Usage: scripts/soak.sh [minutes] [--asan]
#   --asan  builds with -DWUX_SANITIZE=address,undefined and ends the run with a
#           leak check of the live server (it has no orderly exit headless).
# Environment: JOBS (build parallelism, default 3), BUILD (build folder, default
# build-soak or build-soak-asan), KEEP (folder that keeps the server's files).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=10
asan=0
for arg in "$@"; do
  case "$arg" in
    --asan) asan=1 ;;
    ''|*[!0-9]*) echo "usage: $0 [minutes] [--asan]" >&2; exit 2 ;;
    *) minutes=$arg ;;
  esac
done
jobs=${JOBS:-3}
if [ $asan -eq 1 ]; then
  build=${BUILD:-build-soak-asan}
  sanitize="address,undefined"
else
  build=${BUILD:-build-soak}
  sanitize=""
fi

unset DISPLAY WAYLAND_DISPLAY
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWUX_TESTS=ON \
      -DWUX_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j"$jobs" --target wux wux-soak wux_lsan_trigger >/dev/null

args=(--seconds $((minutes * 60)))
[ -n "${KEEP:-}" ] && args+=(--keep "$KEEP")
if [ $asan -eq 1 ]; then
  args+=(--lsan)
  export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
fi
WUX_BINARY="$(pwd)/$build/wux" "$build/tools/soak/wux-soak" "${args[@]}"
