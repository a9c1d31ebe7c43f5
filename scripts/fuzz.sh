#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time.
#   bash scripts/fuzz.sh            about a minute in all (the test command's run)
#   bash scripts/fuzz.sh 3600       an hour per target
#   bash scripts/fuzz.sh 0 runs=10000000   a fixed number of inputs per target
# A finding leaves crash-* files in build/fuzz/findings/ and fails the run.
# Each target starts in a fresh folder of its own, build/fuzz/work/NAME, and
# is given every other path whole, so nothing libFuzzer writes lands in the
# checkout; the targets keep their own files in a temporary folder of their
# own (fuzz/fuzz_support.h).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-12}
extra=${2:-}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p "$root/build/fuzz/findings"
status=0
for target in $(cd "$root/build/fuzz/fuzz" && ls fuzz_* | grep -v '\.' ); do
  name=${target#fuzz_}
  corpus=$root/build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=$root/fuzz/corpus/$name
  work=$root/build/fuzz/work/$name
  rm -rf "$work"
  mkdir -p "$work"
  log=$root/build/fuzz/$name.log
  args=(-max_len=4096 -timeout=10 -rss_limit_mb=1024 "-artifact_prefix=$root/build/fuzz/findings/${name}-")
  [ "$seconds" != 0 ] && args+=("-max_total_time=$seconds")
  [ -n "$extra" ] && args+=("-$extra")
  echo "=== fuzz ${name}"
  if ! (cd "$work" && "$root/build/fuzz/fuzz/$target" "${args[@]}" "$corpus" "$seeds") 2>"$log"; then
    status=1
    tail -n 40 "$log"
  else
    grep -E '^(Done|#[0-9]+ *DONE)' "$log" | tail -n 1 || true
  fi
done
exit $status
