#!/usr/bin/env python3
"""The example fleet's playbook over 1, 4 and 16 emulated stations, forks
equal to the count, each station an emulator paced at the line rate on
this machine through Ansible's local connection. Reports the wall time of
a first run (every station gets its download) and of a second (nothing to
send), and each one's ratio to one station; beside them, the floor Ansible
itself sets: one task that does nothing (ansible.builtin.ping) over the
same stations. A report, not a test.

Usage: fleet_bench.py [COUNT...]    (default 1 4 16)
Run from the source tree after building the default preset.
"""

import os
import sys
import tempfile
import time

source_dir = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(source_dir, 'tests', 'ansible'))
from emulated_fleet import EmulatedFleet, recap  # noqa: E402

utility = os.path.join(source_dir, 'build', 'default', 'console', 'tarnwicket')
emulator = os.path.join(source_dir, 'build', 'default', 'emulator', 'tarnwicket-emu')


PING = """- name: Nothing but Ansible's own work
  hosts: stations
  gather_facts: false
  tasks:
    - name: Ping
      ansible.builtin.ping:
"""


def timed_runs(count):
    with tempfile.TemporaryDirectory(prefix='tw-fleet-bench-') as work:
        fleet = EmulatedFleet(work, utility, emulator, source_dir, emulator_args=['--pace'])
        try:
            names = ['station%02d' % number for number in range(1, count + 1)]
            for name in names:
                fleet.start(name)
            inventory = fleet.inventory()
            with open(os.path.join(fleet.playbook_dir, 'ping.yml'), 'w') as stream:
                stream.write(PING)
            figures = []
            for want_changed in (True, False):
                started = time.monotonic()
                status, output = fleet.run(inventory, '--limit', ','.join(names), forks=count)
                figures.append(time.monotonic() - started)
                seen = recap(output)
                good = status == 0 and len(seen) == count and all(
                    (changed > 0) == want_changed and not failed for _, changed, _, failed in seen.values())
                if not good:
                    sys.exit('the run over %d stations went wrong (status %d):\n%s' % (count, status, output))
            started = time.monotonic()
            status, output = fleet.run(inventory, '--limit', ','.join(names), forks=count, playbook='ping.yml')
            figures.append(time.monotonic() - started)
            if status != 0:
                sys.exit('the ping over %d stations went wrong:\n%s' % (count, output))
            return figures
        finally:
            fleet.close()


def main():
    counts = [int(word) for word in sys.argv[1:]] or [1, 4, 16]
    for path in (utility, emulator):
        if not os.access(path, os.X_OK):
            sys.exit('%s is not built: cmake --build --preset default' % path)
    results = {count: timed_runs(count) for count in counts}
    print('%-9s %14s %8s %14s %8s %14s %8s' % ('stations', 'first run', 'ratio', 'second run', 'ratio',
                                              'ping alone', 'ratio'))
    one = results.get(1) or results[counts[0]]
    for count in counts:
        print('%-9d' % count + ''.join(' %12.1f s %7.2fx' % (figure, figure / base)
                                       for figure, base in zip(results[count], one)))
    first16 = results.get(16)
    if first16 and 1 in results:
        print('summary|fleet playbook, 16 stations against one (first run)|%.2fx|2x' % (first16[0] / one[0]))


if __name__ == '__main__':
    main()
