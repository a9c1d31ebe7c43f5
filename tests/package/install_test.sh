#!/usr/bin/env bash
# What an installation and the Debian package hold: both programs, both
# manual pages and the examples where a system keeps them, nothing else;
# the installed utility runs; the package's fields name it, its maintainers
# and what it depends on.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected="bin/tarnwicket
bin/tarnwicket-emu
share/doc/tarnwicket/examples/filters.rules
share/doc/tarnwicket/examples/firmware.hex
share/doc/tarnwicket/examples/station.cfg
share/man/man1/tarnwicket-emu.1
share/man/man1/tarnwicket.1"
failed=0
fail() { echo "$*"; failed=1; }

cmake --install "$build" --prefix "$work/stage" >/dev/null
installed=$(cd "$work/stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:" $'\n'"$(diff <(echo "$expected") <(echo "$installed"))"
for program in tarnwicket tarnwicket-emu; do
  [ -x "$work/stage/bin/$program" ] || fail "bin/$program is not executable"
done
status=0
# The whole output is read: a reader that stops early would make the
# utility's output fail, which it reports with its own status.
output=$(printf 'x\n' | "$work/stage/bin/tarnwicket") || status=$?
banner=${output%%$'\n'*}
[ "$status" = 0 ] && [[ "$banner" == "Tarnwicket PC Host"* ]] || fail "the installed tarnwicket does not run: $banner"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
debs=("$work"/package/tarnwicket_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { ls "$work/package"; exit 1; }
deb=${debs[0]}

packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
[ "$packaged" = "$expected" ] || fail "packaged files differ:" $'\n'"$(diff <(echo "$expected") <(echo "$packaged"))"

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/.*"Version \([^"]*\)".*/\1/p' "$(dirname "$0")/../../common/version.h")
[ "$(field Package)" = tarnwicket ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the utility says $version"
[[ "$(field Maintainer)" == "Tarnwicket host utility developers <"*">" ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Depends)" == *libc6* ]] || fail "Depends does not name libc6: $(field Depends)"
[[ "$(field Description)" == *Tarnwicket* ]] || fail "Description: $(field Description)"
exit "$failed"
