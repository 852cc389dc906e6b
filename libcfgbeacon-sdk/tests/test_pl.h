// A platform layer for the tests: every PL_ function and wireless query
// answered from an in-memory record, and the calls that change settings
// noted in order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cfgbeacon_sdk.h"

namespace testpl {

struct Record {
    std::string lan_ip_text = "192.168.11.1", lan_mac = "02:00:00:00:00:01", password = "secret";
    unsigned int lan_ip = 0xC0A80B01, lan_mask = 0xFFFFFF00;
    std::string if_a = "ra0", if_g = "ra0";
    std::string product = "WR-90", version = "1.23", ap_name = "ROUTER-AP", wl_version = "2.4.0.0";
    std::string exclude;  // PL_GetDhcpdExcludeSetR
    int lease = 0;        // PL_FindIpAddrInDhcpLeaseInfo
    int login = 0, router = 1, bridge = 0, repeater = 0;
    int link = 1, wan_ip = 1, hw_switch = 2, sw_switch = 0, br_dhcp = 1, br_dhcp_status = 0, sta = 0;
    int useful[3] = {1, 1, 1};
    int channel[3] = {1, 6, 6};
    std::string essid[3] = {"NET-A", "NET-B", "NET-G"};
    unsigned char bssid[3][6] = {{2, 0, 0, 0, 0xA, 1}, {2, 0, 0, 0, 0xB, 1}, {2, 0, 0, 0, 0xC, 1}};
    int g_mode = 1;
    std::map<std::string, int> stations;  // interface -> count (absent: 0)
    std::vector<std::string> calls;       // lease checks, settings, commits
};

Record &pl();
void reset();

}  // namespace testpl
