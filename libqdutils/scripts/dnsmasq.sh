#!/bin/sh
# The DNS relay: dnsmasq answering the LAN (br0), the guest port (br1) and
# the router itself from the servers in /etc/resolv.conf (which the WAN's
# and the bridge's address clients write, and which dnsmasq reads again
# when it changes).  DNS only: no DHCP.
#
#   dnsmasq.sh start    write /tmp/dnsmasq.conf and (re)start the relay
#   dnsmasq.sh stop     stop it
#
# The config is checked with "dnsmasq --test" before the relay starts.

. /usr/shell/daemon.sh

CONF=/tmp/dnsmasq.conf
PIDFILE=/var/run/dnsmasq.pid

config() {
    {
        echo "port=53"
        echo "resolv-file=/etc/resolv.conf"
        echo "pid-file=$PIDFILE"
        echo "user=root"
        echo "group=root"
        echo "interface=br0"
        echo "interface=br1"
        echo "interface=lo"
        echo "no-dhcp-interface=br0"
        echo "no-dhcp-interface=br1"
        echo "cache-size=150"
        echo "domain-needed"
    } >"$CONF.new" && mv -f "$CONF.new" "$CONF"
}

is_relay() {
    [ "$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline")" = "dnsmasq -C $CONF " ]
}

stop() {
    daemon_stop "$PIDFILE" is_relay
}

start() {
    stop
    config
    if ! dnsmasq --test -C "$CONF" >/dev/null 2>&1; then
        echo "dnsmasq.sh: $CONF refused by dnsmasq --test; no DNS relay" >&2
        return 1
    fi
    dnsmasq -C "$CONF"
}

case $1 in
start) start || exit 1 ;;
stop) stop ;;
*)
    echo "usage: dnsmasq.sh start|stop" >&2
    exit 2
    ;;
esac
exit 0
