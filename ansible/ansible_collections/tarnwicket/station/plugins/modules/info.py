#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 The Tarnwicket developers
# MIT License (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: info
short_description: Read what a Tarnwicket station's ledger holds, and optionally probe the device
version_added: "2.2.0"
description:
  - Returns the last download and firmware update the station's ledger on the managed host records, when
    they ran, their SHA-256s and results.
  - With I(probe), connects to the device and returns its version line and rate.
  - Never changes anything.
options:
  port:
    description:
      - The station's port, C(COMn), a device path, C(rfc2217://HOST:PORT) or C(tcp://HOST:PORT).
      - Needed with I(probe).
    type: str
  probe:
    description:
      - Connect to the device and return its version line and rate.
    type: bool
    default: false
extends_documentation_fragment:
  - tarnwicket.station.station
attributes:
  check_mode:
    support: full
    description: The ledger is read as in a normal run; the device is probed only outside check mode.
  diff_mode:
    support: none
requirements:
  - The tarnwicket package on the managed host.
author:
  - Tarnwicket host utility developers
'''

EXAMPLES = r'''
- name: Read the station's ledger and the device's version
  tarnwicket.station.info:
    port: /dev/ttyUSB0
    probe: true
  register: station_info

- name: Show the last download
  ansible.builtin.debug:
    var: station_info.download
'''

RETURN = r'''
download:
  description: The last download the ledger records (successful or not).
  returned: when the ledger holds one
  type: dict
  contains:
    time:
      description: When it ran (UTC).
      type: str
    ok:
      description: Whether it succeeded.
      type: bool
    reason:
      description: Why it failed.
      type: str
    config_sha256:
      description: The SHA-256 of the configuration record.
      type: str
    rules_sha256:
      description: The SHA-256 of the rule records.
      type: str
firmware:
  description: The last firmware update the ledger records (successful or not).
  returned: when the ledger holds one
  type: dict
  contains:
    time:
      description: When it ran (UTC).
      type: str
    ok:
      description: Whether it succeeded.
      type: bool
    sha256:
      description: The SHA-256 of the image.
      type: str
entries:
  description: The last entries of the ledger, oldest first.
  returned: always
  type: list
  elements: dict
version:
  description: The device's version line.
  returned: with probe
  type: str
rate:
  description: The line rate the device answered at.
  returned: with probe
  type: int
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tarnwicket.station.plugins.module_utils.tarnwicket import (
    batch_command, command_named, failure_reason, last_of, ledger_entries, quote_word, run_batch,
    station_line)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            port=dict(type='str'),
            station=dict(type='str'),
            probe=dict(type='bool', default=False),
            executable=dict(type='path', default='tarnwicket'),
        ),
        required_one_of=[('port', 'station')],
        required_if=[('probe', True, ('port',))],
        supports_check_mode=True,
    )
    params = module.params
    try:
        lines = [station_line(params)]
        if params['probe'] and not module.check_mode:
            lines = ['connect %s auto' % quote_word(params['port']), 'disconnect'] + lines
    except ValueError as error:
        module.fail_json(msg=str(error))
    rc, result, out, err = run_batch(module, batch_command(params['executable'], lines, station=params['station']))
    if rc != 0:
        module.fail_json(msg=failure_reason(result, err, out), rc=rc, result=result)
    entries = ledger_entries(err)
    outcome = dict(changed=False, entries=entries)
    for operation in ('download', 'firmware'):
        last = last_of(entries, operation)
        if last is not None:
            outcome[operation] = last
    connected = command_named(result, 'connect') if params['probe'] else None
    for key in ('version', 'rate'):
        if connected and key in connected:
            outcome[key] = connected[key]
    module.exit_json(**outcome)


if __name__ == '__main__':
    main()
