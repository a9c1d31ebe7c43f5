#!/bin/sh
# Runs site.tw for every station of the inventory (sites.txt unless named),
# four at a time, each with its log NAME.log (time-stamped lines). Exits 0
# when every station succeeded, else 1 after naming on standard error each
# that failed with its status. TARNWICKET names the program if it is not
# on the PATH.
inventory=${1:-sites.txt}
grep -v -e '^#' -e '^[[:space:]]*$' "$inventory" |
    xargs -P 4 -L 1 sh -c '
        SITE=$1 PORT=$2 "${TARNWICKET:-tarnwicket}" --timestamps site.tw > "$1.log" 2>&1 ||
            { status=$?; echo "$1: failed, status $status (see $1.log)" >&2; exit 1; }' sh ||
    exit 1
