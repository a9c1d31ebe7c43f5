#!/usr/bin/env bash
# tarnwicket(5) documents every configuration keyword and every word of a
# rules file, each as an entry of its own (a tag line), and every manual
# page renders without a warning. The words are listed here, not taken from
# the compilers, so that a keyword added to the code without its entry
# fails, and so does an entry that goes missing.
# Usage: reference_test.sh SOURCE_DIR
set -euo pipefail
src=$1
page=$src/man/tarnwicket.5
command -v groff >/dev/null || { echo "groff is not installed (package groff-base)"; exit 1; }
failed=0
fail() { echo "$*"; failed=1; }

config_keywords="call ssid position base lat lon altitude host dstar tnc log dropmangld haltonerr
  fixvalid nsr dupewin ratelimcall beacon digipath icon bcomment"
rule_actions="pass drop implicit"
rule_words="implicit pass drop src source dst destin circle compass rectangle sector"
compass_directions="N NE E SE S SW W NW"
angle_notations="Colon Dotted DMC"

# The page as words: "\-" is a plain hyphen there.
text=$(sed 's/\\-/-/g' "$page")
# An entry is the line after .TP or .TQ whose first word, after the font
# macro, is the word itself.
tags=$(awk 'previous == ".TP" || previous == ".TQ" { print } { previous = $0 }' <<<"$text" |
  sed -E 's/^\.(B|BI|BR|RB|I|IR) +//; s/"//g')
has_entry() { grep -qE "^$1( |,|\$)" <<<"$tags"; }

for word in $config_keywords; do
  has_entry "$word" || fail "tarnwicket.5 has no entry for the configuration keyword $word"
done
# Each keyword's entry also gives its shortest form and a default (lat and
# lon share the position's).
for word in $config_keywords; do
  entry=$(awk -v w="$word" '
    previous ~ /^\.T[PQ]$/ && $0 ~ "^\\.BI? " w " " { on = 1; print; previous = $0; next }
    on && /^\.(TP|PP|SH|SS)/ { on = 0 }
    on { print }
    { previous = $0 }' <<<"$text")
  case $word in
    lat|lon|position) ;;
    *) grep -q "Default" <<<"$entry" || fail "tarnwicket.5 gives no default for $word" ;;
  esac
  grep -q '\\fR(\\fP[a-z]*\\fR)' <<<"$entry" || fail "tarnwicket.5 gives no shortest form for $word"
done
for word in $rule_actions; do
  grep -qE "^\.BR? $word( |\$)|^\.BR $word , " <<<"$text" || fail "tarnwicket.5 has no entry for the action word $word"
done
for word in $rule_words; do
  has_entry "$word" || fail "tarnwicket.5 has no entry for the rule word $word"
done
compass_entry=$(sed -n '/^\.BI compass /,/^\.TP/p' <<<"$text")
for word in $compass_directions; do
  grep -qE "(^| )$word( |\$)" <<<"$compass_entry" ||
    fail "tarnwicket.5 does not name the compass direction $word under compass"
done
for word in $angle_notations; do
  grep -qE "^(\.RB \")?$word" <<<"$tags" || fail "tarnwicket.5 has no entry for the $word angle notation"
done
for section in "CONFIGURATION FILE" "RULES FILE" "ANGLE NOTATIONS" "DISPLAYS"; do
  grep -qx "\.SH $section" "$page" || fail "tarnwicket.5 has no section $section"
done
grep -qE '^\.B Mods$' "$page" || fail "tarnwicket.5 does not explain the Mods column"

# Every page renders without a warning.
for man_page in "$src"/man/*.[1-8]; do
  warnings=$(groff -man -ww -z "$man_page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$man_page") renders with warnings:"$'\n'"$warnings"
done
exit "$failed"
