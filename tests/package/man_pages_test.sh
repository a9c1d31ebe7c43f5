#!/usr/bin/env bash
# The manual pages render without a single warning, and they keep up with
# the programs: every command of the utility's summary and every option of
# the emulator's --help has its entry.
# Usage: man_pages_test.sh SOURCE_DIR TARNWICKET TARNWICKET_EMU
set -euo pipefail
src=$1
tarnwicket=$2
emulator=$3
command -v groff >/dev/null || { echo "groff is not installed (package groff-base)"; exit 1; }

failed=0
for page in "$src"/man/tarnwicket.1 "$src"/man/tarnwicket-emu.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page renders with warnings:"
    echo "$warnings"
    failed=1
  fi
done

# The pages as words: "\-" is a plain hyphen there.
utility_page=$(sed 's/\\-/-/g' "$src/man/tarnwicket.1")
emulator_page=$(sed 's/\\-/-/g' "$src/man/tarnwicket-emu.1")

# The summary's rows start with the command word; "." has no entry of its own.
commands=$(printf 'help\nx\n' | "$tarnwicket" |
  sed -n '/^Command  *Arguments/,/^Command> /p' | grep -oE '^[a-z]+' | sort -u)
[ -n "$commands" ] || { echo "no command words found in the summary"; exit 1; }
for word in $commands; do
  if ! grep -qE "^\.B[RI]? $word( |\$)" <<<"$utility_page"; then
    echo "tarnwicket.1 has no entry for the command $word"
    failed=1
  fi
done

options=$("$emulator" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || { echo "no options found in tarnwicket-emu --help"; exit 1; }
for option in $options; do
  if ! grep -qE "^\.B[RI]? $option( |\$)" <<<"$emulator_page"; then
    echo "tarnwicket-emu.1 has no entry for the option $option"
    failed=1
  fi
done
exit "$failed"
