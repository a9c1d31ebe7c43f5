#!/usr/bin/env bash
# Runs the README's quick start session, with the firmware update it
# suggests trying, through scripts/start.sh, the command a newcomer starts
# with, and checks what the emulated device kept: the
# download's two files at their compiled sizes and one programmed line per
# data record of the example image. The byte-for-byte comparisons live in
# the device tests; this catches a start command that no longer works.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
out=$(printf '%s\n' 'configure examples/station.cfg' 'rules examples/filters.rules' 'connect com1' \
        'download' 'firmware 1 examples/firmware.hex' 'y' '' 'exit' |
      timeout 120 bash scripts/start.sh 2>&1) || status=$?

# A failure shows the session and the end of the device's trace, so that
# one seen once under load can still be told apart.
fail() {
  echo "start check: $* (status $status); the session:" >&2
  printf '%s\n' "$out" | tail -n 40 >&2
  echo "start check: the end of build/device/emulator.log:" >&2
  tail -n 40 build/device/emulator.log >&2 2>/dev/null || true
  exit 1
}
rules=$(printf '%s' "$out" | sed -n 's/.*Rules processed \([0-9]*\),.*/\1/p')
[ -n "$rules" ] || fail "the rules did not compile"
for text in 'Connected at 9600' 'Downloading Rules succeeded' 'Firmware update succeeded!'; do
  printf '%s' "$out" | grep -q -F "$text" || fail "\"$text\" missing"
done
# A file the device never wrote counts as empty, so the check names it.
size() { stat -c %s "build/device/$1" 2>/dev/null || echo 0; }
lines() { wc -l <"build/device/$1" 2>/dev/null || echo 0; }
[ "$(size conf.bin)" -eq 178 ] || fail "conf.bin is not 178 bytes"
[ "$(size rules.bin)" -eq $((rules * 28)) ] || fail "rules.bin is not $rules rules"
records=$(grep -c '^:[0-9A-Fa-f]\{6\}00' examples/firmware.hex)
[ "$(lines image.txt)" -eq "$records" ] || fail "image.txt does not hold $records records"
# The README's batch form of the session: the arguments reach the utility,
# which runs the script on standard input without a prompt.
status=0
out=$(printf '%s\n' 'configure examples/station.cfg' 'rules examples/filters.rules' 'connect com1' \
        'download' 'exit' | timeout 120 bash scripts/start.sh - 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the batch run failed"
printf '%s\n' "$out" | grep -qx 'Command> download' || fail "the batch run did not show its commands"
printf '%s' "$out" | grep -q -F 'Command Summary:' && fail "the batch run printed the command summary"
[ "$(size conf.bin)" -eq 178 ] || fail "the batch run: conf.bin is not 178 bytes"
echo "start check: the typical session works through scripts/start.sh, at the prompt and as a batch run"
