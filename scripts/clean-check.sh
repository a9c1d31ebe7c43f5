#!/usr/bin/env bash
# Whether a run left the git checkout of the current folder as it found it.
#   bash scripts/clean-check.sh save STATE      records the checkout's state in the file STATE
#   bash scripts/clean-check.sh compare STATE   fails, naming them, when files appeared that
#                                                git does not ignore or files changed since
# The state is every entry of git status (untracked files one by one) with
# what the file holds, so a file that was already modified before the run
# counts only when the run changed it again. Names are kept NUL-separated
# and shown quoted, so a name with a line break or a control character is
# reported whole and cannot disturb the terminal.
set -euo pipefail
if [ $# -ne 2 ] || { [ "$1" != save ] && [ "$1" != compare ]; }; then
  echo "usage: clean-check.sh save|compare STATE" >&2
  exit 2
fi
# git status names files from the top of the checkout.
file=$(realpath -m -- "$2")
cd "$(git rev-parse --show-toplevel)"

# One NUL-terminated record per entry: "XY <content id> <path>".
state() {
  local entry code path id
  git status --porcelain=v1 -z --untracked-files=all --ignored=no |
    while IFS= read -r -d '' entry; do
      code=${entry:0:2}
      path=${entry:3}
      # A rename or copy in the index is followed by its old name.
      case $code in R* | C*) IFS= read -r -d '' _ || true ;; esac
      if [ -L "$path" ]; then
        id="link:$(readlink -- "$path")"
      elif [ -f "$path" ]; then
        id=$(git hash-object --no-filters -- "$path" 2>/dev/null || echo unreadable)
      elif [ -e "$path" ]; then
        id=other
      else
        id=absent
      fi
      printf '%s %s %s\0' "$code" "$id" "$path"
    done | sort -z
}

if [ "$1" = save ]; then
  state >"$file"
  exit 0
fi
after=$(mktemp)
trap 'rm -f "$after"' EXIT
state >"$after"
# One line per file, its name quoted (no raw line break is left in it),
# sorted by name.
report=$(
  comm -z -13 "$file" "$after" |
    while IFS= read -r -d '' record; do
      code=${record:0:2}
      path=${record:3}
      path=${path#* }
      case $code in
      '??') what=new ;;
      *D*) what=deleted ;;
      *) what=changed ;;
      esac
      printf '%q\t%s\n' "$path" "$what"
    done | LC_ALL=C sort | awk -F '\t' '{ print "  " $2 " " $1 }'
)
[ -z "$report" ] && exit 0
echo "clean checkout: the run left these files in the checkout (untracked, or changed):" >&2
printf '%s\n' "$report" >&2
exit 1
