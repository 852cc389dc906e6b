// The tests' platform layer (test_pl.h).
#include "test_pl.h"

#include <cstring>

namespace testpl {
namespace {
Record g_record;
// Sixteen 256-byte slots; each getter below owns one slot (0 to 9), so its returned text stays
// valid until that same getter runs again and overwrites it.
char g_text[16][256];

// Copies at most 255 characters and always terminates the slot itself, because strncpy leaves no
// NUL when the source fills the limit; a 300-character field comes back as its first 255
// characters.
char *keep(int slot, const std::string &s)
{
    strncpy(g_text[slot], s.c_str(), sizeof g_text[slot] - 1);
    g_text[slot][sizeof g_text[slot] - 1] = '\0';
    return g_text[slot];
}
}  // namespace

Record &pl() { return g_record; }
// Restores every default at once, including an empty calls log and no stations; the text slots are
// not cleared but are rewritten by the next getter call.
void reset() { g_record = Record(); }

}  // namespace testpl

using testpl::keep;
using testpl::pl;

extern "C" {

char *PL_GetLanIpAddrTextR(void) { return keep(0, pl().lan_ip_text); }
char *PL_GetLanMacAddrTextR(void) { return keep(1, pl().lan_mac); }
char *PL_GetHttpdRootPasswdR(void) { return keep(2, pl().password); }
char *PL_Get11aIfNameR(void) { return keep(3, pl().if_a); }
char *PL_Get11gIfNameR(void) { return keep(4, pl().if_g); }
char *PL_GetProductNameR(void) { return keep(5, pl().product); }
char *PL_GetVersionNameR(void) { return keep(6, pl().version); }
char *PL_GetAccessPointNameR(void) { return keep(7, pl().ap_name); }
char *PL_GetWirelessVersionNameR(void) { return keep(8, pl().wl_version); }
char *PL_GetDhcpdExcludeSetR(void) { return keep(9, pl().exclude); }
int PL_FindIpAddrInDhcpLeaseInfo(const char *a_pIpAddr)
{
    // Lease checks go into the same log as settings and commits, so a test can check their order;
    // a_pIpAddr must not be null, since it is appended to a std::string.
    pl().calls.push_back(std::string("lease ") + a_pIpAddr);
    return pl().lease;
}
unsigned int PL_GetLanIpAddrBinary(void) { return pl().lan_ip; }
unsigned int PL_GetLanNetMaskBinary(void) { return pl().lan_mask; }
int PL_IsLogin(void) { return pl().login; }
int PL_IsBridgeMode(void) { return pl().bridge; }
int PL_IsRouterMode(void) { return pl().router; }
int PL_IsRepeterMode(void) { return pl().repeater; }
int PL_SetBridgeLanIsDhcp(void)
{
    pl().calls.push_back("bridge dhcp");
    return 0;
}
int PL_SetBridgeLanIsManual(const char *a, const char *m)
{
    pl().calls.push_back(std::string("bridge manual ") + a + " " + m);
    return 0;
}
int PL_SetRouterLanIsManual(const char *a, const char *m)
{
    pl().calls.push_back(std::string("router manual ") + a + " " + m);
    return 0;
}
int PL_GetIfLinkState(void) { return pl().link; }
int PL_GetWanIfStat(void) { return pl().wan_ip; }
int PL_GetHwSwitchMode(void) { return pl().hw_switch; }
int PL_GetSwSwitchMode(void) { return pl().sw_switch; }
int PL_GetBridgeLanIsDhcp(void) { return pl().br_dhcp; }
int PL_GetBridgeLanDhcpStatus(void) { return pl().br_dhcp_status; }
// The radio argument is ignored: every radio reports the same station state.
int PL_GetStaIsConnected(int) { return pl().sta; }
void PL_CommitRestart(void) { pl().calls.push_back("commit"); }

// A radio index outside 0 to 2 answers 0 rather than reading past the three-entry arrays.
int IsWlanUseful(int r) { return r >= 0 && r < 3 ? pl().useful[r] : 0; }
int Get_d11_Channel(int r) { return r >= 0 && r < 3 ? pl().channel[r] : 0; }
int Get_d11_ESSID(int r, char *out, int len)
{
    // Rejects a bad radio or a non-positive buffer size with -1 and leaves out untouched; len 1
    // yields an empty string.
    if (r < 0 || r > 2 || len <= 0)
        return -1;
    strncpy(out, pl().essid[r].c_str(), static_cast<size_t>(len - 1));
    out[len - 1] = '\0';
    return 0;
}
int Get_d11_BSSID(int r, unsigned char *out)
{
    if (r < 0 || r > 2)
        return -1;
    // Always copies exactly six bytes, so out must hold at least six.
    memcpy(out, pl().bssid[r], 6);
    return 0;
}
int Get_d11g_Mode(void) { return pl().g_mode; }
int GetStations(const char *ifname)
{
    // An interface absent from the map counts as zero stations; ifname must not be null.
    auto it = pl().stations.find(ifname);
    return it == pl().stations.end() ? 0 : it->second;
}

}  // extern "C"
