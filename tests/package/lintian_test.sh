#!/usr/bin/env bash
# The package passes lintian: no error. Warnings and notes are shown, not
# failed on (their set changes from one lintian release to the next).
# Usage: lintian_test.sh PACKAGE_DIR
set -euo pipefail
command -v lintian >/dev/null || { echo "lintian is not installed (package lintian)"; exit 1; }
debs=("$1"/tarnwicket_*.deb)
[ -f "${debs[0]}" ] || { echo "no package in $1"; exit 1; }
start=$EPOCHREALTIME
status=0
lintian --fail-on error --display-info "${debs[0]}" || status=$?
awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "lintian took %.1f s\n", e - s }'
exit "$status"
