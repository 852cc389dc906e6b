#!/bin/bash
# sim/device up, exec and down: a device that keeps running between
# commands, and a power-off that leaves nothing behind on the host.
#
#   device_up_test.sh STAGE     STAGE: an install tree with /bin/nvram
set -u
. "$(dirname "$0")/lib.sh"
STAGE=$(cd "${1:?usage: device_up_test.sh STAGE}" && pwd)
run=$T_SCRATCH/run
state=$T_SCRATCH/state
dev() { "$SIM/device" --install "$STAGE" --state "$state" --run "$run" "$@"; }

host_state() {
    awk '{ print $5 }' /proc/self/mountinfo | sort
    ip -o link show | awk '{ print $2 }'
    ls -A /run/netns 2>/dev/null
}
before=$(host_state)

out=$(dev exec true 2>&1)
check_eq "exec with no device up fails" "$?" 1
check_eq "... and says so" "$out" "device: not up (scripts/device up first)"

dev up 2>/dev/null
check_eq "up" "$?" 0
target=$(cat "$run/target")
check_eq "a second up says it is up already" "$(dev up 2>&1)" "device: already up (scripts/device exec, shell, status, down)"
check_eq "... and left the same device" "$(cat "$run/target")" "$target"

dev exec sh -c 'nvram set kept=yes && nvram commit'
dev exec nvram set x=1
value=$(dev exec nvram get x)
check_eq "exec: a set seen by the next exec, the value alone on stdout" "$value" 1
dev exec led 41 on
check_eq "exec: a LED stays on between commands" "$(dev exec led 41 state)" on
check_eq "status of the running device shows it" "$(dev status | grep '^  41 ')" "  41   wireless     on"
check_eq "exec passes standard input through" "$(printf 'in\n' | dev exec cat)" in
dev exec sh -c 'exit 5'
check_eq "exec passes the exit status through" "$?" 5
dev exec sh -c 'kill -TERM $$' 2>/dev/null
check_eq "... and a signal's" "$?" 143
dev run true 2>/dev/null
check_eq "run is refused while the device is up" "$?" 1
out=$(dev exec sh -c '/sim/bin/device-reboot; cat /var/sim/log/boot; nvram get x || echo "x gone"; nvram get kept')
check_eq "device-reboot inside the running device" "$out" "boot 1
boot 2
x gone
yes"
dev exec nvram set x=1

dev down 2>/dev/null
check_eq "down" "$?" 0
check "down: the device's processes are gone" test ! -e "/proc/$target"
check_eq "down: no mount, interface or namespace left on the host" "$(host_state)" "$before"
dev exec true 2>/dev/null
check_eq "exec after down fails" "$?" 1

dev up
out=$(dev exec sh -c 'nvram get x || echo "x gone"; nvram get kept; led 41 state')
check_eq "after down and up: only the committed settings, LEDs off" "$out" "x gone
yes
off"
dev down 2>/dev/null
check_eq "after the second down, the host as before" "$(host_state)" "$before"

finish
