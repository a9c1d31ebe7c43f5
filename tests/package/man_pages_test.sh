#!/usr/bin/env bash
# The manual pages render without a single warning, and they keep up with
# the programs: every command of the utility's summary has its entry; the
# options each program's --help lists and those its page documents are the
# same, both ways, and each of them is one the program accepts; the pages
# as installed carry the version the utility reports.
# Usage: man_pages_test.sh SOURCE_DIR TARNWICKET TARNWICKET_EMU BUILT_MAN_DIR
set -euo pipefail
src=$1
tarnwicket=$2
emulator=$3
built=$4
command -v groff >/dev/null || { echo "groff is not installed (package groff-base)"; exit 1; }

failed=0
fail() { echo "$*"; failed=1; }
for page in "$src"/man/tarnwicket.1 "$src"/man/tarnwicket.5 "$src"/man/tarnwicket-emu.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page renders with warnings:"$'\n'"$warnings"
done

# The pages as words: "\-" is a plain hyphen there.
utility_page=$(sed 's/\\-/-/g' "$src/man/tarnwicket.1")

# The summary's rows start with the command word; "." has no entry of its own.
commands=$(printf 'help\nx\n' | "$tarnwicket" |
  sed -n '/^Command  *Arguments/,/^Command> /p' | grep -oE '^[a-z]+' | sort -u)
[ -n "$commands" ] || { echo "no command words found in the summary"; exit 1; }
for word in $commands; do
  grep -qE "^\.B[RI]? $word( |\$)" <<<"$utility_page" || fail "tarnwicket.1 has no entry for the command $word"
done

option_words() { grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z-]*' | grep -oE -- '--?[A-Za-z][A-Za-z-]*' | sort -u; }
# --help's option rows start with two blanks and a hyphen; the option and
# its value end at the next two blanks, where the explanation starts.
help_options() { "$1" --help | grep -E '^  -' | sed -E 's/^  //; s/  .*//' | option_words; }
# The page's entries are the tags (the line after .TP) of its OPTIONS section.
page_options() {
  awk '/^\.SH / { in_options = ($2 == "OPTIONS") }
       in_options && previous == ".TP" { print }
       { previous = $0 }' "$1" | sed 's/\\-/-/g; s/\\f[BIRP]//g' | option_words
}
compare_options() {  # program page
  local name listed documented
  name=$(basename "$2")
  listed=$(help_options "$1")
  documented=$(page_options "$2")
  [ -n "$listed" ] && [ -n "$documented" ] || { fail "no options found in $name or in its --help"; return; }
  for option in $(comm -23 <(echo "$listed") <(echo "$documented")); do
    fail "$name documents no option $option, which --help lists"
  done
  for option in $(comm -13 <(echo "$listed") <(echo "$documented")); do
    fail "the --help of $name leaves out the option $option, which its page documents"
  done
}
compare_options "$tarnwicket" "$src/man/tarnwicket.1"
compare_options "$emulator" "$src/man/tarnwicket-emu.1"

# The utility's options that stand alone each end it at once with status 0
# (the batch options need commands to run, --station a name).
for option in $(help_options "$tarnwicket" | grep -vxE -- '-c|-y|--yes|-k|--keep-going|--strict|--timestamps|--if-changed|--json|--station'); do
  status=0
  "$tarnwicket" "$option" </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" = 0 ] || fail "tarnwicket $option ends with status $status"
done
# The emulator is not started to try its options: given a value and two
# devices, each option is taken or its value refused, and the second device
# stops the emulator before it opens anything. Only an option it does not
# know gets the answer an unknown one gets.
unknown_answer() { "$emulator" "$1=1" one two 2>&1 >/dev/null || true; }
not_an_option=--no-such-option-here
unknown=$(unknown_answer "$not_an_option")
[[ "$unknown" == *"$not_an_option"* ]] || fail "tarnwicket-emu does not name the unknown option: $unknown"
for option in $(help_options "$emulator" | grep -- '^--'); do
  [ "$(unknown_answer "$option")" != "${unknown//$not_an_option/$option}" ] ||
    fail "tarnwicket-emu --help lists $option, which it does not accept"
done

# The installed pages say which version they describe: the utility's.
version=$("$tarnwicket" --version | sed -n 's/^tarnwicket //p')
[ -n "$version" ] || fail "tarnwicket --version says no version"
for page in tarnwicket.1 tarnwicket.5 tarnwicket-emu.1; do
  # sed reads the page to its end: head would leave zcat writing into a
  # closed pipe, and pipefail would end the check on its SIGPIPE.
  footer=$(zcat "$built/$page.gz" | sed -n 1p)
  [[ "$footer" == *" \"tarnwicket $version\" "* ]] || fail "$page.gz is not of version $version: $footer"
done
exit "$failed"
