#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time.
#   bash scripts/fuzz.sh            about a minute in all (the test command's run)
#   bash scripts/fuzz.sh 3600       an hour per target
#   bash scripts/fuzz.sh 0 runs=10000000   a fixed number of inputs per target
# A finding leaves crash-* files in build/fuzz/findings/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-12}
extra=${2:-}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p build/fuzz/findings
status=0
for target in $(cd build/fuzz/fuzz && ls fuzz_* | grep -v '\.' ); do
  name=${target#fuzz_}
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  seeds=fuzz/corpus/$name
  args=(-max_len=4096 -timeout=10 -rss_limit_mb=1024 "-artifact_prefix=build/fuzz/findings/${name}-")
  [ "$seconds" != 0 ] && args+=("-max_total_time=$seconds")
  [ -n "$extra" ] && args+=("-$extra")
  echo "=== fuzz ${name}"
  if ! "build/fuzz/fuzz/$target" "${args[@]}" "$work" "$seeds" 2>build/fuzz/$name.log; then
    status=1
    tail -n 40 "build/fuzz/$name.log"
  else
    grep -E '^(Done|#[0-9]+ *DONE)' "build/fuzz/$name.log" | tail -n 1 || true
  fi
done
exit $status
