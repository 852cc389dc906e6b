#!/bin/sh
# The LAN's DHCP server: busybox udhcpd on br0 with the stored pool
# (DHCPSIPStart - DHCPSIPEnd) inside the router's subnet (LanIPAddr,
# LanNetmask) and the static leases DHCPSStaticLease1..DHCPLeaseNum.
#
#   udhcpd.sh config    write /tmp/udhcpd.conf from the store
#   udhcpd.sh start     (re)start the server (config first when there is none)
#   udhcpd.sh stop      stop this server only (the guest port's stays)
#
# A static lease record is "_mac=<MAC>;_ip=<address>;"; one without both
# fields, with a bad MAC or an address outside the subnet is skipped with
# a message.  The DNS server handed out is the router itself while its DNS
# relay is on (DHCPSDNSRelayEnable "1"), else the WAN's first DNS server.

NAME=udhcpd.sh
IFACE=br0
CONF=/tmp/udhcpd.conf
LEASES=/tmp/udhcpd.leases
PIDFILE=/var/run/udhcpd.pid
START_KEY=DHCPSIPStart
END_KEY=DHCPSIPEnd
ADDR_KEY=LanIPAddr
MASK_KEY=LanNetmask

. /usr/shell/udhcpd-common.sh

dns_server() {
    _dns=$(nvram get WanCurrentDNS1)
    if [ "$(nvram get DHCPSDNSRelayEnable)" = 1 ] || ! is_ipv4 "$_dns"; then
        _dns=$addr
    fi
    echo "$_dns"
}

# field RECORD NAME: the value of "_NAME=" up to the next ";".
field() {
    case $1 in _$2=* | *\;_$2=*) ;; *) return 1 ;; esac
    _v=${1#*_$2=}
    case $_v in *\;*) ;; *) return 1 ;; esac
    echo "${_v%%;*}"
}

extra_config() {
    n=$(nvram get DHCPLeaseNum)
    case $n in '' | *[!0-9]*) n=0 ;; esac
    [ ${#n} -le 3 ] || n=256
    i=1
    while [ "$i" -le "$n" ] && [ "$i" -le 256 ]; do
        rec=$(nvram get "DHCPSStaticLease$i")
        if [ -n "$rec" ]; then
            mac=$(field "$rec" mac)
            ip=$(field "$rec" ip)
            if is_mac "$mac" && in_subnet "$ip"; then
                echo "static_lease $mac $ip"
            else
                say "DHCPSStaticLease$i \"$rec\" skipped (a MAC and an address of $addr/$mask needed)"
            fi
        fi
        i=$((i + 1))
    done
}

main "$@"
