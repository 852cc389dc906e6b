#!/bin/bash
# sim/pair: a router and two stations over the emulated air; a station
# reaches the router's chosen BSS and the other station, and nothing is
# left on the host after down.
#
#   pair_test.sh STAGE     STAGE: an install tree with /bin/nvram
set -u
. "$(dirname "$0")/lib.sh"
STAGE=$(cd "${1:?usage: pair_test.sh STAGE}" && pwd)
pair() { "$SIM/pair" --install "$STAGE" --dir "$T_SCRATCH/pair" "$@"; }

host_state() {
    awk '{ print $5 }' /proc/self/mountinfo | sort
    ip -o link show | awk '{ print $2 }'
}
before=$(host_state)

pair up 2 >/dev/null 2>&1
check_eq "up with two stations" "$?" 0
# ra0 is in the router's br0 (its boot's LAN bridge), ra1 on its own.
pair exec router sh -c 'ip addr add 10.9.0.1/24 dev ra1 && ip link set ra1 up && ip link set ra0 up &&
    { [ -e /sys/class/net/br0/brif/ra0 ] || brctl addif br0 ra0; } &&
    { ip addr show br0 | grep -q 10.9.1.1 || ip addr add 10.9.1.1/24 dev br0; } && ip link set br0 up'
pair exec station sh -c 'ip addr add 10.9.0.2/24 dev apcli0 && ip link set apcli0 up'
pair exec station2 sh -c 'ip addr add 10.9.0.3/24 dev apcli0 && ip addr add 10.9.1.3/24 dev apcli0 && ip link set apcli0 up'
reach() {  # reach FROM ADDRESS: up to three tries of a second
    pair exec "$1" sh -c "for i in 1 2 3; do ping -c 1 -W 1 $2 >/dev/null 2>&1 && { echo reached; exit; }; done; echo cut"
}
check_eq "a station reaches the router's ra1" "$(reach station 10.9.0.1)" reached
check_eq "... and the other station" "$(reach station2 10.9.0.2)" reached
check_eq "... not the router's ra0" "$(reach station2 10.9.1.1)" cut
pair air ra0 >/dev/null
check_eq "air ra0: the router's ra0 (its LAN bridge)" "$(reach station2 10.9.1.1)" reached
check_eq "... no longer its ra1" "$(reach station 10.9.0.1)" cut
check_eq "the devices are apart: their own stores" \
    "$(pair exec router nvram set who=router; pair exec station nvram get who || echo none)" none

pair down >/dev/null 2>&1
check_eq "down" "$?" 0
check_eq "nothing left on the host" "$(host_state)" "$before"
finish
