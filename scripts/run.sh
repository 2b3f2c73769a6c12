#!/usr/bin/env bash
# Installs what is missing, builds, lays out a simulated device root in
# ./devroot and runs the system in it.  Ctrl-C powers the recorder off.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

bash scripts/install-deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/run -j"$(nproc)" --target vidrec simdev

root="$top/devroot"
simdev="$top/build/run/sim/simdev"
"$simdev" init "$root"
export SIM_ROOT="$root"

# The GUI's side of the start-up handshake: default settings, queued before
# the recorder starts (the queue keeps them).
"$simdev" msg flush
for setting in "2002 1" "2017 30" "2018 30" "2028 2" "2000"; do
  # shellcheck disable=SC2086
  "$simdev" msg send $setting
done

(cd "$root/app" && exec ./bin/vidrec) &
vidrec=$!

power_off() {
  trap - INT TERM
  echo "powering the recorder off"
  "$simdev" msg send 201
  "$simdev" msg wait 2012 8000 || true
  wait "$vidrec" || true
  exit 0
}
trap power_off INT TERM

"$simdev" msg wait 2000 10000
"$simdev" msg wait 2001 30000
echo "recorder running in $root (journal: $root/sim/journal.log); Ctrl-C powers it off"
while kill -0 "$vidrec" 2>/dev/null; do
  "$simdev" msg watch 1 || true
done
wait "$vidrec"
