#!/bin/sh
# udhcpc's events (udhcpc.sh starts the client with this script).
#
#   bound, renew   the interface gets the address, the default route goes
#                  through the server's router, /etc/resolv.conf names its
#                  DNS servers, and the store gets WanCurrentIP,
#                  WanCurrentNetmask, WanCurrentGateway, WanCurrentDNS1 and
#                  WanCurrentDomainName; then "qd_utils dhcp_lease_time" and,
#                  in router mode when the address is new, "qd_utils
#                  wan_service start"
#   deconfig       the address, route and keys are cleared
#
# In bridge mode (br0) the bridge's address also goes to auto_ipaddr and
# auto_netmask.  On the automatic-update alias br0:1 only the alias's
# address (BrAliasIP), the default route and the resolver change: the
# bridge's own keys stay.
#
# What the server sent arrives in the environment ($interface, $ip,
# $subnet, $router, $dns, $domain, $lease).  It is only ever used as data:
# values are checked for their kind and always quoted, never run.

set -f

. /usr/shell/wan-address.sh

is_domain() {
    case $1 in '' | *[!A-Za-z0-9._-]* | .* | *..*) return 1 ;; esac
}

log() {
    logger -t udhcpc -- "$*" 2>/dev/null || echo "udhcpc: $*" >&2
}

case $interface in
vlan0002 | br0 | br0:1) ;;
*)
    log "event $1 for interface \"$interface\" ignored"
    exit 0
    ;;
esac

case $1 in
deconfig)
    ifconfig "$interface" 0.0.0.0 2>/dev/null
    if [ "$interface" = br0:1 ]; then
        nvram set BrAliasIP=
        exit 0
    fi
    set_keys "" "" "" "" ""
    if [ "$interface" = br0 ]; then
        nvram set auto_ipaddr=
        nvram set auto_netmask=
    fi
    ;;
bound | renew)
    if ! is_ipv4 "$ip" || ! is_ipv4 "$subnet"; then
        log "lease refused: address \"$ip\", mask \"$subnet\""
        exit 1
    fi
    gw=""
    for r in $router; do
        if is_ipv4 "$r"; then
            gw=$r
            break
        fi
    done
    servers=""
    for d in $dns; do
        is_ipv4 "$d" && servers="$servers $d"
    done
    is_domain "$domain" || domain=""
    old=$(nvram get WanCurrentIP)

    address_up "$interface" "$ip" "$subnet" "$gw"
    if [ "$interface" = br0:1 ]; then
        [ -z "$servers" ] || write_resolv "$domain" $servers
        nvram set "BrAliasIP=$ip"
        exit 0
    fi
    write_resolv "$domain" $servers
    if [ "$interface" = br0 ]; then
        nvram set "auto_ipaddr=$ip"
        nvram set "auto_netmask=$subnet"
    fi

    dns1=${servers# }
    dns1=${dns1%% *}
    set_keys "$ip" "$subnet" "$gw" "$dns1" "$domain"
    case $lease in
    '' | *[!0-9]*) ;;
    *) qd_utils dhcp_lease_time "$lease" ;;
    esac
    if [ "$(nvram get RouterMode)" != 0 ] && { [ "$1" = bound ] || [ "$old" != "$ip" ]; }; then
        qd_utils wan_service start
    fi
    ;;
esac
exit 0
