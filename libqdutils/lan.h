// What the LAN service, the operating-mode transitions, the boot and the
// guest port share: the device's LAN-side names, the mode lock, the
// update alias's removal and the small steps more than one operation runs.
// Internal to libqdutils.
#pragma once

#include <string>

#include "svc.h"

namespace qd::lan {

constexpr const char *kEth = "eth2";
constexpr const char *kLanVlan = "vlan0001";
constexpr const char *kWanVlan = "vlan0002";
constexpr const char *kLanBridge = "br0";
constexpr const char *kGuestBridge = "br1";

constexpr int kLedRouter = 46;
constexpr int kLedInternet = 48;

// RouterMode "0": the device is a bridge (access point); any other value
// is router mode.
bool bridge_mode();

// The operating-mode lock: the transitions, lan_restart and bridge_restart
// hold it for their whole run, so that two of them never interleave.  It is
// a lock on a file, which the kernel frees when its holder dies; it is taken
// once per process and outer call, so the lan_restart and bridge_restart
// that a transition runs go on under the transition's hold.
class ModeLock {
public:
    ModeLock();
    ~ModeLock();
    ModeLock(const ModeLock &) = delete;
    ModeLock &operator=(const ModeLock &) = delete;
};

// "/usr/bin/killall -q -TERM ntp" and "/usr/sbin/ntp start &".
void restart_ntp();

// The automatic-update alias br0:1 goes: its DHCP client released and
// stopped, AutoFwUpdateIfaceUp "0", "brctl delbr br0:1".
void delete_update_alias();


// WPSEnable "1": WPS_Control(0), then WPS_Control(1).
void restart_wps();

}  // namespace qd::lan
