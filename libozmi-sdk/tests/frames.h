// Frames for the tests, built with the library's own header generator.
#pragma once

#include <arpa/inet.h>
#include <cstring>
#include <vector>

#include "cipher.h"
#include "ozmi_sdk.h"

namespace frames {

using Bytes = std::vector<unsigned char>;

const unsigned char kDstMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const unsigned char kSrcMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

inline unsigned int ip4(unsigned a, unsigned b, unsigned c, unsigned d)
{
    unsigned char v[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b), static_cast<unsigned char>(c),
                          static_cast<unsigned char>(d)};
    unsigned int r;
    memcpy(&r, v, 4);
    return r;
}

// Ethernet + IPv4 + UDP from 192.168.11.2:22416 to 255.255.255.255:dport
// around `data`, exactly as long as it is.
inline Bytes udp_frame(const Bytes &data, unsigned short dport = OZMI_PORT)
{
    Bytes f(14 + 28 + data.size());
    memcpy(f.data(), kDstMac, 6);
    memcpy(f.data() + 6, kSrcMac, 6);
    f[12] = 0x08;
    f[13] = 0x00;
    if (!data.empty())
        memcpy(f.data() + 42, data.data(), data.size());
    udpiphdrgen(f.data() + 14, ip4(192, 168, 11, 2), ip4(255, 255, 255, 255), htons(OZMI_PORT), htons(dport),
                static_cast<int>(data.size()));
    return f;
}

// A plain protocol datagram: header (cmd, identifier 02 00 00 00 00 02 00 01)
// and `payload`.
inline Bytes protocol_data(unsigned cmd, const Bytes &payload = Bytes())
{
    Bytes d(OZMI_HEADER_LEN + payload.size(), 0);
    unsigned char id[8] = {0x02, 0, 0, 0, 0, 0x02, 0x00, 0x01};
    CryptSeqNo(id, 8, DefaultWEP, 5);
    SetPacketHeader(d.data(), static_cast<unsigned short>(cmd), static_cast<unsigned short>(payload.size()), 0, 0,
                    OZMI_FRAGMENT, id);
    if (!payload.empty())
        memcpy(d.data() + OZMI_HEADER_LEN, payload.data(), payload.size());
    return d;
}

// Recomputes the IPv4 header checksum after a change to the header.
inline void fix_ip_checksum(Bytes &f)
{
    unsigned char *ip = f.data() + 14;
    int ihl = (ip[0] & 0x0F) * 4;
    ip[10] = ip[11] = 0;
    unsigned short sum = in_chksum(ip, ihl);
    memcpy(ip + 10, &sum, 2);
}

// The data of a UDP datagram whose checksum computes to 0: the two bytes at
// the even offset `at` are set to the checksum the datagram has with them
// zero, which brings its one's-complement sum to 0xFFFF.
inline Bytes zero_checksum_data(Bytes data, size_t at)
{
    data[at] = data[at + 1] = 0;
    Bytes f = udp_frame(data);
    data[at] = f[40];
    data[at + 1] = f[41];
    return data;
}

}  // namespace frames
