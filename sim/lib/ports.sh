# The emulated device's Ethernet switch and radios, as the far ends of its
# interfaces (sourced by /bin/sh scripts: cable, pc, isp, the config-vlan.sh
# stand-in).  See docs/sim.md, "Switch and radios".
#
# The switch lives in network namespace "sw", made on first use:
#   - its ports: switch port N (0..3 the LAN ports, 4 the WAN port) is the
#     pair "portN" (in "sw") and "plugN", the cable's free end, which is
#     moved into a peer's namespace when something is plugged in (and kept
#     down in "sw" while nothing is);
#   - the device's side: the far ends of eth2, vlan0001 and vlan0002
#     (p-eth2, p-vlan0001, p-vlan0002) move into "sw";
#   - the port layout (config-vlan.sh, kept in /var/sim/hw/switch/layout;
#     at power-on "LLLLW"): "LLLLW" bridges LAN ports 0-3 with vlan0001 (as
#     bridge "v1") and the WAN port 4 with vlan0002 ("v2"); "0" bridges all
#     five ports with eth2.  Any other layout leaves the ports unconnected.
#   - a PHY powered down (mii_mgr, /var/sim/hw/phy/N) or an unplugged cable
#     (/var/sim/hw/port/N) takes the port's link down.
# A radio's air is bridge "air-<radio>" in namespace "radio": the radio's
# far end (p-ra0, ...) and one pair per client, "c-<name>" and the client's
# "wlan0".

SW_NS=sw
RADIO_NS=radio
HW=/var/sim/hw

# port_number NAME: the switch port of wan, lan1..lan4 or 0..6.
port_number() {
    case $1 in
    wan) echo 4 ;;
    lan1) echo 0 ;;
    lan2) echo 1 ;;
    lan3) echo 2 ;;
    lan4) echo 3 ;;
    [0-6]) echo "$1" ;;
    *) return 1 ;;
    esac
}

sw_layout() {
    cat "$HW/switch/layout" 2>/dev/null || echo LLLLW
}

# sw_exists: the switch has been made.
sw_exists() {
    [ -e "/run/netns/$SW_NS" ]
}

# sw_up: make the switch when it is not there, and mend missing ports.
sw_up() {
    if ! sw_exists; then
        ip netns add "$SW_NS" || return 1
        ip -n "$SW_NS" link set lo up
        ip -n "$SW_NS" link add v1 type bridge
        ip -n "$SW_NS" link add v2 type bridge
        ip -n "$SW_NS" link set v1 up
        ip -n "$SW_NS" link set v2 up
    fi
    _n=0
    while [ $_n -le 4 ]; do
        if ! ip -n "$SW_NS" link show "port$_n" >/dev/null 2>&1; then
            ip -n "$SW_NS" link add "port$_n" type veth peer name "plug$_n"
        fi
        _n=$((_n + 1))
    done
    sw_wire
}

# sw_adopt: the far ends of the device's Ethernet interfaces into the
# switch (again after the interfaces were made anew).
sw_adopt() {
    for _d in eth2 vlan0001 vlan0002; do
        if [ -e "/sys/class/net/p-$_d" ]; then ip link set "p-$_d" netns "$SW_NS" || :; fi
        ip -n "$SW_NS" link set "p-$_d" up 2>/dev/null || :
    done
}

# sw_wire: connect ports and the device's side by the layout, and set each
# port's link from its cable and PHY.
sw_wire() {
    sw_exists || return 0
    sw_adopt
    _layout=$(sw_layout)
    for _i in port0 port1 port2 port3 port4 p-eth2 p-vlan0001 p-vlan0002; do
        ip -n "$SW_NS" link set "$_i" nomaster 2>/dev/null || :
    done
    case $_layout in
    LLLLW)
        for _i in port0 port1 port2 port3 p-vlan0001; do ip -n "$SW_NS" link set "$_i" master v1 2>/dev/null || :; done
        for _i in port4 p-vlan0002; do ip -n "$SW_NS" link set "$_i" master v2 2>/dev/null || :; done
        ;;
    0)
        for _i in port0 port1 port2 port3 port4 p-eth2; do ip -n "$SW_NS" link set "$_i" master v1 2>/dev/null || :; done
        ;;
    esac
    _n=0
    while [ $_n -le 4 ]; do
        if port_has_link $_n; then
            ip -n "$SW_NS" link set "port$_n" up 2>/dev/null || :
        else
            ip -n "$SW_NS" link set "port$_n" down 2>/dev/null || :
        fi
        _n=$((_n + 1))
    done
}

# port_has_link N: a cable is plugged into port N and its PHY is powered.
port_has_link() {
    _state=$(cat "$HW/port/$1" 2>/dev/null) || _state=down
    case $_state in up*) ;; *) return 1 ;; esac
    _phy=$(cat "$HW/phy/$1" 2>/dev/null) || _phy=on
    [ "$_phy" != down ]
}

# port_state N LINE: the cable's state file, replaced by rename.
port_state() {
    mkdir -p "$HW/port"
    printf '%s\n' "$2" >"$HW/port/.$1.new"
    mv -f "$HW/port/.$1.new" "$HW/port/$1"
}

# port_plug N NS IFNAME: plug port N's cable into namespace NS as IFNAME.
port_plug() {
    sw_up || return 1
    if ! ip -n "$SW_NS" link show "plug$1" >/dev/null 2>&1; then
        echo "port $1 is in use" >&2
        return 1
    fi
    ip -n "$SW_NS" link set "plug$1" netns "$2" || return 1
    ip -n "$2" link set "plug$1" name "$3"
    ip -n "$2" link set "$3" up
    port_state "$1" "up 1000 full"
    sw_wire
}

# port_unplug N NS IFNAME: the cable back from NS, port N without link.
port_unplug() {
    if sw_exists && [ -e "/run/netns/$2" ]; then
        ip -n "$2" link set "$3" down 2>/dev/null || :
        ip -n "$2" link set "$3" name "plug$1" 2>/dev/null || :
        ip -n "$2" link set "plug$1" netns "$SW_NS" 2>/dev/null || :
    fi
    port_state "$1" down
    sw_wire
}

# port_free: the first LAN port nothing is plugged into, or nothing.
port_free() {
    sw_up || return 1
    for _n in 0 1 2 3; do
        ip -n "$SW_NS" link show "plug$_n" >/dev/null 2>&1 && { echo $_n; return 0; }
    done
    return 1
}

# radio_join RADIO NS NAME: a client NAME in namespace NS, with wlan0 on the
# radio's air.
radio_join() {
    [ -e "/run/netns/$RADIO_NS" ] || { ip netns add "$RADIO_NS" && ip -n "$RADIO_NS" link set lo up; } || return 1
    if ! ip -n "$RADIO_NS" link show "air-$1" >/dev/null 2>&1; then
        ip -n "$RADIO_NS" link add "air-$1" type bridge || return 1
        ip -n "$RADIO_NS" link set "air-$1" up
    fi
    if [ -e "/sys/class/net/p-$1" ]; then
        ip link set "p-$1" netns "$RADIO_NS" || return 1
        ip -n "$RADIO_NS" link set "p-$1" master "air-$1"
        ip -n "$RADIO_NS" link set "p-$1" up
    fi
    ip -n "$RADIO_NS" link add "c-$3" type veth peer name wlan0 netns "$2" || return 1
    ip -n "$RADIO_NS" link set "c-$3" master "air-$1"
    ip -n "$RADIO_NS" link set "c-$3" up
    ip -n "$2" link set wlan0 up
}

# radio_leave NAME: the client's pair goes.
radio_leave() {
    if [ -e "/run/netns/$RADIO_NS" ]; then ip -n "$RADIO_NS" link delete "c-$1" 2>/dev/null || :; fi
    return 0
}
