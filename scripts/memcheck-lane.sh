#!/usr/bin/env bash
# Runs the device tests with every run of the utility under valgrind's
# memcheck (docs/testing.md says why not the transcript tests). A memory
# error or leak fails the run (the utility's exit status changes), and so
# does a descriptor still open when the utility ends. --default-built: the
# release build is up to date (the test command builds it once for every
# lane).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --default-built ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)"
fi
logs=build/default/memcheck
rm -rf "$logs"
mkdir -p "$logs"
echo "=== memcheck lane"
# The utility under valgrind still spends most of a test waiting on the
# emulator and the line, so three tests a core.
TW_VALGRIND_DIR="$PWD/$logs" ctest --test-dir build/default -L '^device$' \
  -j "$(($(nproc) * 3))" --output-on-failure
