#!/bin/sh
# The WAN's DHCP client: busybox udhcpc on vlan0002 (on br0 in bridge mode,
# RouterMode "0", where the device takes its own address from the LAN; on
# the automatic-update alias br0:1 while AutoFwUpdateIfaceUp is "1").
#
#   udhcpc.sh start     start the client, one only; returns within seconds,
#                       with a server or without (it then goes on trying in
#                       the background)
#   udhcpc.sh stop      give the lease back and stop the client
#   udhcpc.sh renew     ask the server to renew the lease (start a client
#                       when none runs)
#   udhcpc.sh release   give the lease back and keep the client
#
# The client's events run /usr/shell/udhcpc-event.sh, which configures the
# interface, stores what the server gave and starts the WAN service.  Its
# pid file is /tmp/udhcpc.pid; other programs may remove it, so the client
# is also found by its command line.

. /usr/shell/daemon.sh

PIDFILE=/tmp/udhcpc.pid
EVENT=/usr/shell/udhcpc-event.sh

wan_iface() {
    if [ "$(nvram get RouterMode)" != 0 ]; then
        echo vlan0002
    elif [ "$(nvram get AutoFwUpdateIfaceUp)" = 1 ]; then
        echo br0:1
    else
        echo br0
    fi
}

# is_client PID: PID is a client started by this script.
is_client() {
    _args=$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline") || return 1
    case $_args in udhcpc\ *" -s $EVENT "*) return 0 ;; esac
    return 1
}

client_pid() {
    daemon_pid "$PIDFILE" is_client
}

stop() {
    daemon_stop "$PIDFILE" is_client
}

start() {
    iface=$(wan_iface)
    if pid=$(client_pid); then
        # One client: the one on the right interface stays.
        case $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") in
        *" -i $iface "*) return 0 ;;
        esac
        stop
    fi
    # An alias is brought up with its address (by the event script).
    ifconfig "${iface%%:*}" up
    # Three discoveries a second apart, then on in the background.
    udhcpc -i "$iface" -p "$PIDFILE" -s "$EVENT" -b -R -t 3 -T 1 -A 10 >/dev/null
}

case $1 in
start) start ;;
stop) stop ;;
renew)
    if pid=$(client_pid); then kill -USR1 "$pid"; else start; fi
    ;;
release)
    if pid=$(client_pid); then kill -USR2 "$pid"; fi
    ;;
*)
    echo "usage: udhcpc.sh start|stop|renew|release" >&2
    exit 2
    ;;
esac
exit 0
