#!/usr/bin/env bash
# The README's quick start runs as written: its first session, the
# "Command> " lines, typed into the utility with the emulator as COM1, and
# its shell example of the same session, with the utility standing for
# `bash scripts/start.sh` (which builds first, passes its arguments on and
# is checked by scripts/start-check.sh). Both compile the examples, connect
# and download, end with status 0, and the device receives the records; the
# shell example is a batch run, as the README says: no command summary, and
# every line that starts with "Command> " is one of its commands.
# Usage: quick_start_test.sh SOURCE_DIR TARNWICKET TARNWICKET_EMU
set -euo pipefail
src=$1
tarnwicket=$2
emulator=$3
work=$(mktemp -d)
emu_pid=
cleanup() {
  if [ -n "$emu_pid" ]; then
    kill "$emu_pid" 2>/dev/null || true
    wait "$emu_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }

quick_start=$(sed -n '/^## Quick start$/,/^## /p' "$src/README.md")
[ -n "$quick_start" ] || fail "README.md has no section Quick start"
session=$(sed -n 's/^    Command> //p' <<<"$quick_start")
[ "$(wc -l <<<"$session")" -ge 4 ] || fail "the quick start shows no session: $session"
# The shell example: the indented lines from "printf" through the last one
# continued with a backslash.
example=$(awk '/^    printf / { on = 1 } on { print substr($0, 5) } on && !/\\$/ { on = 0 }' <<<"$quick_start")
[ -n "$example" ] || fail "the quick start shows no shell example of the session"
[[ $example == *"| bash scripts/start.sh -" ]] ||
  fail "the shell example does not end in bash scripts/start.sh -: $example"

"$emulator" --save-dir "$work" >"$work/emulator.out" 2>&1 </dev/null &
emu_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^port: //p' "$work/emulator.out" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$emu_pid" 2>/dev/null || fail "tarnwicket-emu did not start: $(cat "$work/emulator.out")"
  sleep 0.1
done
[ -n "$port" ] || fail "tarnwicket-emu named no port"
export TARNWICKET_COM1=$port

check_run() {  # name status output
  [ "$2" = 0 ] || fail "$1 ended with status $2:"$'\n'"$3"
  for text in 'Configuration items processed' 'Rules processed' 'Connected at' 'Downloading Rules succeeded'; do
    grep -qF "$text" <<<"$3" || fail "$1 did not print \"$text\":"$'\n'"$3"
  done
  [ "$(stat -c %s "$work/conf.bin")" = 178 ] || fail "$1: the device did not receive the configuration"
  rm -f "$work/conf.bin" "$work/rules.bin"
}

status=0
output=$(cd "$src" && printf '%s\n' "$session" | "$tarnwicket" 2>&1) || status=$?
check_run "the quick start's session" "$status" "$output"

status=0
runnable=${example//bash scripts\/start.sh/\"\$TW_UTILITY\"}
output=$(cd "$src" && TW_UTILITY=$tarnwicket bash -c "set -o pipefail; $runnable" 2>&1) || status=$?
check_run "the quick start's shell example" "$status" "$output"
! grep -qF 'Command Summary:' <<<"$output" || fail "the shell example printed the command summary:"$'\n'"$output"
shown=$(sed -n 's/^Command> //p' <<<"$output")
[ "$shown" = "$session" ] || fail "the shell example shows other lines after \"Command> \" than its commands:"$'\n'"$output"
# The example is the session itself, command for command.
example_commands=$(cd "$src" && TW_UTILITY=cat bash -c "$runnable")
[ "$example_commands" = "$session" ] || fail "the shell example's commands differ from the session:"$'\n'"$example_commands"
echo "ok: the quick start runs as written"
