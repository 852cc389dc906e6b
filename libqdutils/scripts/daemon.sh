# Finding and stopping the daemon a script started (sourced by udhcpc.sh,
# udhcpd-common.sh and dnsmasq.sh, not run).  CHECK is the name of a
# function that tells whether a process id is that daemon (by its command
# line); other programs may remove the pid file, so the process list is
# searched too.

# daemon_pid PIDFILE CHECK: the daemon's pid (the pid file's when it names
# one), status 1 when none runs.
daemon_pid() {
    _dpid=$(cat "$1" 2>/dev/null)
    case $_dpid in '' | *[!0-9]*) _dpid= ;; esac
    if [ -n "$_dpid" ] && "$2" "$_dpid"; then
        echo "$_dpid"
        return 0
    fi
    for _dd in /proc/[0-9]*; do
        _dpid=${_dd#/proc/}
        if "$2" "$_dpid"; then
            echo "$_dpid"
            return 0
        fi
    done
    return 1
}

# daemon_stop PIDFILE CHECK: SIGTERM to every such daemon, SIGKILL to one
# still there 5 s later; the pid file removed.
daemon_stop() {
    while _dstop=$(daemon_pid "$1" "$2"); do
        kill -TERM "$_dstop" 2>/dev/null
        _di=0
        while "$2" "$_dstop" && [ $_di -lt 50 ]; do
            sleep 0.1
            _di=$((_di + 1))
        done
        "$2" "$_dstop" && kill -KILL "$_dstop" 2>/dev/null
    done
    rm -f "$1"
}
