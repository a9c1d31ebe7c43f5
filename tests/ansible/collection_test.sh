#!/usr/bin/env bash
# The collection tarnwicket.station as an operator meets it: ansible-doc
# renders each module, and its options are exactly those the module takes
# (same names, types and defaults); ansible-lint passes with its production
# profile on it and on the example fleet; ansible-galaxy builds it, at the utility's version. The checks
# run on a copy in a temporary folder, so that nothing Ansible caches or
# compiles lands in the source tree. Skipped (77) without Ansible.
# Usage: collection_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
for tool in ansible-doc ansible-galaxy ansible-lint; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

collections=$work/collections
mkdir -p "$collections/ansible_collections/tarnwicket"
cp -R "$source_dir/ansible/ansible_collections/tarnwicket/station" "$collections/ansible_collections/tarnwicket/"
collection=$collections/ansible_collections/tarnwicket/station
export ANSIBLE_COLLECTIONS_PATH=$collections HOME=$work/home XDG_CACHE_HOME=$work/cache
export ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_HOME=$work/ansible PYTHONDONTWRITEBYTECODE=1 ANSIBLE_NOCOLOR=1
mkdir -p "$HOME"

modules=$(cd "$collection/plugins/modules" && ls -- *.py | sed 's/\.py$//' | sort)
[ "$modules" = $'config\nfirmware\ninfo' ] || fail "modules: $(echo $modules)"
for module in $modules; do
  name=tarnwicket.station.$module
  if ! ansible-doc "$name" >"$work/doc.txt" 2>"$work/doc.err"; then
    fail "ansible-doc $name failed: $(cat "$work/doc.err")"
    continue
  fi
  [ ! -s "$work/doc.err" ] || fail "ansible-doc $name warned: $(cat "$work/doc.err")"
  grep -q '^EXAMPLES:' "$work/doc.txt" || fail "ansible-doc $name shows no examples"
  grep -q '^RETURN VALUES:' "$work/doc.txt" || fail "ansible-doc $name shows no return values"
  # The documented options against those the module hands AnsibleModule,
  # read from its source: an option added to one and not the other is a
  # fault an operator only meets at run time.
  ansible-doc --json "$name" >"$work/doc.json" 2>/dev/null
  python3 - "$name" "$work/doc.json" "$collection/plugins/modules/$module.py" >"$work/options.txt" 2>&1 <<'PY' ||
import ast, json, sys
name, doc_json, source = sys.argv[1:]
options = json.load(open(doc_json))[name]['doc'].get('options', {})
documented = {k: (v.get('type', 'str'), v.get('default'), bool(v.get('required', False))) for k, v in options.items()}
declared = None
for node in ast.walk(ast.parse(open(source).read())):
    if isinstance(node, ast.Call) and getattr(node.func, 'id', '') == 'AnsibleModule':
        for keyword in node.keywords:
            if keyword.arg == 'argument_spec':
                declared = keyword.value
if declared is None:
    sys.exit('no options handed to AnsibleModule in ' + source)
taken = {}
for keyword in declared.keywords:
    fields = {k.arg: ast.literal_eval(k.value) for k in keyword.value.keywords}
    taken[keyword.arg] = (fields.get('type', 'str'), fields.get('default'), bool(fields.get('required', False)))
for option in sorted(set(documented) | set(taken)):
    if documented.get(option) != taken.get(option):
        print('%s: option %s documented as (type, default, required) %s, taken as %s'
              % (name, option, documented.get(option), taken.get(option)))
sys.exit(1 if documented != taken else 0)
PY
    fail "$(cat "$work/options.txt")"
done

(cd "$collection" && ansible-lint --offline --profile production --nocolor) >"$work/lint.txt" 2>&1 ||
  fail "ansible-lint --profile production failed:"$'\n'"$(cat "$work/lint.txt")"

# The example fleet, linted where its ansible.cfg finds the collection: in a
# copy laid out as the source tree is.
example=$work/source
mkdir -p "$example/examples" "$example/ansible/ansible_collections/tarnwicket"
cp -R "$source_dir/examples/fleet" "$source_dir/examples/firmware.hex" "$example/examples/"
cp -R "$source_dir/ansible/ansible_collections/tarnwicket/station" "$example/ansible/ansible_collections/tarnwicket/"
(cd "$example/examples/fleet" && env -u ANSIBLE_COLLECTIONS_PATH ansible-lint --offline --profile production --nocolor) \
  >"$work/lint.txt" 2>&1 || fail "ansible-lint --profile production failed on the example fleet:"$'\n'"$(cat "$work/lint.txt")"

# The collection carries the utility's version, in the form galaxy takes:
# "2.2b" is 2.2.0-b.
version=$(sed -n 's/.*"Version \([^"]*\)".*/\1/p' "$source_dir/common/version.h")
semver=$(echo "$version" | sed -E 's/^([0-9]+)\.([0-9]+)([a-z]*)$/\1.\2.0-\3/; s/-$//')
if ansible-galaxy collection build --output-path "$work/built" "$collection" >"$work/build.txt" 2>&1; then
  [ -f "$work/built/tarnwicket-station-$semver.tar.gz" ] ||
    fail "the build is not tarnwicket-station-$semver.tar.gz: $(ls "$work/built")"
else
  fail "ansible-galaxy collection build failed: $(cat "$work/build.txt")"
fi
exit "$failed"
