#!/usr/bin/env bash
# Every relative link of README.md and of the pages in docs/ leads to a file
# of the source, and a link to a section (#name) to a heading of that page,
# named as the Markdown renderers name headings (lower case, punctuation
# dropped, blanks as hyphens). The README keeps the two commands a fresh
# machine starts with, and CI still runs the test command it names.
# Usage: links_test.sh SOURCE_DIR
set -euo pipefail
src=$1
cd "$src"
failed=0
fail() { echo "$*"; failed=1; }

anchors() {  # page: the section names of its headings, one a line
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ +//' | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

pages=(README.md docs/*.md)
[ -f docs/operators-guide.md ] || fail "docs/operators-guide.md is missing"
links=0
for page in "${pages[@]}"; do
  folder=$(dirname "$page")
  # Inline links and pictures: [text](target) and ![text](target); code
  # spans are left out, since they show syntax rather than link.
  while IFS= read -r target; do
    links=$((links + 1))
    case $target in
      http://* | https://* | mailto:*) continue ;;
    esac
    path=${target%%#*}
    section=
    [[ $target == *"#"* ]] && section=${target#*#}
    if [ -z "$path" ]; then
      file=$page
    else
      file=$folder/$path
    fi
    [ -e "$file" ] || { fail "$page: the link $target leads to no file"; continue; }
    if [ -n "$section" ]; then
      [[ $file == *.md ]] || { fail "$page: the link $target names a section of a file that is not Markdown"; continue; }
      anchors "$file" | grep -qxF -- "$section" || fail "$page: the link $target names no heading of $file"
    fi
  done < <(sed 's/`[^`]*`//g' "$page" | grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\(//; s/\)$//')
done
[ "$links" -gt 0 ] || fail "no links found at all"

# Each docs/ page is reached from the README or from another page.
for page in docs/*.md; do
  name=$(basename "$page")
  grep -qE "\]\((docs/)?$name(#[^)]*)?\)" README.md docs/*.md || fail "$page is linked from nowhere"
done

# The two commands a fresh machine starts with stand as commands of their
# own, and the scripts the README runs exist.
for command in 'bash scripts/start.sh' 'bash scripts/test.sh'; do
  grep -qxF "    $command" README.md || fail "README.md does not show the command: $command"
done
for script in $(grep -oE 'bash scripts/[A-Za-z0-9_.-]+' README.md | sed 's/^bash //' | sort -u); do
  [ -f "$script" ] || fail "README.md runs $script, which does not exist"
done
grep -qE '^exec bash scripts/test\.sh' .ci/run || fail ".ci/run does not run scripts/test.sh"
exit "$failed"
