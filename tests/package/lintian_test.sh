#!/usr/bin/env bash
# The package passes lintian: no error. Warnings and notes are shown, not
# failed on (their set changes from one lintian release to the next),
# except the tags the package's own overrides answer
# (cmake/debian/lintian-overrides): the modules' interpreter line is
# overridden, so lintian naming it means the override no longer matches,
# and an override that matches nothing is one that went stale.
# Usage: lintian_test.sh PACKAGE_DIR
set -euo pipefail
command -v lintian >/dev/null || { echo "lintian is not installed (package lintian)"; exit 1; }
debs=("$1"/tarnwicket_*.deb)
[ -f "${debs[0]}" ] || { echo "no package in $1"; exit 1; }
start=$EPOCHREALTIME
status=0
output=$(lintian --fail-on error --display-info "${debs[0]}") || status=$?
awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "lintian took %.1f s\n", e - s }'
[ -z "$output" ] || echo "$output"
overridden=$(echo "$output" | grep -E '^[EWI]: tarnwicket: (unusual-interpreter|unused-override|mismatched-override) ' || true)
if [ -n "$overridden" ]; then
  echo "lintian names what the package's overrides answer:"
  echo "$overridden"
  status=1
fi
exit "$status"
