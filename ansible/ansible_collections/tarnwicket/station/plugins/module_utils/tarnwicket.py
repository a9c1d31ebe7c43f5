# -*- coding: utf-8 -*-
# Copyright: 2026 The Tarnwicket developers
# MIT License (see LICENSE in the source tree)
"""Runs the tarnwicket utility on the managed host and reads its results.

Every module here runs the utility in a batch run (-c lines), never the
prompt, so no question is ever waited for; the run's result comes back as
the one JSON object of --json - on standard output, the utility's usual text
then going to standard error, where a failure's own words are taken from.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import hashlib
import json
import re


def quote_word(word):
    """A file name as a batch line takes it: names are separated by commas
    and tabs only, so spaces pass, but a comma or tab cannot."""
    if ',' in word or '\t' in word or '\n' in word:
        raise ValueError('a comma, tab or line end cannot be passed in a batch line: %r' % word)
    return word


def station_line(params, diff=False):
    """The `station` line for the station the task names: with a station
    name the run is named for it (--station) and `station` reads its
    ledger; otherwise `station PORT` reads the ledger of what PORT reaches."""
    words = ['station']
    if not params.get('station'):
        words.append(quote_word(params['port']))
    if diff:
        words.append('diff')
    return ' '.join(words)


def batch_command(executable, lines, json_out=True, strict=False, if_changed=False, station=None):
    args = [executable, '--yes']
    if json_out:
        args += ['--json', '-']
    if strict:
        args.append('--strict')
    if if_changed:
        args.append('--if-changed')
    if station:
        args += ['--station', station]
    for line in lines:
        args += ['-c', line]
    return args


def run_batch(module, args):
    """Runs the utility; returns (rc, parsed JSON or None, stdout, stderr)."""
    rc, out, err = module.run_command(args, check_rc=False, environ_update={'LC_ALL': 'C'})
    result = None
    text = out.strip()
    if text:
        try:
            result = json.loads(text)
        except ValueError:
            result = None
    return rc, result, out, err


def commands_of(result):
    if not isinstance(result, dict):
        return []
    commands = result.get('commands', [])
    return commands if isinstance(commands, list) else []


def command_named(result, word):
    """The last command of the run whose line begins with WORD."""
    found = None
    for command in commands_of(result):
        line = command.get('line', '') if isinstance(command, dict) else ''
        if line.split(' ', 1)[0].lower() == word:
            found = command
    return found


def failure_reason(result, err, out):
    """The utility's own words for a failed run: the failing command's
    reason, and the error lines it printed (a compiler's diagnostic)."""
    reasons = []
    for command in commands_of(result):
        if isinstance(command, dict) and command.get('status', 0) not in (0, 'ok') and command.get('reason'):
            reasons.append('%s: %s' % (command.get('line', ''), command['reason']))
    lines = [line.strip('\a').strip() for line in (err or '').splitlines()]
    errors = [line for line in lines if line.startswith(('Error', 'Warning', 'tarnwicket:')) or ' line ' in line]
    words = reasons + [line for line in errors if line not in reasons]
    if not words and not result:
        words = [line for line in lines if line] or [line for line in (out or '').splitlines() if line]
    return '; '.join(words) if words else 'the utility failed'


def station_diff(result):
    """What the run's `station ... diff` found, from its --json result:
    (same, differences, sha256). `same` is True or False, None when there
    was nothing to compare; each difference a dictionary with `field`,
    `sent` and `now`, `sent` None for a rule added and `now` None for one
    removed; sha256 that of the records a download would send now."""
    compared = [command for command in commands_of(result) if isinstance(command, dict) and 'same' in command]
    command = compared[-1] if compared else {}
    differences = command.get('differences')
    if not isinstance(differences, list):
        differences = []
    return command.get('same'), [d for d in differences if isinstance(d, dict)], command.get('sha256')


def difference_line(difference):
    """A difference as the utility's text shows it: "NAME WAS -> NOW", or
    the rule added or removed in drules' words."""
    field, sent, now = difference.get('field', ''), difference.get('sent'), difference.get('now')
    if sent is None:
        return 'rule added: %s' % now
    if now is None:
        return 'rule removed: %s' % sent
    return '%s %s -> %s' % (field, sent, now)


def diff_texts(differences):
    """Ansible's before and after of the differences: "NAME SENT" lines
    before, "NAME NOW" lines after, each as the utility indents it; a rule
    added has no line before, one removed none after."""
    before = ['  %s %s' % (d.get('field', ''), d['sent']) for d in differences if d.get('sent') is not None]
    after = ['  %s %s' % (d.get('field', ''), d['now']) for d in differences if d.get('now') is not None]
    return dict(before='\n'.join(before) + ('\n' if before else ''),
                after='\n'.join(after) + ('\n' if after else ''))


LEDGER_HEAD = re.compile(r'^(\S+) (download|firmware) (succeeded|failed)(?:: (.*))?$')
LEDGER_DAMAGED = re.compile(r'^(\S+) (download|firmware) damaged: (.*)$')
LEDGER_PORT = re.compile(r'^  Port (.*), device (.*)$')
LEDGER_CONFIG = re.compile(r'^  Configuration (.*), SHA-256 ([0-9a-f]{64})$')
LEDGER_RULES = re.compile(r'^  Rules (.*), (\d+) rules, SHA-256 ([0-9a-f]{64})$')
LEDGER_FIRMWARE = re.compile(r'^  Firmware (.*), (\d+) records, SHA-256 ([0-9a-f]{64})$')


def ledger_entries(text):
    """The entries `station PORT` shows, oldest first, as dictionaries."""
    entries = []
    for line in text.splitlines():
        line = line.strip('\a')
        head = LEDGER_HEAD.match(line)
        damaged = LEDGER_DAMAGED.match(line)
        if head:
            entries.append({'time': head.group(1), 'operation': head.group(2),
                            'ok': head.group(3) == 'succeeded', 'reason': head.group(4) or ''})
            continue
        if damaged:
            entries.append({'time': damaged.group(1), 'operation': damaged.group(2), 'ok': False,
                            'damaged': True, 'reason': damaged.group(3)})
            continue
        if not entries:
            continue
        entry = entries[-1]
        for pattern, keys in ((LEDGER_PORT, ('port', 'version')),
                              (LEDGER_CONFIG, ('config_file', 'config_sha256')),
                              (LEDGER_RULES, ('rules_file', 'rule_count', 'rules_sha256')),
                              (LEDGER_FIRMWARE, ('hex_file', 'record_count', 'sha256'))):
            match = pattern.match(line)
            if match:
                for key, value in zip(keys, match.groups()):
                    entry[key] = int(value) if key.endswith('count') else value
                if entry.get('version') == 'version not read':
                    del entry['version']
    return entries


def last_of(entries, operation):
    """The latest entry of OPERATION, None when there is none."""
    found = None
    for entry in entries:
        if entry['operation'] == operation:
            found = entry
    return found


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as stream:
        for block in iter(lambda: stream.read(65536), b''):
            digest.update(block)
    return digest.hexdigest()
