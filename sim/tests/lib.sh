# Shared by the shell tests of sim/ (sourced by bash).
#
#   check DESCRIPTION COMMAND...   passes when COMMAND succeeds
#   check_eq DESCRIPTION ACTUAL EXPECTED
#   finish                         prints "N passed, N failed"; the status
#                                  is 1 when anything failed
# The tests need root: they start sandboxes.

T_PASSED=0
T_FAILED=0
SIM=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

check() {
    local what=$1
    shift
    if "$@"; then
        T_PASSED=$((T_PASSED + 1))
    else
        T_FAILED=$((T_FAILED + 1))
        echo "FAIL: $what" >&2
    fi
}

check_eq() {
    if [ "$2" = "$3" ]; then
        T_PASSED=$((T_PASSED + 1))
    else
        T_FAILED=$((T_FAILED + 1))
        printf 'FAIL: %s\n  got:      %s\n  expected: %s\n' "$1" "$2" "$3" >&2
    fi
}

finish() {
    echo "$T_PASSED passed, $T_FAILED failed"
    [ "$T_FAILED" = 0 ]
}

# A scratch directory on the host, removed at exit.
T_SCRATCH=$(mktemp -d /tmp/simtest.XXXXXX)
trap 'rm -rf "$T_SCRATCH"' EXIT
