// libFuzzer target: sequences of datagrams through DecodeCfgbeaconMessage,
// as one listener receives them, with every reply caught and checked.
//
// Input: one byte of settings, then records of
//   u8 kind, u16 length (little-endian), that many bytes (cut at the end).
// Settings byte: bits 0-1 the mode (0 router, 1 bridge, 2 wireless bridge,
// 3 none), bit 2 the administrator logged in, bit 3 the address leased,
// bits 4-6 the radios that are useful, bit 7 an empty password (else
// "secret").
// Record kind: bit 0 set: the 8 bytes at header_size + 10 are a password in
// plain text, encoded here with the key the last discovery reply gave the
// request's source ID (so that an accepted change of address is within
// reach); bit 1 set: the datagram is handed over with a length of 1600
// (as received when cut by the listener's buffer).
//
// Every datagram is a heap copy of exactly its size, so that a read past
// what was received is caught.  Replies must be at most 1500 bytes, carry a
// consistent header and go to the sender's port.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "test_pl.h"
#include "wire.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

std::map<std::vector<unsigned char>, uint32_t> g_keys;  // client ID -> key

void setup(uint8_t s)
{
    testpl::reset();
    auto &p = testpl::pl();
    switch (s & 3) {
    case 0: p.router = 1; p.bridge = 0; p.repeater = 0; break;
    case 1: p.router = 0; p.bridge = 1; p.repeater = 0; break;
    case 2: p.router = 0; p.bridge = 0; p.repeater = 1; break;
    default: p.router = 0; p.bridge = 0; p.repeater = 0; break;
    }
    p.login = (s >> 2) & 1;
    p.lease = (s >> 3) & 1;
    for (int r = 0; r < 3; ++r)
        p.useful[r] = (s >> (4 + r)) & 1;
    p.password = (s & 0x80) ? "" : "secret";
    p.product = (s & 0x10) ? "WR-9000-SUPER" : "WR-90";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    setup(data[0]);
    cfgbeacon::clear_keys();
    memset(cfgbeacon::device_id, 0, 6);
    g_keys.clear();
    wire::Catcher catcher;
    size_t pos = 1;
    while (pos + 3 <= size) {
        uint8_t kind = data[pos];
        size_t len = data[pos + 1] | (data[pos + 2] << 8);
        pos += 3;
        if (len > size - pos)
            len = size - pos;
        std::vector<unsigned char> d(data + pos, data + pos + len);
        pos += len;
        if ((kind & 1) && d.size() >= 32) {
            size_t hs = d[0] | (d[1] << 8);
            std::vector<unsigned char> id(d.begin() + 16, d.begin() + 22);
            if (hs + 18 <= d.size() && g_keys.count(id)) {
                std::string plain(reinterpret_cast<const char *>(&d[hs + 10]), 8);
                plain = plain.c_str();
                auto enc = wire::encode_password(plain, g_keys[id]);
                memcpy(&d[hs + 10], enc.data(), 8);
            }
        }
        size_t before = catcher.sent.size();
        int length = (kind & 2) ? 1600 : static_cast<int>(d.size());
        int r = DecodeCfgbeaconMessage(-1, d.data(), length, wire::kPcAddr, wire::kPcPort);
        check(r == 0 || r == 1);
        for (size_t i = before; i < catcher.sent.size(); ++i) {
            const auto &s = catcher.sent[i];
            check(s.bytes.size() >= 32 && s.bytes.size() <= 1500);
            check(s.port == wire::kPcPort);
            check(wire::rd32(s.bytes, 4) == CFGBEACON_PACKET_VERSION);
            unsigned cmd = wire::rd16(s.bytes, 8);
            if (cmd == QCP_DISCOVER_REPLY) {
                check(wire::rd16(s.bytes, 10) == s.bytes.size() - 32);
                uint32_t key = wire::rd32(s.bytes, 44);
                check(key != 0);
                g_keys[std::vector<unsigned char>(s.bytes.begin() + 22, s.bytes.begin() + 28)] = key;
            } else if (cmd == QCP_CHANGE_IP_REPLY) {
                check(s.bytes.size() == 32 && s.addr == 0xFFFFFFFFu);
            } else {
                check(cmd == QCP_PING_REPLY && s.bytes.size() == 32);
            }
        }
        if (r == 1)
            check(!testpl::pl().calls.empty());  // an accepted change was applied
        check(cfgbeacon::key_count() <= CFGBEACON_KEY_MAX);
    }
    return 0;
}
