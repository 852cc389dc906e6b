// The commands of qd_utils that do work of their own (beyond calling the
// service library).  Each returns the command's exit status.
#pragma once

#include <string>
#include <string_view>

namespace qd::utils {

// --- port_bridge.cpp
// The WAN port's MAC address entry in the switch ("switch add <mac>
// 00000010 2"), made again only when the MAC in use changed (pbever).
// 0; 2 for an unknown pbever; -1 when the MAC is not one.
int port_bridge_on();

// --- user_agent.cpp
// AutoFwUpdateUserAgent (and CurrentFwVersion) from the model, region,
// version and the device's state.  0.
int get_user_agent();

// --- stamp.cpp
// ModelName, FirmwareVersion (with the boot loader's version), FWReleaseDate
// and /tmp/fw_ver.  1.
int version();
// WIFIWPSDefaultPIN or WIFIFacWPAPSK1 refilled from the boot loader's
// environment when missing or short, then "nvram commit": its exit status.
int default_chk(const char *key);
// LanMacAddr and WanMacAddr from the factory flash (bytes 4 to 9).  0, or -1
// when the flash cannot be read (both then "00:00:00:00:00:00").
int check_mac();
// session_num and session_num_old: a new number 1 to 2147483647.  0.
int set_session_number();

// --- pptp.cpp
// The PPTP server's addresses (away from the WAN's and LAN's) and its
// configuration files; pptpd started when PPTPEnable is "1".  0.
int pptpip();
// "pptpip" again (in the background) when `which`'s ("WAN"; anything else:
// the LAN's) address now falls in the server's range.  0.
int checkpptp(const char *which);
// The PPTP session the web pages asked to end (PPTPDeleteid /
// PPTPDeleteuser): its pppd killed and its status file removed.  0, or -1
// when the stored id or user name is not usable (nothing is run).
int killpptp();

// --- wireless.cpp
// Waits for the station (WDS) link and switches to bridge mode, or gives up
// after the time-out.  0.
int wds_detect();
// The restart countdown of the setup sessions; never returns.
[[noreturn]] void output_countdown();
// eco_lock "1" when the power-saving schedule is on and idle.  0.
int eco_logout();
// ra0 moved to channel 11 or 1 when the site survey shows a 40 MHz network
// on the low or high channels.  0.
int reset_channel();
// The survey's verdict (the sum of a 40 MHz network's two channels, or 0),
// from the text iwpriv printed: two heading lines, then one network a line.
int survey_channel_sum(std::string_view survey);
// The DFS channels' timers back to "0".  0.
int reset_dfs();

// --- br_iso.cpp
// The bridge's upstream gateway MAC address for the isolation module, then
// the update user agent.  0.
int br_iso_mac();

// --- names.cpp
// An interface name as the kernel takes it (1 to 15 of letters, digits and
// "._-+", "+" a wildcard for iptables), nothing a shell would read.
bool is_ifname(std::string_view text);
// A dotted IPv4 address (inet_pton's strict form).
bool is_ipv4(const std::string &text);

}  // namespace qd::utils
