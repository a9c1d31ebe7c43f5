#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 The Tarnwicket developers
# MIT License (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: firmware
short_description: Update a Tarnwicket station's firmware when the image changed
version_added: "2.2.0"
description:
  - Checks an Intel HEX firmware image on the managed host and updates the station's firmware with the
    C(tarnwicket) utility, only when the image differs from the station's last successful update.
  - An image that fails the check fails the task and nothing is sent.
  - In check mode the device is never contacted; the image is checked and compared with the ledger.
options:
  port:
    description:
      - The station's port, C(COMn), a device path or C(rfc2217://HOST:PORT) (not C(tcp://)).
    type: str
    required: true
  image:
    description:
      - The Intel HEX firmware image on the managed host.
    type: path
    required: true
  force:
    description:
      - Update even when the ledger says the station already runs this image.
    type: bool
    default: false
extends_documentation_fragment:
  - tarnwicket.station.station
attributes:
  check_mode:
    support: full
    description: Checks the image and compares it with the ledger; the device is not contacted.
  diff_mode:
    support: none
requirements:
  - The tarnwicket package on the managed host, the user in the group that owns serial devices.
author:
  - Tarnwicket host utility developers
'''

EXAMPLES = r'''
- name: Update the firmware when the image changed
  tarnwicket.station.firmware:
    port: /dev/ttyUSB0
    image: /var/lib/tarnwicket/firmware.hex
  tags: [firmware]
'''

RETURN = r'''
changed:
  description: Whether the image was sent (or, in check mode, would be).
  returned: always
  type: bool
records:
  description: The number of records in the image.
  returned: always
  type: int
  sample: 512
sha256:
  description: The SHA-256 of the image.
  returned: always
  type: str
  sample: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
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

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tarnwicket.station.plugins.module_utils.tarnwicket import (
    batch_command, command_named, failure_reason, file_sha256, last_of, ledger_entries, quote_word,
    run_batch, station_line)


def hex_records(path):
    """The records of an Intel HEX file, each checked (hexadecimal, length,
    checksum) and the end-of-file record last; (count, fault). Lines that do
    not begin with a colon are passed over, as the utility passes them.
    Check mode never runs the utility's own check, which needs a port; a
    real run still has the utility check the whole image before sending."""
    count = 0
    ended = False
    with open(path, 'rb') as stream:
        for number, raw in enumerate(stream, 1):
            line = raw.strip()
            if line[:1] != b':':
                continue
            if ended:
                return count, 'line %d: a record after the end-of-file record' % number
            try:
                data = bytes.fromhex(line[1:].decode('ascii'))
            except ValueError:
                data = None
            if data is None or len(data) < 5 or len(data) != data[0] + 5:
                return count, 'line %d: not an Intel HEX record' % number
            if sum(data) % 256 != 0:
                return count, 'line %d: checksum mismatch' % number
            count += 1
            ended = data[3] == 1
    if not ended:
        return count, 'no end-of-file record'
    return count, None


def main():
    module = AnsibleModule(
        argument_spec=dict(
            port=dict(type='str', required=True),
            image=dict(type='path', required=True),
            station=dict(type='str'),
            force=dict(type='bool', default=False),
            executable=dict(type='path', default='tarnwicket'),
        ),
        supports_check_mode=True,
    )
    params = module.params
    # A FIFO would hold the check up for ever.
    if os.path.exists(params['image']) and not os.path.isfile(params['image']):
        module.fail_json(msg='cannot read the image: %s is not a regular file' % params['image'])
    try:
        port = quote_word(params['port'])
        image = quote_word(params['image'])
        records, fault = hex_records(params['image'])
        sha256 = file_sha256(params['image'])
    except (IOError, OSError, ValueError) as error:
        module.fail_json(msg='cannot read the image: %s' % error)
    if fault:
        module.fail_json(msg='%s: %s' % (params['image'], fault), records=records)

    if module.check_mode:
        args = batch_command(params['executable'], [station_line(params)], station=params['station'])
        rc, result, out, err = run_batch(module, args)
        if rc != 0:
            module.fail_json(msg=failure_reason(result, err, out), rc=rc, result=result)
        # As the utility decides with --if-changed: only the latest update
        # counts, for one that failed may have left the device half written.
        last = last_of(ledger_entries(err), 'firmware')
        would_send = params['force'] or last is None or not last['ok'] or last.get('sha256') != sha256
        module.exit_json(changed=would_send, records=records, sha256=sha256)

    args = batch_command(params['executable'], ['firmware %s %s' % (port, image)],
                         if_changed=not params['force'], station=params['station'])
    rc, result, out, err = run_batch(module, args)
    update = command_named(result, 'firmware') or {}
    sent = bool(update.get('sent', False))
    outcome = dict(records=records, sha256=update.get('sha256', sha256), result=result,
                   stderr_lines=err.splitlines())
    if rc != 0:
        module.fail_json(msg=failure_reason(result, err, out), rc=rc, changed=sent, **outcome)
    module.exit_json(changed=sent, **outcome)


if __name__ == '__main__':
    main()
