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

# The factory defaults as the status display counts them.
default_keys=$(grep -c -v -E '^#|^[[:space:]]*$' "$STAGE/etc/nvram.defaults")
default_bytes=$(grep -v -E '^#|^[[:space:]]*$' "$STAGE/etc/nvram.defaults" | awk '{ n += length($0) + 1 } END { print n }')
lan_default=$(sed -n 's/^LanIPAddr=//p' "$STAGE/etc/nvram.defaults")
boot_ok_default=$(sed -n 's/^boot_ok=//p' "$STAGE/etc/nvram.defaults")

# --- status of a new device -----------------------------------------------
out=$(device status)
check_eq "status exits 0" "$?" 0
check_eq "a new device: LEDs off" "$(sed -n '/^LEDs/,/^Interfaces/p' <<<"$out" | grep -c ' off$')" 11
check_eq "a new device: the interfaces, all down" \
    "$(sed -n '/^Interfaces/,/^Firewall/p' <<<"$out" | awk 'NR > 1 && $1 != "Firewall" { print $1 "=" $2 }' | tr '\n' ' ')" \
    "br0=down br1=down eth2=down vlan0001=down vlan0002=down ra0=down ra1=down ra2=down ra3=down rai0=down rai1=down rai2=down rai3=down apcli0=down apclii0=down "
check_eq "a new device: the factory defaults, nothing changed" "$(sed -n '/^Store/,$p' <<<"$out")" "Store
  $default_keys keys, $default_bytes bytes used"

# --- settings on flash between runs ---------------------------------------
state=$T_SCRATCH/state
device --state "$state" run sh -c '
    nvram set LanIPAddr=10.1.1.1 && nvram set extra="two words" && nvram unset boot_ok && nvram commit &&
    nvram set uncommitted=1 && echo on >/var/sim/hw/led/41 && ip link set eth2 up && ip addr add 10.1.1.1/24 dev br0' >/dev/null
check_eq "run: changes made" "$?" 0
out=$(device --state "$state" status)
check_eq "the next run: the committed changes, and only them" "$(sed -n '/^Store/,$p' <<<"$out")" "Store
  $default_keys keys, $((default_bytes - 9 - ${#boot_ok_default} + 16 + 8 - ${#lan_default})) bytes used
  changed  LanIPAddr=10.1.1.1 (default: $lan_default)
  removed  boot_ok (default: $boot_ok_default)
  added    extra=two words"
check_eq "the next run: LED and interfaces as at power-on" \
    "$(grep -E '^  (41|eth2|br0) ' <<<"$out" | awk '{ print $1, $NF }' | tr '\n' ' ')" "41 off br0 down eth2 down "
out=$(device run nvram get LanIPAddr)
check_eq "without --state every run starts from the defaults" "$out" "$lan_default"

# --- any legal value in the status display --------------------------------
# The longest value the store takes, and a value whose newline would forge
# a record if it were printed as it is.
out=$(device run sh -c '
    nvram set big="$(head -c 8191 /dev/zero | tr "\0" x)" && nvram set note="hello
LanIPAddr=6.6.6.6" && /sim/bin/device-status')
check_eq "status with the largest value and a newline in a value exits 0" "$?" 0
check_eq "... counts the keys the store holds" "$(sed -n 's/^  \([0-9]*\) keys.*/\1/p' <<<"$out")" $((default_keys + 2))
check_eq "... shows each added key on one line, shortened, escaped" "$(grep '^  added\|^  changed' <<<"$out")" \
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
