"""Stations of the example fleet played by real emulators on this machine,
for the playbook test and the fleet benchmark.

Each station is a tarnwicket-emu on a pseudo-terminal that keeps what it
received. A station is managed either through `ansible_connection: local`
or, as at a site, through a real sshd on 127.0.0.1 with its own keys and
configuration in the work folder, so that Ansible copies the module over
SSH and runs it there. Everything written (the collection's copy, the
site folders, the ledgers, Ansible's temporary files, the known hosts)
stays in the work folder.
"""

import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import time

EXAMPLE_STATIONS = ('north', 'east', 'south')


def added_station(name, number):
    """The values of a station the example inventory does not hold, as an
    operator adding one to the fleet would give them."""
    return {
        'station_call': 'AB1CDE',
        'station_ssid': number % 16,
        'station_lat': '45:%02d:00' % (number % 60),
        'station_lon': '-93:40:30',
        'station_beacon': 1200,
        'station_comment': 'Tarnwicket %s digipeater, 9600 baud' % name,
    }


class Station:
    def __init__(self, name, folder):
        self.name = name
        self.folder = folder
        self.process = None
        self.port = None

    @property
    def received_path(self):
        return os.path.join(self.folder, 'received')

    def received(self):
        """Every byte the device received since it was first started."""
        try:
            with open(self.received_path, 'rb') as stream:
                return stream.read()
        except FileNotFoundError:
            return b''

    def saved(self, name):
        """conf.bin or rules.bin as the device assembled them in its last
        download, None before any."""
        try:
            with open(os.path.join(self.folder, 'device', name), 'rb') as stream:
                return stream.read()
        except FileNotFoundError:
            return None

    def image_lines(self):
        """The data records the loader accepted in its last update."""
        try:
            with open(os.path.join(self.folder, 'image.txt')) as stream:
                return stream.read().splitlines()
        except FileNotFoundError:
            return None


class EmulatedFleet:
    def __init__(self, work, utility, emulator, source_dir, emulator_args=()):
        self.work = work
        self.emulator_args = list(emulator_args)
        self.utility = utility
        self.emulator = emulator
        self.source_dir = source_dir
        self.stations = {}
        self.sshd = None
        self.ssh_port = None
        self.collections = os.path.join(work, 'collections')
        target = os.path.join(self.collections, 'ansible_collections', 'tarnwicket', 'station')
        shutil.copytree(os.path.join(source_dir, 'ansible', 'ansible_collections', 'tarnwicket', 'station'),
                        target)
        self.playbook_dir = os.path.join(work, 'fleet')
        shutil.copytree(os.path.join(source_dir, 'examples', 'fleet'), self.playbook_dir)
        # The example's image is found beside its folder, as in the source
        # tree and the package.
        shutil.copy(os.path.join(source_dir, 'examples', 'firmware.hex'), work)
        self.state_home = os.path.join(work, 'state')
        os.makedirs(self.state_home)
        for folder in ('home', 'tmp', 'site-tmp', 'ssh-control'):
            os.makedirs(os.path.join(work, folder))

    # --- stations -----------------------------------------------------------

    def start(self, name):
        """Starts (or starts again) the emulator of station NAME; returns
        its pseudo-terminal."""
        station = self.stations.get(name) or Station(name, os.path.join(self.work, 'devices', name))
        self.stations[name] = station
        os.makedirs(os.path.join(station.folder, 'device'), exist_ok=True)
        out = os.path.join(station.folder, 'emulator.out')
        with open(out, 'w') as stream:
            station.process = subprocess.Popen(
                [self.emulator, '--received', station.received_path,
                 '--save-dir', os.path.join(station.folder, 'device'),
                 '--save-image', os.path.join(station.folder, 'image.txt')] + self.emulator_args,
                stdout=stream, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(out) as stream:
                match = re.match(r'port: (\S+)\n', stream.read())
            if match:
                station.port = match.group(1)
                return station.port
            if station.process.poll() is not None:
                break
            time.sleep(0.02)
        raise RuntimeError('the emulator of %s did not start: %s' % (name, open(out).read()))

    def stop(self, name):
        station = self.stations[name]
        if station.process and station.process.poll() is None:
            station.process.send_signal(signal.SIGTERM)
            station.process.wait(10)
        station.process = None

    # --- the site reached over SSH ----------------------------------------

    def start_sshd(self):
        """A real sshd on 127.0.0.1 for the current user, keys and
        configuration in the work folder. Its sessions keep their ledgers
        in a folder of their own, as a site computer would."""
        sshd = shutil.which('sshd') or '/usr/sbin/sshd'
        folder = os.path.join(self.work, 'sshd')
        os.makedirs(folder)
        for key in ('host_key', 'client_key'):
            subprocess.run(['ssh-keygen', '-q', '-t', 'ed25519', '-N', '', '-f', os.path.join(folder, key)],
                           check=True)
        shutil.copy(os.path.join(folder, 'client_key.pub'), os.path.join(folder, 'authorized_keys'))
        site_state = os.path.join(self.work, 'site-state')
        os.makedirs(site_state)
        with socket.socket() as probe:
            probe.bind(('127.0.0.1', 0))
            self.ssh_port = probe.getsockname()[1]
        config = os.path.join(folder, 'sshd_config')
        with open(config, 'w') as stream:
            stream.write('\n'.join([
                'Port %d' % self.ssh_port,
                'ListenAddress 127.0.0.1',
                'HostKey %s/host_key' % folder,
                'AuthorizedKeysFile %s/authorized_keys' % folder,
                'PidFile %s/sshd.pid' % folder,
                # The work folder lies under a folder every user may write.
                'StrictModes no',
                'UsePAM no',
                'PasswordAuthentication no',
                'KbdInteractiveAuthentication no',
                'PermitRootLogin prohibit-password',
                # Ansible copies the module by SFTP.
                'Subsystem sftp internal-sftp',
                'SetEnv XDG_STATE_HOME=%s' % site_state,
                '']))
        self.sshd = subprocess.Popen([sshd, '-D', '-e', '-f', config], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(folder, 'sshd.log'), 'w'))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.sshd.poll() is not None:
                raise RuntimeError('sshd stopped: ' + open(os.path.join(folder, 'sshd.log')).read())
            try:
                socket.create_connection(('127.0.0.1', self.ssh_port), 1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError('sshd did not listen on port %d' % self.ssh_port)

    def ssh_host_vars(self):
        folder = os.path.join(self.work, 'sshd')
        return {
            'ansible_connection': 'ssh',
            'ansible_host': '127.0.0.1',
            'ansible_port': self.ssh_port,
            'ansible_user': pwd.getpwuid(os.getuid()).pw_name,
            'ansible_ssh_private_key_file': os.path.join(folder, 'client_key'),
            # ssh reads the user's own files from the password entry's home,
            # whatever HOME says: keep it to these.
            'ansible_ssh_common_args': '-F /dev/null -o IdentitiesOnly=yes -o UserKnownHostsFile=%s '
                                       '-o StrictHostKeyChecking=no' % os.path.join(folder, 'known_hosts'),
            'ansible_remote_tmp': os.path.join(self.work, 'site-tmp'),
        }

    # --- inventories and runs ------------------------------------------------

    def inventory(self, ssh=(), host_vars=None):
        """Writes an inventory that places every started station on this
        machine (through sshd for the names in SSH), over the example's,
        and returns its path. HOST_VARS: name -> variables to set."""
        hosts = {}
        for number, (name, station) in enumerate(self.stations.items()):
            values = {} if name in EXAMPLE_STATIONS else added_station(name, number)
            values.update({
                'ansible_python_interpreter': '/usr/bin/python3',
                'station_port': station.port,
                'station_folder': os.path.join(self.work, 'sites', name),
                'tarnwicket_executable': self.utility,
            })
            values.update(self.ssh_host_vars() if name in ssh else {'ansible_connection': 'local'})
            values.update((host_vars or {}).get(name, {}))
            hosts[name] = values
        path = os.path.join(self.work, 'inventory.json')
        with open(path, 'w') as stream:
            json.dump({'stations': {'hosts': hosts}}, stream, indent=1)
        return path

    def environment(self, forks):
        env = dict(os.environ)
        env.update({
            'ANSIBLE_COLLECTIONS_PATH': self.collections,
            'ANSIBLE_LOCAL_TEMP': os.path.join(self.work, 'tmp'),
            'ANSIBLE_REMOTE_TEMP': os.path.join(self.work, 'site-tmp'),
            'ANSIBLE_SSH_CONTROL_PATH_DIR': os.path.join(self.work, 'ssh-control'),
            'ANSIBLE_HOME': os.path.join(self.work, 'ansible'),
            'ANSIBLE_NOCOLOR': '1',
            'ANSIBLE_FORKS': str(forks),
            'ANSIBLE_RETRY_FILES_ENABLED': '0',
            'HOME': os.path.join(self.work, 'home'),
            'XDG_STATE_HOME': self.state_home,
            'PYTHONDONTWRITEBYTECODE': '1',
            'LC_ALL': 'C.UTF-8',
        })
        return env

    def run(self, inventory, *args, playbook='fleet.yml', forks=None):
        """Runs a playbook of the example's folder over the example's
        inventory and INVENTORY; returns (status, output)."""
        command = ['ansible-playbook', '-i', 'inventory.yml', '-i', inventory, playbook] + list(args)
        done = subprocess.run(command, cwd=self.playbook_dir, env=self.environment(forks or len(self.stations)),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=600)
        return done.returncode, done.stdout.decode('utf-8', 'replace')

    def close(self):
        for name in list(self.stations):
            try:
                self.stop(name)
            except Exception:  # noqa: BLE001 - the rest must still stop
                pass
        if self.sshd and self.sshd.poll() is None:
            self.sshd.terminate()
            self.sshd.wait(10)


RECAP = re.compile(r'^(\S+)\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)', re.M)


def recap(output):
    """The play recap: host -> (ok, changed, unreachable, failed)."""
    return {m.group(1): tuple(int(m.group(i)) for i in range(2, 6)) for m in RECAP.finditer(output)}
