#!/bin/bash
# The discovery daemon with real peers, inside the device sandbox: the
# installed /bin/cfgbeacon on br0, PCs at the LAN ports running
# /sim/bin/beacon-pc, their captures read by tshark and by
# /sim/bin/check-reply, busybox udhcpd and udhcpc for a real lease.
#
#   sim/sandbox --install STAGE -- bash cfgbeacon/tests/peers_test.sh
set -u
. "$(dirname "$0")/../../sim/tests/lib.sh"

PC=/sim/bin/beacon-pc
pc1() { ip netns exec pc1 "$PC" --timeout 1000 "$@"; }
wait_for() {  # wait_for CMD...: until it succeeds, at most 5 s
    local i
    for ((i = 0; i < 100; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
listeners() { pgrep -x cfgbeacon | wc -l; }
answers() { pc1 ping >/dev/null; }

# veth leaves UDP checksums to the receiver's offload; the device's own
# interface computes them.  With transmit checksumming off the kernel puts
# them into the frames, where tshark can check them.
tx_csum_off() {
    python3 - "$@" <<'EOF'
import ctypes, fcntl, socket, struct, sys
for name in sys.argv[1:]:
    value = ctypes.create_string_buffer(struct.pack("II", 0x17, 0), 8)  # ETHTOOL_STXCSUM
    ifr = struct.pack("16sP", name.encode(), ctypes.addressof(value)).ljust(40, b"\0")
    sock = socket.socket()
    fcntl.ioctl(sock.fileno(), 0x8946, ifr)  # SIOCETHTOOL
EOF
}

# ---------------------------------------------------------------- the device
for kv in RouterMode=1 AutoSwitch=1 LanIPAddr=192.168.11.1 LanNetmask=255.255.255.0 \
    LanMacAddr=00:0c:43:30:52:01 HTTPPassword=s3cret "FirmwareVersion=QXR-410TMN Ver.2.60(R12.17/B1.03)" \
    DeviceName=QXR-410TMN WIFIDriverVersion=2.4.0.0 WIFISsid1=HOME-NET WIFIChannel=6 \
    DHCPSEnable=1 DHCPSIPStart=192.168.11.100 DHCPSIPEnd=192.168.11.149 DHCPSExcludedIPAll= GUILogin=0; do
    nvram set "$kv" >/dev/null
done
ip link set vlan0001 master br0
ip link set vlan0001 up
ip addr add 192.168.11.1/24 dev br0
ip link set br0 up
tx_csum_off vlan0001 br0
mkdir -p /var/sim/hw/wifi/ra0
echo 11 >/var/sim/hw/wifi/ra0/channel
printf '02:00:00:00:00:01 9\n02:00:00:00:00:02 9\n' >/var/sim/hw/wifi/ra0/stations
/usr/shell/udhcpd.sh start 2>/dev/null

# ------------------------------------------------------ options and instances
out=$(/bin/cfgbeacon 2>&1)
check_eq "no -i: status 1" "$?" 1
out=$(/bin/cfgbeacon -i nosuch0 2>&1)
check_eq "-i naming no interface: status 1" "$?" 1
check_eq "... with a message" "$out" "/bin/cfgbeacon: no interface nosuch0"
for opts in "-n -i br0" "-v -i br0" "-t br0 -i br0" "--help -i br0" "-x -i br0" "--nostandalone --interface=br0"; do
    /bin/cfgbeacon $opts >/dev/null 2>&1
    check_eq "cfgbeacon $opts: status 0" "$?" 0
done
check_eq "... and none of them serves" "$(listeners)" 0
check "... nor leaves a pid file" test -z "$(ls /var/run/cfgbeacond-* 2>/dev/null)"

/bin/cfgbeacon -i br0 >/tmp/cfgbeacon.out 2>&1
check_eq "start: status 0" "$?" 0
check "a pid file per listener" wait_for test -e /var/run/cfgbeacond-br0-child-0.pid -a -e /var/run/cfgbeacond-br0-child-1.pid
check_eq "two listeners" "$(listeners)" 2
out=$(/bin/cfgbeacon -i br0 2>&1)
check_eq "a second start is refused (status -1)" "$?" 255
check_eq "... and says so" "$out" "/bin/cfgbeacon: already serving br0"
check_eq "... still two listeners" "$(listeners)" 2

/sim/bin/pc pc1 lan1 192.168.11.200/24 192.168.11.1 >/dev/null
pc1mac=$(ip netns exec pc1 cat /sys/class/net/eth0/address)

# --------------------------------------------------- discovery on the wire
ip netns exec pc1 /sim/bin/pcap-capture eth0 "$T_SCRATCH/cap.pcap" >"$T_SCRATCH/cap.out" &
capture=$!
wait_for grep -q capturing "$T_SCRATCH/cap.out" 2>/dev/null
pc1 discover >"$T_SCRATCH/d0" && pc1 --port 22616 --unicast discover >"$T_SCRATCH/d1" && pc1 ping >"$T_SCRATCH/p0"
check_eq "discover, ping: answered" "$?" 0
check_eq "ping reply from the device" "$(cat "$T_SCRATCH/p0")" "ping reply from 00:0c:43:30:52:01"
sleep 0.2
kill "$capture"
wait "$capture"

# ip.dst, udp.srcport, udp.dstport, checksum status (1: good), the payload
frames=$(tshark -r "$T_SCRATCH/cap.pcap" -o udp.check_checksum:TRUE -o ip.check_checksum:TRUE -Y "udp.srcport == 22359 || udp.srcport == 22616" \
    -T fields -e ip.dst -e udp.srcport -e udp.checksum.status -e ip.checksum.status -e data.data 2>/dev/null)
check_eq "three replies captured" "$(echo "$frames" | grep -c .)" 3
check_eq "replies: destination, source port, UDP and IP checksums" \
    "$(echo "$frames" | cut -f1-4 | tr '\t' ' ')" \
    "$(printf '255.255.255.255 22359 1 1\n192.168.11.200 22616 1 1\n255.255.255.255 22359 1 1')"
ports() { tshark -r "$T_SCRATCH/cap.pcap" -Y "$1" -T fields -e "$2" -e "$3" 2>/dev/null | sort; }
check_eq "... each to the port its request came from" \
    "$(ports "udp.srcport == 22359 || udp.srcport == 22616" udp.dstport udp.srcport)" \
    "$(ports "udp.dstport == 22359 || udp.dstport == 22616" udp.srcport udp.dstport)"

mac_lower() { tr A-F a-f; }
fw=$(nvram get FirmwareVersion)
expect=(device=00:0c:43:30:52:01 "client=$pc1mac" address=192.168.11.1 netmask=255.255.255.0
    "name=$(nvram get DeviceName)" "essid=$(nvram get WIFISsid1)" "wireless=$(nvram get WIFIDriverVersion)"
    "product_text=${fw%% *} Ver. ${fw#*Ver.}" product_length=34 channel=11 radios=0x7
    "bssid=$(mac_lower </sys/class/net/ra0/address)" stations=2 a.stations=2 g.stations=2 a.channel=1
    b.channel=11 g.channel=11 g.mode=1 mode=router connected=0 flag=0xc008 ext_flag=0x0321)
n=0
while IFS=$'\t' read -r dst sport udp ipck payload; do
    n=$((n + 1))
    [ -n "$payload" ] || continue
    if [ "$n" -le 2 ]; then
        /sim/bin/check-reply "$payload" "${expect[@]}" >"$T_SCRATCH/check$n" 2>&1
        check "reply $n ($dst:$sport) passes the checker" test $? = 0 || cat "$T_SCRATCH/check$n" >&2
    fi
done <<<"$frames"
check "the two listeners give different keys" test "$(grep '^key ' "$T_SCRATCH/d0")" != "$(grep '^key ' "$T_SCRATCH/d1")"

# The WAN flag follows the WAN port's link and address.
wan_flag() { pc1 discover | sed -n 's/^ext_flag //p'; }
/sim/bin/cable wan plug
nvram set WanCurrentIP=203.0.113.2
check_eq "WAN linked with an address: 0x0040" "$(wan_flag)" 0x0361
nvram set WanCurrentIP=
check_eq "linked without an address" "$(wan_flag)" 0x0321
nvram set WanCurrentIP=203.0.113.2
/sim/bin/cable wan unplug
check_eq "an address without a link" "$(wan_flag)" 0x0321
nvram set WanCurrentIP=

# ---------------------------------------------------------- refusals
flash_sum() { md5sum /var/sim/flash/nvram 2>/dev/null; }
before=$(nvram show | sort)
flash=$(flash_sum)
out=$(pc1 change-ip 192.168.11.20 255.255.255.0 --password wrong)
check_eq "a wrong password: 0x80000001" "$out" "result 0x80000001"
out=$(pc1 change-ip 192.168.11.20 255.255.255.0 --password s3cret1)
check_eq "the password with more after it: 0x80000001" "$out" "result 0x80000001"
out=$(pc1 change-ip 192.168.11.0 255.255.255.0 --password s3cret)
check_eq "the subnet's network address: 0x80000003" "$out" "result 0x80000003"
out=$(pc1 change-ip 192.168.11.20 255.255.255.254 --password s3cret)
check_eq "a /31 mask: 0x80000003" "$out" "result 0x80000003"
out=$(pc1 change-ip 0.0.0.0 dhcp --password s3cret)
check_eq "DHCP in router mode: 0x80000003" "$out" "result 0x80000003"
nvram set GUILogin=1
out=$(pc1 change-ip 192.168.11.20 255.255.255.0 --password s3cret)
check_eq "administrator logged in: 0xffffffff" "$out" "result 0xffffffff"
nvram set GUILogin=0

# An address busybox udhcpd leased to another PC.
lease=$(/sim/bin/pc pc2 lan2 | sed -n 's#^lease \([0-9.]*\)/.*#\1#p')
check "pc2 leased an address" test -n "$lease"
# The LAN's server writes its lease file every 10 s (auto_time): no signal.
check "the lease reaches the lease file within 10 s" sh -c \
    "i=0; until dumpleases 2>/dev/null | grep -q ' $lease '; do [ \$i -ge 120 ] && exit 1; sleep 0.1; i=\$((i+1)); done"
out=$(pc1 change-ip "$lease" 255.255.255.0 --password s3cret)
check_eq "the leased address $lease: 0x80000003" "$out" "result 0x80000003"
after=$(nvram show | sort)
check_eq "refusals change no setting" "$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | grep -v GUILogin)" ""
check_eq "... commit nothing" "$(flash_sum)" "$flash"
check "... and restart nothing" sh -c '! grep -q reboot /var/sim/log/standins'
check_eq "... the listeners live on" "$(listeners)" 2

# Bad datagrams: no answer, the listener answers the next request.
bad_datagrams() {
    ip netns exec pc1 python3 - <<'EOF'
import socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.settimeout(0.3)
def hdr(cmd, size, option, total=None):
    h = struct.pack("<HHIHHI6s6sI", size, 0, 0x10000, cmd, option, 0, b"\x02\x99\0\0\0\1", b"\xff" * 6, 0)
    return h
sent = [
    hdr(0x827D, 32, 0)[:29],                              # 29 bytes
    hdr(0x827D, 32, 4),                                   # option_size lies
    hdr(0x827D, 0xFFFF, 33),                              # 16-bit wrap of the lengths
    hdr(0x807F, 32, 1600 - 32) + bytes(1600 - 32),        # over 1500 bytes
    hdr(0x817E, 32, 10) + bytes(10),                      # change of address, body cut
    hdr(0x8679, 32, 0),                                   # an ignored command
    struct.pack("<HHIHHI6s6sI", 32, 0, 0xFFFF, 0x807F, 0, 0, b"\x02\x99\0\0\0\1", b"\xff" * 6, 0),  # old version
]
for d in sent:
    s.sendto(d, ("255.255.255.255", 22359))
n = 0
try:
    while True:
        s.recvfrom(2048)
        n += 1
except socket.timeout:
    pass
print(n)
EOF
}
check_eq "bad datagrams get no reply" "$(bad_datagrams)" 0
check "... and the listener answers after them" answers
check_eq "... both listeners alive" "$(listeners)" 2

# ----------------------------------------------- single instance, clean-up
pids=$(pgrep -x cfgbeacon)
for p in $pids; do kill -KILL "$p"; done
# kill returns before the process has died: wait until each is gone or a
# zombie (state Z), as a listener that was killed a while ago is.
for p in $pids; do
    i=0
    while [ $i -lt 100 ] && [ -e "/proc/$p" ] && [ "$(awk '{ print $3 }' "/proc/$p/stat" 2>/dev/null)" != Z ]; do
        sleep 0.05; i=$((i + 1))
    done
done
check "killed listeners leave their pid files" test -e /var/run/cfgbeacond-br0-child-0.pid
/bin/cfgbeacon -i br0 >>/tmp/cfgbeacon.out 2>&1
check_eq "a dead listener's file does not block a start" "$?" 0
check "... which answers" wait_for answers
check_eq "... with two listeners" "$(listeners)" 2
for p in $(pgrep -x cfgbeacon); do kill -TERM "$p"; done
check "SIGTERM removes the pid files" wait_for sh -c '! ls /var/run/cfgbeacond-* >/dev/null 2>&1'
/bin/cfgbeacon -i br0 >>/tmp/cfgbeacon.out 2>&1
wait_for test -e /var/run/cfgbeacond-br0-child-1.pid

# --------------------------------------------------------- an accepted change
out=$(pc1 --port 22616 change-ip 192.168.11.30 255.255.255.0 --password s3cret)
check_eq "the right password: 0" "$out" "result 0x00000000"
check "the listener commits and restarts the device" wait_for grep -q '^reboot' /var/sim/log/standins
check_eq "LanIPAddr stored" "$(nvram get LanIPAddr)" 192.168.11.30
check_eq "... outside the pool: the exclusion list stays empty" "$(nvram get DHCPSExcludedIPAll)" ""
check "... committed to flash" test "$(flash_sum)" != "$flash"
check "that listener is gone with its pid file" wait_for sh -c '! test -e /var/run/cfgbeacond-br0-child-1.pid'
check_eq "the other one lives" "$(listeners)" 1

for p in $(pgrep -x cfgbeacon) $(pgrep -x udhcpd); do kill -TERM "$p"; done
check "the daemon reported no fault (sanitizer builds)" sh -c '! grep -q "Sanitizer\|runtime error" /tmp/cfgbeacon.out'
finish
