#!/bin/sh
# Stand-in for the switch port and VLAN set-up script:
# records the call in /var/sim/log/standins (docs/sim.md).
. /sim/lib/standin.sh
standin_log config-vlan.sh "$@"
