#!/usr/bin/env bash
# The config module's check mode with --diff, run by ansible-playbook
# against a ledger a real download to the emulator wrote: what it returns
# is what the utility's --json result says differs, field by field, and
# nothing read from the text. The files compiled change the call sign (one
# word to one), the beacon comment (four words to one), a rule's radius in
# place, and a rule of one kind for one of another (removed and added).
# Skipped (77) without Ansible.
# Usage: config_diff_test.sh SOURCE_DIR TARNWICKET TARNWICKET_EMU
set -euo pipefail
source_dir=$1
tarnwicket=$2
emulator=$3
command -v ansible-playbook >/dev/null || { echo "ansible-playbook is not installed: skipped"; exit 77; }
work=$(mktemp -d)
emu_pid=
cleanup() {
  [ -z "$emu_pid" ] || kill "$emu_pid" 2>/dev/null || true
  [ -z "$emu_pid" ] || wait "$emu_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/collections/ansible_collections/tarnwicket" "$work/home" "$work/state"
cp -R "$source_dir/ansible/ansible_collections/tarnwicket/station" "$work/collections/ansible_collections/tarnwicket/"
export ANSIBLE_COLLECTIONS_PATH=$work/collections HOME=$work/home XDG_CACHE_HOME=$work/cache
export ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_HOME=$work/ansible PYTHONDONTWRITEBYTECODE=1 ANSIBLE_NOCOLOR=1
export ANSIBLE_LOCALHOST_WARNING=False ANSIBLE_INVENTORY_UNPARSED_WARNING=False
export XDG_STATE_HOME=$work/state LC_ALL=C.UTF-8

"$emulator" >"$work/emu.out" 2>"$work/emu.err" &
emu_pid=$!
for _ in $(seq 100); do
  grep -q '^port: ' "$work/emu.out" && break
  sleep 0.05
done
TARNWICKET_COM1=$(sed -n 's/^port: //p' "$work/emu.out")
[ -n "$TARNWICKET_COM1" ] || { echo "the emulator named no port: $(cat "$work/emu.err")"; exit 1; }
export TARNWICKET_COM1

cd "$work"
cp "$source_dir/examples/station.cfg" "$source_dir/examples/filters.rules" .
"$tarnwicket" --yes --station hill -c "configure station.cfg" -c "rules filters.rules" -c "connect COM1" \
  -c download >download.txt 2>&1 || { echo "the download failed:"; cat download.txt; exit 1; }
sed -e 's/^call .*/call zz9zz/' -e 's/^bcomment .*/bcomment short/' station.cfg >other.cfg
sed -e 's/^pass circle 25,/pass circle 26,/' -e 's/^drop dst BEACON/drop circle 10, 45d, -93d/' filters.rules >other.rules

# The module's result, written as JSON whatever check mode holds back.
cat >play.yml <<PLAY
- name: Compare with the ledger
  hosts: localhost
  connection: local
  gather_facts: false
  tasks:
    - name: Check the station
      tarnwicket.station.config:
        port: COM1
        station: hill
        config: "{{ config }}"
        rules: "{{ rules }}"
        executable: $tarnwicket
      register: checked
    - name: Keep the result
      ansible.builtin.copy:
        content: "{{ checked | to_json }}"
        dest: $work/result.json
        mode: "0600"
      check_mode: false
      diff: false
PLAY

failed=0
check() {  # check CONFIG RULES EXPECTED_PYTHON_DICT
  rm -f result.json
  if ! ansible-playbook -i localhost, --check --diff -e "config=$1 rules=$2" play.yml >play.txt 2>&1; then
    echo "ansible-playbook failed with $1 and $2:"; cat play.txt; failed=1; return
  fi
  python3 - "$3" <<'PY' || { cat play.txt; failed=1; }
import ast, json, sys
result = json.load(open('result.json'))
expected = ast.literal_eval(sys.argv[1])
found = {key: result.get(key) for key in expected}
if found != expected:
    sys.exit('expected %s\nfound    %s' % (json.dumps(expected, indent=1), json.dumps(found, indent=1)))
PY
}

check station.cfg filters.rules "{'changed': False, 'sent': False, 'differences': [], 'diff': {'before': '', 'after': ''}}"
check other.cfg other.rules "{'changed': True, 'sent': True, 'differences': [
    'Station Call AB1CDE -> ZZ9ZZ',
    'Beacon Comment Tarnwicket digipeater, 9600 baud -> short',
    'rule removed: Drop   destin    00   BEACON',
    'rule added: Drop   circle    00   10.000 mi R, 45.000000  D Lat, -93.00000   D Lon',
    'rule 5 Radius 25.000 mi -> 26.000 mi'],
  'diff': {
    'before': '  Station Call AB1CDE\n  Beacon Comment Tarnwicket digipeater, 9600 baud\n'
              '  rule Drop   destin    00   BEACON\n  rule 5 Radius 25.000 mi\n',
    'after': '  Station Call ZZ9ZZ\n  Beacon Comment short\n'
             '  rule Drop   circle    00   10.000 mi R, 45.000000  D Lat, -93.00000   D Lon\n'
             '  rule 5 Radius 26.000 mi\n'}}"
exit "$failed"
