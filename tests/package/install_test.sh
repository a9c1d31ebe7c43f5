#!/usr/bin/env bash
# What an installation and the Debian package hold: both programs, the
# three manual pages and the README (compressed), the examples and the
# copyright where a system keeps them, the Ansible collection where Ansible
# looks for collections, nothing else, and in the package its
# changelog and lintian's overrides; the installed
# utility runs; the package's fields name it, its maintainers and what it
# depends on.
# Usage: install_test.sh BUILD_DIR PACKAGE_DIR
# A cross build's tree is checked the same way, with TW_ARCHITECTURE the
# package's architecture and TW_RUN the program (qemu-user) that runs its
# programs here.
set -euo pipefail
build=$1
package_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected="bin/tarnwicket
bin/tarnwicket-emu
share/ansible/collections/ansible_collections/tarnwicket/station/CHANGELOG.md
share/ansible/collections/ansible_collections/tarnwicket/station/README.md
share/ansible/collections/ansible_collections/tarnwicket/station/galaxy.yml
share/ansible/collections/ansible_collections/tarnwicket/station/meta/runtime.yml
share/ansible/collections/ansible_collections/tarnwicket/station/plugins/doc_fragments/station.py
share/ansible/collections/ansible_collections/tarnwicket/station/plugins/module_utils/tarnwicket.py
share/ansible/collections/ansible_collections/tarnwicket/station/plugins/modules/config.py
share/ansible/collections/ansible_collections/tarnwicket/station/plugins/modules/firmware.py
share/ansible/collections/ansible_collections/tarnwicket/station/plugins/modules/info.py
share/ansible/collections/ansible_collections/tarnwicket/station/roles/install/defaults/main.yml
share/ansible/collections/ansible_collections/tarnwicket/station/roles/install/meta/main.yml
share/ansible/collections/ansible_collections/tarnwicket/station/roles/install/tasks/main.yml
share/doc/tarnwicket/README.md.gz
share/doc/tarnwicket/copyright
share/doc/tarnwicket/examples/filters.rules
share/doc/tarnwicket/examples/firmware.hex
share/doc/tarnwicket/examples/fleet/ansible.cfg
share/doc/tarnwicket/examples/fleet/fleet.yml
share/doc/tarnwicket/examples/fleet/inventory.yml
share/doc/tarnwicket/examples/fleet/templates/station.cfg.j2
share/doc/tarnwicket/examples/fleet/templates/station.rules.j2
share/doc/tarnwicket/examples/station.cfg
share/man/man1/tarnwicket-emu.1.gz
share/man/man1/tarnwicket.1.gz
share/man/man5/tarnwicket.5.gz"
# The package adds the changelog Debian asks of every package, and
# lintian's overrides.
expected_packaged=$(printf '%s\nshare/doc/tarnwicket/changelog.gz\nshare/lintian/overrides/tarnwicket\n' "$expected" | sort)
failed=0
fail() { echo "$*"; failed=1; }

cmake --install "$build" --prefix "$work/stage" >/dev/null
installed=$(cd "$work/stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:" $'\n'"$(diff <(echo "$expected") <(echo "$installed"))"
for program in tarnwicket tarnwicket-emu; do
  path=$work/stage/bin/$program
  [ -x "$path" ] || fail "$program is not executable"
done
status=0
# The whole output is read: a reader that stops early would make the
# utility's output fail, which it reports with its own status.
output=$(printf 'x\n' | ${TW_RUN:-} "$work/stage/bin/tarnwicket") || status=$?
banner=${output%%$'\n'*}
[ "$status" = 0 ] && [[ "$banner" == "Tarnwicket PC Host"* ]] || fail "the installed tarnwicket does not run: $banner"

debs=("$package_dir"/tarnwicket_*.deb)
[ -f "${debs[0]}" ] || { echo "no package in $package_dir"; exit 1; }
deb=${debs[0]}

packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
[ "$packaged" = "$expected_packaged" ] ||
  fail "packaged files differ:" $'\n'"$(diff <(echo "$expected_packaged") <(echo "$packaged"))"

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/.*"Version \([^"]*\)".*/\1/p' "$(dirname "$0")/../../common/version.h")
[ "$(field Package)" = tarnwicket ] || fail "Package: $(field Package)"
architecture=${TW_ARCHITECTURE:-$(dpkg --print-architecture)}
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture), built for $architecture"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the utility says $version"
[[ "$(field Maintainer)" == "Tarnwicket host utility developers <"*">" ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Depends)" == *libc6* ]] || fail "Depends does not name libc6: $(field Depends)"
[[ "$(field Description)" == *Tarnwicket* ]] || fail "Description: $(field Description)"

# The changelog's newest entry is this version, and the copyright file is in
# the machine-readable format.
dpkg-deb -x "$deb" "$work/unpacked"
doc=$work/unpacked/usr/share/doc/tarnwicket
entry=$(zcat "$doc/changelog.gz" | head -n 1)
[[ "$entry" == "tarnwicket ($version) "* ]] || fail "the changelog's newest entry is not $version: $entry"
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not machine-readable: $(head -n 1 "$doc/copyright")"
# The package is under the licence of the source (LICENSE), word for word: the
# files are Expat, and the Expat paragraph holds LICENSE's text after its
# copyright line, its blank lines as " .".
licence=$(dirname "$0")/../../LICENSE
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no Expat licence"
grep -qx 'Copyright: 2026 The Tarnwicket developers' "$doc/copyright" || fail "the copyright file names no holder"
expected_text=$(sed '1,/^Copyright/d' "$licence" | sed '/./,$!d; s/^$/./; s/^/ /')
shipped_text=$(sed -n '/^License: Expat$/,/^$/p' "$doc/copyright" | sed -n '/^ /p')
[ "$shipped_text" = "$expected_text" ] ||
  fail "the copyright file's licence is not LICENSE's:" $'\n'"$(diff <(echo "$expected_text") <(echo "$shipped_text"))"
# The README installed is the operator's, whole, and the section 5 page is
# found where man looks for it.
cmp -s <(zcat "$doc/README.md.gz") "$(dirname "$0")/../../README.md" || fail "README.md.gz is not the README"
page=$(MANPATH="$work/unpacked/usr/share/man" man -w 5 tarnwicket 2>/dev/null || true)
[ "$page" = "$work/unpacked/usr/share/man/man5/tarnwicket.5.gz" ] || fail "man -w 5 tarnwicket finds: $page"
exit "$failed"
