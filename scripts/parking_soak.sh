#!/usr/bin/env bash
# Soak of the recorder's memory over parking cycles: runs the whole system
# headless in a fresh device root (cheap video unit) and drives CYCLES
# cycles of a driving event, parking, a parking event and driving again,
# then prints vidrec's anonymous resident memory after each cycle and its
# growth per cycle.  Usage: scripts/parking_soak.sh BUILD_DIR [CYCLES]
set -euo pipefail
. "$(dirname "$0")/board_stop.sh"
build=$(cd "$1" && pwd)
cycles=${2:-10}
simdev="$build/sim/simdev"
root=$(mktemp -d /tmp/parking_soak.XXXXXX)
"$simdev" init "$root" >/dev/null
export SIM_ROOT="$root" SIM_VPU=payload MMS_BACKEND=headless
# Far from the tests' offsets, so a soak can run beside them.
export SIM_IPC_KEY_OFFSET=${SIM_IPC_KEY_OFFSET:-$((0x4000000 + (($$ & 0x7fff) << 5)))}
"$simdev" msg flush

(cd "$root/app" && exec setsid "$simdev" mcu run ./bin/dashui >"$root/board.out" 2>&1) &
board=$!

anon_kb() { awk '/RssAnon/ {print $2}' "/proc/$1/status"; }
recorder() {
  local gui
  gui=$(pgrep -P "$board" || true)
  [ -n "$gui" ] && pgrep -P "$gui" -x vidrec || true
}

stop() {
  end_board "$board" 300
  echo "device root: $root"
}
trap stop EXIT

sleep 40  # start-up and the first recording
pid=$(recorder)
[ -n "$pid" ] || { echo "vidrec did not start" >&2; exit 1; }
echo "cycle 0: RssAnon $(anon_kb "$pid") kB"
# The first cycle touches the buffers sized at start; growth counts from
# its end.
for cycle in $(seq 1 "$cycles"); do
  "$simdev" gsensor impact 3000 x; sleep 15
  "$simdev" mcu acc 0; sleep 35
  "$simdev" gsensor impact 3000 x; sleep 15
  "$simdev" mcu acc 1; sleep 30
  kill -0 "$pid" 2>/dev/null || { echo "vidrec ended in cycle $cycle" >&2; exit 1; }
  now=$(anon_kb "$pid")
  if [ "$cycle" = 1 ]; then
    first=$now
    echo "cycle 1: RssAnon ${now} kB"
  else
    echo "cycle $cycle: RssAnon ${now} kB, $(((now - first) / (cycle - 1))) kB per cycle since cycle 1"
  fi
done
