// Helpers shared by the service operations of the library (WAN, PPP, routes
// and the small services): checks of the kinds of value that reach command
// lines and option files, record fields, /proc settings and the processes
// the services signal.  Internal to libqdutils.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "qd/cfg.h"
#include "qd/shell.h"
#include "qd/sys.h"

namespace qd::svc {

// The device's fixed interface names.
constexpr const char *kWanVlan = "vlan0002";
constexpr const char *kLanBridge = "br0";
constexpr int kPppSessions = 5;  // PPPoE sessions 1 to 5, units ppp0..ppp4

// A dotted IPv4 address: four decimal parts of one to three digits, each
// at most 255 (leading zeros allowed, as route and iptables take them).
bool is_ipv4(std::string_view text);
// The address as a number in host order; nullopt when it is not one.
std::optional<unsigned> ipv4_value(std::string_view text);
std::string ipv4_text(unsigned value);
// A netmask in dotted form made of leading ones (0.0.0.0 to 255.255.255.255).
bool is_netmask(std::string_view text);
// Prefix length of a dotted mask by exact text among "255.255.255.252"
// (30) down to "128.0.0.0" (1); -1 for any other text.
int mask_prefix(std::string_view mask);
// One or more decimal digits and nothing else.
bool is_number(std::string_view text);
// A host name: labels of letters, digits, '-' and '_' joined by dots.
bool is_hostname(std::string_view text);
// "00:11:22:33:44:55" (either case).
bool is_mac(std::string_view text);

// The value of field `name` ("_ip") in a record value "_ip=...;_gw=...;":
// the text after "_ip=" up to the next ';'.  nullopt when the field, or
// the ';' that ends it, is missing.
std::optional<std::string> record_field(std::string_view record, std::string_view name);

// LEDs are left alone in the user-defined eco mode with quiet LEDs
// (now_eco_mode "2", userdefmode_led "1").
bool leds_quiet();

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
