#!/usr/bin/env bash
# Every C and C++ source of the tree in the format .clang-format settles
# (the kernel module's folders have their own).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
