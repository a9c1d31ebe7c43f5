#!/usr/bin/env bash
# An ARM lane: cross-builds the programs for ARCH (arm64 or armhf) and their
# Debian package, checks the package, and runs the transcript and device
# tests of the Linux build with the ARM utility and emulator under
# qemu-user, as the site computer would run them. --default-built: the
# release build, whose tests these are, is up to date (the test command
# builds it once for every lane).
# Usage: arm-lane.sh arm64|armhf [--default-built]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
arch=${1:?usage: arm-lane.sh arm64|armhf [--default-built]}
case $arch in
  arm64) qemu=qemu-aarch64 ;;
  armhf) qemu=qemu-arm ;;
  *) echo "arm-lane.sh: no such architecture: $arch (arm64 or armhf)" >&2; exit 2 ;;
esac
jobs=$(nproc)
build=build/$arch

echo "=== $arch: build"
if [ "${2:-}" != --default-built ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" --target release_lane_tests
fi
cmake --preset "$arch" >/dev/null
cmake --build --preset "$arch" -j "$jobs"

echo "=== $arch: package"
packages=$build/deb
bash tests/package/package_deb.sh "$root/$build" "$root/$packages"
TW_RUN=$qemu TW_ARCHITECTURE=$arch bash tests/package/install_test.sh "$root/$build" "$root/$packages"

# No binfmt handler is assumed (a container seldom has one): each program
# is started by a script that hands it to qemu-user, so that tests, and
# the shell scripts they run, start it by path as they start the machine's.
programs=$build/under-qemu
mkdir -p "$programs"
for program in console/tarnwicket emulator/tarnwicket-emu; do
  name=${program#*/}
  printf '#!/bin/sh\nexec %q %q "$@"\n' "$(command -v "$qemu")" "$root/$build/$program" >"$programs/$name.new"
  chmod +x "$programs/$name.new"
  mv "$programs/$name.new" "$programs/$name"
done

echo "=== $arch: test under $qemu"
# The programs mostly wait on the line and the emulator, even translated.
TW_PROGRAMS="$root/$programs" ctest --test-dir build/default -L '^(device|transcripts)$' \
  -j "$((jobs * 3))" --output-on-failure --no-tests=error
