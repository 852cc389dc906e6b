# What the WAN's address clients share (sourced by staticip.sh and
# udhcpc-event.sh, not run): the check of an address, the store keys of the
# current address, and the interface's address with its default route.

KEYS="WanCurrentIP WanCurrentNetmask WanCurrentGateway WanCurrentDNS1 WanCurrentDomainName"

# is_ipv4 TEXT: a dotted address of four parts of up to three digits, each
# at most 255.
is_ipv4() {
    case $1 in '' | *[!0-9.]* | .* | *. | *..*) return 1 ;; esac
    _ifs=$IFS
    IFS=.
    set -- $1
    IFS=$_ifs
    [ $# -eq 4 ] || return 1
    for _p; do
        [ ${#_p} -le 3 ] && [ "$_p" -le 255 ] || return 1
    done
}

set_keys() {  # set_keys IP MASK GATEWAY DNS1 DOMAIN
    for _k in $KEYS; do
        nvram set "$_k=$1"
        shift
    done
}

# address_up IFACE IP MASK [GATEWAY]: the address, and with a gateway the
# default route through it in place of any other.
address_up() {
    ifconfig "$1" "$2" netmask "$3" up
    if [ -n "$4" ]; then
        _i=0
        while [ $_i -lt 10 ] && route del default dev "$1" 2>/dev/null; do
            _i=$((_i + 1))
        done
        route add default gw "$4" dev "$1"
    fi
}

# write_resolv DOMAIN SERVER...: /etc/resolv.conf with a search line for
# the domain (none when empty) and the servers that are not empty.
write_resolv() {
    {
        [ -z "$1" ] || echo "search $1"
        shift
        for _d; do
            [ -z "$_d" ] || echo "nameserver $_d"
        done
    } >/etc/resolv.conf.new && mv -f /etc/resolv.conf.new /etc/resolv.conf
}
