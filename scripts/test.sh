#!/usr/bin/env bash
# Installs what is missing, checks the sources' format, builds everything in
# the default configuration (RelWithDebInfo, no sanitizers), the device
# build in Release and the sanitizer build (AddressSanitizer and UBSan),
# checks the sources with cppcheck and runs every test in the sanitizer
# build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh
# The optimiser sees code paths the sanitizer build does not: the default
# configuration must build with warnings as errors too.
cmake -S . -B build/def -DSIM=ON
cmake --build build/def -j"$(nproc)"
bash scripts/check-device.sh build/dev
cmake -S . -B build/test -DSIM=ON -DSANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j"$(nproc)"
bash scripts/lint.sh build/test
ctest --test-dir build/test --output-on-failure -j"$(nproc)"
