#!/bin/bash
# One-touch setup between two emulated devices over the air (sim/pair), with
# the installed programs: the router's session started as the setup button
# starts it (run_ozmi button_watch), the station's as the join runner will
# (apcli0 and vlan0001 in an up br0 with the station's fixed address,
# WIFIOZMIActive 0, run_ozmi sta).  Then the failures: no router, the
# router alone, two stations at once, a blank in the router's SSID.
#
#   pair_ozmi_test.sh STAGE     STAGE: the install tree
#
# The devices boot at time scale 0; the sessions run at 0.1 (the router's
# session lasts 18 s at most, the station waits 1.5 s before it asks).
set -u
. "$(dirname "$0")/../../sim/tests/lib.sh"
STAGE=$(cd "${1:?usage: pair_ozmi_test.sh STAGE}" && pwd)
export QD_TIME_SCALE=0
# Every device's command lines (the button daemon's included) go to its own
# /tmp/ozmi.trace.
export QD_TRACE=/tmp/ozmi.trace
PAIR_DIR=$T_SCRATCH/pair
pair() { "$SIM/pair" --install "$STAGE" --dir "$PAIR_DIR" "$@"; }
on() { local d=$1; shift; pair exec "$d" "$@"; }
key() { on "$1" nvram get "$2" 2>/dev/null; }

# The router: slot 1 WPA2-PSK AES, WPS and the Ozmi button on.
router_settings() {
    on router sh -c 'nvram set WIFISsid1=home; nvram set WIFIAuthType1=WPA2PSK; nvram set WIFIEncrypType1=AES;
        nvram set WIFIWPAPSK1=homepassphrase; nvram set WIFISsid1_5g=home5; nvram set WIFIAuthType1_5g=WPA2PSK;
        nvram set WIFIEncrypType1_5g=AES; nvram set WIFIWPAPSK1_5g=home5passphrase;
        nvram set WIFIOZMIButtonEnable=1; nvram set WPSEnable=1; nvram set DeviceName=Wavecastle;
        nvram set FirmwareVersion="1.05 (R1.00)"; nvram set Region=EU;
        nvram set WIFIFacSSID1=Fac-G; nvram set WIFIFacSSID1_5g=Fac-A; nvram set WIFIFacWPAPSK1=facpassphrase1;
        nvram set WIFIFacWPAPSK2=facpassphrase2; nvram commit'
}

# A station, switch at wireless bridge: what the join runner does before
# it runs the station's session.  Every emulated device boots with the
# factory LAN MAC: a station gets one of its own (02:05:00:00:00:0N), as a
# second device would have.
station_link() {
    local mac=02:05:00:00:00:0${1#station}
    [ "$1" != station ] || mac=02:05:00:00:00:01
    on "$1" sh -c "ip link set vlan0001 address $mac; ip link set br0 address $mac"
    on "$1" sh -c 'nvram set WIFIApCliOZMIButtonEnable=1; nvram set AutoSwitch=4; nvram set WIFIOZMIActive=0;
        ip link set apcli0 up; ip link set vlan0001 up; ip link set br0 up;
        for i in apcli0 vlan0001; do [ -e /sys/class/net/br0/brif/$i ] || brctl addif br0 $i; done;
        ip addr flush dev br0; ip addr add 192.168.250.100/24 dev br0'
}

# Waits until the setup daemon of IFACE on device D has ended (its pid file
# gone), at most SECONDS.
wait_session() {
    on "$1" sh -c "i=0; while [ -e /var/run/ozmi-$2.pid ] && [ \$i -lt $((${3:-40} * 10)) ]; do sleep 0.1; i=\$((i+1)); done;
        [ ! -e /var/run/ozmi-$2.pid ]"
}
wait_started() {
    on "$1" sh -c "i=0; while [ ! -e /var/run/ozmi-$2.pid ] && [ \$i -lt 100 ]; do sleep 0.1; i=\$((i+1)); done;
        [ -e /var/run/ozmi-$2.pid ]"
}

lower() { tr 'A-F' 'a-f'; }

# The router's committed outcome and the station's committed profile, one
# "kind value" a line, hexadecimal without regard to case.
router_outcome() {
    on router sh -c 'for b in "" _5g; do
        echo "aes $(nvram get WIFIOZMISSID1_SSID$b) $(nvram get WIFIOZMISSID1_Key$b)"
        echo "tkp $(nvram get WIFIOZMISSID2_SSID$b) $(nvram get WIFIOZMISSID2_Key$b)"
        echo "w128 $(nvram get WIFIOZMISSID3$b) $(for n in 1 2 3 4; do nvram get WIFIOZMISSID3_Key$n$b; done | tr "\n" " ")"
        echo "w64 $(nvram get WIFIOZMISSID4$b) $(for n in 1 2 3 4; do nvram get WIFIOZMISSID4_Key$n$b; done | tr "\n" " ")"
    done' | lower
}
station_profile() {
    on "$1" sh -c 'for b in "" _5g; do
        echo "aes $(nvram get WIFIOZMIProfileAES$b) $(nvram get WIFIOZMIProfileAESKey$b)"
        echo "tkp $(nvram get WIFIOZMIProfileTKP$b) $(nvram get WIFIOZMIProfileTKPKey$b)"
        echo "w128 $(nvram get WIFIOZMIProfileW128$b) $(for n in 1 2 3 4; do nvram get WIFIOZMIProfileW128Key$n$b; done | tr "\n" " ")"
        echo "w64 $(nvram get WIFIOZMIProfileW64$b) $(for n in 1 2 3 4; do nvram get WIFIOZMIProfileW64Key$n$b; done | tr "\n" " ")"
    done' | lower
}
syslog_msgs() { on "$1" cat /var/sim/log/syslog | sed -n 's/.*OZMI: //p' | tr '\n' '|'; }
leds() { on "$1" cat /var/sim/log/leds 2>/dev/null | awk '$2 == 44 || $2 == 41 { print $2, $3 }' | tr '\n' '|'; }

# --- a router and a station ------------------------------------------------------
pair up 1 >/dev/null 2>&1
check_eq "up" "$?" 0
router_settings
station_link station
on router sh -c ': >/var/sim/log/leds; : >/var/sim/log/syslog'
on station sh -c ': >/var/sim/log/syslog'
on router env QD_TIME_SCALE=0.1 /usr/sbin/run_ozmi button_watch >/dev/null
check "the router's session runs" wait_started router ra1
on station env QD_TIME_SCALE=0.1 /usr/sbin/run_ozmi sta >/dev/null
check "the station's session ends" wait_session station br0
check "the router's session ends" wait_session router ra1

outcome=$(router_outcome)
check_eq "the station's profile is the router's outcome" "$(station_profile station)" "$outcome"
check_eq "... the router's AES SSID is slot 1's" "$(echo "$outcome" | sed -n 1p | cut -d' ' -f1-3)" "aes home homepassphrase"
check_eq "the router's identity" \
    "$(key station WIFIOZMIProfileVersion)|$(key station WIFIOZMIProfileApName)" "QXR-410TMN Ver.05 |Wavecastle"
sta_mac=$(on station cat /sys/class/net/br0/address)
check_eq "the router lists the station" "$(key router WIFIOZMIStaCount) $(key router WIFIOZMIStaMac_1)" "1 $sta_mac"
check_eq "the station's run is over" "$(key station WIFIOZMIActive) $(key station WDS_OZMI_Running)" "0 0"
check_eq "the router's session is over" "$(key router WIFIOZMIActive) $(key router WIFIOZMIMode)" "0 1"
check_eq "router LEDs: 41 off, 44 blink 4 at the start, 44 on at the end" "$(leds router)" "41 off|44 blink4|44 off|44 on|41 off|"
check_eq "router syslog" "$(syslog_msgs router)" \
    "OZMI Start|OZMI Start|OZMI End, restart AccessPoint|OZMI Finish|OZMI Finish|OZMI End, restart AccessPoint|"
check_eq "station syslog" "$(syslog_msgs station)" "OZMI Start|OZMI Finish(STA mode)|OZMI End, restart AccessPoint|"
check "the router re-applied its radios" on router grep -qx '+ radio_apply' /tmp/ozmi.trace
check "the station hands over to sta_joiner" on station grep -qx '+ sta_joiner ozmi_start2 &' /tmp/ozmi.trace

on router /sim/bin/device-reboot >/dev/null 2>&1
on station /sim/bin/device-reboot >/dev/null 2>&1
check_eq "both kept it across a reboot" "$(station_profile station)|$(router_outcome)" "$outcome|$outcome"

# --- the setup buttons: the router's starts its session, the station's (in
# wireless bridge mode) its WPS/Ozmi trigger ------------------------------------------
on router sh -c ': >/var/sim/log/syslog; rm -f /tmp/ozmi.trace'
on router env QD_TIME_SCALE=1 /sim/bin/button setup hold 0.6
check "button: the router's session runs" wait_started router ra1
check "button: ... started by the setup button" on router grep -qx '+ /usr/sbin/run_ozmi button_watch' /tmp/ozmi.trace
check "button: ... and ends" wait_session router ra1 30
on station sh -c 'nvram set WIFIApCliEnable=1; nvram set WIFIApCliOZMIButtonEnable=1; rm -f /tmp/ozmi.trace'
on station env QD_TIME_SCALE=1 /sim/bin/button setup hold 0.6
check "button: the station's press reaches its trigger" \
    on station sh -c 'i=0; until grep -qx "+ /usr/sbin/wsc_kick 3 &" /tmp/ozmi.trace || [ $i -ge 30 ]; do sleep 0.1; i=$((i+1)); done;
        grep -qx "+ /usr/sbin/wsc_kick 3 &" /tmp/ozmi.trace'
on station nvram set WIFIApCliEnable=0

# --- the router alone: nobody presses ----------------------------------------------
on router sh -c ': >/var/sim/log/leds; : >/var/sim/log/syslog; rm -f /tmp/ozmi.trace'
on router env QD_TIME_SCALE=0.1 /usr/sbin/run_ozmi button_watch >/dev/null
check "alone: the session runs" wait_started router ra1
check "alone: ... and ends" wait_session router ra1 30
check_eq "alone: outcome unchanged" "$(router_outcome)" "$outcome"
check_eq "alone: syslog" "$(syslog_msgs router)" "OZMI Start|OZMI Start|OZMI TimeOut exit|OZMI TimeOut Exit|OZMI End, restart AccessPoint|"
check_eq "alone: LEDs" "$(leds router | sed 's/.*44 blink4|//')" "41 off|44 blink3|"

# --- a station with no router -------------------------------------------------------
station_link station
on station sh -c ': >/var/sim/log/leds; rm -f /tmp/ozmi.trace; nvram set WIFIOZMIClientMode=0'
on station env QD_TIME_SCALE=0.1 /usr/sbin/run_ozmi sta >/dev/null
check "no router: the station's run ends" wait_session station br0
check "no router: the station hands back to sta_joiner" on station grep -qx '+ sta_joiner start &' /tmp/ozmi.trace
on station sh -c 'i=0; while ! grep -q " 44 blink3" /var/sim/log/leds && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done'
check_eq "no router: LED 44 blinks 3" "$(leds station | grep -o '44 blink3|' | head -1)" "44 blink3|"
check_eq "no router: error 12, connect 9, committed" \
    "$(on station sh -c '/sim/bin/device-reboot >/dev/null 2>&1; for k in WIFIApCliError WIFIApCliConnect WIFIApCliError_5g WIFIApCliConnect_5g; do nvram get $k; done' | tr '\n' ' ')" \
    "12 9 12 9 "
check_eq "no router: the profile stays" "$(station_profile station)" "$outcome"
pair down >/dev/null 2>&1

# --- two stations at once, on devices fresh from the factory ------------------------
PAIR_DIR=$T_SCRATCH/pair2
pair up 2 >/dev/null 2>&1
router_settings
on router sh -c ': >/var/sim/log/syslog'
station_link station
station_link station2
on station2 ip addr replace 192.168.250.101/24 dev br0
on router env QD_TIME_SCALE=0.1 /usr/sbin/run_ozmi button_watch >/dev/null
check "two: the router's session runs" wait_started router ra1
# The presses meet: the router's session is held still once it listens
# (its second "OZMI Start", the platform layer's, is the last step before)
# until both stations have asked, so that both requests are waiting for it.
on router sh -c 'i=0; while [ $(grep -c "OZMI Start" /var/sim/log/syslog) -lt 2 ] && [ $i -lt 50 ]; do
    sleep 0.1; i=$((i+1)); done; sleep 0.5; kill -STOP $(cat /var/run/ozmi-ra1.pid)'
on station env QD_TIME_SCALE=0.1 /usr/sbin/run_ozmi sta >/dev/null
on station2 env QD_TIME_SCALE=0.1 /usr/sbin/run_ozmi sta >/dev/null
sleep 2.5
on router sh -c 'kill -CONT $(cat /var/run/ozmi-ra1.pid)'
check "two: the router's session ends" wait_session router ra1
check "two: the stations' runs end" wait_session station br0
check "two: ... both" wait_session station2 br0
check_eq "two: the router ends busy" "$(syslog_msgs router)" \
    "OZMI Start|OZMI Start|OZMI ERROR 4|OZMI ERROR 4|OZMI End, restart AccessPoint|"
check_eq "two: nothing written" "$(key router WIFIOZMIMode) $(key router WIFIOZMIStaMac_1)" "0 "
check_eq "two: the stations' errors" \
    "$(printf '%s\n' "$(key station WIFIApCliError)" "$(key station2 WIFIApCliError)" | sort | tr '\n' ' ')" "106 12 "

# --- a blank in the router's SSID -----------------------------------------------------
on router sh -c 'nvram set WIFISsid1="my home"; : >/var/sim/log/leds; : >/var/sim/log/syslog'
check_eq "blank: no daemon" "$(on router /usr/sbin/run_ozmi button_watch >/dev/null; echo $?)" 0
check_eq "blank: nothing runs" "$(on router sh -c '[ -e /var/run/ozmi-ra1.pid ] && echo running || echo none')" none
on router /sim/bin/wait-lines /var/sim/log/syslog 1 3
check_eq "blank: logged" "$(syslog_msgs router)" "OZMI Invalid ESSID Error : White space in ESSID|"
on router sh -c 'i=0; while ! grep -q " 44 blink3" /var/sim/log/leds && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done'
# (A lamp of the session before may still write its last state first.)
check_eq "blank: LED 41 off, then 44 blinks 3" "$(leds router | grep -c '41 off|\(.*|\)\?44 blink3|')" 1

pair down >/dev/null 2>&1
finish
