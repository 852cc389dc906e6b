# What the LAN's and the guest port's DHCP servers share (sourced by
# udhcpd.sh and udhcpd_gp.sh, not run): busybox udhcpd with a config file
# and pid file of its own, started and stopped so that each script ends
# only its own server (both are named udhcpd, which "killall udhcpd"
# finds).
#
# The sourcing script sets NAME (for messages), IFACE, CONF, LEASES,
# PIDFILE, START_KEY, END_KEY, ADDR_KEY and MASK_KEY (the store keys of the
# pool and of the server's own address and mask), and defines
# extra_config (more config lines on standard output) and dns_server (the
# DNS server handed out).  Every store value is checked for its kind before
# it is written; a pool that is not inside the server's subnet writes no
# config and starts no server.

. /usr/shell/wan-address.sh
. /usr/shell/daemon.sh

say() {
    echo "$NAME: $*" >&2
}

# ip_num ADDR: the address as a number.
ip_num() {
    _ifs=$IFS
    IFS=.
    set -- $1
    IFS=$_ifs
    echo $((($1 << 24) + ($2 << 16) + ($3 << 8) + $4))
}

# in_subnet ADDR: ADDR is a host of the server's subnet ($net, $bcast).
in_subnet() {
    is_ipv4 "$1" || return 1
    _n=$(ip_num "$1")
    [ $((_n & mask_n)) -eq "$net" ] && [ "$_n" -ne "$net" ] && [ "$_n" -ne "$bcast" ]
}

is_mac() {
    case $1 in
    [0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]) return 0 ;;
    esac
    return 1
}

config() {
    addr=$(nvram get "$ADDR_KEY")
    mask=$(nvram get "$MASK_KEY")
    start=$(nvram get "$START_KEY")
    end=$(nvram get "$END_KEY")
    rm -f "$CONF"
    if ! is_ipv4 "$addr" || ! is_ipv4 "$mask"; then
        say "$ADDR_KEY \"$addr\" / $MASK_KEY \"$mask\" is not an address and mask; no DHCP server"
        return 1
    fi
    mask_n=$(ip_num "$mask")
    net=$(($(ip_num "$addr") & mask_n))
    bcast=$((net | (~mask_n & 0xffffffff)))
    if ! in_subnet "$start" || ! in_subnet "$end" || [ "$(ip_num "$start")" -gt "$(ip_num "$end")" ]; then
        say "pool $START_KEY \"$start\" - $END_KEY \"$end\" is not inside $addr/$mask; no DHCP server"
        return 1
    fi
    {
        echo "interface $IFACE"
        echo "start $start"
        echo "end $end"
        echo "lease_file $LEASES"
        echo "pidfile $PIDFILE"
        # The lease file at most 10 s behind the leases (busybox's default is
        # two hours): dumpleases reads it, e.g. for the discovery daemon's
        # check that an address is not leased to another host.
        echo "auto_time 10"
        echo "option subnet $mask"
        echo "option router $addr"
        echo "option dns $(dns_server)"
        extra_config
    } >"$CONF.new" && mv -f "$CONF.new" "$CONF"
}

# is_server PID: PID is the server of this script's config.
is_server() {
    [ "$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline")" = "udhcpd $CONF " ]
}

stop() {
    daemon_stop "$PIDFILE" is_server
}

start() {
    [ -f "$CONF" ] || config || return 1
    stop
    touch "$LEASES"
    ifconfig "$IFACE" up
    udhcpd "$CONF"
}

main() {
    case $1 in
    config) config || exit 1 ;;
    start) start || exit 1 ;;
    stop) stop ;;
    *)
        echo "usage: $NAME config|start|stop" >&2
        exit 2
        ;;
    esac
    exit 0
}
