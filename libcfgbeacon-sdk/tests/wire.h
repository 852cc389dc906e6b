// What the tests send and catch: requests laid out from the protocol's
// description (not with the library's own helpers), a password encoder, and
// the replies the library sends.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "beacon.h"

namespace wire {

using Bytes = std::vector<unsigned char>;

inline void le16(Bytes &b, size_t off, unsigned v)
{
    b[off] = static_cast<unsigned char>(v);
    b[off + 1] = static_cast<unsigned char>(v >> 8);
}
inline void le32(Bytes &b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline unsigned rd16(const Bytes &b, size_t off) { return b.at(off) | (b.at(off + 1) << 8); }
inline uint32_t rd32(const Bytes &b, size_t off)
{
    return b.at(off) | (b.at(off + 1) << 8) | (b.at(off + 2) << 16) | (static_cast<uint32_t>(b.at(off + 3)) << 24);
}

const unsigned char kClient[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const unsigned char kAny[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A request: 32-byte header and `body`, lengths consistent.
inline Bytes request(unsigned command, const Bytes &body = {}, const unsigned char *source = kClient,
                     const unsigned char *dest = kAny)
{
    Bytes b(32, 0);
    le16(b, 0, 32);
    le32(b, 4, 0x00010000);
    le16(b, 8, command);
    le16(b, 10, static_cast<unsigned>(body.size()));
    le32(b, 12, 0x12345678);
    memcpy(&b[16], source, 6);
    memcpy(&b[22], dest, 6);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The password's 8 bytes as the PC encodes them with the session key: the
// inverse of the device's decoding, written from its description.
inline Bytes encode_password(const std::string &text, uint32_t key)
{
    unsigned char plain[8] = {0};
    memcpy(plain, text.data(), text.size() < 8 ? text.size() : 8);
    unsigned char k[4], s[8];
    for (int i = 0; i < 4; ++i)
        k[i] = static_cast<unsigned char>(key >> (8 * i));
    for (int i = 0; i < 4; ++i) {
        s[i] = k[i];
        s[4 + i] = static_cast<unsigned char>((k[i] ^ k[3 - i]) * k[i]);
    }
    Bytes out(8, 0);
    for (int i = 0; i < 4; ++i) {
        unsigned char a = 0;
        for (int p = 0; p <= i; ++p)
            a ^= s[2 * p];
        out[i] = plain[2 * i] ^ a;
        s[0] ^= plain[2 * i];
        for (int p = 1; p <= i; ++p)
            s[2 * p] ^= s[2 * p - 2];
        unsigned char b = 0;
        for (int p = 0; p <= i; ++p)
            b ^= s[2 * p + 1];
        out[7 - i] = plain[2 * i + 1] ^ b;
        s[1] ^= plain[2 * i + 1];
        for (int p = 1; p <= i; ++p)
            s[2 * p + 1] ^= s[2 * p - 1];
    }
    return out;
}

// A change-address body.
inline Bytes change_body(uint32_t ip, uint32_t mask, bool dhcp, const Bytes &password)
{
    Bytes b(10, 0);
    le32(b, 0, ip);
    le32(b, 4, mask);
    le16(b, 8, dhcp ? 1 : 0);
    b.insert(b.end(), password.begin(), password.end());
    return b;
}

struct Sent {
    Bytes bytes;
    uint32_t addr;
    uint16_t port;
};

// Catches what the library sends while it lives.
class Catcher {
public:
    Catcher()
    {
        cfgbeacon::set_send_hook([this](const unsigned char *b, int n, uint32_t a, uint16_t p) {
            sent.push_back({Bytes(b, b + n), a, p});
            return fail ? -1 : n;
        });
    }
    ~Catcher() { cfgbeacon::set_send_hook(nullptr); }
    Catcher(const Catcher &) = delete;
    Catcher &operator=(const Catcher &) = delete;

    std::vector<Sent> sent;
    bool fail = false;
};

constexpr uint32_t kPcAddr = 0xC0A80B64;  // 192.168.11.100
constexpr uint16_t kPcPort = 40000;

// Hands a datagram to the library as the listener would; its result.
inline int deliver(const Bytes &b, int length = -1)
{
    return DecodeCfgbeaconMessage(-1, b.data(), length < 0 ? static_cast<int>(b.size()) : length, kPcAddr,
                                  kPcPort);
}

}  // namespace wire
