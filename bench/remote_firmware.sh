#!/usr/bin/env bash
# Times a firmware update of examples/firmware.hex against tarnwicket-emu
# (pacing its line, as a device does) in three set-ups:
#
#   local   the utility on the machine with the serial port, no network;
#   remote  the utility -> delayed link -> ser2net (RFC 2217) -> pty -> device:
#           every acknowledged record waits at least one round trip;
#   site    the utility on the machine with the serial port, started over
#           ssh through the delayed link: only its output crosses the network.
#
# Usage: bash bench/remote_firmware.sh [RUNS]     (default 3 runs each)
#        RTT_MS=200 bash bench/remote_firmware.sh (round trip, default 100)
#        SSHD=none bash bench/remote_firmware.sh  (the site stand-in, below)
#
# The delay is bench/delay_link.py, a relay holding every byte for half the
# round trip each way (a kernel netem qdisc would need a module that is not
# always there). The site set-up uses a real sshd (openssh-server) started on
# 127.0.0.1 with its own configuration and keys in a temporary folder; where
# sshd is missing or cannot start, the utility runs locally with its output
# piped through the same delay, and the report says so. A report, never a
# pass/fail test; ctest does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

runs=${1:-3}
rtt_ms=${RTT_MS:-100}
[[ $runs =~ ^[1-9][0-9]*$ && $rtt_ms =~ ^[0-9]+$ ]] ||
  { echo "usage: [RTT_MS=ms] [SSHD=path] $0 [RUNS]" >&2; exit 2; }
one_way_ms=$((rtt_ms / 2))

cmake --preset default >/dev/null
cmake --build --preset default -j2 --target tarnwicket tarnwicket-emu >/dev/null
tw=$root/build/default/console/tarnwicket
emu=$root/build/default/emulator/tarnwicket-emu
image=$root/examples/firmware.hex
link=$root/bench/delay_link.py
records=$(grep -c '^:' "$image")

work=$(mktemp -d)
pids=()
running=
made_run_sshd=false
cleanup() {
  local pid
  # The run being timed first, with what it started (the stand-in's pipe).
  if [[ -n $running ]]; then
    pkill -TERM -P "$running" 2>/dev/null || true
    kill "$running" 2>/dev/null || true
  fi
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if $made_run_sshd; then
    rmdir /run/sshd 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Nothing the runs write (the ledger) lands in the real home.
mkdir -p "$work/home"
export HOME=$work/home XDG_STATE_HOME=$work/home/state

die() {
  echo "remote_firmware.sh: $*" >&2
  exit 1
}

# Waits up to 10 s for a file to exist (a port file, the emulator's port line).
# Waits up to 10 s for the shell test $1 to hold.
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    eval "$1" && return 0
    sleep 0.05
  done
  return 1
}

listening() {
  ss -Hltn "sport = :$1" | grep -q .
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The start_ functions run in this shell (not in $(...)), so that the
# processes they start are in `pids` for the cleanup; each sets `started` to
# what reaches what it started.

# Starts an emulator pacing its line; `started` is its pty.
start_emulator() {
  local out=$work/emu.$1.out
  "$emu" --pace >"$out" 2>&1 &
  pids+=($!)
  wait_for "grep -q '^port: ' '$out'" || die "tarnwicket-emu did not start"
  started=$(sed -n 's/^port: //p' "$out")
}

# Starts a delayed link to a local TCP port; `started` is the port that
# reaches that one through the delay.
start_link() {
  local target=$1 port_file=$work/link.$1.port
  python3 "$link" tcp "$one_way_ms" "$target" "$port_file" &
  pids+=($!)
  wait_for "[[ -s '$port_file' ]]" || die "the delayed link did not start"
  started=$(cat "$port_file")
}

start_ser2net() {
  local device=$1 port
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    cat >"$work/ser2net.yaml" <<EOF
connection: &station
  accepter: telnet(rfc2217),tcp,127.0.0.1,$port
  connector: serialdev,$device,9600n81,local
  options:
    kickolduser: false
    chardelay: false
EOF
    ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.out" 2>&1 &
    pids+=($!)
    if wait_for "listening $port"; then
      started=$port
      return 0
    fi
  done
  die "ser2net did not start: $(cat "$work/ser2net.out")"
}

# Starts sshd on 127.0.0.1 with keys made for this run only; `started` is its
# port. Fails when sshd is not there or does not start.
start_sshd() {
  local sshd=${SSHD:-/usr/sbin/sshd} dir=$work/ssh port
  [[ -x $sshd ]] || return 1
  mkdir -p "$dir"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host" >/dev/null
  ssh-keygen -q -t ed25519 -N '' -f "$dir/client" >/dev/null
  cp "$dir/client.pub" "$dir/authorized_keys"
  # sshd running as root wants its privilege separation folder.
  if [[ $(id -u) == 0 && ! -d /run/sshd ]]; then
    mkdir -m 755 /run/sshd
    made_run_sshd=true
  fi
  port=$(free_port)
  cat >"$dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host
AuthorizedKeysFile $dir/authorized_keys
PidFile $dir/sshd.pid
AllowUsers $(id -un)
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
# The login shell reads the temporary home's (absent) start-up files, not the
# user's: this machine's shell start-up is no part of the figure.
SetEnv HOME=$HOME XDG_STATE_HOME=$XDG_STATE_HOME
EOF
  "$sshd" -D -e -f "$dir/sshd_config" >"$dir/sshd.out" 2>&1 &
  pids+=($!)
  if wait_for "listening $port"; then
    started=$port
    return 0
  fi
  echo "sshd did not start: $(cat "$dir/sshd.out")" >&2
  return 1
}

now_ms() {
  echo $(($(date +%s%N) / 1000000))
}

# Runs a command once; `ms` is its wall time. It must succeed, and with
# CHECK=update print the update's success line.
timed() {
  local check=$1 start end out=$work/run.out
  shift
  start=$(now_ms)
  # In the background, so that a signal to this script is handled at once.
  "$@" >"$out" 2>&1 </dev/null &
  running=$!
  local status=0
  wait "$running" || status=$?
  end=$(now_ms)
  running=
  if ((status != 0)); then
    die "run failed (status $status): $*"$'\n'"$(cat "$out")"
  fi
  if [[ $check == update ]] && ! grep -q 'Firmware update succeeded!' "$out"; then
    die "no success line: $*"$'\n'"$(cat "$out")"
  fi
  ms=$((end - start))
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Times `runs` runs of a command (arguments as for timed); `med` is the
# median in ms, `all` every run's time.
measure() {
  local times=() i
  for ((i = 0; i < runs; i++)); do
    timed "$@"
    times+=("$ms")
  done
  med=$(median "${times[@]}")
  all=${times[*]}
}


# The stand-in without sshd: the command needs half a round trip to arrive,
# and the output reaches the operator half a round trip late.
piped_site() {
  sleep "$(awk -v ms="$one_way_ms" 'BEGIN { print ms / 1000 }')"
  "$@" | python3 "$link" pipe "$one_way_ms"
  return "${PIPESTATUS[0]}"
}

echo "firmware update of examples/firmware.hex ($records records), $runs runs each, round trip ${rtt_ms} ms"
echo "device: tarnwicket-emu --pace (the line paced at its rate, 10 bits a byte)"
echo

start_emulator local
pty=$started
measure update "$tw" -y -c "firmware $pty $image"
local_ms=$med local_runs=$all

start_emulator remote
start_ser2net "$started"
start_link "$started"
measure update "$tw" -y -c "firmware rfc2217://127.0.0.1:$started $image"
remote_ms=$med remote_runs=$all

site_how="ssh to localhost through the delayed link (real sshd)"
login_runs=""
if start_sshd; then
  start_link "$started"
  to_site=(ssh -F /dev/null -i "$work/ssh/client" -p "$started"
    -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR
    "$(id -un)@127.0.0.1")
  measure none "${to_site[@]}" true
  login_ms=$med login_runs=$all
  measure update "${to_site[@]}" "'$tw' -y -c 'firmware $pty $image'"
else
  site_how="stand-in: no sshd, the utility's output piped through the delay"
  measure update piped_site "$tw" -y -c "firmware $pty $image"
fi
site_ms=$med site_runs=$all

row() {
  printf '%-8s %10s %12s   %s\n' "$1" "$2" "$3" "$4"
}
per_record() {
  awk -v a="$1" -v b="$2" -v n="$records" 'BEGIN { printf "%.1f", (a - b) / n }'
}
row "set-up" "median ms" "ms a record" "runs (ms)"
row "local" "$local_ms" "$(per_record "$local_ms" 0)" "$local_runs"
row "remote" "$remote_ms" "$(per_record "$remote_ms" 0)" "$remote_runs"
row "site" "$site_ms" "$(per_record "$site_ms" 0)" "$site_runs"
echo
echo "site: $site_how"
if [[ -n $login_runs ]]; then
  echo "ssh login alone (ssh ... true): median $login_ms ms (runs: $login_runs); site without it: $(awk -v a="$site_ms" -v b="$login_ms" 'BEGIN { print a - b }') ms"
fi
echo "remote beyond local: $(awk -v a="$remote_ms" -v b="$local_ms" 'BEGIN { print a - b }') ms, $(per_record "$remote_ms" "$local_ms") ms a record"
echo "site beyond local:   $(awk -v a="$site_ms" -v b="$local_ms" 'BEGIN { print a - b }') ms"
