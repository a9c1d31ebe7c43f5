#!/usr/bin/env bash
# The Wine lane: cross-builds tarnwicket.exe, prepares Wine prefixes inside
# the build tree and runs the transcript, device and Win32 port tests of the
# Linux build against the Windows programs under Wine (ctest preset "wine"),
# several at a time, each in a prefix of its own. --default-built: the
# release build is up to date (the test command builds it once for every
# lane).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

echo "=== wine: build"
if [ "${1:-}" != --default-built ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs"
fi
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
prefixes="$root/build/wine/prefixes"
export WINEDEBUG=-all
# No Mono or Gecko installers: a console program needs neither, and their
# prompts would want a display. Nothing here needs one.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
log="$root/build/wine/wine.log"
mkdir -p "$prefixes"

# Tests run several at a time, each in a prefix of its own that CTest hands
# out (scripts/wine-prefixes.json): one is made by Wine, the others are
# copies of it, which takes a second rather than a wineboot each.
ids=$(grep -o '"id": *"[a-z0-9_]*"' scripts/wine-prefixes.json | sed 's/.*"\([a-z0-9_]*\)"$/\1/')
first=${ids%%$'\n'*}
if [ ! -f "$prefixes/$first/system.reg" ]; then
  echo "=== wine: preparing the prefix $prefixes/$first"
  rm -rf "${prefixes:?}/$first"
  if ! WINEPREFIX="$prefixes/$first" "$TW_WINE" wineboot --init >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  WINEPREFIX="$prefixes/$first" "$wineserver" -w
fi
for id in $ids; do
  if [ ! -f "$prefixes/$id/system.reg" ]; then
    rm -rf "${prefixes:?}/$id"
    cp -a "$prefixes/$first" "$prefixes/$id"
  fi
done

# One persistent wineserver for each prefix, for the whole lane. Each start
# of a server also starts the prefix's serial driver, which points the low
# COM numbers at the machine's /dev/ttyS* devices again; with one server it
# does so once, here, before any test links a COM port to an emulator.
#
# The server opens each COM port's pty itself and, being a session leader
# without a terminal, takes the first one as its controlling terminal; when
# the emulator closes that pty the server gets SIGHUP and dumps its whole
# object table on stderr (and carries on). Hence its output goes nowhere.
stop_servers() {
  for id in $ids; do
    WINEPREFIX="$prefixes/$id" "$wineserver" -k >/dev/null 2>&1 || true
  done
}
trap stop_servers EXIT
for id in $ids; do
  export WINEPREFIX="$prefixes/$id"
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -p >/dev/null 2>&1
  "$TW_WINE" wineboot >>"$log" 2>&1
  # COM links left by an interrupted run would lead to whatever pty now has
  # that number; the tests make their own.
  find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' -lname '/dev/pts/*' -delete
done
unset WINEPREFIX

echo "=== wine: test"
ctest --preset wine --no-tests=error
