// Checking a received datagram and answering it: discovery, ping and the
// change of the LAN address.
#include <cstdio>
#include <cstring>
#include <string>

#include "beacon.h"

namespace {

using namespace cfgbeacon;

const unsigned char kBroadcastId[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kBroadcast = 0xFFFFFFFFu;
constexpr int kChangeBody = 18;  // address, mask, flags, password

bool id_unset()
{
    for (unsigned char c : device_id)
        if (c != 0)
            return false;
    return true;
}

std::string dotted(uint32_t a)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return buf;
}

}  // namespace

namespace cfgbeacon {

// A manual LAN address the device can be reached at afterwards: a unicast
// host address (not 0/8, 127/8, multicast or above) with a contiguous mask
// of /1 to /30, neither the subnet's network nor its broadcast address.
bool usable_lan_address(uint32_t addr, uint32_t mask)
{
    unsigned first = addr >> 24;
    if (first == 0 || first == 127 || first >= 224)
        return false;
    if (mask == 0 || (~mask & (~mask + 1)) != 0)  // zero or not contiguous
        return false;
    if (~mask < 3)  // /31 and /32 leave no host beside network and broadcast
        return false;
    uint32_t host = addr & ~mask;
    return host != 0 && host != ~mask;
}

}  // namespace cfgbeacon

namespace {

void ping_reply(int sock, const unsigned char *header, uint32_t port)
{
    unsigned char r[CFGBEACON_HEADER_SIZE];
    memcpy(r, header, sizeof r);
    put32(r + kOffVersion, CFGBEACON_PACKET_VERSION);
    put16(r + kOffCommand, QCP_PING_REPLY);
    memcpy(r + kOffSource, device_id, 6);
    memcpy(r + kOffDest, header + kOffSource, 6);
    send_reply(sock, r, sizeof r, kBroadcast, static_cast<uint16_t>(port));
}

int change_ip(int sock, const unsigned char *buf, int len, const unsigned char *header, uint32_t port)
{
    // The body lies at header_size; a datagram too short to hold it is not
    // a request (its missing bytes would come from an earlier datagram).
    unsigned header_size = get16(header + kOffHeaderSize);
    if (static_cast<int>(header_size) + kChangeBody > len)
        return 0;
    const unsigned char *body = buf + header_size;
    uint32_t ip = get32(body), mask = get32(body + 4);
    bool dhcp = (get16(body + 8) & 1) != 0;
    const unsigned char *requester = header + kOffSource;

    std::string addr_text, mask_text;
    uint32_t result = QCP_RESULT_OK;
    unsigned int key = GetKey(requester);
    char password[9];
    if (key == 0) {
        result = QCP_RESULT_AUTH;
    } else if (DecodePassword(password, body + 10, key), strcmp(password, DPL_GetHttpdRootPasswdR()) != 0) {
        result = QCP_RESULT_AUTH;
    } else if (DPL_IsLogin() == 1) {
        result = QCP_RESULT_LOGIN;
    } else if (dhcp) {
        if (DPL_IsRouterMode())
            result = QCP_RESULT_REFUSED;
    } else {
        addr_text = dotted(ip);
        mask_text = dotted(mask);
        if (!usable_lan_address(ip, mask) || DPL_FindIpAddrInDhcpLeaseInfo(addr_text.c_str()) != 0) {
            result = QCP_RESULT_REFUSED;
        } else {
            const char *excluded = DPL_GetDhcpdExcludeSetR();
            if (strnlen(excluded, 256) + addr_text.size() + 1 > 128)
                result = QCP_RESULT_EXCLUDE;
        }
    }

    unsigned char r[CFGBEACON_HEADER_SIZE];
    make_qcph(r, QCP_CHANGE_IP_REPLY, 0, requester, result);
    if (send_reply(sock, r, sizeof r, kBroadcast, static_cast<uint16_t>(port)) != static_cast<int>(sizeof r))
        return 0;
    if (result != QCP_RESULT_OK)
        return 0;

    if (!DPL_IsBridgeMode())
        DPL_SetRouterLanIsManual(addr_text.c_str(), mask_text.c_str());
    else if (dhcp)
        DPL_SetBridgeLanIsDhcp();
    else
        DPL_SetBridgeLanIsManual(addr_text.c_str(), mask_text.c_str());
    return 1;
}

}  // namespace

extern "C" {

int DecodePassword(char *a_pOut, const unsigned char *a_pIn, unsigned int a_uKey)
{
    unsigned char k[4], s[8];
    for (int i = 0; i < 4; ++i)
        k[i] = static_cast<unsigned char>(a_uKey >> (8 * i));
    for (int i = 0; i < 4; ++i) {
        s[i] = k[i];
        s[4 + i] = static_cast<unsigned char>((k[i] ^ k[3 - i]) * k[i]);
    }
    for (int i = 0; i < 4; ++i) {
        unsigned char a = 0;
        for (int p = 0; p <= i; ++p)
            a ^= s[2 * p];
        unsigned char even = a_pIn[i] ^ a;
        a_pOut[2 * i] = static_cast<char>(even);
        s[0] ^= even;
        for (int p = 1; p <= i; ++p)
            s[2 * p] ^= s[2 * p - 2];

        unsigned char b = 0;
        for (int p = 0; p <= i; ++p)
            b ^= s[2 * p + 1];
        unsigned char odd = a_pIn[7 - i] ^ b;
        a_pOut[2 * i + 1] = static_cast<char>(odd);
        s[1] ^= odd;
        for (int p = 1; p <= i; ++p)
            s[2 * p + 1] ^= s[2 * p - 1];
    }
    a_pOut[8] = '\0';
    return 0;
}

int DecodeCfgbeaconMessage(int a_iSocket, const unsigned char *a_pBuf, int a_iLength, unsigned int a_uAddr,
                           unsigned short a_usPort)
{
    if (id_unset())
        SetConnectionID();
    // Shorter than a header's essential part, or longer than a datagram
    // the listener takes whole: dropped.
    if (a_iLength < static_cast<int>(kMinDatagram) || a_iLength > CFGBEACON_PAYLOAD_MAX)
        return 0;
    // A 30- or 31-byte datagram lacks (part of) the result field: those
    // bytes read 0.
    unsigned char header[CFGBEACON_HEADER_SIZE] = {};
    memcpy(header, a_pBuf, a_iLength < CFGBEACON_HEADER_SIZE ? static_cast<size_t>(a_iLength) : sizeof header);
    if (get32(header + kOffVersion) < 0x00010000u)
        return 0;
    if (static_cast<int>(get16(header + kOffHeaderSize)) + static_cast<int>(get16(header + kOffOptionSize)) != a_iLength)
        return 0;
    const unsigned char *dest = header + kOffDest;
    if (memcmp(dest, device_id, 6) != 0 && memcmp(dest, kBroadcastId, 6) != 0)
        return 0;

    switch (get16(header + kOffCommand)) {
    case QCP_DISCOVER:
        discovery_reply(a_iSocket, header, a_uAddr, a_usPort);
        return 0;
    case QCP_CHANGE_IP:
        return change_ip(a_iSocket, a_pBuf, a_iLength, header, a_usPort);
    case QCP_PING:
        ping_reply(a_iSocket, header, a_usPort);
        return 0;
    default:
        // The other commands of the protocol (and unknown ones) get no
        // answer.
        return 0;
    }
}

}  // extern "C"
