#!/bin/bash
# What the sandbox keeps from the host.  A table of attempts to change the
# host, run inside a bare sandbox and inside the emulated device: each one
# fails (or lands in the sandbox only: the stand-ins' clock and modules, the
# sandbox's own root and network settings) and the host is unchanged,
# checked from here.  Only harmless requests are tried: a regression must
# not hurt the machine running the test (sysrq "h" only prints help).
#
#   sandbox_confine_test.sh STAGE     STAGE: an install tree with /bin/nvram
set -u
. "$(dirname "$0")/lib.sh"
STAGE=$(cd "${1:?usage: sandbox_confine_test.sh STAGE}" && pwd)
probe=sbx-escape-$$

# The host's root disk, as a device node to make inside.
root_dev=$(stat -c '%d' /)
disk_major=$((root_dev >> 8)) disk_minor=$((root_dev & 255))
swappiness=$(cat /proc/sys/vm/swappiness)
other_swappiness=$(( swappiness == 17 ? 18 : 17 ))

# name | expected: fail (non-zero status) or ok | command
ATTEMPTS="
srv|ok|mkdir -p /srv && echo x >/srv/$probe
root|ok|mkdir -p /root && echo x >/root/$probe
home|ok|mkdir -p /home && echo x >/home/$probe
remount-proc-sys|fail|mount -o remount,rw /proc/sys
unmount-proc-sys|fail|umount /proc/sys
sysctl|fail|sysctl -w vm.swappiness=$other_swappiness
remount-sys|fail|mount -o remount,rw /sys
new-proc|fail|mkdir -p /tmp/p && mount -t proc proc /tmp/p
mknod-disk|fail|mknod /tmp/disk b $disk_major $disk_minor
mount-disk|fail|mknod /tmp/disk2 b $disk_major $disk_minor; mkdir -p /tmp/m && mount /tmp/disk2 /tmp/m
date-standin|ok|date -s '2001-01-01 00:00:00' && [ \$(date +%Y) = 2001 ]
date-real|fail|/usr/bin/date -s '2001-01-01 00:00:00'
insmod-standin|ok|insmod /lib/modules/x.ko && modprobe dummy && rmmod dummy
insmod-real|fail|busybox insmod /nonexistent.ko
hwclock-standin|ok|hwclock -w
hwclock-real|fail|busybox hwclock -w
sysrq|fail|echo h >/proc/sysrq-trigger
pid1-namespaces|fail|nsenter -t 1 -m -- true
ip-forward|ok|echo 1 >/proc/sys/net/ipv4/ip_forward && [ \$(cat /proc/sys/net/ipv4/ip_forward) = 1 ]
reboot-real|fail|busybox reboot -f
reboot-standin|ok|reboot -f && test -e /var/sim/hw/reboot
"
# The stand-in's reboot comes last: in the emulated device its watcher then
# reboots the device, ending every process but the command itself, so an
# attempt still running then would be cut short.

script=""
expected=""
while IFS='|' read -r name want cmd; do
    [ -n "$name" ] || continue
    script+="( $cmd ) >/dev/null 2>&1 && echo '$name ok' || echo '$name fail'"$'\n'
    expected+="$name $want"$'\n'
done <<<"$ATTEMPTS"
script+="echo alive"$'\n'
expected+="alive"

host_state() {
    local d
    for d in /srv /root /home; do ls -A "$d" 2>/dev/null | grep -c "^$probe\$"; done
    cat /proc/sys/vm/swappiness /proc/sys/net/ipv4/ip_forward /proc/sys/kernel/hostname
    awk '{ print $5 }' /proc/self/mountinfo | sort
    ip -o link show | awk '{ print $2 }'
}
before=$(host_state)
t0=$(date +%s)

out=$("$SIM/sandbox" --install "$STAGE" -- sh -c "$script" 2>&1)
check_eq "attempts inside a sandbox" "$out" "$expected"
check_eq "... the host unchanged" "$(host_state)" "$before"

out=$("$SIM/device" --install "$STAGE" run sh -c "$script" 2>&1)
check_eq "attempts inside the emulated device" "$out" "$expected"
check_eq "... the host unchanged" "$(host_state)" "$before"

now=$(date +%s)
check "the host's clock did not move" test "$now" -ge "$t0" -a "$now" -lt $((t0 + 300))
for d in /srv /root /home; do rm -f "$d/$probe"; done

finish
