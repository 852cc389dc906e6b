// The DPL_ wrappers around the platform layer's PL_ functions.
//
// With -o each call is traced on standard output:
//   Call ***** <prototype> *****
//   \targ1 <name> = <value>          one line per argument
//   \treturn <value>                 after the call
//
// Every PL_ function and wireless query is a weak reference (beacon.h): one
// the executable does not define reads as "" or 0 and is not called.
#include <cstdio>

#include "beacon.h"


namespace {

// The writable empty text that stands in for a text the platform layer leaves out or returns as
// null, so every DPL_ text wrapper returns a readable "" rather than null.
char g_empty[1] = "";

// Tracing is read on every call rather than once, so setting s_odm_cfgbeacon_debug (main sets it
// for -o) switches all later wrappers on.
bool on() { return cfgbeacon::s_odm_cfgbeacon_debug != 0; }

void call(const char *prototype)
{
    if (on())
        printf("Call ***** %s *****\n", prototype);
}

void arg(int n, const char *name, const char *v)
{
    if (on())
        printf("\targ%d %s = %s\n", n, name, v ? v : "(null)");
}

void arg(int n, const char *name, int v)
{
    if (on())
        printf("\targ%d %s = %d\n", n, name, v);
}

char *ret(char *v)
{
    // The substitution happens whether or not tracing is on, so a null from the platform never
    // reaches the library.
    if (!v)
        v = g_empty;
    if (on())
        printf("\treturn %s\n", v);
    return v;
}

int ret(int v)
{
    if (on())
        printf("\treturn %d\n", v);
    return v;
}

unsigned int ret(unsigned int v)
{
    if (on())
        printf("\treturn 0x%08X\n", v);
    return v;
}

// fn is the weak reference itself, null when the executable does not define the function; then it
// is not called and "" is returned, still traced as a Call line and a return line with nothing
// after "return ".
template <class F>
char *text(const char *prototype, F *fn)
{
    call(prototype);
    return ret(fn ? fn() : g_empty);
}

template <class F>
int number(const char *prototype, F *fn)
{
    call(prototype);
    // An absent function yields 0, which is still traced as "return 0".
    return ret(fn ? fn() : 0);
}

}  // namespace

extern "C" {

char *DPL_GetLanIpAddrTextR(void) { return text("char *PL_GetLanIpAddrTextR(void)", PL_GetLanIpAddrTextR); }
char *DPL_GetLanMacAddrTextR(void) { return text("char *PL_GetLanMacAddrTextR(void)", PL_GetLanMacAddrTextR); }
char *DPL_GetHttpdRootPasswdR(void) { return text("char *PL_GetHttpdRootPasswdR(void)", PL_GetHttpdRootPasswdR); }
char *DPL_Get11aIfNameR(void) { return text("char *PL_Get11aIfNameR(void)", PL_Get11aIfNameR); }
char *DPL_Get11gIfNameR(void) { return text("char *PL_Get11gIfNameR(void)", PL_Get11gIfNameR); }
char *DPL_GetProductNameR(void) { return text("char *PL_GetProductNameR(void)", PL_GetProductNameR); }
char *DPL_GetVersionNameR(void) { return text("char *PL_GetVersionNameR(void)", PL_GetVersionNameR); }
char *DPL_GetAccessPointNameR(void) { return text("char *PL_GetAccessPointNameR(void)", PL_GetAccessPointNameR); }
char *DPL_GetWirelessVersionNameR(void)
{
    return text("char *PL_GetWirelessVersionNameR(void)", PL_GetWirelessVersionNameR);
}
char *DPL_GetDhcpdExcludeSetR(void) { return text("char *PL_GetDhcpdExcludeSetR(void)", PL_GetDhcpdExcludeSetR); }

int DPL_FindIpAddrInDhcpLeaseInfo(const char *a_pIpAddr)
{
    call("int PL_FindIpAddrInDhcpLeaseInfo(const char *a_pIpAddr)");
    // Arguments are traced before the presence check, so a call to an absent function still shows
    // what it was given.
    arg(1, "a_pIpAddr", a_pIpAddr);
    return ret(PL_FindIpAddrInDhcpLeaseInfo ? PL_FindIpAddrInDhcpLeaseInfo(a_pIpAddr) : 0);
}

unsigned int DPL_GetLanIpAddrBinary(void)
{
    call("unsigned int PL_GetLanIpAddrBinary(void)");
    // The 0u keeps both branches unsigned, so the unsigned overload of ret is chosen and the
    // fallback traces as 0x00000000.
    return ret(PL_GetLanIpAddrBinary ? PL_GetLanIpAddrBinary() : 0u);
}

unsigned int DPL_GetLanNetMaskBinary(void)
{
    call("unsigned int PL_GetLanNetMaskBinary(void)");
    return ret(PL_GetLanNetMaskBinary ? PL_GetLanNetMaskBinary() : 0u);
}

int DPL_IsLogin(void) { return number("int PL_IsLogin(void)", PL_IsLogin); }
int DPL_IsBridgeMode(void) { return number("int PL_IsBridgeMode(void)", PL_IsBridgeMode); }
int DPL_IsRouterMode(void) { return number("int PL_IsRouterMode(void)", PL_IsRouterMode); }
int DPL_SetBridgeLanIsDhcp(void) { return number("int PL_SetBridgeLanIsDhcp(void)", PL_SetBridgeLanIsDhcp); }

int DPL_SetBridgeLanIsManual(const char *a_pIpAddr, const char *a_pNetMask)
{
    call("int PL_SetBridgeLanIsManual(const char *a_pIpAddr, const char *a_pNetMask)");
    arg(1, "a_pIpAddr", a_pIpAddr);
    arg(2, "a_pNetMask", a_pNetMask);
    return ret(PL_SetBridgeLanIsManual ? PL_SetBridgeLanIsManual(a_pIpAddr, a_pNetMask) : 0);
}

int DPL_SetRouterLanIsManual(const char *a_pIpAddr, const char *a_pNetMask)
{
    call("int PL_SetRouterLanIsManual(const char *a_pIpAddr, const char *a_pNetMask)");
    arg(1, "a_pIpAddr", a_pIpAddr);
    arg(2, "a_pNetMask", a_pNetMask);
    return ret(PL_SetRouterLanIsManual ? PL_SetRouterLanIsManual(a_pIpAddr, a_pNetMask) : 0);
}

int DPL_GetIfLinkState(void) { return number("int PL_GetIfLinkState(void)", PL_GetIfLinkState); }
int DPL_GetWanIfStat(void) { return number("int PL_GetWanIfStat(void)", PL_GetWanIfStat); }
int DPL_GetHwSwitchMode(void) { return number("int PL_GetHwSwitchMode(void)", PL_GetHwSwitchMode); }
int DPL_GetSwSwitchMode(void) { return number("int PL_GetSwSwitchMode(void)", PL_GetSwSwitchMode); }
int DPL_GetBridgeLanIsDhcp(void) { return number("int PL_GetBridgeLanIsDhcp(void)", PL_GetBridgeLanIsDhcp); }
int DPL_GetBridgeLanDhcpStatus(void)
{
    return number("int PL_GetBridgeLanDhcpStatus(void)", PL_GetBridgeLanDhcpStatus);
}

int DPL_GetStaIsConnected(int a_iBand)
{
    call("int PL_GetStaIsConnected(int a_iBand)");
    arg(1, "a_iBand", a_iBand);
    return ret(PL_GetStaIsConnected ? PL_GetStaIsConnected(a_iBand) : 0);
}

void DPL_CommitRestart(void)
{
    call("void PL_CommitRestart(void)");
    // The Call line is flushed out of stdout's buffer before the platform call runs, so it is
    // already visible while that call is in progress.
    if (on())
        fflush(stdout);
    if (PL_CommitRestart)
        PL_CommitRestart();
    // The function returns nothing, so the trace ends with a bare "return" line.
    if (on())
        printf("\treturn\n");
}

}  // extern "C"
