#!/usr/bin/env bash
# Builds the Debian package once for the checks of what it holds and of
# what lintian says of it.
# Usage: package_deb.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
debs=("$out"/tarnwicket_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single package:"; ls "$out"; exit 1; }
echo "${debs[0]}"
