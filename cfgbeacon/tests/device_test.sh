#!/bin/bash
# From the host: the emulated device boots with the discovery daemon and a
# PC moves its LAN address (sim/scenarios/cfgbeacon), twice rebooting it.
#
#   device_test.sh STAGE
set -u
STAGE=$(cd "${1:?usage: device_test.sh STAGE}" && pwd)
SIM=$(cd "$(dirname "$0")/../../sim" && pwd)
run=$(mktemp -d /tmp/cfgbeacon-device.XXXXXX)
trap 'rm -rf "$run"' EXIT
"$SIM/device" --install "$STAGE" --run "$run" run /sim/scenarios/cfgbeacon
