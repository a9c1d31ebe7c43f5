#!/usr/bin/env bash
# Builds the utility if needed and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/default/console/tarnwicket ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target tarnwicket >/dev/null
fi
exec build/default/console/tarnwicket
