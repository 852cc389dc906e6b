// The end of the LAN's DHCP pool from its start and size, for the library
// (bridge_to_router) and qd_utils ("SetDHCPSRange"): header-only, like
// shell.h.
//
// DHCPSIPEnd = DHCPSIPStart + DHCPSMaxUser - 1, on the address as a 32-bit
// number.  An end that would leave the LAN's subnet (LanIPAddr/LanNetmask;
// a /24 when those are not usable) or land on its broadcast address is
// clamped to the subnet's last host address, with a message on standard
// output (the DHCP server would hand out addresses outside the LAN).  A
// start that is no address or is the subnet's broadcast address, or a size
// that is empty, 0 or not a number, leaves DHCPSIPEnd as it is: false, with
// a message.
#pragma once

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qd/cfg.h"

namespace qd {

namespace dhcps_detail {

// A dotted address (inet_pton's strict form) in host order.
inline bool address(const char *text, unsigned &out)
{
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

// A mask of leading ones, at least one host bit left over.
inline bool netmask(const char *text, unsigned &out)
{
    if (!address(text, out) || out == 0 || ~out == 0)
        return false;
    return (~out & (~out + 1)) == 0;
}

}  // namespace dhcps_detail

inline bool set_dhcps_end()
{
    using namespace dhcps_detail;
    const char *start = qd::cfg::get("DHCPSIPStart");
    const char *count = qd::cfg::get("DHCPSMaxUser");
    unsigned first = 0, mask = 0xffffff00u, lan = 0, lan_mask = 0;
    if (!address(start, first)) {
        printf("DHCPSIPStart \"%s\" is not an address; DHCPSIPEnd left as it is\n", start);
        return false;
    }
    if (address(qd::cfg::get("LanIPAddr"), lan) && netmask(qd::cfg::get("LanNetmask"), lan_mask))
        mask = lan_mask;
    // A size of more than nine digits is larger than any subnet.
    unsigned long long n = 0;
    if (*count && strspn(count, "0123456789") == strlen(count))
        n = strlen(count) <= 9 ? strtoull(count, nullptr, 10) : 1ull << 32;
    unsigned broadcast = (first & mask) | ~mask;
    if (n == 0 || first >= broadcast) {
        printf("DHCPSMaxUser \"%s\" does not fit the LAN from %s; DHCPSIPEnd left as it is\n", count, start);
        return false;
    }
    unsigned long long last = first + n - 1;
    bool clamped = last >= broadcast;
    if (clamped)
        last = broadcast - 1;
    in_addr end{htonl(static_cast<unsigned>(last))};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &end, text, sizeof text);
    if (clamped)
        printf("DHCPSMaxUser \"%s\" runs past the LAN from %s; DHCPSIPEnd clamped to %s\n", count, start, text);
    qd::cfg::set("DHCPSIPEnd", text);
    return true;
}

}  // namespace qd
