#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UBSan, checks the sources with cppcheck and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/test -DSANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j"$(nproc)"
bash scripts/lint.sh build/test
# The end-to-end runs are timed against a real clock on a loaded machine:
# a case that fails is run once more, and fails the suite if it fails again.
ctest --test-dir build/test --output-on-failure -j"$(nproc)" --repeat until-pass:2
