#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, builds every configuration and
# runs every test. This is the command the README and CI use.
set -euo pipefail
cd "$(dirname "$0")/.."

# mingw-w64 cross-builds tarnwicket.exe; Wine runs it in the Wine lane.
# valgrind runs the memcheck lane; libclang-rt-14-dev is the fuzzer runtime.
# The map tests check the SVG with xmllint, render it with rsvg-convert and
# read the PNG with zlib. libedit gives the console line editing and history.
# groff renders the manual pages; dpkg-dev's dpkg-shlibdeps computes the
# Debian package's dependencies, and lintian checks the package. The
# Windows ZIP test lists and unpacks the package with unzip. ser2net is the
# network serial server the rfc2217:// and tcp:// tests talk through.
packages=(g++ clang cmake make libgtest-dev libgmock-dev g++-mingw-w64-x86-64 wine wine64 valgrind
          libclang-rt-14-dev librsvg2-bin libxml2-utils zlib1g-dev libedit-dev groff-base dpkg-dev
          lintian zip unzip ser2net)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

# The run must leave the checkout as it found it: every test, fuzz target
# and lane writes only in build/ or a temporary folder. What the checkout
# holds now is recorded, and the run ends by failing, naming them, when
# files appeared that git does not ignore or files changed; a run that
# stops early is checked too.
checkout_state=""
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  checkout_state=$(mktemp "${TMPDIR:-/tmp}/tw-checkout-XXXXXX")
  bash scripts/clean-check.sh save "$checkout_state"
else
  echo "=== not a git checkout: what the run leaves behind is not checked"
fi
check_clean() {
  local state=$checkout_state
  checkout_state=""
  [ -n "$state" ] || return 0
  local status=0
  bash scripts/clean-check.sh compare "$state" || status=$?
  rm -f "$state"
  return "$status"
}
end_of_run() {
  local status=$?
  check_clean || status=1
  exit "$status"
}
trap end_of_run EXIT

# Each stage says how long it took, so the time of the whole command can be
# read off its output.
stage_start=$SECONDS
stage_done() { echo "=== $1: $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

jobs=$(nproc)
# Most tests wait on a line's time-outs, an emulator or a pty rather than on
# a core, so ctest runs more of them at once than there are cores; not many
# more, since the release build's lanes run beside them and an emulator that
# is starved of the processor reads the line late.
test_jobs=$((jobs * 2))
logs=build/test-logs
mkdir -p "$logs"

# Two builds cover every test: the gcc release build ("default") runs every
# test, the fault soak, the start check, and is the Linux side of the Wine
# and memcheck lanes; the clang build with ASan and UBSan ("fuzz") runs every
# test but the soak and builds the fuzz targets.
echo "=== default: build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
stage_done "default build"

# The lanes on the release build spend most of their time waiting, so they
# run in the background while the sanitizer build takes the cores. They run
# one after another: each runs ctest in build/default, and the Wine lane
# keeps its one prefix to itself. Their output goes to a log, shown when
# they are done.
release_lanes() {
  echo "=== default: test"
  ctest --preset default -j "$test_jobs"
  # The fault soak (a report of counts that mostly waits out time-outs).
  ctest --preset soak
  stage_done "default tests"
  # The README's start command, through a typical session.
  scripts/start-check.sh
  stage_done start-check
  # The Windows build under Wine, against the same transcripts and emulator.
  scripts/wine-lane.sh
  stage_done wine
  # Every run of the utility in the device and transcript tests again, under
  # valgrind: no memory error, no leak, no descriptor left open.
  scripts/memcheck-lane.sh
  stage_done memcheck
}
release_log="$logs/release-lanes.log"
set -m  # the lanes get a process group of their own, to be stopped as one
(set -e; release_lanes) </dev/null >"$release_log" 2>&1 &
release_pid=$!
set +m
stop_release_lanes() {
  local status=$?
  kill -TERM -- "-$release_pid" 2>/dev/null || true
  echo "The release build's lanes were stopped; their output so far is in $release_log."
  check_clean || status=1
  exit "$status"
}
trap stop_release_lanes EXIT
trap 'exit 130' INT TERM
echo "=== default, start-check, wine, memcheck: in the background (log: $release_log)"

stage_start=$SECONDS
echo "=== sanitizers: build (preset fuzz)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
echo "=== sanitizers: test"
ctest --preset fuzz -j "$test_jobs"
stage_done sanitizers
# Each fuzz target for a bounded time (about a minute in all).
scripts/fuzz.sh 12
stage_done fuzz

lanes_status=0
wait "$release_pid" || lanes_status=$?
trap end_of_run EXIT
cat "$release_log"
if [ "$lanes_status" -ne 0 ]; then
  echo "The release build's lanes failed (see above)."
  exit "$lanes_status"
fi
stage_start=$SECONDS
check_clean
stage_done clean-checkout
echo "All tests passed in $SECONDS s."
