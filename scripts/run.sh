#!/usr/bin/env bash
# Installs what is missing, builds, lays out a simulated device root in
# ./devroot and runs the whole system in it: the simulated micro controller
# starts dashui, which shows the live view (a desktop window when there is
# a display, else headless with screenshots) and starts vidrec.  Ctrl-C
# ends dashui in order, which closes the recorder's files first.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. scripts/board_stop.sh

bash scripts/install-deps.sh
cmake -S . -B build/run -DSIM=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/run -j"$(nproc)" --target vidrec dashui dashui_share fwupdate simdev mmsctl

root="$top/devroot"
simdev="$top/build/run/sim/simdev"
mmsctl="$top/build/run/framework/mmsctl"
"$simdev" init "$root"
export SIM_ROOT="$root"
"$simdev" msg flush

shots="$root/screens"
socket="$root/sim/gui.sock"
if [ -n "${DISPLAY:-}" ]; then
  export MMS_BACKEND=sdl
  echo "dashui opens its window on $DISPLAY"
else
  export MMS_BACKEND=headless
  export MMS_CONTROL_SOCKET="$socket"
  mkdir -p "$shots"
  echo "no display: dashui runs headless; screenshots every 10 s in $shots (latest: $shots/live.png)"
fi

# What this run leaves behind tells why the board stopped: the journal
# from here on, the programs' console and the card's log files made now.
console="$root/sim/console.log"
journal_from=$(stat -c %s "$root/sim/journal.log" 2>/dev/null || echo 0)
start_mark="$root/sim/run.start"
touch "$start_mark"

# Its own session, so Ctrl-C reaches only this script, which ends dashui
# in order instead of cutting the board's power.
(cd "$root/app" && exec setsid "$simdev" mcu run ./bin/dashui > >(tee "$console") 2>&1) &
board=$!

stop() {
  trap - INT TERM
  echo "stopping dashui (the recorder closes its files first)"
  # The board's children are dashui and the console's tee.
  end_board "$board" 200
  echo "recordings: $root/mnt/SD0 (journal: $root/sim/journal.log)"
  exit 0
}
trap stop INT TERM

echo "system running in $root (journal: $root/sim/journal.log); Ctrl-C stops it"
shot=0
while kill -0 "$board" 2>/dev/null; do
  sleep 10 &
  wait $! || true
  if [ -z "${DISPLAY:-}" ] && [ -S "$socket" ]; then
    name=$(printf 'live-%03d.png' $((shot % 100)))
    if "$mmsctl" "$socket" png "$shots/$name" >/dev/null 2>&1; then
      cp "$shots/$name" "$shots/live.png"
      shot=$((shot + 1))
    fi
  fi
done
wait "$board" || true
bash scripts/stop_reason.sh "$root" "$console" "$journal_from" "$start_mark"
