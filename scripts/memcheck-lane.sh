#!/usr/bin/env bash
# Runs the device and transcript tests with every run of the utility under
# valgrind's memcheck. A memory error or leak fails the run (the utility's
# exit status changes), and so does a descriptor still open when the utility
# ends.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
logs=build/default/memcheck
rm -rf "$logs"
mkdir -p "$logs"
echo "=== memcheck lane"
TW_VALGRIND_DIR="$PWD/$logs" ctest --test-dir build/default -L 'device|transcripts' \
  -j "$(nproc)" --output-on-failure
