#!/bin/sh
# The guest port's DHCP server: busybox udhcpd on br1 with the pool that
# guestport_start stored (GuestPortDHCPStart - GuestPortDHCPEnd) inside the
# guest subnet (GuestPortIP, GuestPortMask).
#
#   udhcpd_gp.sh config    write /tmp/udhcpd_gp.conf from the store
#   udhcpd_gp.sh start     (re)start the server
#   udhcpd_gp.sh stop      stop this server only (the LAN's stays)
#
# The guests' DNS server is the guest port's own address (the DNS relay)
# in bridge mode or while the relay is on, else the WAN's first DNS server.

NAME=udhcpd_gp.sh
IFACE=br1
CONF=/tmp/udhcpd_gp.conf
LEASES=/tmp/udhcpd_gp.leases
PIDFILE=/var/run/udhcpd_gp.pid
START_KEY=GuestPortDHCPStart
END_KEY=GuestPortDHCPEnd
ADDR_KEY=GuestPortIP
MASK_KEY=GuestPortMask

. /usr/shell/udhcpd-common.sh

dns_server() {
    _dns=$(nvram get WanCurrentDNS1)
    if [ "$(nvram get RouterMode)" = 0 ] || [ "$(nvram get DHCPSDNSRelayEnable)" = 1 ] || ! is_ipv4 "$_dns"; then
        _dns=$addr
    fi
    echo "$_dns"
}

extra_config() {
    :
}

main "$@"
