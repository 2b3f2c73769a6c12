#!/usr/bin/env bash
# The device build in Release (the optimiser's warnings are errors there
# too), and a check that its programs link no simulator or desktop library.
# Usage: scripts/check-device.sh [BUILD_DIR]   (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/dev}"
cmake -S . -B "$build" -DSIM=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)"
status=0
for prog in recorder/vidrec gui/dashui fwupdate/fwupdate; do
  if ldd "$build/$prog" | grep -iE 'x264|avcodec|avutil|swscale|SDL2'; then
    echo "device build: $prog links a simulator library" >&2
    status=1
  fi
done
if strings "$build/gui/dashui" | grep -q MMS_CONTROL_SOCKET; then
  echo "device build: dashui has the test harness in it" >&2
  status=1
fi
exit $status
