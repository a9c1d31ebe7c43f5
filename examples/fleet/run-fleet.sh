#!/bin/sh
# Runs site.tw for every station of the inventory (sites.txt unless named),
# four at a time, each with its log NAME.log (time-stamped lines). Exits 0
# when every station succeeded, else 1 after naming on standard error each
# that failed with its status. TARNWICKET names the program if it is not
# on the PATH.
#
# The fleet's files are this script's neighbours, and it runs in their
# folder whatever folder it was started from (cron starts it in the home
# folder): site.tw, the configurations and fleet.rules are found there and
# the logs are written there. An inventory or a TARNWICKET named by a
# relative path is taken from the folder the script was started in.
here=$(cd "$(dirname "$0")" && pwd) || exit 1
case ${1:-} in
    '') inventory=$here/sites.txt ;;
    /*) inventory=$1 ;;
    *) inventory=$PWD/$1 ;;
esac
case ${TARNWICKET:-} in
    /* | '') ;;
    */*) TARNWICKET=$PWD/$TARNWICKET; export TARNWICKET ;;
esac
cd "$here" || exit 1
# A missing inventory would otherwise run no station and end with 0.
[ -r "$inventory" ] || { echo "run-fleet.sh: cannot read the inventory $inventory" >&2; exit 1; }
grep -v -e '^#' -e '^[[:space:]]*$' "$inventory" |
    xargs -P 4 -L 1 sh -c '
        SITE=$1 PORT=$2 "${TARNWICKET:-tarnwicket}" --timestamps site.tw > "$1.log" 2>&1 ||
            { status=$?; echo "$1: failed, status $status (see $1.log)" >&2; exit 1; }' sh ||
    exit 1
