#!/bin/sh
# The WAN's fixed address, from the store: WANStaticIP, WANStaticNetmask,
# WANStaticGateway (none: no default route), WANStaticDNS1, WANStaticDNS2.
#
#   staticip.sh start   address, default route, /etc/resolv.conf, the keys
#                       WanCurrentIP, WanCurrentNetmask, WanCurrentGateway,
#                       WanCurrentDNS1, WanCurrentDomainName, then "qd_utils
#                       wan_service start"
#   staticip.sh stop    undo what start did (nothing when it did nothing)
#
# A value that is not an address is refused with a message, and nothing is
# changed.

set -f

. /usr/shell/wan-address.sh

IFACE=vlan0002
STATE=/tmp/staticip.up

# check KEY VALUE [optional]: says why VALUE is refused.
check() {
    [ -z "$2" ] && [ "$3" = optional ] && return 0
    is_ipv4 "$2" && return 0
    echo "staticip.sh: $1 \"$2\" is not an address; WAN address unchanged" >&2
    exit 1
}

stop() {
    [ -f "$STATE" ] || return 0
    read -r ip mask gw <"$STATE"
    if [ -n "$gw" ]; then
        route del default gw "$gw" dev "$IFACE" 2>/dev/null
    fi
    ifconfig "$IFACE" 0.0.0.0 2>/dev/null
    [ "$(nvram get WanCurrentIP)" = "$ip" ] && set_keys "" "" "" "" ""
    rm -f "$STATE"
}

start() {
    ip=$(nvram get WANStaticIP)
    mask=$(nvram get WANStaticNetmask)
    gw=$(nvram get WANStaticGateway)
    dns1=$(nvram get WANStaticDNS1)
    dns2=$(nvram get WANStaticDNS2)
    check WANStaticIP "$ip"
    check WANStaticNetmask "$mask"
    check WANStaticGateway "$gw" optional
    check WANStaticDNS1 "$dns1" optional
    check WANStaticDNS2 "$dns2" optional

    stop
    address_up "$IFACE" "$ip" "$mask" "$gw"
    write_resolv "" "$dns1" "$dns2"
    echo "$ip $mask $gw" >"$STATE"
    set_keys "$ip" "$mask" "$gw" "$dns1" ""
    qd_utils wan_service start
}

case $1 in
start) start ;;
stop) stop ;;
*)
    echo "usage: staticip.sh start|stop" >&2
    exit 2
    ;;
esac
exit 0
