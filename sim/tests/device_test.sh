#!/bin/bash
# sim/device: the emulated device's status display, its flash kept from one
# run to the next with --state, and reboots, asked for by a test or by a
# program running the reboot tool.
#
#   device_test.sh STAGE     STAGE: an install tree with /bin/nvram
set -u
. "$(dirname "$0")/lib.sh"
STAGE=$(cd "${1:?usage: device_test.sh STAGE}" && pwd)
device() { "$SIM/device" --install "$STAGE" "$@"; }

# The device boots with its start-up script when the install tree has one;
# QD_TIME_SCALE=0 (set by the test's registration) keeps its waits short.
lan_default=$(sed -n 's/^LanIPAddr=//p' "$STAGE/etc/nvram.defaults")

# --- status of a new device -----------------------------------------------
out=$(device status)
check_eq "status exits 0" "$?" 0
check_eq "a new device: every LED the system drives is listed" \
    "$(sed -n '/^LEDs/,/^Panel/p' <<<"$out" | awk 'NR > 1 && $1 ~ /^[0-9]+$/ { print $1 }' | tr '\n' ' ')" \
    "9 12 13 14 41 42 43 44 45 46 48 "
check_eq "a new device: every interface of the device is listed" \
    "$(sed -n '/^Interfaces/,/^Firewall/p' <<<"$out" | awk 'NR > 1 && $1 != "Firewall" { print $1 }' | sort | tr '\n' ' ')" \
    "apcli0 apclii0 br0 br1 eth2 ra0 ra1 ra2 ra3 rai0 rai1 rai2 rai3 vlan0001 vlan0002 "
if [ -x "$STAGE/etc/init.d/rcS" ]; then
    check "a new device: its start-up gave br0 the factory LAN address" \
        grep -q "^  br0 .* $lan_default/" <<<"$out"
fi
fresh_41=$(grep '^  41 ' <<<"$out")
fresh_eth2=$(grep '^  eth2 ' <<<"$out")

# --- settings on flash between runs ---------------------------------------
state=$T_SCRATCH/state
device --state "$state" run sh -c '
    nvram set LanIPAddr=10.1.1.1 && nvram set extra="two words" && nvram commit &&
    nvram set uncommitted=1 && echo blink2 >/var/sim/hw/led/41 && ip link set eth2 down' >/dev/null
check_eq "run: changes made" "$?" 0
out=$(device --state "$state" status)
check "the next run: the committed LAN address changed" grep -qx "  changed  LanIPAddr=10.1.1.1 (default: $lan_default)" <<<"$out"
check "... the committed key added" grep -qx "  added    extra=two words" <<<"$out"
check "... the uncommitted one gone" test -z "$(grep uncommitted <<<"$out")"
if [ -x "$STAGE/etc/init.d/rcS" ]; then
    check "... and the boot used the committed LAN address" grep -q "^  br0 .* 10.1.1.1/24" <<<"$out"
fi
check_eq "the next run: LED 41 and eth2 as after any power-on" \
    "$(grep -E '^  (41|eth2) ' <<<"$out")" "$fresh_41
$fresh_eth2"
out=$(device run nvram get LanIPAddr)
check_eq "without --state every run starts from the defaults" "$out" "$lan_default"

# --- any legal value in the status display --------------------------------
# The longest value the store takes, and a value whose newline would forge
# a record if it were printed as it is.
# The boot's background work (radio_apply) may still add keys of its own:
# the count is taken once it is done, just before the two keys are set.
out=$(device run sh -c '
    while pidof radio_apply >/dev/null; do sleep 0.1; done
    echo "before $(nvram show | grep -c .)"
    nvram set big="$(head -c 8191 /dev/zero | tr "\0" x)" && nvram set note="hello
LanIPAddr=6.6.6.6" && /sim/bin/device-status')
check_eq "status with the largest value and a newline in a value exits 0" "$?" 0
check_eq "... counts the keys the store holds" "$(sed -n 's/^  \([0-9]*\) keys.*/\1/p' <<<"$out")" \
    $(($(sed -n 's/^before //p' <<<"$out") + 2))
check_eq "... shows each added key on one line, shortened, escaped" \
    "$(grep -e '^  added *big=' -e '6\.6\.6\.6' <<<"$out")" \
"  added    big=$(head -c 57 /dev/zero | tr '\0' x)...
  added    note=hello\nLanIPAddr=6.6.6.6"

# --- exit status of run ---------------------------------------------------
device run sh -c 'exit 7'
check_eq "run passes CMD's exit status back" "$?" 7

# --- reboot asked for by a test --------------------------------------------
out=$(device run sh -c '
    nvram set a=1 && nvram commit && nvram set b=2 &&
    /sim/bin/device-reboot && nvram get a && ! nvram get b && echo survived')
check_eq "device-reboot: a=1 kept, b dropped, the caller goes on" "$out" "1
survived"

# --- reboot asked for by a program through the reboot tool ----------------
# The device's watcher carries it out; meanwhile it may end any process but
# this shell, hence the loop.
out=$(device run sh -c '
    nvram set a=1 && nvram commit && nvram set b=2 && nvram set c=3 && reboot
    i=0
    while [ $i -lt 100 ]; do
        [ "$(grep -c "^boot " /var/sim/log/boot 2>/dev/null)" = 2 ] && [ ! -e /var/sim/hw/reboot ] && break
        i=$((i + 1)); sleep 0.1
    done
    cat /var/sim/log/boot; nvram get a; nvram get b || echo "no b"')
check_eq "reboot tool: the device reboots, committed a kept, b dropped" "$out" "boot 1
boot 2
1
no b"

# --- a reboot leaves host paths bound under /tmp alone --------------------
mkdir -p "$T_SCRATCH/cwd/keep"
echo precious >"$T_SCRATCH/cwd/keep/file"
echo precious >"$T_SCRATCH/bound"
(cd "$T_SCRATCH/cwd" && device --bind "$T_SCRATCH/bound" run sh -c 'echo x >/tmp/mine; /sim/bin/device-reboot; test ! -e /tmp/mine')
check_eq "reboot emptied the device's /tmp" "$?" 0
check_eq "... but not the host's files bound into it" "$(cat "$T_SCRATCH/cwd/keep/file" "$T_SCRATCH/bound" 2>&1)" "precious
precious"

finish
