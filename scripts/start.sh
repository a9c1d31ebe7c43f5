#!/usr/bin/env bash
# Starts the utility with the device emulator as COM1, so that `connect com1`
# works on a machine without hardware. Builds both programs first when their
# sources changed. With a device path as first argument
# (bash scripts/start.sh /dev/ttyUSB0), or with TARNWICKET_COM1 already set,
# no emulator is started and COM1 is that device. Any other arguments go to
# the utility as they are, run in the checkout's root: `-` runs the script
# on standard input as a batch run, `-c COMMAND` runs that command.
set -euo pipefail
if [ $# -ge 1 ] && [ "${1:0:1}" = "/" ]; then
  export TARNWICKET_COM1="$1"
  shift
fi
cd "$(dirname "$0")/.."
build=build/default
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset default >/dev/null
fi
cmake --build --preset default -j "$(nproc)" --target tarnwicket tarnwicket-emu >/dev/null

if [ -n "${TARNWICKET_COM1:-}" ]; then
  exec "$build/console/tarnwicket" "$@"
fi

# What the emulated device receives is kept for the operator to inspect:
# conf.bin and rules.bin after a download, image.txt after a firmware update,
# the decoded download in emulator.out and a trace of the line in
# emulator.log. Files of an earlier session are removed first so that what
# is there belongs to this one.
device_dir=build/device
mkdir -p "$device_dir"
rm -f "$device_dir"/conf.bin "$device_dir"/rules.bin "$device_dir"/image.txt
emu_out="$device_dir/emulator.out"
"$build/emulator/tarnwicket-emu" --save-dir "$device_dir" --save-image "$device_dir/image.txt" --decode \
  --log "$device_dir/emulator.log" >"$emu_out" 2>&1 </dev/null &
emu_pid=$!
stop_emulator() {
  kill "$emu_pid" 2>/dev/null || true
  wait "$emu_pid" 2>/dev/null || true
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

echo "COM1 is the emulated device on $port; what it receives goes to $device_dir/" >&2
status=0
TARNWICKET_COM1="$port" "$build/console/tarnwicket" "$@" || status=$?
exit "$status"
