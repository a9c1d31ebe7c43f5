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
# Debian package's dependencies, and lintian checks the package.
packages=(g++ clang cmake make libgtest-dev libgmock-dev g++-mingw-w64-x86-64 wine wine64 valgrind
          libclang-rt-14-dev librsvg2-bin libxml2-utils zlib1g-dev libedit-dev groff-base dpkg-dev
          lintian)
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
# Every test runs in the default build, the fault soak (a report of counts
# that mostly waits out time-outs) in a preset of its own. The sanitizer
# build runs every test but the soak; the clang build leaves out the
# emulator sessions too, whose bytes do not depend on the compiler.
for preset in default asan clang; do
  echo "=== ${preset}: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  ctest --preset "$preset" -j "$((jobs * 2))"
  if [ "$preset" = default ]; then ctest --preset soak; fi
  stage_done "$preset"
done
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
# Each fuzz target for a bounded time (about a minute in all).
scripts/fuzz.sh 12
stage_done fuzz
check_clean
stage_done clean-checkout
echo "All tests passed in $SECONDS s."
