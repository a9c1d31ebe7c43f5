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


def diff_lines(text):
    """The lines of `station ... diff` that name a difference, split into
    what was sent and what would be sent: "NAME WAS -> NOW" lines, and the
    rules added or removed."""
    before, after = [], []
    for line in text.splitlines():
        if ' -> ' in line:
            was, now = line.split(' -> ', 1)
            # The field's name stands before the value sent; the value
            # compiled now has as many words as the one shown on the right.
            words = was.split(' ')
            keep = max(len(words) - len(now.split(' ')), 0)
            before.append(was)
            after.append(' '.join(words[:keep] + [now]))
        elif line.startswith('rule removed: '):
            before.append(line[len('rule removed: '):])
        elif line.startswith('rule added: '):
            after.append(line[len('rule added: '):])
    return before, after


def nothing_differs(text):
    return any(line.startswith('Nothing differs from what was sent to ') for line in text.splitlines())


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


def last_of(entries, operation, ok_only=False):
    found = None
    for entry in entries:
        if entry['operation'] == operation and (entry['ok'] or not ok_only):
            found = entry
    return found


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as stream:
        for block in iter(lambda: stream.read(65536), b''):
            digest.update(block)
    return digest.hexdigest()
