#!/usr/bin/env bash
# Static analysis of every source a configured build compiles: cppcheck's
# checks for faults (errors, warnings, portability; no style checks), failing
# on any finding.  A finding that is no fault goes into
# scripts/cppcheck.suppress with its reason.
# Usage: scripts/lint.sh [BUILD_DIR]   (default build/test)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/test}"
mkdir -p "$build/cppcheck"
cppcheck --project="$build/compile_commands.json" --cppcheck-build-dir="$build/cppcheck" \
  -j"$(nproc)" --enable=warning,portability --library=googletest --library=posix \
  --inline-suppr --suppressions-list=scripts/cppcheck.suppress \
  --error-exitcode=1 --quiet --template='{file}:{line}: {severity} ({id}): {message}'
