#!/usr/bin/env python3
"""The example fleet's playbook, run by ansible-playbook as an operator runs
it, against four emulated stations: three managed through a local
connection and one through a real sshd, so that its module is copied and
run over SSH as at a site. Each step builds on the stations the steps
before left, as a fleet's runs do; the first that fails ends the test.

Usage: fleet_playbook_test.py SOURCE_DIR UTILITY EMULATOR
Exits 77 (skipped) where ansible-playbook or sshd is not installed.
"""

import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from emulated_fleet import EmulatedFleet, recap  # noqa: E402

STATIONS = ('north', 'east', 'south', 'west')
REMOTE = ('west',)


class Failure(Exception):
    pass


def expect(condition, what, output=''):
    if not condition:
        raise Failure(what + ('\n--- ansible-playbook said:\n' + output if output else ''))


def ledger(fleet, name):
    """The entries of the ledger the site of NAME keeps for it."""
    folder = fleet.work + ('/site-state' if name in REMOTE else '/state')
    try:
        with open('%s/tarnwicket/station-%s.jsonl' % (folder, name)) as stream:
            return [json.loads(line) for line in stream]
    except FileNotFoundError:
        return []


def expect_recap(output, status, want_status, hosts):
    """HOSTS: name -> 'changed', 'ok' (nothing changed) or 'failed'."""
    expect(status == want_status, 'ansible-playbook ended with %d, not %d' % (status, want_status), output)
    seen = recap(output)
    for name, want in hosts.items():
        expect(name in seen, '%s is not in the recap' % name, output)
        _, changed, unreachable, failed = seen[name]
        got = 'failed' if failed or unreachable else 'changed' if changed else 'ok'
        expect(got == want, '%s: %s in the recap, not %s' % (name, got, want), output)


def expect_holds_last_download(fleet, name, output):
    """The device holds exactly the records its ledger says were compiled
    and acknowledged, and they carry the station's own values."""
    last = ledger(fleet, name)[-1]
    expect(last['operation'] == 'download' and last['result'] == 'ok', '%s: last ledger entry %s' % (name, last),
           output)
    station = fleet.stations[name]
    expect(station.saved('conf.bin') == bytes.fromhex(last['config_hex']),
           '%s: the device does not hold the compiled configuration' % name, output)
    expect(station.saved('rules.bin') == bytes.fromhex(last['rules_hex']),
           '%s: the device does not hold the compiled rules' % name, output)
    # The ledger names the files kept at the site.
    expect(last['config_file'] == '%s/sites/%s/station.cfg' % (fleet.work, name),
           '%s: the ledger names %s' % (name, last['config_file']), output)
    comment = b'Tarnwicket %s digipeater' % name.encode()
    expect(comment in station.saved('conf.bin'), '%s: its beacon comment is not in its image' % name, output)


def first_runs(fleet):
    inventory = fleet.inventory(ssh=REMOTE)
    status, output = fleet.run(inventory)
    expect_recap(output, status, 0, {name: 'changed' for name in STATIONS})
    for name in STATIONS:
        expect_holds_last_download(fleet, name, output)
        expect(len(ledger(fleet, name)) == 1, '%s: not one ledger entry after one download' % name, output)

    before = {name: fleet.stations[name].received() for name in STATIONS}
    status, output = fleet.run(inventory)
    expect_recap(output, status, 0, {name: 'ok' for name in STATIONS})
    for name in STATIONS:
        # A station that has its records is not even connected to.
        since = fleet.stations[name].received()[len(before[name]):]
        expect(since == b'', '%s: the device heard from a second run: %r' % (name, since), output)
        expect(len(ledger(fleet, name)) == 1, '%s: a second run wrote to the ledger' % name, output)


def check_mode_shows_a_change(fleet):
    """Changed host variables: check mode names those stations and their
    field, and contacts no device."""
    before = {name: fleet.stations[name].received() for name in STATIONS}
    changed = ('east', 'west')
    inventory = fleet.inventory(ssh=REMOTE, host_vars={name: {'station_call': 'ZZ9ZZ'} for name in changed})
    status, output = fleet.run(inventory, '--check', '--diff')
    expect_recap(output, status, 0, {name: 'changed' if name in changed else 'ok' for name in STATIONS})
    for name in changed:
        task = output[output.index('TASK [Keep the configuration'):]
        expect('-  Station Call AB1CDE\n+  Station Call ZZ9ZZ\n\nchanged: [%s]' % name in task,
               '%s: the diff does not show the call sign' % name, output)
    for name in STATIONS:
        expect(fleet.stations[name].received() == before[name], '%s: check mode reached the device' % name)
    expect(b'ZZ9ZZ' not in open('%s/sites/east/station.cfg' % fleet.work, 'rb').read(),
           'check mode wrote the site\'s configuration')


def stopped_station_fails_alone(fleet):
    """Every station has something to get; one is off the line."""
    fleet.stop('south')
    inventory = fleet.inventory(ssh=REMOTE, host_vars={name: {'station_beacon': 1800} for name in STATIONS})
    status, output = fleet.run(inventory)
    expect_recap(output, status, 2, {'north': 'changed', 'east': 'changed', 'south': 'failed', 'west': 'changed'})
    # The utility's own reason, naming the port.
    expect('connect %s: the device could not be reached' % fleet.stations['south'].port in output,
           'south fails without the utility\'s reason', output)
    for name in ('north', 'east', 'west'):
        expect_holds_last_download(fleet, name, output)


def bad_files_send_nothing(fleet):
    """A configuration that does not compile, one that warns, and one that
    cannot be kept at its site fail their station before anything reaches
    it; the others go on, the station started again among them."""
    fleet.start('south')
    before = {name: fleet.stations[name].received() for name in STATIONS}
    host_vars = {name: {'station_beacon': 1800} for name in STATIONS}
    host_vars['north']['station_ssid'] = 16
    # Fractional degrees followed by minutes: read, with a warning.
    host_vars['west']['station_lat'] = '45.5d30m'
    # A folder below a file, as a full disk or a read-only one would also
    # refuse it.
    blocked = '%s/sites/east/station.rules/east' % fleet.work
    host_vars['east']['station_folder'] = blocked
    status, output = fleet.run(fleet.inventory(ssh=REMOTE, host_vars=host_vars))
    expect_recap(output, status, 2, {'north': 'failed', 'east': 'failed', 'south': 'changed', 'west': 'failed'})
    expect('cannot write %s/station.cfg: ' % blocked in output, 'east fails without naming its file', output)
    expect_holds_last_download(fleet, 'south', output)
    expect('SSID' in output and 'station.cfg' in output, 'north fails without the compiler\'s words', output)
    expect('Warning: line' in output and 'minutes add to degrees' in output,
           'west fails without the compiler\'s warning', output)
    for name in ('north', 'east', 'west'):
        expect(fleet.stations[name].received() == before[name], '%s: a bad file reached the device' % name, output)


FIFO_IMAGE_PLAY = '''- name: A firmware image that is no file
  hosts: stations
  gather_facts: false
  tasks:
    - name: Update the firmware
      tarnwicket.station.firmware:
        port: "{{ station_port }}"
        image: "{{ image }}"
        executable: "{{ tarnwicket_executable }}"
'''


def a_fifo_is_not_a_file(fleet):
    """A FIFO where a station's configuration is kept, or given as its
    firmware image, fails that station at once: read, it would never end;
    replaced, it would be lost."""
    path = '%s/sites/north/station.cfg' % fleet.work
    os.unlink(path)
    os.mkfifo(path)
    before = fleet.stations['north'].received()
    status, output = fleet.run(fleet.inventory(ssh=REMOTE), '--limit', 'north')
    expect_recap(output, status, 2, {'north': 'failed'})
    expect('%s is not a regular file: the text is not kept there' % path in output, 'north fails without the reason',
           output)
    expect(fleet.stations['north'].received() == before, 'north: the device was reached', output)

    # A FIFO for the firmware image: the image is checked before anything.
    with open(os.path.join(fleet.playbook_dir, 'fifo-image.yml'), 'w') as stream:
        stream.write(FIFO_IMAGE_PLAY)
    status, output = fleet.run(fleet.inventory(ssh=REMOTE), '--limit', 'north', '-e', 'image=' + path,
                               playbook='fifo-image.yml')
    expect_recap(output, status, 2, {'north': 'failed'})
    expect('cannot read the image: %s is not a regular file' % path in output, 'the image fails without the reason',
           output)
    expect(fleet.stations['north'].received() == before, 'north: the device was reached', output)
    os.unlink(path)


def firmware_once(fleet):
    inventory = fleet.inventory(ssh=REMOTE, host_vars={name: {'station_beacon': 1800} for name in STATIONS})
    status, output = fleet.run(inventory, '--tags', 'firmware')
    expect_recap(output, status, 0, {name: 'changed' for name in STATIONS})
    with open(os.path.join(fleet.work, 'firmware.hex')) as stream:
        data_records = [line for line in stream if line.startswith(':') and line[7:9] == '00']
    for name in STATIONS:
        lines = fleet.stations[name].image_lines()
        expect(lines is not None and len(lines) == len(data_records),
               '%s: the loader did not accept the image\'s %d data records' % (name, len(data_records)), output)
    before = {name: fleet.stations[name].received() for name in STATIONS}
    status, output = fleet.run(inventory, '--tags', 'firmware')
    expect_recap(output, status, 0, {name: 'ok' for name in STATIONS})
    for name in STATIONS:
        since = fleet.stations[name].received()[len(before[name]):]
        expect(since == b'', '%s: the device heard from an unchanged firmware task: %r' % (name, since), output)


ALIAS_PLAY = '''- name: One alias, two devices
  hosts: localhost
  gather_facts: false
  tasks:
    - name: Download through COM1
      tarnwicket.station.config:
        port: COM1
        config: "{{ playbook_dir }}/../station.cfg"
        executable: "{{ utility }}"
      environment:
        TARNWICKET_COM1: "{{ device }}"
'''


def alias_keeps_two_ledgers(fleet):
    """COM1 pointed at one device, then another: each keeps its own ledger,
    so the second is not taken for the first."""
    shutil.copy(os.path.join(fleet.source_dir, 'examples', 'station.cfg'), fleet.work)
    with open(os.path.join(fleet.playbook_dir, 'alias.yml'), 'w') as stream:
        stream.write(ALIAS_PLAY)
    inventory = fleet.inventory()
    for device, want in (('north', 'changed'), ('east', 'changed'), ('north', 'ok'), ('east', 'ok')):
        status, output = fleet.run(inventory, '-c', 'local', '-e', 'ansible_python_interpreter=/usr/bin/python3',
                                   '-e', 'utility=' + fleet.utility,
                                   '-e', 'device=' + fleet.stations[device].port, playbook='alias.yml')
        expect_recap(output, status, 0, {'localhost': want})
    names = sorted(os.listdir(os.path.join(fleet.state_home, 'tarnwicket')))
    for device in ('north', 'east'):
        key = 'station-%s.jsonl' % fleet.stations[device].port.replace('/', '%2F')
        expect(key in names, 'no ledger %s among %s' % (key, names))


def main():
    source_dir, utility, emulator = (os.path.abspath(path) for path in sys.argv[1:4])
    for tool in ('ansible-playbook', 'ssh', 'ssh-keygen'):
        if not shutil.which(tool):
            print('%s is not installed: skipped' % tool)
            return 77
    if not (shutil.which('sshd') or os.path.exists('/usr/sbin/sshd')):
        print('sshd is not installed (package openssh-server): skipped')
        return 77
    if os.getuid() == 0 and not os.path.isdir('/run/sshd'):
        print('sshd started by root needs the folder /run/sshd (mkdir -m 0755 /run/sshd)')
        return 1
    with tempfile.TemporaryDirectory(prefix='tw-fleet-') as work:
        fleet = EmulatedFleet(work, utility, emulator, source_dir)
        try:
            for name in STATIONS:
                fleet.start(name)
            fleet.start_sshd()
            for step in (first_runs, check_mode_shows_a_change, stopped_station_fails_alone, bad_files_send_nothing,
                         a_fifo_is_not_a_file, firmware_once, alias_keeps_two_ledgers):
                started = time.monotonic()
                step(fleet)
                print('%s: %.1f s' % (step.__name__, time.monotonic() - started), flush=True)
        except Failure as failure:
            print('FAILED: %s' % failure)
            return 1
        finally:
            fleet.close()
    print('passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
