// Helpers shared by the service operations of the library (WAN, PPP, routes
// and the small services): their fixed names, /proc settings, the PPPoE
// sessions' keys and the processes the services signal (the checks of values
// are check.h's).  Internal to libqdutils.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "check.h"
#include "qd/cfg.h"
#include "qd/shell.h"
#include "qd/sys.h"

namespace qd::svc {

// The device's fixed interface names.
constexpr const char *kWanVlan = "vlan0002";
constexpr const char *kLanBridge = "br0";
constexpr int kPppSessions = 5;  // PPPoE sessions 1 to 5, units ppp0..ppp4

// LEDs are left alone in the user-defined eco mode with quiet LEDs
// (now_eco_mode "2", userdefmode_led "1").
bool leds_quiet();

// The WAN and LAN subnets clashed (the address monitor left /tmp/WanLan):
// Diagled_flag "0", the file removed, the diagnostic LED off and the power
// LED on again (unless quiet).  false when there was no clash.
bool clear_wan_lan_clash();

// Writes `value` into a /proc file (opened for writing, no shell); a file
// that is not there is skipped.  false when it could not be written.
bool write_proc(const char *path, const char *value);

// Store keys of PPPoE session n (1 to 5): "PPPoE<n><what>".
std::string session_key(int n, const char *what);
const char *session_get(int n, const char *what);
void session_set(int n, const char *what, const std::string &value);

// The arguments of a live process (not a zombie); empty when it is gone.
std::vector<std::string> process_args(pid_t pid);
// A pid file's first line as a process id above 1; nullopt when the file
// is missing, empty or holds anything else.
std::optional<pid_t> read_pid_file(const char *path);
// Waits until `pid` is gone (or a zombie), polling for at most `seconds`
// nominal seconds; the wait on another process keeps a floor of 1/100 of
// that when time is scaled down, so that a process that ends at once is
// seen to end.  true when it is gone.
bool wait_gone(pid_t pid, unsigned seconds);

}  // namespace qd::svc
