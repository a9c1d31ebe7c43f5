#!/usr/bin/env bash
# The Windows ZIP as an operator gets it: cpack builds it from the Windows
# build, it holds the program, the operator's README and the three manual
# pages as text with CR LF line ends, the examples, and no developer page; the unpacked tarnwicket.exe runs under Wine: --version and a
# batch script with its exit status. Skipped (77) outside the Wine lane.
# Usage: windows_zip_test.sh SOURCE_DIR
set -euo pipefail
src=$1
[ -n "${TW_WINE_EXE:-}" ] || { echo "not in the Wine lane: skipped"; exit 77; }
win_build=$(cd "$(dirname "$TW_WINE_EXE")/.." && pwd)
wine=${TW_WINE:-}
if [ -z "$wine" ]; then
  for candidate in /usr/lib/wine/wine64 /usr/bin/wine64 /usr/bin/wine; do
    [ -x "$candidate" ] && { wine=$candidate; break; }
  done
fi
# The prefix CTest handed this test ("id:NAME,slots:1"), as the test
# executables pick theirs (tests/support/wine.cpp).
prefix=${CTEST_RESOURCE_GROUP_0_WINE:-id:p0}
prefix=${prefix#id:}
export WINEPREFIX=$TW_WINE_PREFIXES/${prefix%%,*} WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack --config "$win_build/CPackConfig.cmake" -B "$work/out" >/dev/null) || fail "cpack failed"
zip_file=$(ls "$work"/out/*.zip)
listing=$(unzip -Z1 "$zip_file" | sort)
folder=$(basename "$zip_file" .zip)
expected=$(printf '%s\n' "$folder/" "$folder/README.txt" "$folder/examples/" "$folder/examples/filters.rules" \
  "$folder/examples/firmware.hex" "$folder/examples/station.cfg" "$folder/tarnwicket.exe" \
  "$folder/tarnwicket.1.txt" "$folder/tarnwicket.5.txt" "$folder/tarnwicket-emu.1.txt" | sort)
# Folder entries are optional in a ZIP.
[ "$(grep -v '/$' <<<"$listing")" = "$(grep -v '/$' <<<"$expected")" ] ||
  fail "the ZIP holds:"$'\n'"$listing"
(cd "$work" && unzip -q "$zip_file")
unpacked=$work/$folder
grep -q "EXIT STATUS" "$unpacked/tarnwicket.1.txt" || fail "tarnwicket.1.txt is not the manual page as text"
grep -q "CONFIGURATION FILE" "$unpacked/tarnwicket.5.txt" || fail "tarnwicket.5.txt is not the file formats page"
grep -q "tarnwicket-emu" "$unpacked/tarnwicket-emu.1.txt" || fail "tarnwicket-emu.1.txt is not the emulator's page"
for text in README.txt tarnwicket.1.txt tarnwicket.5.txt tarnwicket-emu.1.txt; do
  ! grep -q $'\b\|\e' "$unpacked/$text" || fail "$text holds overstriking or escapes"
  # Every line ends with CR LF: no LF without its CR.
  ! grep -q $'[^\r]$\|^$' "$unpacked/$text" || fail "$text has a line without CR LF"
done
cmp -s <(tr -d '\r' <"$unpacked/README.txt") "$src/README.md" || fail "README.txt is not the operator's README"

version=$(cd "$unpacked" && "$wine" ./tarnwicket.exe --version)
[ "$version" = "tarnwicket $(sed -n 's/.*"Version \([^"]*\)".*/\1/p' "$src/common/version.h" | head -1)" ] ||
  fail "--version says: $version"

printf '# compile the examples\r\nconfigure examples/station.cfg\r\nrules examples/filters.rules\r\nrules\r\n' \
  >"$unpacked/run.tw"
status=0
err=$(cd "$unpacked" && "$wine" ./tarnwicket.exe run.tw 2>&1 >"$work/out.txt") || status=$?
[ "$status" = 2 ] || fail "the batch script ended with status $status: $(cat "$work/out.txt") $err"
[ "$err" = "tarnwicket: run.tw line 4 failed (status 2): missing argument: file_name" ] || fail "stderr: $err"
grep -q "^Rules processed" "$work/out.txt" || fail "the script's rules did not compile: $(cat "$work/out.txt")"
echo "ok: $folder"
