#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 The Tarnwicket developers
# MIT License (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: config
short_description: Download a configuration and rules to a Tarnwicket station when they changed
version_added: "2.2.0"
description:
  - Compiles a station configuration file and a rules file with the C(tarnwicket) utility on the managed host
    (the computer beside the station), compares the records with what the station's ledger says it last
    acknowledged, and downloads them only when they differ. A station that already has them is not contacted.
  - The dialogue with the device runs on the managed host at the serial line's speed.
  - In check mode the device is never contacted and no file is written; the text the files would hold is
    compiled and compared with the ledger.
options:
  port:
    description:
      - The station's port as the utility takes it, C(COMn), a device path, C(rfc2217://HOST:PORT) or
        C(tcp://HOST:PORT).
    type: str
    required: true
  rate:
    description:
      - The line rate to connect at, or C(auto) to find it.
      - By default the rate of the configuration.
    type: str
  config:
    description:
      - The station configuration file on the managed host.
      - With I(config_content), where that text is kept (written when it differs, its folder made when missing)
        and compiled from.
      - Left out, and I(config_content) too, the configuration is not compiled, as in an interactive session.
    type: path
  config_content:
    description:
      - The text of the station configuration, for example from a template lookup.
      - Without I(config), it is compiled from a file in the module's temporary folder.
    type: str
  rules:
    description:
      - The rules file on the managed host; with I(rules_content), where that text is kept, as for I(config).
      - Left out, and I(rules_content) too, the rules are not compiled.
    type: path
  rules_content:
    description:
      - The text of the rules file, as I(config_content) is of the configuration.
    type: str
  strict:
    description:
      - A compiler warning fails the task and nothing is sent.
    type: bool
    default: true
  force:
    description:
      - Send the records even when the ledger says the station already has them.
    type: bool
    default: false
extends_documentation_fragment:
  - tarnwicket.station.station
attributes:
  check_mode:
    support: full
    description: Compiles and compares with the ledger; the device is not contacted and no file is written.
  diff_mode:
    support: full
    description: Returns what was last sent and what would be sent, as the displays show them.
requirements:
  - The tarnwicket package on the managed host, the user in the group that owns serial devices.
author:
  - Tarnwicket host utility developers
'''

EXAMPLES = r'''
- name: Download the station's configuration and rules when they changed
  tarnwicket.station.config:
    port: /dev/ttyUSB0
    config: /etc/tarnwicket/station.cfg
    rules: /etc/tarnwicket/station.rules

- name: Keep the templates' text at the site and download it where the records changed
  tarnwicket.station.config:
    port: /dev/ttyUSB0
    config: ~/tarnwicket/station.cfg
    config_content: "{{ lookup('ansible.builtin.template', 'templates/station.cfg.j2') }}"
    rules: ~/tarnwicket/station.rules
    rules_content: "{{ lookup('ansible.builtin.template', 'templates/station.rules.j2') }}"
    station: "{{ inventory_hostname }}"

- name: Send everything at a fixed rate, warnings allowed
  tarnwicket.station.config:
    port: COM1
    rate: "9600"
    config: /etc/tarnwicket/station.cfg
    station: north
    strict: false
    force: true
'''

RETURN = r'''
changed:
  description: Whether records were sent and acknowledged, or a file written (in check mode, would be).
  returned: always
  type: bool
sent:
  description: Whether the download sent records (or, in check mode, would send them).
  returned: always
  type: bool
files:
  description: The files whose text was written (in check mode, would be).
  returned: always
  type: list
  elements: str
sha256:
  description: The SHA-256 of the records sent, or that a download would send (the configuration image, then
    the rule records).
  returned: when a download is on record or one was tried
  type: str
  sample: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
version:
  description: The device's version line.
  returned: when the device was connected
  type: str
  sample: Tarnwicket digipeater firmware Version 2.2b
rate:
  description: The line rate the device was connected at.
  returned: when the device was connected
  type: int
  sample: 9600
differences:
  description:
    - "The lines of C(station PORT diff), one a field that differs (C(NAME WAS -> NOW)), or a rule added or removed
      (C(rule added: RULE), C(rule removed: RULE))."
  returned: always
  type: list
  elements: str
  sample: ["Station Call AB1CDE -> ZZ9ZZ"]
result:
  description: The utility's JSON result of the run.
  returned: when the utility ran
  type: dict
stderr_lines:
  description: The utility's text of the run.
  returned: when the utility ran
  type: list
  elements: str
'''

import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tarnwicket.station.plugins.module_utils.tarnwicket import (
    batch_command, command_named, diff_texts, difference_line, failure_reason, last_of, ledger_entries,
    quote_word, run_batch, station_diff, station_line)


def holds(path, text):
    """Whether the file at PATH holds TEXT already."""
    try:
        with open(path, 'rb') as stream:
            return stream.read() == text.encode('utf-8')
    except (IOError, OSError):
        return False


def keep_text(module, path, text):
    """Writes TEXT to PATH whole (a temporary file beside it, renamed), its
    folder made when missing."""
    folder = os.path.dirname(path) or '.'
    try:
        if not os.path.isdir(folder):
            os.makedirs(folder, 0o750)
        handle, temporary = tempfile.mkstemp(dir=folder, prefix='.' + os.path.basename(path))
        with os.fdopen(handle, 'wb') as stream:
            stream.write(text.encode('utf-8'))
    except (IOError, OSError) as error:
        module.fail_json(msg='cannot write %s: %s' % (path, error))
    module.atomic_move(temporary, path)


def source_files(module, params):
    """The configuration and rules files to compile (None when left out),
    and the files whose text was written, or in check mode would be."""
    sources, written = {}, []
    for part, name in (('config', 'station.cfg'), ('rules', 'station.rules')):
        path, text = params[part], params[part + '_content']
        # A FIFO would hold the comparison up for ever, and a device
        # would be replaced by a file.
        if text is not None and path and os.path.exists(path) and not os.path.isfile(path):
            module.fail_json(msg='%s is not a regular file: the text is not kept there' % path)
        if text is not None and path and not holds(path, text):
            written.append(path)
            if not module.check_mode:
                keep_text(module, path, text)
        if text is not None and (module.check_mode or not path):
            # Compiled from a file of its own: in check mode the file at
            # PATH is left as it is.
            path = os.path.join(module.tmpdir, name)
            with open(path, 'wb') as stream:
                stream.write(text.encode('utf-8'))
        sources[part] = path
    return sources, written


def compile_lines(params):
    lines = []
    if params['config']:
        lines.append('configure ' + quote_word(params['config']))
    if params['rules']:
        lines.append('rules ' + quote_word(params['rules']))
    return lines


def compare(module, params):
    """Compiles and compares with the ledger; no port is opened. Returns
    whether a download is due, the differences and the SHA-256 of the
    records a download would send."""
    lines = compile_lines(params) + [station_line(params, diff=True), station_line(params)]
    args = batch_command(params['executable'], lines, strict=params['strict'], station=params['station'])
    rc, result, out, err = run_batch(module, args)
    if rc != 0:
        module.fail_json(msg=failure_reason(result, err, out), rc=rc, result=result,
                         stderr_lines=err.splitlines())
    same, differences, sha256 = station_diff(result)
    # The differences are against the last successful download; one that
    # failed since may have left part of its records, so a download is due
    # then too, as the utility's --if-changed decides. Nothing compared (no
    # download on record) is a download to make.
    latest = last_of(ledger_entries(err), 'download')
    due = params['force'] or same is not True or not (latest and latest['ok'])
    return due, differences, sha256


def main():
    module = AnsibleModule(
        argument_spec=dict(
            port=dict(type='str', required=True),
            rate=dict(type='str'),
            config=dict(type='path'),
            config_content=dict(type='str'),
            rules=dict(type='path'),
            rules_content=dict(type='str'),
            station=dict(type='str'),
            strict=dict(type='bool', default=True),
            force=dict(type='bool', default=False),
            executable=dict(type='path', default='tarnwicket'),
        ),
        supports_check_mode=True,
    )
    try:
        sources, written = source_files(module, module.params)
        params = dict(module.params, **sources)
        due, differences, sha256 = compare(module, params)
        outcome = dict(files=written, differences=[difference_line(d) for d in differences])
        if sha256:
            outcome['sha256'] = sha256
        if module._diff:
            outcome['diff'] = diff_texts(differences)
        # In check mode `sent` says whether a download would be made.
        if module.check_mode or not due:
            module.exit_json(changed=bool(written) or due, sent=due, **outcome)
        connect = 'connect ' + quote_word(params['port'])
        if params['rate']:
            connect += ' ' + quote_word(params['rate'])
        lines = compile_lines(params) + [connect, 'download']
    except ValueError as error:
        module.fail_json(msg=str(error))

    args = batch_command(params['executable'], lines, strict=params['strict'],
                         if_changed=not params['force'], station=params['station'])
    rc, result, out, err = run_batch(module, args)
    outcome.update(result=result, stderr_lines=err.splitlines())
    connected = command_named(result, 'connect') or {}
    if 'version' in connected:
        outcome['version'] = connected['version']
    if 'rate' in connected:
        outcome['rate'] = connected['rate']
    download = command_named(result, 'download') or {}
    if 'sha256' in download:
        outcome['sha256'] = download['sha256']
    sent = bool(download.get('sent', False))
    outcome['sent'] = sent
    if rc != 0:
        # A download that failed after records were acknowledged still
        # changed the station.
        module.fail_json(msg=failure_reason(result, err, out), rc=rc, changed=sent or bool(written), **outcome)
    module.exit_json(changed=sent or bool(written), **outcome)


if __name__ == '__main__':
    main()
