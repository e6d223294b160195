#!/usr/bin/env bash
# Builds the benchmarks in a Release tree and runs them all:
#   scripts/bench.sh            everything (about 10 minutes)
#   SOAK_MINUTES=10 scripts/bench.sh   a longer memory run
#   BENCH_JOBS=8 scripts/bench.sh      more build jobs (default 3)
# Results (Google Benchmark JSON, whole-process timings, memory samples) go to
# build-bench/bench-results/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
jobs=${BENCH_JOBS:-3}
soakMinutes=${SOAK_MINUTES:-3}
runs=${WHOLE_RUNS:-3}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWUX_BENCH=ON
cmake --build "$build" -j"$jobs" --target wux bench_codec bench_epoch bench_converter \
  wux-bench-mkrtcm wux-bench-rtcm2rinex wux-bench-soak

unset DISPLAY
export QT_QPA_PLATFORM=offscreen
out=$build/bench-results
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== codecs and models (per call)"
"$build/bench/bench_codec" --benchmark_out="$out/codec.json" --benchmark_out_format=json

echo "== epoch batch of ten streams, its parts, latency over loopback"
"$build/bench/bench_epoch" --benchmark_out="$out/epoch.json" --benchmark_out_format=json

echo "== stream converter throughput (in process)"
"$build/bench/bench_converter" --benchmark_out="$out/converter.json" --benchmark_out_format=json

echo "== stream converter against convbin (whole process, one day at 1 Hz)"
"$build/bench/wux-bench-mkrtcm" "$scratch/day.rtcm3" 86400
# Median wall time in seconds of $runs runs of a command (output discarded).
median_wall() {
  local times=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -f %e -o "$scratch/t" "$@" >/dev/null 2>&1 || true
    times+=("$(cat "$scratch/t")")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
# The two converters' command lines in cmd, with observations to $1.
our_cmd() { cmd=("$build/bench/wux-bench-rtcm2rinex" -o "$1" -n "$scratch/wux.nav" "$scratch/day.rtcm3"); }
convbin_cmd() {
  cmd=(convbin -r rtcm3 -tr 2016/06/06 12:00:00 -ro -EPHALL -v 3.00 -o "$1" -n "$scratch/cb.nav" "$scratch/day.rtcm3")
}
# "E epochs, N navigation records" that a converter writes (observations
# counted as they stream past, navigation records in its file $2).
count_records() {
  "$1" /dev/stdout
  local epochs
  epochs=$("${cmd[@]}" 2>/dev/null | grep -c '^>' || true)
  echo "$epochs epochs, $(grep -c '^[GR][0-9][0-9] ' "$2" || true) navigation records"
}
our_cmd /dev/null
ours=$(median_wall "${cmd[@]}")
size=$(stat -c %s "$scratch/day.rtcm3")
echo "converter: median $ours s for $size bytes; wrote $(count_records our_cmd "$scratch/wux.nav")" |
  tee "$out/whole-process.txt"
if command -v convbin >/dev/null; then
  convbin_cmd /dev/null
  theirs=$(median_wall "${cmd[@]}")
  echo "convbin:   median $theirs s; wrote $(count_records convbin_cmd "$scratch/cb.nav"); ratio" \
    "converter/convbin $(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}')" |
    tee -a "$out/whole-process.txt"
else
  echo "convbin not installed: no comparison" | tee -a "$out/whole-process.txt"
fi

echo "== resident size of wux -nw with ten streams over $soakMinutes min"
"$build/bench/wux-bench-soak" --wux "$build/wux" --minutes "$soakMinutes" --rate 100 | tee "$out/soak.txt"
