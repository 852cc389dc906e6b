// Modes and status, the lease check, and the settings a change of address
// stores.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "cfgbeacon_sdk.h"
#include "nvram.h"
#include "pl.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace cfgbeacon_pl {

std::string g_request_address;

namespace {

// Set when the protocol engine asks for the exclusion set, that is during a
// manual change of address; cleared when the next change of address is
// checked (every one asks PL_IsLogin first, a DHCP request asks nothing
// else) and when the change has been stored.
int dhcpdExcludeSet_flag = 0;

constexpr const char *kLanPrefix = "192.168.11.";
constexpr size_t kLanPrefixLen = 11;
constexpr size_t kExcludeMax = 127;

bool in_lan_prefix(const std::string &a) { return a.compare(0, kLanPrefixLen, kLanPrefix) == 0; }

int host_of(const std::string &a) { return a.size() > kLanPrefixLen ? atoi(a.c_str() + kLanPrefixLen) : 0; }

// Whether the list already excludes the address (the item itself, or a
// range "192.168.11.a-192.168.11.b" holding its last octet).
bool excluded(const std::string &list, const std::string &address)
{
    int h = host_of(address);
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        int a, b;
        if (item == address || (sscanf(item.c_str(), "192.168.11.%d-192.168.11.%d", &a, &b) == 2 && a <= h && h <= b))
            return true;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return false;
}

// The address lies in the DHCP server's pool of the 192.168.11.x LAN.
bool in_pool(const std::string &address)
{
    if (!in_lan_prefix(address) || qd::cfg::num("DHCPSEnable") != 1)
        return false;
    int h = host_of(address);
    int start = host_of(qd::cfg::str("DHCPSIPStart")), end = host_of(qd::cfg::str("DHCPSIPEnd"));
    return start <= h && h <= end;
}

void set(const char *key, const std::string &value) { qd::cfg::set(key, value); }

}  // namespace

bool needs_exclusion(const std::string &address, std::string &list)
{
    list = qd::cfg::str("DHCPSExcludedIPAll");
    return in_pool(address) && !excluded(list, address);
}

}  // namespace cfgbeacon_pl

using namespace cfgbeacon_pl;

extern "C" {

int PL_IsRouterMode(void)
{
    int r = qd::cfg::num("RouterMode") == 1;
    printf("DEBUG:%s:%d\n", __func__, r);
    return r;
}

int PL_IsBridgeMode(void)
{
    int r = qd::cfg::num("RouterMode") == 0 && qd::cfg::num("WIFIApCliEnable") == 0;
    printf("DEBUG:%s:%d\n", __func__, r);
    return r;
}

int PL_IsRepeterMode(void)
{
    int r = qd::cfg::num("AutoSwitch") == 4;
    printf("DEBUG:%s:%d\n", __func__, r);
    return r;
}

int PL_IsLogin(void)
{
    dhcpdExcludeSet_flag = 0;
    int r = qd::cfg::num("GUILogin") == 1;
    printf(r ? "YES, login\n" : "NO, not login\n");
    return r;
}

int PL_GetIfLinkState(void)
{
    int r = getWanLinkStatus() == 1;
    printf(r ? "PL_GetIfLinkState: WAN link up\n" : "PL_GetIfLinkState: WAN link down\n");
    return r;
}

int PL_GetWanIfStat(void)
{
    int r = !qd::cfg::str("WanCurrentIP").empty();
    printf(r ? "PL_GetWanIfStat: IP ok\n" : "PL_GetWanIfStat: no IP\n");
    return r;
}

int PL_GetHwSwitchMode(void)
{
    int r;
    switch (qd::cfg::num("AutoSwitch")) {
    case 1: r = 2; break;
    case 2: r = 3; break;
    case 4: r = 4; break;
    default: r = 1; break;
    }
    printf("PL_GetHwSwitchMode: 1: Auto 2: Router 3: Bridge 4: WB : return value is [%d]\n", r);
    return r;
}

int PL_GetSwSwitchMode(void)
{
    printf("DEBUG:%s:0\n", __func__);
    return 0;
}

int PL_GetBridgeLanIsDhcp(void)
{
    int r = qd::cfg::num("BrMethod") == 1 ? 0 : 1;
    printf("DEBUG:%s:%d\n", __func__, r);
    return r;
}

int PL_GetBridgeLanDhcpStatus(void)
{
    printf("DEBUG:%s:0\n", __func__);
    return 0;
}

int PL_GetStaIsConnected(int)
{
    int r = qd::cfg::num("WIFIApCliStatus") == 1 || qd::cfg::num("WIFIApCliStatus_5g") == 1;
    printf("DEBUG:%s:%d\n", __func__, r);
    return r;
}

// Whether the address must not be taken: held by a lease of the LAN's
// DHCP server (its address field equal to the address, not merely holding
// its text), or any address while the mode switch is at automatic in
// bridge mode.  Each listener process reads the leases into a file of its
// own.
int PL_FindIpAddrInDhcpLeaseInfo(const char *a_pIpAddr)
{
    g_request_address = a_pIpAddr ? a_pIpAddr : "";
    int r = 0;
    if (qd::cfg::is("AutoSwitch", "3") && qd::cfg::is("RouterMode", "0")) {
        r = -1;
    } else if (qd::cfg::num("RouterMode") == 1 && qd::cfg::num("DHCPSEnable") == 1) {
        std::string file = qd::format("/tmp/ifindhcplease.%d", static_cast<int>(getpid()));
        qd::runf("dumpleases > %s", file.c_str());
        qd::sleep_ms(500);
        if (FILE *f = fopen(file.c_str(), "r")) {
            // "MAC address  IP address  host name  expires": the second field.
            char line[512];
            while (r == 0 && fgets(line, sizeof line, f)) {
                char mac[64], ip[64];
                if (sscanf(line, "%63s %63s", mac, ip) == 2 && g_request_address == ip)
                    r = 1;
            }
            fclose(f);
        }
        unlink(file.c_str());
    }
    printf("DEBUG:%s:%s %d\n", __func__, g_request_address.c_str(), r);
    return r;
}

// The exclusion list when the requested address has to join it, so that
// the engine refuses a change that would not fit; otherwise "".
char *PL_GetDhcpdExcludeSetR(void)
{
    static char buf[256];
    dhcpdExcludeSet_flag = 1;
    std::string list;
    bool needed = !PL_IsBridgeMode() && needs_exclusion(g_request_address, list);
    keep(buf, needed ? list : "");
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

int PL_SetBridgeLanIsDhcp(void)
{
    set("RouterMode", "0");
    set("WanIPAssignment", "0");
    set("BrMethod", "0");
    printf("DEBUG:%s:\n", __func__);
    return 0;
}

int PL_SetBridgeLanIsManual(const char *a_pIpAddr, const char *a_pNetMask)
{
    set("RouterMode", "0");
    set("WanIPAssignment", "0");
    set("BrMethod", "1");
    set("BrLanIPAddr", a_pIpAddr);
    set("BrLanNetmask", a_pNetMask);
    printf("DEBUG:%s:%s %s\n", __func__, a_pIpAddr, a_pNetMask);
    return 0;
}

int PL_SetRouterLanIsManual(const char *a_pIpAddr, const char *a_pNetMask)
{
    std::string address = a_pIpAddr, mask = a_pNetMask;
    printf("DEBUG:%s:%s %s\n", __func__, a_pIpAddr, a_pNetMask);

    switch (qd::cfg::num("AutoSwitch")) {
    case 2:
    case 4:
        set("RouterMode", "0");
        break;
    case 3:
        set("RouterMode", qd::cfg::is("RouterMode", "0") ? "0" : "1");
        break;
    case 1:
        set("RouterMode", "1");
        break;
    default:
        break;
    }

    if (!in_lan_prefix(address)) {
        set("DHCPSEnable", "0");
    } else if (in_pool(address)) {
        std::string list = qd::cfg::str("DHCPSExcludedIPAll");
        if (list.empty()) {
            set("DHCPSExcludedIPAll", address);
            printf("DHCP excluded IP list is updated:[%s]\n", address.c_str());
        } else if (!excluded(list, address) && list.size() <= kExcludeMax - address.size()) {
            list += "," + address;
            set("DHCPSExcludedIPAll", list);
            printf("DHCP excluded IP list is updated:[%s]\n", list.c_str());
        } else {
            printf("This IP is already excluded or list is full\n");
        }
    }

    if (qd::cfg::is("RouterMode", "1")) {
        set("LanIPAddr", address);
        set("LanNetmask", mask);
    } else if (dhcpdExcludeSet_flag == 1) {
        // A manual address on the bridge side, whatever the mode switch:
        // kept as the bridge's own.
        set("BrMethod", "1");
        set("BrLanIPAddr", address);
        set("BrLanNetmask", mask);
    } else {
        set("BrMethod", "0");
        set("RouterMode", "0");
        set("WanIPAssignment", "0");
    }
    dhcpdExcludeSet_flag = 0;
    return 0;
}

void PL_CommitRestart(void)
{
    printf("DEBUG:%s:\n", __func__);
    fflush(stdout);
    nvram_commit();
    qd::run("reboot");
    exit(0);
}

}  // extern "C"
