#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time.
#   bash scripts/fuzz.sh            12 s a target (the test command's run)
#   bash scripts/fuzz.sh 3600       an hour per target
#   bash scripts/fuzz.sh 0 runs=10000000   a fixed number of inputs per target
# A finding leaves crash-* files in build/fuzz/findings/ and fails the run.
# Each target starts in a fresh folder of its own, build/fuzz/work/NAME, and
# is given every other path whole, so nothing libFuzzer writes lands in the
# checkout; the targets keep their own files in a temporary folder of their
# own (fuzz/fuzz_support.h).
#   bash scripts/fuzz.sh --built 12    the same, with build/fuzz already up to date
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
built=false
if [ "${1:-}" = --built ]; then
  built=true
  shift
fi
seconds=${1:-12}
extra=${2:-}
if ! $built; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)"
fi
mkdir -p "$root/build/fuzz/findings"
# One target a core at a time: each runs for its own time, on a core of its
# own when the machine is otherwise idle.
fuzz_target() {
  local target=$1 name=${1#fuzz_}
  local corpus=$root/build/fuzz/corpus/$name
  mkdir -p "$corpus"
  local seeds=$root/fuzz/corpus/$name
  local work=$root/build/fuzz/work/$name
  rm -rf "$work"
  mkdir -p "$work"
  local args=(-max_len=4096 -timeout=10 -rss_limit_mb=1024 "-artifact_prefix=$root/build/fuzz/findings/${name}-")
  [ "$seconds" != 0 ] && args+=("-max_total_time=$seconds")
  [ -n "$extra" ] && args+=("-$extra")
  (cd "$work" && "$root/build/fuzz/fuzz/$target" "${args[@]}" "$corpus" "$seeds") 2>"$root/build/fuzz/$name.log"
}
targets=($(cd "$root/build/fuzz/fuzz" && ls fuzz_* | grep -v '\.'))
pids=()
results=()
finish() {  # finish I: waits for target I and keeps its status
  results[$1]=0
  wait "${pids[$1]}" || results[$1]=$?
}
for i in "${!targets[@]}"; do
  # Wait for the target a core's width earlier before starting another.
  [ "$i" -lt "$(nproc)" ] || finish $((i - $(nproc)))
  fuzz_target "${targets[$i]}" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  [ -n "${results[$i]:-}" ] || finish "$i"
  name=${targets[$i]#fuzz_}
  echo "=== fuzz ${name}"
  if [ "${results[$i]}" -ne 0 ]; then
    status=1
    tail -n 40 "$root/build/fuzz/$name.log"
  else
    grep -E '^(Done|#[0-9]+ *DONE)' "$root/build/fuzz/$name.log" | tail -n 1 || true
  fi
done
exit $status
