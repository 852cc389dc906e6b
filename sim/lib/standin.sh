# Shared by the stand-in tools (sourced by /bin/sh).
#
# standin_log NAME ARGS...: append one line to /var/sim/log/standins: NAME
# and each argument, separated by single spaces.  An argument made only of
# letters, digits and ._:/@%+=,- is written as it is; any other (an empty
# one included) is written in single quotes, with a ' inside written as
# '\'' and a newline as \n, so that arguments with spaces stay apart.

STANDIN_LOG=/var/sim/log/standins

standin_quote() {
    case $1 in
    '' | *[!A-Za-z0-9._:/@%+=,-]*)
        printf "'%s'" "$(printf '%sx' "$1" | sed -e "s/'/'\\\\''/g" -e 's/$/\\n/' | tr -d '\n' | sed 's/x\\n$//')"
        ;;
    *) printf '%s' "$1" ;;
    esac
}

standin_log() {
    _line=$1
    shift
    for _arg in "$@"; do
        _line="$_line $(standin_quote "$_arg")"
    done
    printf '%s\n' "$_line" >>"$STANDIN_LOG"
}

# standin_daemon: stay up, as the daemon a stand-in replaces would, until
# SIGTERM or SIGINT (killall NAME finds it: a script's process name is the
# script's).  Waits on a child that it ends when it ends.
standin_daemon() {
    trap 'kill $_standin_wait 2>/dev/null; exit 0' TERM INT HUP
    while :; do
        sleep 3600 &
        _standin_wait=$!
        wait $_standin_wait
    done
}
