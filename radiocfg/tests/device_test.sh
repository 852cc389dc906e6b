#!/bin/bash
# The wireless identity on the emulated device: the first boot names both
# radios' BSSes after the LAN MAC address and gives the WPS PIN; a reboot
# keeps key, PIN and SSIDs; a reset to the factory settings and a reboot
# make a new key and PIN under the same names; a new SSID and radio_apply
# change the profile and keep the radios in br0.
#
#   device_test.sh STAGE     STAGE: the install tree
set -u
. "$(dirname "$0")/../../sim/tests/lib.sh"
STAGE=$(cd "${1:?usage: device_test.sh STAGE}" && pwd)
RUN=$T_SCRATCH/run

# What the device shows once the boot's radio_apply has ended: the LAN MAC
# address, the factory key, the PIN, both profiles' first SSID and PIN, the
# interfaces in br0.
out=$("$SIM/device" --install "$STAGE" --run "$RUN" run sh -c '
    show() {
        while pidof radio_apply >/dev/null; do sleep 0.1; done
        echo "$1 mac=$(nvram get LanMacAddr) key=$(nvram get WIFIFacWPAPSK1) pin=$(nvram get WIFIWscVendorPinCode)"
        echo "$1 $(/sim/bin/driver-view /tmp/wifi_config SSID1 SSID4 WscVendorPinCode | tr "\n" " ")"
        echo "$1 $(/sim/bin/driver-view /tmp/wifi_config_5g SSID1 WscVendorPinCode | tr "\n" " ")"
        echo "$1 br0: $(ls /sys/class/net/br0/brif | grep -v vlan | tr "\n" " ")"
    }
    show first
    /sim/bin/device-reboot >/dev/null 2>&1
    show reboot
    qd_utils default
    /sim/bin/device-reboot >/dev/null 2>&1
    show reset
    nvram set WIFISsid1=Home
    radio_apply >/dev/null 2>&1
    show home
' 2>&1)
check_eq "the device ran the scenario" "$?" 0

field() { sed -n "s/^$1 .*$2=\([^ ]*\).*/\1/p" <<<"$out" | head -1; }
mac=$(field first mac)
tail4=$(tr -d : <<<"$mac" | tail -c 5)
check "a LAN MAC address" test -n "$tail4"
key=$(field first key)
pin=$(field first pin)
check "first boot: an eight-digit PIN ($pin)" grep -qx '[0-9]\{8\}' <<<"$pin"
check "first boot: a factory key ($key)" test -n "$key"
check_eq "first boot: the profiles name the BSSes after the MAC address and give the PIN" \
    "$(grep '^first SSID1=Talveno-G' <<<"$out")
$(grep '^first SSID1=Talveno-A' <<<"$out")" \
    "first SSID1=Talveno-G-$tail4 SSID4=Guest-$tail4 WscVendorPinCode=$pin 
first SSID1=Talveno-A-$tail4 WscVendorPinCode=$pin "
check_eq "first boot: both main SSIDs in br0" "$(grep '^first br0' <<<"$out")" "first br0: ra0 rai0 "

check_eq "a reboot keeps key, PIN and SSIDs" "$(grep '^reboot' <<<"$out" | sed 's/^reboot/first/')" \
    "$(grep '^first' <<<"$out")"

check_eq "a factory reset keeps the names" "$(field reset mac) $(grep -c "^reset SSID1=Talveno-G-$tail4 SSID4=Guest-$tail4" <<<"$out")" \
    "$mac 1"
check "... and makes a new PIN" test "$(field reset pin)" != "$pin"
check "... and a new factory key" test "$(field reset key)" != "$key"
check "... which the profiles give" grep -q "^reset .*WscVendorPinCode=$(field reset pin) " <<<"$out"

check_eq "a new SSID and radio_apply: the profile has it" "$(grep -c '^home SSID1=Home SSID4' <<<"$out")" 1
check_eq "... and the radios are in br0" "$(grep '^home br0' <<<"$out")" "home br0: ra0 rai0 "

[ "$T_FAILED" = 0 ] || printf '%s\n' "$out" >&2
finish
