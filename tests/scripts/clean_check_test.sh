#!/usr/bin/env bash
# scripts/clean-check.sh, the test command's last check, on a small checkout
# of its own: it names every file a run left or changed, odd names whole,
# and nothing that was already there before the run or that git ignores.
# Usage: clean_check_test.sh SOURCE_DIR
set -euo pipefail
check=$1/scripts/clean-check.sh
repo=$(mktemp -d "${TMPDIR:-/tmp}/tw-clean-check-XXXXXX")
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q .
printf 'build/\n' >.gitignore
printf 'kept\n' >tracked.txt
printf 'one\n' >edited.txt
printf 'gone\n' >removed.txt
mkdir sub
printf 'deep\n' >sub/deep.txt
git add -A
git -c user.name=test -c user.email=test@example.invalid commit -q -m fixture
# Before the run: a file already edited and one already untracked.
printf 'two\n' >edited.txt
printf 'mine\n' >notes.txt

failed=0
expect() {  # expect WHAT STATUS EXPECTED_STDERR ACTUAL_STATUS ACTUAL_STDERR
  if [ "$2" != "$4" ] || [ "$3" != "$5" ]; then
    printf '%s: expected status %s and\n%s\n--- got status %s and\n%s\n' "$1" "$2" "$3" "$4" "$5"
    failed=1
  fi
}
run_compare() {
  status=0
  err=$(bash "$check" compare "$1" 2>&1) || status=$?
}

# A run that leaves things as they were, including what was dirty before.
mkdir -p build
bash "$check" save build/state
run_compare build/state
expect "untouched checkout" 0 "" "$status" "$err"

# A run that litters and edits, from a subfolder.
(
  cd sub
  printf 'x' >'with space'
  printf 'x' >$'line\nbreak'
  printf 'x' >-dash
  printf 'x' >deep.txt
  printf 'x' >../build/ignored.out
)
printf 'three\n' >edited.txt
rm removed.txt
run_compare build/state
expect "littered checkout" 1 "clean checkout: the run left these files in the checkout (untracked, or changed):
  new $'sub/line\\nbreak'
  changed edited.txt
  deleted removed.txt
  new sub/-dash
  changed sub/deep.txt
  new sub/with\\ space" "$status" "$err"
exit $failed
