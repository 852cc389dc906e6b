#!/bin/bash
# The device sandbox seen from the host: what it passes back (exit status,
# files through bound paths), what it leaves alone (files, mounts,
# interfaces, firewall, kernel settings), several at once, and nothing left
# running after it is killed.
#
#   sandbox_host_test.sh STAGE     STAGE: an install tree with /bin/nvram
set -u
. "$(dirname "$0")/lib.sh"
STAGE=$(cd "${1:?usage: sandbox_host_test.sh STAGE}" && pwd)
sandbox=$SIM/sandbox

# --- exit status ----------------------------------------------------------
while read -r want cmd; do
    "$sandbox" --no-ifaces -- sh -c "$cmd" 2>/dev/null
    check_eq "exit status of: $cmd" "$?" "$want"
done <<'EOF'
0 true
42 exit 42
143 kill -TERM $$
127 exec /nonexistent/program
EOF

# --- the host is left alone -----------------------------------------------
host_state() {
    ip -o link show | awk '{ print $2 }'
    iptables-save 2>/dev/null | grep -v '^#'
    ebtables-save 2>/dev/null | grep -v '^#'
    ls -A /run/netns 2>/dev/null
    cat /proc/sys/net/ipv4/ip_forward /proc/sys/kernel/hostname
    # Mount points, not mount ids: other sandboxes come and go meanwhile.
    awk '{ print $5 }' /proc/self/mountinfo | sort
}
before=$(host_state)
probe=sbx-probe-$$
"$sandbox" -- sh -c "
    echo x >/tmp/$probe && echo x >/run/$probe && echo x >/etc/config/$probe &&
    echo x >/etc/$probe && echo x >/usr/$probe && echo x >/lib/$probe && echo x >/var/$probe &&
    iptables -N SBXPROBE && iptables -A INPUT -j SBXPROBE && ebtables -A FORWARD -j DROP &&
    ip link add sbxp0 type veth peer name sbxp1 && ip link set eth2 up && ip netns add $probe &&
    echo 1 >/proc/sys/net/ipv4/ip_forward && hostname probe" 2>&1
check_eq "the commands that change things ran inside" "$?" 0
check_eq "interfaces, firewall, namespaces, settings and mounts of the host" "$(host_state)" "$before"
for p in /tmp /run /etc /usr /usr/lib /var; do
    check "no $p/$probe on the host" test ! -e "$p/$probe"
done

# --- the sandbox's root cannot be built on the host by mistake -----------
mounts=$(awk '{ print $5 }' /proc/self/mountinfo | sort)
"$sandbox" --in-namespaces -- true 2>/dev/null
check_eq "--in-namespaces outside the namespaces is refused" "$?" 125
check_eq "... and mounts nothing" "$(awk '{ print $5 }' /proc/self/mountinfo | sort)" "$mounts"
"$sandbox" --state "$SIM" -- true 2>/dev/null
check_eq "--state refuses a directory that is not a state directory" "$?" 125
check "... and leaves it alone" test -e "$SIM/sandbox"

# --- host paths ----------------------------------------------------------
# A checkout, install tree or build tree anywhere (CI clones into /tmp)
# stays reachable at its path, read-only; --bind shows a path read-only,
# --bind-rw writable; the working directory only inside a build tree.
mkdir -p "$T_SCRATCH/build/sub" "$T_SCRATCH/other" "$T_SCRATCH/rw"
: >"$T_SCRATCH/build/CMakeCache.txt"
echo hello >"$T_SCRATCH/build/sub/in"
echo bound >"$T_SCRATCH/other/file"
cp -a "$STAGE" "$T_SCRATCH/stage"
out=$(cd "$T_SCRATCH/build/sub" && "$sandbox" --install "$T_SCRATCH/stage" --bind "$T_SCRATCH/other/file" \
    --bind-rw "$T_SCRATCH/rw" -- sh -c "
    cat in && cat $T_SCRATCH/other/file && echo written >$T_SCRATCH/rw/out &&
    nvram set probe=7 && nvram get probe && test -e $T_SCRATCH/stage/bin/nvram && echo stage
    echo x >out || echo 'build tree read-only'
    echo x >>$T_SCRATCH/other/file || echo 'bound file read-only'
    echo x >$T_SCRATCH/stage/bin/nvram || echo 'install tree read-only'" 2>/dev/null)
check_eq "build tree, bound paths and install tree under /tmp" "$out" "hello
bound
7
stage
build tree read-only
bound file read-only
install tree read-only"
check_eq "a file written through --bind-rw is on the host" "$(cat "$T_SCRATCH/rw/out" 2>/dev/null)" written
check "nothing written through the read-only binds" test ! -e "$T_SCRATCH/build/sub/out"
out=$(cd "$T_SCRATCH/other" && "$sandbox" --no-ifaces -- sh -c "pwd; test -e $T_SCRATCH || echo absent")
check_eq "a working directory outside: not shown, the command starts in /" "$out" "/
absent"
"$sandbox" --install "$T_SCRATCH/stage" -- sh -c 'echo x >/bin/sbx-probe && echo y >/bin/nvram' >/dev/null
check "writes over the install tree stay in the sandbox" test ! -e "$T_SCRATCH/stage/bin/sbx-probe"
check "... also over its files" cmp -s "$STAGE/bin/nvram" "$T_SCRATCH/stage/bin/nvram"

# A test binary in a build tree outside the checkout finds its libraries.
mkdir -p "$T_SCRATCH/tree/bin" "$T_SCRATCH/tree/lib"
: >"$T_SCRATCH/tree/CMakeCache.txt"
printf '#!/bin/sh\ncat %s/tree/lib/data\n' "$T_SCRATCH" >"$T_SCRATCH/tree/bin/prog"
chmod +x "$T_SCRATCH/tree/bin/prog"
echo "from the tree" >"$T_SCRATCH/tree/lib/data"
check_eq "a program's build tree is bound" "$("$sandbox" --no-ifaces -- "$T_SCRATCH/tree/bin/prog" 2>&1)" "from the tree"

# --- the emulated hardware's state directory -----------------------------
state=$T_SCRATCH/state
"$sandbox" --no-ifaces --state "$state" -- sh -c 'echo image >/var/sim/flash/nvram; echo on >/var/sim/hw/led/41; logger -p user.err one; /sim/bin/wait-lines /var/sim/log/syslog 1'
out=$("$sandbox" --no-ifaces --state "$state" -- sh -c 'cat /var/sim/flash/nvram; ls /var/sim/hw/led; cat /var/sim/log/syslog')
check_eq "--state: flash is kept, LEDs and logs start afresh at power-on" "$out" image
out=$("$sandbox" --no-ifaces -- sh -c 'ls /var/sim/flash')
check_eq "without --state the flash starts blank but for the factory partition" "$out" factory

# --- interfaces -----------------------------------------------------------
out=$("$sandbox" --no-ifaces -- sh -c 'ls /sys/class/net')
check_eq "--no-ifaces leaves only lo" "$out" lo

# --- several sandboxes at once --------------------------------------------
# Each waits until the other has made the same interfaces and files, so they
# really overlap; neither sees the other's.
barrier=$T_SCRATCH/barrier
mkdir "$barrier"
one_of_two() {
    "$sandbox" --bind-rw "$barrier" -- sh -c "
        ip link add same0 type veth peer name same1 || exit 11
        echo $1 >/tmp/who
        touch $barrier/$1
        i=0
        while [ ! -e $barrier/$2 ]; do i=\$((i + 1)); [ \$i -lt 200 ] || exit 12; sleep 0.05; done
        [ \"\$(cat /tmp/who)\" = $1 ] || exit 13
        [ \$(ls /sys/class/net | grep -c same) = 2 ] || exit 14
        touch $barrier/$1.done
        while [ ! -e $barrier/$2.done ]; do i=\$((i + 1)); [ \$i -lt 200 ] || exit 15; sleep 0.05; done"
}
one_of_two a b &
pid_a=$!
one_of_two b a &
pid_b=$!
wait $pid_a
check_eq "first of two sandboxes at once" "$?" 0
wait $pid_b
check_eq "second of two sandboxes at once" "$?" 0

# --- killing the sandbox ends everything in it ----------------------------
# As ctest does on a timeout: SIGKILL to the process it started.
tag=$((RANDOM + 40000))
"$sandbox" -- sh -c "sleep $tag & sleep $((tag + 1)) & sleep $((tag + 2))" &
pid=$!
for _ in $(seq 100); do
    [ "$(pgrep -c -x -f "sleep ($tag|$((tag + 1))|$((tag + 2)))")" = 3 ] && break
    sleep 0.05
done
check_eq "the sandbox's processes run" "$(pgrep -c -x -f "sleep ($tag|$((tag + 1))|$((tag + 2)))")" 3
kill -KILL $pid
wait $pid 2>/dev/null
for _ in $(seq 100); do
    pgrep -x -f "sleep ($tag|$((tag + 1))|$((tag + 2)))" >/dev/null || break
    sleep 0.05
done
check_eq "after SIGKILL to the sandbox none is left" "$(pgrep -c -x -f "sleep ($tag|$((tag + 1))|$((tag + 2)))")" 0

finish
