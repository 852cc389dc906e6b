// A platform layer for the tests: every PL_ callback, answered from an
// in-memory record, and every call noted in order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ozmi_sdk.h"

namespace testpl {

struct Station {
    unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
    std::string name;
    int level = 0;
    PL_BOOL allow = 0;
};

struct Record {
    unsigned char lan_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    unsigned char mac_a[6] = {0x02, 0x00, 0x00, 0x00, 0x0A, 0x01};
    unsigned char mac_g[6] = {0x02, 0x00, 0x00, 0x00, 0x0B, 0x01};
    unsigned char ip[4] = {192, 168, 11, 1};
    unsigned char mask[4] = {255, 255, 255, 0};
    std::string vendor = "Vendor", product = "Router", version = "1.00", ap_name = "AP";
    std::string if_a = "rai1", if_g = "ra1";
    PL_BOOL band[4] = {1, 1, 0, 0};
    uInt32 level[2] = {0xF00, 0x00F};
    int manual_mode[2] = {0, 0};
    std::string manual_ssid[2];
    std::string manual_key[2][4];
    int manual_primary[2] = {1, 1};
    // What the PL_Set* callbacks store and the PL_GetOzmi* callbacks read:
    // "ssid/<band or section>/<mode>", "key/.../<mode>/<k>", "usage/...",
    // "primary/...", "product/<section>", "apname/...", "vendor/...",
    // "joinpid/<wlan>".
    std::map<std::string, std::string> settings;
    std::vector<Station> stations[2];
    PL_BOOL ozmi_mode = 1, secured = 0;
    std::map<std::string, int> scan;  // "<ifname>/<ssid>" -> index
    int scan_not_ready = 0;           // PL_SetScanResults answers 1 this often first
    // Test daemons: a scan finds the Ozmi SSIDs of the store in this file
    // (the access point's), on the band of the interface scanned.
    std::string scan_from;
    // Test daemons: PL_Notify_OzmiPacketRecv of the first initial request
    // takes this long, so that a second station's request comes meanwhile.
    int hold_first_init_ms = 0;
    std::vector<std::string> calls;   // e.g. PL_LightLED(2,4)
};

Record &pl();
void reset();

}  // namespace testpl
