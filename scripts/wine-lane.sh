#!/usr/bin/env bash
# The Wine lane: cross-builds tarnwicket.exe, prepares a Wine prefix inside
# the build tree and runs the transcript, device and Win32 port tests of the
# Linux build against the Windows programs under Wine (ctest preset "wine"),
# one test at a time: every test maps its COM port in the one shared prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

echo "=== wine: build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

# The 64-bit loader runs a 64-bit program on its own; Debian's /usr/bin/wine
# wrapper would ask for the 32-bit one.
if [ -z "${TW_WINE:-}" ]; then
  TW_WINE=/usr/lib/wine/wine64
  [ -x "$TW_WINE" ] || TW_WINE="$(command -v wine64 || command -v wine)"
fi
export TW_WINE
wineserver="$(dirname "$TW_WINE")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
export WINEPREFIX="$root/build/wine/prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers: a console program needs neither, and their
# prompts would want a display. Nothing here needs one.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
log="$root/build/wine/wine.log"
mkdir -p "$root/build/wine"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "=== wine: preparing the prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  if ! "$TW_WINE" wineboot --init >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  "$wineserver" -w
fi

# One persistent wineserver for the whole lane. Each start of a server also
# starts the prefix's serial driver, which points the low COM numbers at the
# machine's /dev/ttyS* devices again; with one server it does so once, here,
# before any test links a COM port to an emulator.
#
# The server opens each COM port's pty itself and, being a session leader
# without a terminal, takes the first one as its controlling terminal; when
# the emulator closes that pty the server gets SIGHUP and dumps its whole
# object table on stderr (and carries on). Hence its output goes nowhere.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -p >/dev/null 2>&1
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$TW_WINE" wineboot >>"$log" 2>&1
# COM links left by an interrupted run would lead to whatever pty now has
# that number; the tests make their own.
find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' -lname '/dev/pts/*' -delete

echo "=== wine: test"
ctest --preset wine --no-tests=error
