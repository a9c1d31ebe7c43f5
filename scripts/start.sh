#!/usr/bin/env bash
# Starts the utility with the device emulator as COM1, so that `connect com1`
# works on a machine without hardware. Builds both programs first when their
# sources changed. With TARNWICKET_COM1 already set (a real device on a USB
# adapter, say), no emulator is started and COM1 is that device.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset default >/dev/null
fi
cmake --build --preset default -j "$(nproc)" --target tarnwicket tarnwicket-emu >/dev/null

if [ -n "${TARNWICKET_COM1:-}" ]; then
  exec "$build/console/tarnwicket"
fi

emu_out=$(mktemp)
"$build/emulator/tarnwicket-emu" >"$emu_out" 2>&1 </dev/null &
emu_pid=$!
stop_emulator() {
  kill "$emu_pid" 2>/dev/null || true
  wait "$emu_pid" 2>/dev/null || true
  rm -f "$emu_out"
}
trap stop_emulator EXIT

# The emulator names its pseudo-terminal on its first line.
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^port: //p' "$emu_out" | head -n 1)
  [ -n "$port" ] && break
  if ! kill -0 "$emu_pid" 2>/dev/null; then
    echo "tarnwicket-emu did not start:" >&2
    cat "$emu_out" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "tarnwicket-emu did not name its port" >&2
  exit 1
fi

status=0
TARNWICKET_COM1="$port" "$build/console/tarnwicket" || status=$?
exit "$status"
