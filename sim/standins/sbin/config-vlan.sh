#!/bin/sh
# Stand-in for the switch port and VLAN set-up script: records the call in
# /var/sim/log/standins and sets the emulated switch's port layout
# (/var/sim/hw/switch/layout): "config-vlan.sh 3 LLLLW" four LAN ports to
# vlan0001 and the WAN port to vlan0002, "config-vlan.sh 3 0" all five
# ports to eth2 (docs/sim.md, /sim/lib/ports.sh).
. /sim/lib/standin.sh
. /sim/lib/ports.sh
standin_log config-vlan.sh "$@"
[ $# -ge 2 ] || exit 0
mkdir -p "$HW/switch"
printf '%s\n' "$2" >"$HW/switch/.layout.new" && mv -f "$HW/switch/.layout.new" "$HW/switch/layout"
sw_wire
