// The Wi-Fi and Ethernet drivers' private requests, through the hardware
// boundary (qd::hw): WPS state and credential, the associated-station
// table, and the LAN bridge's MAC address handed to both drivers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "qd/hw.h"
#include "qdutils.h"
#include "wlan.h"

namespace {

using qd::wlan::report_driver_error;

int station_table(const char *ifname, WIFI_STA_TABLE *table)
{
    if (!table)
        return -1;
    // Zeroed first, so entries past the last station, and the whole table after a failed request,
    // hold the all-zero MAC address that SavewMACConfig and get_wireless_mac skip.
    memset(table, 0, sizeof *table);
    std::vector<qd::hw::WifiStation> stations;
    std::string err;
    if (!qd::hw::wifi_stations(ifname, stations, err)) {
        report_driver_error("Get_Asociate_MacList", ifname, err);
        return -1;
    }
    // Stations beyond WIFI_STA_TABLE_ENTRIES are dropped without a message.
    for (size_t i = 0; i < stations.size() && i < WIFI_STA_TABLE_ENTRIES; ++i) {
        memcpy(table->entry[i].mac, stations[i].mac, sizeof table->entry[i].mac);
        table->entry[i].state = stations[i].state;
        table->entry[i].phy_mode = stations[i].phy_mode;
    }
    return 0;
}

// br0's MAC address as bytes.
bool bridge_mac(uint8_t mac[6])
{
    // 17 characters of "xx:xx:xx:xx:xx:xx" plus the terminator; getBridgeMAC writes exactly that,
    // since parse_mac has already required 17 characters.
    char text[18];
    return getBridgeMAC(text) == 0 && qd::wlan::parse_mac(text, mac);
}

// The MAC address in the `ifconfig` listing of `name`: busybox's form
// ("br0  Link encap:Ethernet  HWaddr 02:..." on the interface's line) or
// net-tools' ("br0: flags=...", then "ether 02:..." on a following line).
std::string listed_mac(FILE *f, const std::string &name)
{
    char line[512];
    bool inside = false;
    while (fgets(line, sizeof line, f)) {
        // A line that does not begin with blank space opens an interface's block, and every
        // following indented line belongs to the same block.
        bool starts = line[0] != ' ' && line[0] != '\t' && line[0] != '\n';
        if (starts) {
            size_t n = name.size();
            // The name must be followed by a space, colon or tab, so "br0" does not match a "br01"
            // block.
            inside = strncmp(line, name.c_str(), n) == 0 && (line[n] == ' ' || line[n] == ':' || line[n] == '\t');
        }
        if (!inside)
            continue;
        const char *at = strstr(line, "HWaddr ");
        size_t skip = 7;
        if (!at) {
            at = strstr(line, " ether ");
            // " ether " is also 7 characters, so the same skip lands on the first hexadecimal
            // digit in both forms.
            skip = 7;
        }
        if (at)
            return std::string(at + skip, strnlen(at + skip, 17));
    }
    return {};
}

}  // namespace

extern "C" {

int getWscStatus(const char *ifname)
{
    unsigned status = 0;
    std::string err;
    if (!qd::hw::wifi_wps_status(ifname, status, err)) {
        report_driver_error("getWscStatus", ifname ? ifname : "", err);
        return -1;
    }
    return static_cast<int>(status);
}

int getWscProfile(const char *ifname, WSC_PROFILE *out)
{
    if (!out)
        return -1;
    memset(out, 0, sizeof *out);
    std::optional<qd::hw::WscCredential> cred;
    std::string err;
    if (!qd::hw::wifi_wps_credential(ifname, cred, err)) {
        printf("ioctl error, getWscProfile:%s\n", err.c_str());
        return -1;
    }
    if (!cred) {
        printf("getWscProfile: %s holds no WPS credential\n", ifname);
        return -1;
    }
    // At most the field's size minus one byte is copied, so after the memset the SSID and key stay
    // NUL-terminated and a longer credential is cut short.
    memcpy(out->ssid, cred->ssid.data(), std::min(cred->ssid.size(), sizeof out->ssid - 1));
    memcpy(out->key, cred->key.data(), std::min(cred->key.size(), sizeof out->key - 1));
    out->auth = static_cast<unsigned short>(cred->auth);
    out->encryption = static_cast<unsigned short>(cred->encryption);
    out->key_index = static_cast<unsigned char>(cred->key_index);
    return 0;
}

// Rewrites len bytes in place as 2*len lower-case hex digits plus a terminator, so buf must hold
// 2*len+1 bytes; for example "AB" with len 2 becomes "4142" and 4 is returned.
int ConvertASCII(char *buf, int len)
{
    if (!buf || len < 0)
        return -1;
    constexpr char digits[] = "0123456789abcdef";
    // From the end, so that no character is overwritten before it is read.
    buf[2 * len] = '\0';
    for (int i = len - 1; i >= 0; --i) {
        auto c = static_cast<unsigned char>(buf[i]);
        buf[2 * i] = digits[c >> 4];
        buf[2 * i + 1] = digits[c & 15];
    }
    return 2 * len;
}

// ra0 is the 2.4 GHz radio's main interface and rai0 the 5 GHz one's.
int Get_Asociate_MacList(WIFI_STA_TABLE *table) { return station_table("ra0", table); }
int Get_Asociate_MacList_5g(WIFI_STA_TABLE *table) { return station_table("rai0", table); }

int getBridgeMAC(char *out)
{
    constexpr const char *kListing = "/tmp/interface.dat";
    if (!out)
        return -1;
    // The listing goes through a temporary file that is read once and removed.
    qd::runf("ifconfig > %s", kListing);
    FILE *f = fopen(kListing, "r");
    if (!f)
        return -1;
    std::string mac = listed_mac(f, qd::wlan::kLanBridge);
    fclose(f);
    unlink(kListing);
    uint8_t bytes[6];
    if (!qd::wlan::parse_mac(mac, bytes))
        return -1;
    // out receives 18 bytes: the 17-character address and its terminator.
    memcpy(out, mac.c_str(), mac.size() + 1);
    return 0;
}

int Send_BridgeMAC_To_WIFI(void)
{
    uint8_t mac[6];
    if (!bridge_mac(mac))
        return -1;
    std::string err;
    if (!qd::hw::wifi_set_bridge_mac("ra0", mac, err)) {
        report_driver_error("Send_BridgeMAC_To_WIFI", "ra0", err);
        return -1;
    }
    return 0;
}

int Send_BridgeMAC_To_ETHERNET(void)
{
    uint8_t mac[6];
    if (!bridge_mac(mac))
        return -1;
    // With WanAddToBridge on, the bridge's MAC address goes to vlan0002 instead of eth0.
    const char *ifname = qd::cfg::on("WanAddToBridge") ? "vlan0002" : "eth0";
    std::string err;
    if (!qd::hw::eth_set_bridge_mac(ifname, mac, err)) {
        report_driver_error("Send_BridgeMAC_To_ETHERNET", ifname, err);
        return -1;
    }
    return 0;
}

int WLAN_LAN_CONNECT_To_ETHERNET(void)
{
    // Both requests are always made, even when the first fails; 0 only when both succeed.
    int wifi = Send_BridgeMAC_To_WIFI();
    int eth = Send_BridgeMAC_To_ETHERNET();
    return wifi == 0 && eth == 0 ? 0 : -1;
}

}  // extern "C"
