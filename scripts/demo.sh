#!/usr/bin/env bash
# Demo: installs what is needed, builds, and runs the server headless against
# loopback stand-ins (a fake NTRIP caster, and a replay of one hour of real
# 2016-06-06 ephemerides and precise orbits), then shows what it uploaded and
# the files it wrote. Ends by itself and stops everything it started.
#   WUX_BUILD_DIR  build folder (default: build)
#   WUX_DEMO_PAUSE ms between epochs (default: 500)
#   WUX_JOBS       build jobs (default: all processors)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${WUX_BUILD_DIR:-build}
pause=${WUX_DEMO_PAUSE:-500}
nav=$root/tools/data/nav_2016-06-06_10h.rnx
orbits=$root/tools/data/orbits_2016-06-06_10h.txt

bash scripts/deps.sh
cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j"${WUX_JOBS:-$(nproc)}" --target wux wux-fake-caster wux-replay wux-view

work=$root/$build/demo
rm -rf "$work"
mkdir -p "$work/caster" "$work/clk" "$work/sp3"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# Waits (at most 20 s) for a line "... on 127.0.0.1:<port>" in a file; prints the port.
port_from() {
  for _ in $(seq 200); do
    local p
    p=$(sed -n 's/.* on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1" | head -1)
    if [ -n "$p" ]; then echo "$p"; return 0; fi
    sleep 0.1
  done
  echo "no port in $1" >&2
  return 1
}

# A free port for the server's clocks-and-orbits input.
free_port() {
  for _ in $(seq 50); do
    local p=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}

"$build/tools/wux-fake-caster" --port 0 --dir "$work/caster" >"$work/caster.out" 2>&1 &
pids+=($!)
casterPort=$(port_from "$work/caster.out")
clkPort=$(free_port)

"$build/wux-replay" --nav "$nav" --orbits "$orbits" --clk-port "$clkPort" --pause "$pause" \
  --eph-echo "$work/eph_echo.txt" --eph-upload "$work/caster/DEMO_EPH.rtcm" --wait-client 30000 --linger 2000 >"$work/replay.out" 2>&1 &
replay=$!
pids+=($replay)
ephPort=$(port_from "$work/replay.out")

conf=$work/wux.ini
cat >"$conf" <<INI
[General]
logFile=$work/wux.log
ephHost=127.0.0.1
ephPort=$ephPort
ephEcho=$work/eph_echo.txt
clkPort=$clkPort
inpEcho=$work/orbits_echo.txt
outHost1=127.0.0.1
outPort1=$casterPort
mountpoint_1=DEMO_IGS05
password1=demo
refSys_1=IGS05
CoM_1=0
outFile_1=$work/corrections_1.txt
outHost2=127.0.0.1
outPort2=$casterPort
mountpoint_2=DEMO_ETRF2000
password2=demo
refSys_2=ETRF2000
CoM_2=2
outFile_2=$work/corrections_2.txt
outHostEph=127.0.0.1
outPortEph=$casterPort
mountpoint_Eph=DEMO_EPH
passwordEph=demo
rnxPath=$work/clk
rnxIntr=1 hour
sp3Path=$work/sp3
sp3Intr=1 hour
INI

echo "== starting: $build/wux -nw --conf $conf"
"$build/wux" -nw --conf "$conf" &
pids+=($!)

# The replay ends after its last epoch; bound the wait in case something hangs.
limit=$(( (14 * pause + 60000) / 1000 + 30 ))
for _ in $(seq "$limit"); do
  kill -0 "$replay" 2>/dev/null || break
  sleep 1
done
wait "$replay" 2>/dev/null || echo "replay did not finish normally (see $work/replay.out)"
sleep 1
cleanup
pids=()

echo
echo "== replay"
cat "$work/replay.out"
echo
echo "== log ($work/wux.log)"
cat "$work/wux.log"
for f in "$work"/caster/*.rtcm; do
  echo
  echo "== uploaded to $(basename "$f" .rtcm), decoded by wux-view (first 25 lines)"
  { "$build/wux-view" "$f" || true; } | head -25
done
echo
echo "== files written"
ls -l "$work"/*.txt "$work"/clk "$work"/sp3
echo
echo "Demo finished; everything is in $work"
