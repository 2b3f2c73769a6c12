#!/bin/sh
# Configures, builds and runs the ThreadSanitizer soak.  <source> <build dir>
set -eu
cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$2" -j8 >"$2/build.log" 2>&1 || { cat "$2/build.log"; exit 1; }
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" "$2/qv_mux_soak"
