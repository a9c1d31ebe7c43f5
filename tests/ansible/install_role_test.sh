#!/usr/bin/env bash
# The role tarnwicket.station.install in check mode against this machine,
# which it leaves as it is: from a folder of packages it picks the one
# built for this machine's architecture, says it would copy and install
# it and add the user to the serial devices' group; a folder with two
# packages for the architecture, or none, is refused with the reason.
# Skipped (77) without Ansible.
# Usage: install_role_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
command -v ansible-playbook >/dev/null || { echo "ansible-playbook is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/collections/ansible_collections/tarnwicket" "$work/packages" "$work/home"
cp -R "$source_dir/ansible/ansible_collections/tarnwicket/station" "$work/collections/ansible_collections/tarnwicket/"
export ANSIBLE_COLLECTIONS_PATH=$work/collections HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/tmp
export ANSIBLE_HOME=$work/ansible PYTHONDONTWRITEBYTECODE=1 ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=False
export ANSIBLE_INVENTORY_UNPARSED_WARNING=False LC_ALL=C.UTF-8
failed=0
fail() { echo "$*"; failed=1; }

arch=$(dpkg --print-architecture)
for a in amd64 arm64 armhf; do
  echo "package $a" >"$work/packages/tarnwicket_2.2b_$a.deb"
done
cat >"$work/install.yml" <<END
- name: Install the utility
  hosts: localhost
  gather_facts: false
  roles:
    - role: tarnwicket.station.install
      vars:
        tarnwicket_install_package_dir: $work/packages
        tarnwicket_install_remote_dir: $work/remote
        tarnwicket_install_user: nobody
END
run() { ansible-playbook -c local -v --check "$work/install.yml" >"$work/out.txt" 2>&1; }

if run; then
  grep -q "\"tarnwicket_install_chosen\": \"$work/packages/tarnwicket_2.2b_$arch.deb\"" "$work/out.txt" ||
    fail "the package for $arch is not the one chosen:"$'\n'"$(cat "$work/out.txt")"
  grep -q '^localhost .*changed=3 .*failed=0' "$work/out.txt" ||
    fail "check mode does not say the folder, the copy and the user would change:"$'\n'"$(cat "$work/out.txt")"
else
  fail "the role failed in check mode:"$'\n'"$(cat "$work/out.txt")"
fi
[ ! -e "$work/remote" ] || fail "check mode made $work/remote"

echo "another version" >"$work/packages/tarnwicket_2.10_$arch.deb"
if run; then
  fail "two packages for $arch were not refused"
else
  grep -q "More than one tarnwicket_\*_$arch.deb in $work/packages" "$work/out.txt" ||
    fail "two packages refused without the reason:"$'\n'"$(cat "$work/out.txt")"
fi
rm "$work/packages/tarnwicket_2.10_$arch.deb" "$work/packages/tarnwicket_2.2b_$arch.deb"
if run; then
  fail "a folder without a package for $arch was not refused"
else
  grep -q "No tarnwicket_\*_$arch.deb in $work/packages" "$work/out.txt" ||
    fail "a missing package refused without the reason:"$'\n'"$(cat "$work/out.txt")"
fi
exit "$failed"
