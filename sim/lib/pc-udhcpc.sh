#!/bin/sh
# udhcpc's event script for the PCs of /sim/bin/pc: the lease on the PC's
# interface and its default route, and one line on standard output.  The
# PCs share the device's files, so nothing is written to /etc.
case $1 in
deconfig)
    ip addr flush dev "$interface"
    ;;
bound | renew)
    ip addr flush dev "$interface"
    ip addr add "$ip/${mask:-24}" dev "$interface"
    if [ -n "$router" ]; then
        ip route replace default via "${router%% *}" dev "$interface"
    fi
    echo "lease $ip/${mask:-24} router ${router:-none} dns ${dns:-none} lease-time ${lease:-?}"
    ;;
esac
exit 0
