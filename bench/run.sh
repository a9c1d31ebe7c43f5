#!/usr/bin/env bash
# Runs every benchmark and prints their figures, then one summary table.
# Takes about a minute and a half (the firmware upload alone is ~50 s of line
# time). Figures are reports, never pass/fail.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tarnwicket tarnwicket-emu \
  download_bench firmware_upload_bench compile_bench ledger_bench >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for bench in compile_bench download_bench firmware_upload_bench ledger_bench; do
  echo "=== $bench"
  build/default/bench/$bench | tee -a "$log" | grep -v '^summary|'
  echo
done
echo "=== summary"
printf '%-62s %12s %10s\n' "benchmark" "figure" "target"
grep '^summary|' "$log" | while IFS='|' read -r _ name figure target; do
  printf '%-62s %12s %10s\n' "$name" "$figure" "$target"
done
