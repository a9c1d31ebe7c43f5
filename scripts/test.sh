#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, builds every configuration and
# runs every test. This is the command the README and CI use.
set -euo pipefail
cd "$(dirname "$0")/.."

# mingw-w64 cross-builds tarnwicket.exe; Wine runs it in the Wine lane,
# which runs the 64-bit loader (wine64) itself and needs nothing else of
# Wine's: wine64 and libwine (with the wineserver wrapper) are installed
# without wine64's recommendations, for these are `wine` and `wine32`, and
# with armhf added for the ARM lanes `wine32` is wine32:armhf, after which
# the machine's /usr/bin/wine fails with "Exec format error". libwine is in
# the ordinary list so that its own recommendations still come; it is named
# with the machine's architecture, for a machine that has libwine:armhf
# already (from an earlier test command) holds two and dpkg -s would not
# say which it means.
# valgrind runs the memcheck lane; libclang-rt-14-dev is the fuzzer runtime.
# The map tests check the SVG with xmllint, render it with rsvg-convert and
# read the PNG with zlib. libedit gives the console line editing and history.
# groff renders the manual pages; dpkg-dev's dpkg-shlibdeps computes the
# Debian package's dependencies, and lintian checks the package. The
# Windows ZIP test lists and unpacks the package with unzip. ser2net is the
# network serial server the rfc2217:// and tcp:// tests talk through. Ninja
# builds every preset; lld links the sanitizer build in a third of the time.
# The ARM lanes cross-build with Debian's cross compilers, link libedit of
# each architecture (installed beside the machine's own: multiarch), and
# run the programs with qemu-user, which finds those libraries there. A
# package installed for several architectures is named with the machine's
# own, or dpkg -s would call it ambiguous and every run would install again.
# ansible-core runs ansible-doc and ansible-galaxy on the collection and the
# example fleet's playbook, ansible-lint checks them, and openssh-server's
# sshd (started by the test on 127.0.0.1, not as a service) is the site the
# playbook reaches over SSH.
native=$(dpkg --print-architecture)
packages=(g++ clang cmake make libgtest-dev libgmock-dev g++-mingw-w64-x86-64 "libwine:$native" valgrind
          libclang-rt-14-dev librsvg2-bin libxml2-utils zlib1g-dev "libedit-dev:$native" groff-base dpkg-dev
          lintian zip unzip ser2net ninja-build lld ansible-core ansible-lint openssh-server
          g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
          libedit-dev:arm64 libstdc++6:arm64 libedit-dev:armhf libstdc++6:armhf)
without_recommends=(wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
missing_bare=()
for p in "${without_recommends[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing_bare+=("$p")
done
installing=("${missing[@]}" "${missing_bare[@]}")
if [ ${#installing[@]} -gt 0 ]; then
  echo "Installing: ${installing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  for arch in arm64 armhf; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo_cmd dpkg --add-architecture "$arch"
  done
  $sudo_cmd apt-get update -qq
  [ ${#missing[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
  [ ${#missing_bare[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing_bare[@]}"
fi

# sshd started by root needs its privilege separation folder, which the
# service makes when it starts; the test starts sshd itself.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -p -m 0755 /run/sshd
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
# read off its output, and each lane and the whole command how much
# processor time they took (user and system, of every process they waited
# for; a server left running, as Wine's, is not counted):
# on few cores that, more than waiting, decides how long the command takes.
stage_start=$SECONDS
cpu_seconds() {
  # `times` must run in this shell, not in a subshell, to see this shell's
  # children; its second line is their user and system time ("1m2.5s 0m3.1s").
  local lines
  times >"$logs/.times.$BASHPID"
  mapfile -t lines <"$logs/.times.$BASHPID"
  rm -f "$logs/.times.$BASHPID"
  cpu=$(awk -v t="${lines[1]}" 'BEGIN { split(t, p, "[ms ]+"); printf "%.0f", p[1] * 60 + p[2] + p[3] * 60 + p[4] }')
}
stage_done() {
  cpu_seconds
  echo "=== $1: $((SECONDS - stage_start)) s (the command's processor time so far: $cpu s)"
  stage_start=$SECONDS
}

jobs=$(nproc)
# Most tests wait on a line's time-outs, an emulator or a pty rather than on
# a core (a whole run of the release build's tests takes about a quarter of
# a core), so each ctest runs several times as many tests as there are
# cores.
test_jobs=$((jobs * 4))
logs=build/test-logs
mkdir -p "$logs"

# Three builds cover every test. The clang build with ASan and UBSan
# ("fuzz") runs every test but the soak and the package checks, and builds
# the fuzz targets. The gcc release build ("default") is what ships: it runs
# the package checks, the start check and the fault soak, and it is the
# Linux side of the memcheck lane (the device tests again, with the
# release utility under valgrind) and of the Wine lane, so the test
# command builds there only the programs and the tests those lanes run. The
# mingw build ("windows") is what the Wine lane runs, and the ARM builds
# ("arm64", "armhf": the programs only) what the ARM lanes run.
# Every preset builds with Ninja; a build folder an older checkout made with
# another generator cannot be configured again, so it is started afresh.
for cache in build/*/CMakeCache.txt; do
  [ -f "$cache" ] || continue
  grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache" || rm -rf "$(dirname "$cache")"
done

echo "=== default, windows, arm64 and armhf: build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target tarnwicket tarnwicket-emu man_pages readme_gz debian_changelog \
  release_lane_tests
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# The ARM programs, which the ARM lanes run under qemu-user.
for arch in arm64 armhf; do
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch" -j "$jobs"
done
stage_done "default, windows, arm64 and armhf build"

# Lanes: each runs beside the others, in a process group of its own (so
# that a stop ends it whole), with its output in a log of its own that is
# shown when every lane is done. They share build/default but none builds
# in it. The release build's lanes mostly wait, so they start while the
# sanitizer build takes the cores; that build runs at the lowest priority,
# so that no compiler keeps the emulators and the utility, whose tests keep
# time, waiting for a core.
lane_names=()
lane_pids=()
start_lane() {
  local name=$1
  shift
  set -m
  ( set -e
    started=$SECONDS
    "$@"
    cpu_seconds
    echo "=== $name: $((SECONDS - started)) s (ended at $SECONDS s), processor time $cpu s" ) </dev/null >"$logs/$name.log" 2>&1 &
  lane_pids+=($!)
  lane_names+=("$name")
  set +m
}
stop_lanes() {
  local status=$?
  for pid in "${lane_pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  echo "The lanes were stopped; their output so far is in $logs."
  check_clean || status=1
  exit "$status"
}
trap stop_lanes EXIT
trap 'exit 130' INT TERM

# What ships: the manual pages, the installed tree, the package.
start_lane package ctest --preset default -L '^package$' -j "$test_jobs"
# The fault soak (a report of counts that mostly waits out time-outs).
start_lane soak ctest --preset soak
# The Windows build under Wine, against the same transcripts and emulator.
start_lane wine scripts/wine-lane.sh --default-built
# Every run of the utility in the device tests again, under valgrind: no
# memory error, no leak, no descriptor left open.
start_lane memcheck scripts/memcheck-lane.sh --default-built
# The ARM builds: their packages, and the transcript and device tests with
# the ARM utility and emulator under qemu-user.
start_lane arm64 scripts/arm-lane.sh arm64 --default-built
start_lane armhf scripts/arm-lane.sh armhf --default-built
echo "=== in the background: ${lane_names[*]} (logs in $logs)"

stage_start=$SECONDS
echo "=== sanitizers: build (preset fuzz)"
cmake --preset fuzz >/dev/null
nice -n 19 cmake --build --preset fuzz -j "$jobs"
stage_done "sanitizers build"
# Each fuzz target for 12 s, as many at once as there are cores, beside the
# sanitizer build's tests, which mostly wait; at the lowest priority, so
# that the emulators and the utility, whose tests keep time, never wait for
# a core.
start_lane fuzz nice -n 19 scripts/fuzz.sh --built 12
echo "=== in the background: fuzz (log in $logs)"
echo "=== sanitizers: test"
ctest --preset fuzz -j "$test_jobs"
stage_done "sanitizers test"

failed=()
for i in "${!lane_pids[@]}"; do
  lane_status=0
  wait "${lane_pids[$i]}" || lane_status=$?
  cat "$logs/${lane_names[$i]}.log"
  [ "$lane_status" -eq 0 ] || failed+=("${lane_names[$i]} (status $lane_status)")
done
trap end_of_run EXIT
if [ ${#failed[@]} -ne 0 ]; then
  echo "Lanes failed (see above): ${failed[*]}"
  exit 1
fi
# The README's start command, through a typical session, once the lanes
# are done: it checks the command a newcomer starts with, on a machine as
# quiet as a newcomer's; the device tests of every lane check the dialogues
# under load.
stage_start=$SECONDS
echo "=== start check"
scripts/start-check.sh
stage_done "start check"
check_clean
stage_done clean-checkout
cpu_seconds
echo "All tests passed in $SECONDS s ($cpu s of processor time)."
