// The protocol header, the device ID, sending, and the raw UDP/IP helpers.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "beacon.h"

namespace cfgbeacon {

// Nonzero makes each platform call print its signature, arguments and return value on standard
// output, as the Trace test expects; zero prints nothing.
int s_odm_cfgbeacon_debug = 0;
unsigned int cfgbeacon_app_options = 0;
// The ID this device answers to and puts in each reply's source field. All zero means not yet set:
// the first datagram handled or header built fills it from the LAN MAC address.
unsigned char device_id[6] = {0, 0, 0, 0, 0, 0};
// The IPv4 identification for the next raw header; udpiphdrgen uses it, then increments it,
// wrapping in 16 bits.
uint16_t ip_id = 0;

namespace {
// When set, replies go to this hook instead of the socket, which lets the tests capture a reply or
// make a send fail.
SendHook g_send_hook;
}

void set_send_hook(SendHook hook) { g_send_hook = std::move(hook); }

int send_reply(int sock, const unsigned char *buf, int len, uint32_t addr, uint16_t port)
{
    if (g_send_hook)
        return g_send_hook(buf, len, addr, port);
    return SendPacket(sock, buf, len, addr, port);
}

}  // namespace cfgbeacon

using namespace cfgbeacon;

extern "C" {

unsigned short adapt_endian_word(unsigned short a_usValue) { return a_usValue; }
unsigned int adapt_endian_dword(unsigned int a_uValue) { return a_uValue; }

int SetConnectionID(void)
{
    const char *text = DPL_GetLanMacAddrTextR();
    unsigned int b[6];
    char extra;
    // A count of 7 (text after the sixth group) is still accepted. Fewer than six groups leaves
    // device_id untouched and returns -1.
    if (sscanf(text, "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &extra) < 6)
        return -1;
    for (int i = 0; i < 6; ++i)
        device_id[i] = static_cast<unsigned char>(b[i]);
    return 0;
}

void make_qcph(unsigned char *a_pBuf, unsigned short a_usCommand, unsigned short a_usOptionSize,
               const unsigned char *a_pDestId, unsigned int a_uResult)
{
    memset(a_pBuf, 0, CFGBEACON_HEADER_SIZE);
    put16(a_pBuf + kOffHeaderSize, CFGBEACON_HEADER_SIZE);
    put32(a_pBuf + kOffVersion, CFGBEACON_PACKET_VERSION);
    put16(a_pBuf + kOffCommand, a_usCommand);
    put16(a_pBuf + kOffOptionSize, a_usOptionSize);
    // A header built before any datagram was handled still gets a real source ID; if the MAC text
    // cannot be parsed, the source stays all zero.
    bool unset = true;
    for (unsigned char c : device_id)
        unset = unset && c == 0;
    if (unset)
        SetConnectionID();
    memcpy(a_pBuf + kOffSource, device_id, 6);
    memcpy(a_pBuf + kOffDest, a_pDestId, 6);
    put32(a_pBuf + kOffResult, a_uResult);
}

int SendPacket(int a_iSocket, const unsigned char *a_pBuf, int a_iLength, unsigned int a_uAddr,
               unsigned short a_usPort)
{
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(a_uAddr);
    to.sin_port = htons(a_usPort);
    ssize_t n = sendto(a_iSocket, a_pBuf, static_cast<size_t>(a_iLength), 0, reinterpret_cast<sockaddr *>(&to),
                       sizeof to);
    return n < 0 ? -1 : static_cast<int>(n);
}

unsigned short in_chksum(const unsigned char *a_pData, int a_iLength)
{
    uint32_t sum = 0;
    int i = 0;
    // Sums big-endian 16-bit words, and an odd last byte counts as a high half. For {1,2,3} the
    // sum is 0x0102 + 0x0300 = 0x0402, and the result is 0xFBFD.
    for (; i + 1 < a_iLength; i += 2)
        sum += static_cast<uint32_t>(a_pData[i] << 8 | a_pData[i + 1]);
    if (i < a_iLength)
        sum += static_cast<uint32_t>(a_pData[i] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<unsigned short>(~sum & 0xFFFF);
}

int udpiphdrgen(unsigned char *a_pBuf, unsigned int a_uSrc, unsigned int a_uDst, unsigned short a_usSport,
                unsigned short a_usDport, int a_iLength)
{
    auto be16 = [](unsigned char *p, unsigned v) {
        p[0] = static_cast<unsigned char>(v >> 8);
        p[1] = static_cast<unsigned char>(v);
    };
    auto be32 = [](unsigned char *p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    // The payload must already sit at a_pBuf + 28; only the 28 bytes of headers in front of it are
    // written. A 3-byte payload gives an IP length of 31 and a UDP length of 11.
    unsigned char *ip = a_pBuf, *udp = a_pBuf + 20;
    memset(a_pBuf, 0, 28);
    ip[0] = 0x45;
    be16(ip + 2, static_cast<unsigned>(a_iLength + 28));
    be16(ip + 4, ip_id++);
    ip[8] = 64;
    ip[9] = 17;
    be32(ip + 12, a_uSrc);
    be32(ip + 16, a_uDst);
    // Computed last, over the header with its checksum field still zero from the memset.
    be16(ip + 10, in_chksum(ip, 20));

    be16(udp, a_usSport);
    be16(udp + 2, a_usDport);
    be16(udp + 4, static_cast<unsigned>(a_iLength + 8));
    // The UDP checksum covers a pseudo-header: addresses, protocol, length.
    uint32_t sum = 0;
    sum += (a_uSrc >> 16) + (a_uSrc & 0xFFFF) + (a_uDst >> 16) + (a_uDst & 0xFFFF);
    sum += 17 + static_cast<uint32_t>(a_iLength + 8);
    // Complementing in_chksum's result gives back the folded sum of the UDP header and payload,
    // which is then added to the pseudo-header sum.
    sum += static_cast<uint16_t>(~in_chksum(udp, a_iLength + 8));
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    unsigned short ck = static_cast<unsigned short>(~sum & 0xFFFF);
    // A computed 0 is sent as 0xFFFF, because an all-zero UDP checksum means that none was
    // computed.
    be16(udp + 6, ck == 0 ? 0xFFFF : ck);
    return a_iLength + 28;
}

int udpippktchk(const unsigned char *, int) { return 0; }

}  // extern "C"
