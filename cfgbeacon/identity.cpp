// The device's identity and addresses: LAN address and mask, MAC address,
// administrator password, names and versions.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>

#include "cfgbeacon_sdk.h"
#include "pl.h"
#include "qd/cfg.h"
#include "qdutils.h"

namespace cfgbeacon_pl {

// Copies at most sizeof buf - 1 = 255 bytes and always writes the terminator, so a 300-character
// value comes back as its first 255 characters; returning buf lets each getter hand it straight
// on.
char *keep(char (&buf)[256], const std::string &text)
{
    size_t n = text.size() < sizeof buf - 1 ? text.size() : sizeof buf - 1;
    memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return buf;
}

}  // namespace cfgbeacon_pl

namespace {

using cfgbeacon_pl::keep;

constexpr const char *kLanBridge = "br0";
constexpr const char *kRadio = "ra0";

// A dotted address as an integer, first octet most significant; 0 when it
// does not parse.
unsigned int binary(const char *text)
{
    in_addr a;
    if (inet_aton(text, &a) == 0)
        return 0;
    return ntohl(a.s_addr);
}

}  // namespace

extern "C" {

char *PL_GetLanIpAddrTextR(void)
{
    static char buf[256];
    char addr[16] = "";
    if (getIpAddr(kLanBridge, addr) == 0)
        keep(buf, addr);
    else
        keep(buf, qd::cfg::num("RouterMode") != 0 ? qd::cfg::str("LanIPAddr") : "");
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

unsigned int PL_GetLanIpAddrBinary(void)
{
    // Goes through the text getter, so it shares that getter's fallback and rewrites its static
    // buffer; an empty text becomes 0.
    unsigned int v = binary(PL_GetLanIpAddrTextR());
    printf("DEBUG:%s:0x%08X\n", __func__, v);
    return v;
}

unsigned int PL_GetLanNetMaskBinary(void)
{
    char mask[16] = "";
    std::string text;
    // Unlike the address, the mask always has a stored fallback: LanNetmask with RouterMode
    // nonzero, BrLanNetmask otherwise.
    if (getNetmask(kLanBridge, mask) == 0)
        text = mask;
    else
        text = qd::cfg::str(qd::cfg::num("RouterMode") != 0 ? "LanNetmask" : "BrLanNetmask");
    unsigned int v = binary(text.c_str());
    printf("DEBUG:%s:0x%08X\n", __func__, v);
    return v;
}

char *PL_GetLanMacAddrTextR(void)
{
    static char buf[256];
    keep(buf, qd::cfg::str("LanMacAddr"));
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

// The password itself is not printed: the console log is no place for it.
char *PL_GetHttpdRootPasswdR(void)
{
    static char buf[256];
    keep(buf, qd::cfg::str("HTTPPassword"));
    printf("DEBUG:%s:(%u characters)\n", __func__, static_cast<unsigned>(strlen(buf)));
    return buf;
}

char *PL_GetProductNameR(void)
{
    static char buf[256];
    std::string fw = qd::cfg::str("FirmwareVersion");
    // find returns npos when there is no space, and substr then keeps the whole value; "ABC
    // Ver.1.02" gives "ABC".
    keep(buf, fw.substr(0, fw.find(' ')));
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

// The text after "Ver." in FirmwareVersion; without it, the last result.
char *PL_GetVersionNameR(void)
{
    // The initial "1.00" is the answer until a FirmwareVersion holding "Ver." is read; at + 4
    // skips those four characters, so "ABC Ver.1.02" gives "1.02".
    static char buf[256] = "1.00";
    std::string fw = qd::cfg::str("FirmwareVersion");
    size_t at = fw.find("Ver.");
    if (at != std::string::npos)
        keep(buf, fw.substr(at + 4));
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

char *PL_GetAccessPointNameR(void)
{
    static char buf[256];
    keep(buf, qd::cfg::str("DeviceName"));
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

char *PL_GetWirelessVersionNameR(void)
{
    static char buf[256];
    keep(buf, qd::cfg::str("WIFIDriverVersion"));
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

char *PL_Get11aIfNameR(void)
{
    static char buf[256];
    // Both radio name getters answer the same interface, ra0.
    keep(buf, kRadio);
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

char *PL_Get11gIfNameR(void)
{
    static char buf[256];
    keep(buf, kRadio);
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

char *PL_GetAttackReceiverIpAddrTextR(void)
{
    static char buf[256];
    keep(buf, "0.0.0.0");
    printf("DEBUG:%s:%s\n", __func__, buf);
    return buf;
}

// Only prints a line and returns 0.
int PL_BlockAccess(void)
{
    printf("the access is blocked\n");
    return 0;
}

}  // extern "C"
