// What the wireless operations share: the two radios and their keys, the
// radio's on/off rule, the external registrar's start, MAC texts, and the
// kernel-random keys.  Internal to libqdutils.
//
// Everything here reads the store through qd::cfg's copying forms (str,
// num, is, on): the button daemon runs some of these operations in threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qd/cfg.h"
#include "qd/sys.h"

namespace qd::wlan {

constexpr const char *kLanBridge = "br0";
constexpr unsigned kWpsConfigured = 34;  // WPS state: an external registrar configured us

// A radio: 2.4 GHz (ra0..ra3, keys as named) or 5 GHz (rai0..rai3, the same
// keys with "_5g").
struct Band {
    const char *prefix;  // "ra" / "rai"
    const char *suffix;  // "" / "_5g"
    bool is5;

    std::string key(const char *name) const { return std::string(name) + suffix; }
    std::string ifname(int n) const { return qd::format("%s%d", prefix, n); }
};
constexpr Band k24{"ra", "", false};
constexpr Band k5{"rai", "_5g", true};

// The power-saving schedule has switched the radios off (now_eco_mode "2"
// with userdefmode_wlan "1").
bool eco_wlan_off();
// The band's module is "1" and the schedule leaves it on.
bool band_on(const Band &b);

// The external registrar (upnp_wps) on ra0, or rai0 when only the 5 GHz
// module is on, unless /var/run/upnp_wps.pid shows one running.  Nothing
// (with a message) when its address is not an address.
void start_registrar();

// "%02x:%02x:..." (lower case) or "%02X:..." of six bytes.
std::string mac_text(const uint8_t mac[6], bool upper);
// Six hexadecimal pairs separated by one character each.
bool parse_mac(std::string_view text, uint8_t mac[6]);

// The failure of a driver request, as the system reports it: "socket
// error" or "ioctl error" on standard output, the reason on standard error.
void report_driver_error(const char *what, const char *ifname, const std::string &err);

}  // namespace qd::wlan
