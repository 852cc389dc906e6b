// The protocol in-process, against the tests' platform layer: which
// datagrams are answered, the discovery reply byte by byte, the session
// keys, the password and every outcome of a change of address.
#include <gtest/gtest.h>

#include <set>
#include <unistd.h>
#include <string>

#include "test_pl.h"
#include "wire.h"

namespace {

using namespace wire;

// Each test starts from a fresh test platform, an empty key table and an unset device ID. The
// first datagram therefore derives the ID again from the platform's LAN MAC text.
class Protocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        testpl::reset();
        cfgbeacon::clear_keys();
        // An all-zero ID makes DecodeCfgbeaconMessage call SetConnectionID before it checks the
        // destination.
        memset(cfgbeacon::device_id, 0, 6);
    }
    // Emptied again so that no key outlives the test that created it.
    void TearDown() override { cfgbeacon::clear_keys(); }

    // Discovers as kClient (or `client`) and returns the key handed out.
    uint32_t discover(const unsigned char *client = kClient)
    {
        // Collects whatever replies are sent while it is in scope.
        Catcher c;
        deliver(request(QCP_DISCOVER, {}, client));
        EXPECT_EQ(c.sent.size(), 1u);
        // The key sits at offset 44 of the discovery reply. A missing reply yields 0, and
        // change_ip treats a key of 0 as "no key" and answers with an authentication failure.
        return c.sent.empty() ? 0 : rd32(c.sent[0].bytes, 44);
    }

    // A change-address request and its result code (-1: no reply).
    int64_t change(uint32_t ip, uint32_t mask, bool dhcp, const std::string &password, uint32_t key, int *ret = nullptr)
    {
        Catcher c;
        // The password is encoded the way the PC side does it, with the key that discovery handed
        // out.
        int r = deliver(request(QCP_CHANGE_IP, change_body(ip, mask, dhcp, encode_password(password, key))));
        if (ret)
            *ret = r;
        // -1 keeps "no reply at all" apart from a result code of 0, which means success.
        if (c.sent.empty())
            return -1;
        EXPECT_EQ(c.sent.size(), 1u);
        const Sent &s = c.sent[0];
        // A change reply is a bare 32-byte header built by make_qcph, broadcast back to the
        // requester's port with an option size of 0. Its result code sits at offset 28.
        EXPECT_EQ(s.bytes.size(), 32u);
        EXPECT_EQ(s.addr, 0xFFFFFFFFu);
        EXPECT_EQ(s.port, kPcPort);
        EXPECT_EQ(rd16(s.bytes, 8), static_cast<unsigned>(QCP_CHANGE_IP_REPLY));
        EXPECT_EQ(rd16(s.bytes, 10), 0u);
        return rd32(s.bytes, 28);
    }
};

// Which datagrams get an answer.  A ping is the probe: it is answered
// whenever the datagram passes the checks.
TEST_F(Protocol, DatagramsThatFailTheChecksGetNoReply)
{
    // The device's ID as derived from the test platform's MAC, and one that differs only in its
    // last byte.
    const unsigned char device[6] = {0x02, 0, 0, 0, 0, 0x01};
    const unsigned char other[6] = {0x02, 0, 0, 0, 0, 0x02};
    auto ping = [] { return request(QCP_PING); };
    struct Case {
        const char *name;
        Bytes bytes;
        int length;  // as received; -1: the bytes' size
        bool answered;
    };
    // Each datagram starts as a valid ping, and then exactly one field is broken.
    Bytes b29 = ping(), b30 = ping(), b31 = ping(), old = ping(), liar = ping(), wrap = ping(), big = ping(),
          toother = request(QCP_PING, {}, kClient, other), tome = request(QCP_PING, {}, kClient, device),
          unknown = request(QCP_INFO), reply = request(QCP_DISCOVER_REPLY);
    // 29 bytes is below the minimum length. header_size is set to the cut length so that only the
    // length check can reject it.
    b29.resize(29);
    le16(b29, 0, 29);
    // Set to 30 with option_size 0, so 30 + 0 equals the length and the datagram passes. The two
    // missing result bytes read as zero.
    b30.resize(30);
    le16(b30, 0, 30);
    b31.resize(31);
    le16(b31, 0, 31);
    // The version field at offset 4 is set just below 0x00010000, the lowest version accepted.
    le32(old, 4, 0x0000FFFF);
    // An option_size of 4 makes the header claim 32 + 4 = 36 bytes in a 32-byte datagram.
    le16(liar, 10, 4);
    // 0xFFFF + 33 is 32 in 16 bits: the sum is not cut.
    le16(wrap, 0, 0xFFFF);
    le16(wrap, 10, 33);
    // The option size makes the lengths add up, so 1501 bytes fails only the upper limit that the
    // 1500-byte case just passes.
    big.resize(1501, 0);
    le16(big, 10, 1501 - 32);
    Bytes lastbig = big;
    lastbig.resize(1500);
    le16(lastbig, 10, 1500 - 32);
    // The "cut by the receive buffer" case hands over 1500 bytes but reports 1600, as recvfrom
    // with MSG_TRUNC reports an oversized datagram; the length alone gets it dropped.
    const Case cases[] = {
        {"29 bytes", b29, -1, false},
        {"30 bytes, lengths adding up", b30, -1, true},
        {"31 bytes", b31, -1, true},
        {"version below 1.0", old, -1, false},
        {"option_size lies", liar, -1, false},
        {"header_size + option_size wraps in 16 bits", wrap, -1, false},
        {"another device's ID", toother, -1, false},
        {"this device's ID", tome, -1, true},
        {"1501 bytes", big, -1, false},
        {"1500 bytes", lastbig, -1, true},
        {"cut by the receive buffer", lastbig, 1600, false},
        {"an ignored command", unknown, -1, false},
        {"a reply", reply, -1, false},
    };
    for (const auto &c : cases) {
        Catcher catcher;
        // Every case returns 0, because only a change of address that was applied returns 1.
        EXPECT_EQ(deliver(c.bytes, c.length), 0) << c.name;
        EXPECT_EQ(catcher.sent.size(), c.answered ? 1u : 0u) << c.name;
    }
}

TEST_F(Protocol, PingIsAnsweredByBroadcastWithTheHeaderOnly)
{
    Bytes b30 = request(QCP_PING);
    b30.resize(30);
    le16(b30, 0, 30);
    // Bytes 2 and 3 ask a discovery for a unicast reply. A ping ignores them and still broadcasts.
    b30[2] = b30[3] = 0x01;
    Catcher c;
    deliver(b30);
    ASSERT_EQ(c.sent.size(), 1u);
    const Bytes &r = c.sent[0].bytes;
    EXPECT_EQ(c.sent[0].addr, 0xFFFFFFFFu);
    EXPECT_EQ(c.sent[0].port, kPcPort);
    ASSERT_EQ(r.size(), 32u);
    // ping_reply copies the request's header and overwrites only the version, command, source and
    // destination. header_size 30 and the value at offset 12 come back as they were sent.
    EXPECT_EQ(rd16(r, 0), 30u);  // the request's own fields stay
    EXPECT_EQ(rd32(r, 4), CFGBEACON_PACKET_VERSION);
    EXPECT_EQ(rd16(r, 8), static_cast<unsigned>(QCP_PING_REPLY));
    EXPECT_EQ(rd32(r, 12), 0x12345678u);
    EXPECT_EQ(Bytes(r.begin() + 16, r.begin() + 22), (Bytes{0x02, 0, 0, 0, 0, 0x01}));
    EXPECT_EQ(Bytes(r.begin() + 22, r.begin() + 28), Bytes(kClient, kClient + 6));
    // The header buffer is zero-filled before the 30 received bytes are copied in, so the absent
    // result field reads 0.
    EXPECT_EQ(rd32(r, 28), 0u);  // missing in the request: 0, not a leftover
}

TEST_F(Protocol, DiscoveryReplyLayout)
{
    auto &p = testpl::pl();
    p.stations = {{"ra0", 3}};
    Catcher c;
    Bytes req = request(QCP_DISCOVER);
    req[2] = req[3] = 0x01;  // unicast reply asked for
    deliver(req);
    ASSERT_EQ(c.sent.size(), 1u);
    const Bytes &r = c.sent[0].bytes;
    EXPECT_EQ(c.sent[0].addr, kPcAddr);
    EXPECT_EQ(c.sent[0].port, kPcPort);
    // A 196-byte fixed part, a 12-byte extension header and one block for each of the three
    // radios.
    ASSERT_EQ(r.size(), 196u + 12 + 60 + 56 + 60);
    EXPECT_EQ(rd16(r, 0), 32u);
    EXPECT_EQ(rd16(r, 2), 0u);
    EXPECT_EQ(rd32(r, 4), 0x0001000Cu);
    EXPECT_EQ(rd16(r, 8), 0xC03Fu);
    // The option size counts everything after the 32-byte header.
    EXPECT_EQ(rd16(r, 10), r.size() - 32);
    EXPECT_EQ(rd32(r, 12), 0u);
    EXPECT_EQ(Bytes(r.begin() + 16, r.begin() + 22), (Bytes{0x02, 0, 0, 0, 0, 0x01}));
    EXPECT_EQ(Bytes(r.begin() + 22, r.begin() + 28), Bytes(kClient, kClient + 6));
    EXPECT_EQ(rd32(r, 32), 0xC0A80B01u);
    EXPECT_EQ(r[32], 0x01);  // little-endian: last octet first
    EXPECT_EQ(rd32(r, 36), 0xFFFFFF00u);
    EXPECT_EQ(rd16(r, 40), 0xC008u);
    EXPECT_EQ(rd16(r, 42), 3u);
    EXPECT_NE(rd32(r, 44), 0u);
    // The key in the reply is the one now stored for this client ID.
    EXPECT_EQ(rd32(r, 44), GetKey(kClient));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[48])), "ROUTER-AP");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[80])), "NET-G");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[112])), "WR-90 Ver. 1.23");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[128])), "2.4.0.0");
    EXPECT_EQ(rd16(r, 160), 6u);
    EXPECT_EQ(rd16(r, 162), 0u);
    EXPECT_EQ(Bytes(r.begin() + 164, r.begin() + 170), (Bytes{2, 0, 0, 0, 0xC, 1}));
    EXPECT_EQ(rd16(r, 192), 0x0220u);
    EXPECT_EQ(rd16(r, 194), 0x0001u | 0x0020 | 0x0300 | 0x0040);
    // These bytes are reserved and must stay zero.
    for (size_t i : {170, 171, 188, 189, 190, 191})
        EXPECT_EQ(r[i], 0) << i;
    // Extension header and the three blocks.
    EXPECT_EQ(rd16(r, 196), 12u);
    EXPECT_EQ(r[198], 0);
    EXPECT_EQ(r[199], 1);
    EXPECT_EQ(rd32(r, 200), 7u);
    EXPECT_EQ(rd16(r, 204), 3u);
    // Each block starts with its own length at offset 0 and its type at offset 2; the offsets of b
    // and g follow from the lengths of a and b.
    size_t a = 208, b = a + 60, g = b + 56;
    EXPECT_EQ(rd16(r, a), 60u);
    EXPECT_EQ(r[a + 2], 1);
    EXPECT_EQ(rd16(r, a + 12), 3u);
    EXPECT_EQ(rd32(r, a + 16), 123u);
    EXPECT_EQ(r[a + 20], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[a + 21])), "NET-A");
    EXPECT_EQ(Bytes(r.begin() + a + 53, r.begin() + a + 59), (Bytes{2, 0, 0, 0, 0xA, 1}));
    EXPECT_EQ(rd16(r, b), 56u);
    EXPECT_EQ(r[b + 2], 2);
    EXPECT_EQ(rd16(r, b + 8), 3u);
    EXPECT_EQ(rd32(r, b + 12), 123u);
    EXPECT_EQ(r[b + 16], 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[b + 17])), "NET-B");
    EXPECT_EQ(Bytes(r.begin() + b + 49, r.begin() + b + 55), (Bytes{2, 0, 0, 0, 0xB, 1}));
    EXPECT_EQ(rd16(r, g), 60u);
    EXPECT_EQ(r[g + 2], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[g + 17])), "NET-G");
    EXPECT_EQ(rd32(r, g + 56), 1u);
}

TEST_F(Protocol, DiscoveryRepliesByBroadcastUnlessAskedOtherwise)
{
    // None of these values is the 0x0101 of the previous test, so every one gets a broadcast
    // reply.
    for (unsigned mode : {0x0000u, 0x0001u, 0x0100u, 0x0202u}) {
        Catcher c;
        Bytes req = request(QCP_DISCOVER);
        le16(req, 2, mode);
        deliver(req);
        ASSERT_EQ(c.sent.size(), 1u);
        EXPECT_EQ(c.sent[0].addr, 0xFFFFFFFFu) << mode;
    }
}

// The extension part is 12 bytes plus 60 for radio a, 56 for b and 60 for g. For a and g together
// that is 12 + 60 + 60 = 132, with bitmask 1 | 4 = 5 at offset 200.
TEST_F(Protocol, RadioSubsetsShapeTheExtensionPart)
{
    struct Case {
        int a, b, g;
        size_t size;
        std::vector<unsigned> blocks;  // types, in order
        unsigned channel;              // offset 160: radio 2's, else radio 1's
    };
    const Case cases[] = {
        {1, 1, 1, 188, {1, 2, 4}, 6},  {0, 0, 0, 12, {}, 11},     {1, 0, 0, 72, {1}, 11},
        {0, 1, 0, 68, {2}, 11},        {0, 0, 1, 72, {4}, 6},     {1, 0, 1, 132, {1, 4}, 6},
    };
    for (const auto &c : cases) {
        testpl::reset();
        auto &p = testpl::pl();
        p.useful[0] = c.a;
        p.useful[1] = c.b;
        p.useful[2] = c.g;
        p.channel[1] = 11;
        EXPECT_EQ(cal_extension_part(), static_cast<int>(c.size));
        Catcher catcher;
        deliver(request(QCP_DISCOVER));
        ASSERT_EQ(catcher.sent.size(), 1u);
        const Bytes &r = catcher.sent[0].bytes;
        ASSERT_EQ(r.size(), 196 + c.size);
        EXPECT_EQ(rd32(r, 200), static_cast<uint32_t>(c.a | c.b << 1 | c.g << 2));
        EXPECT_EQ(rd16(r, 204), c.blocks.size());
        EXPECT_EQ(rd16(r, 160), c.channel);
        size_t off = 208;
        for (unsigned type : c.blocks) {
            EXPECT_EQ(r[off + 2], type);
            // Blocks are walked by their own length fields; ending exactly at the datagram's end
            // proves the sizes and the order.
            off += rd16(r, off);
        }
        EXPECT_EQ(off, r.size());
    }
}

TEST_F(Protocol, LongProductTextFollowsTheExtensionPart)
{
    struct Case {
        std::string product, version;
        size_t extra;
    };
    // The "product Ver. version" text goes into a 16-byte field at offset 112. From 16 characters
    // on, it is also appended after the extension part with its NUL, so 16 characters add 17 bytes
    // and 28 add 29. Its length goes at offset 162.
    const Case cases[] = {
        {"WR-90", "1.2", 0},                  // "WR-90 Ver. 1.2": 14
        {"WR-900", "1.2", 0},                 // 15: fits the field
        {"WR-9000", "1.2", 17},               // 16: copied after the extension
        {"WR-9000-SUPER", "1.23 beta", 29},   // 28
    };
    for (const auto &c : cases) {
        testpl::reset();
        testpl::pl().product = c.product;
        testpl::pl().version = c.version;
        std::string text = c.product + " Ver. " + c.version;
        Catcher catcher;
        deliver(request(QCP_DISCOVER));
        ASSERT_EQ(catcher.sent.size(), 1u);
        const Bytes &r = catcher.sent[0].bytes;
        ASSERT_EQ(r.size(), 196u + 188 + c.extra) << text;
        EXPECT_EQ(rd16(r, 10), r.size() - 32);
        // Only the first 16 bytes are compared, because the field need not be NUL-terminated when
        // the text fills it.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[112]), strnlen(reinterpret_cast<const char *>(&r[112]), 16)),
                  text.substr(0, 16));
        EXPECT_EQ(rd16(r, 162), c.extra ? text.size() : 0u) << text;
        if (c.extra) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[196 + 188])), text);
            EXPECT_EQ(r.back(), 0);
        }
    }
}

TEST_F(Protocol, ModeFlags)
{
    struct Case {
        const char *name;
        int router, bridge, repeater, link, wan_ip, sw, hw, br_dhcp, br_status, sta;
        unsigned flag, ext;  // added to 0xC008 and 0x0001
    };
    const Case cases[] = {
        {"router, WAN up", 1, 0, 0, 1, 1, 0, 2, 1, 0, 0, 0, 0x0360},
        {"router, link without address", 1, 0, 0, 1, 0, 0, 2, 1, 0, 0, 0, 0x0320},
        {"router, soft switch, auto", 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0x0720},
        {"router, soft switch, bridge", 1, 0, 0, 0, 0, 1, 3, 1, 0, 0, 0, 0x0320},
        {"bridge, DHCP, link", 0, 1, 0, 1, 0, 0, 3, 1, 0, 0, 0x0005, 0x0160},
        {"bridge, manual, no link", 0, 1, 0, 0, 1, 0, 3, 0, 0, 0, 0x0004, 0x0120},
        {"bridge, DHCP status up", 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0x0001, 0x0520},
        {"repeater, connected", 0, 0, 1, 0, 0, 0, 4, 1, 0, 1, 0x0005, 0x0460},
        {"repeater, not connected", 0, 0, 1, 1, 1, 0, 4, 0, 1, 0, 0, 0x0420},
        {"no mode", 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0x0020},
    };
    for (const auto &c : cases) {
        auto &p = testpl::pl();
        p.router = c.router;
        p.bridge = c.bridge;
        p.repeater = c.repeater;
        p.link = c.link;
        p.wan_ip = c.wan_ip;
        p.sw_switch = c.sw;
        p.hw_switch = c.hw;
        p.br_dhcp = c.br_dhcp;
        p.br_dhcp_status = c.br_status;
        p.sta = c.sta;
        // make_SL_flag ORs bits into the words it is given, so the expected values are the
        // starting words plus the case's bits.
        unsigned short flag = 0xC008, ext = 0x0001;
        make_SL_flag(&flag, &ext);
        EXPECT_EQ(flag, 0xC008u | c.flag) << c.name;
        EXPECT_EQ(ext, 0x0001u | c.ext) << c.name;
        Catcher catcher;
        deliver(request(QCP_DISCOVER));
        ASSERT_EQ(catcher.sent.size(), 1u);
        // The discovery reply carries the same two words at offsets 40 and 194.
        EXPECT_EQ(rd16(catcher.sent[0].bytes, 40), 0xC008u | c.flag) << c.name;
        EXPECT_EQ(rd16(catcher.sent[0].bytes, 194), 0x0001u | c.ext) << c.name;
    }
}

TEST_F(Protocol, PasswordDecodingInvertsThePcsEncoding)
{
    // The cases include the empty text, exactly eight characters, bytes above 0x7F and a space.
    // The keys cover both all-zero and all-one bytes.
    const std::string words[] = {"", "a", "secret", "12345678", "\x7f\x80\xff!x", "pass wd"};
    const uint32_t keys[] = {1, 0x000000FF, 0x01020304, 0xDEADBEEF, 0x80000000, 0xFFFFFFFF, 0x5A5AA5A5};
    for (uint32_t key : keys) {
        for (const auto &w : words) {
            Bytes in = encode_password(w, key);
            char out[9];
            // Prefilling with 'x' shows that DecodePassword itself writes the terminator at
            // out[8].
            memset(out, 'x', sizeof out);
            EXPECT_EQ(DecodePassword(out, in.data(), key), 0);
            EXPECT_EQ(std::string(out), w) << std::hex << key;
            EXPECT_EQ(out[8], '\0');
        }
    }
    // The key matters: another key gives another text.
    Bytes in = encode_password("secret", 0x01020304);
    char out[9];
    DecodePassword(out, in.data(), 0x01020305);
    EXPECT_NE(std::string(out), "secret");
}

TEST_F(Protocol, KeysLiveHalfAnHourAndTheTableIsBounded)
{
    uint32_t k = CreateKey(kClient);
    EXPECT_NE(k, 0u);
    EXPECT_EQ(CreateKey(kClient), k);  // one per client while it lives
    EXPECT_EQ(GetKey(kClient), k);
    CFGBEACON_KEY *e = SearchKey(kClient);
    ASSERT_NE(e, nullptr);
    long born = e->created;
    // A key lives 1800 seconds. CleanKey returns how many entries it removed: at 1799 seconds
    // nothing is removed, and at 1800 the entry goes.
    EXPECT_EQ(CleanKey(born + 1799), 0);
    EXPECT_EQ(GetKey(kClient), k);
    // A creation time later than the "now" passed in also counts as expired.
    EXPECT_EQ(CleanKey(born - 1), 1);  // from the future: gone
    EXPECT_EQ(GetKey(kClient), 0u);
    CreateKey(kClient);
    born = SearchKey(kClient)->created;
    EXPECT_EQ(CleanKey(born + 1800), 1);
    EXPECT_EQ(SearchKey(kClient), nullptr);

    // DeleteKey returns 1 when the client has no entry and 0 when it removed one.
    EXPECT_EQ(DeleteKey(kClient), 1);
    CreateKey(kClient);
    EXPECT_EQ(DeleteKey(kClient), 0);
    EXPECT_EQ(SearchKey(kClient), nullptr);

    // Ever new client IDs: the oldest entries go, the newest stay.
    std::set<uint32_t> seen;
    unsigned char id[6] = {0x02, 0, 0, 0, 0, 0};
    // With CFGBEACON_KEY_MAX + 10 distinct clients, the table stays at its bound. The ten oldest
    // (i = 0 to 9) are evicted, so client 9 is gone and client 10 is still there.
    for (int i = 0; i < CFGBEACON_KEY_MAX + 10; ++i) {
        id[4] = static_cast<unsigned char>(i >> 8);
        id[5] = static_cast<unsigned char>(i);
        uint32_t key = CreateKey(id);
        EXPECT_NE(key, 0u);
        seen.insert(key);
    }
    EXPECT_EQ(cfgbeacon::key_count(), static_cast<size_t>(CFGBEACON_KEY_MAX));
    EXPECT_GT(seen.size(), static_cast<size_t>(CFGBEACON_KEY_MAX));  // not one key for all
    id[4] = 0;
    id[5] = 9;
    EXPECT_EQ(SearchKey(id), nullptr);
    id[5] = 10;
    EXPECT_NE(SearchKey(id), nullptr);
}

TEST_F(Protocol, ChangeAddressOutcomes)
{
    const uint32_t kNew = 0xC0A80B14, kMask = 0xFFFFFF00;  // 192.168.11.20/24
    struct Case {
        const char *name;
        // Without discovery the device holds no key for the client, so the request is encoded with
        // 0x01020304 and fails authentication whatever password it carries.
        bool discover;          // the client has a key
        std::string password;   // sent
        std::function<void(testpl::Record &)> setup;
        uint32_t ip, mask;
        bool dhcp;
        int64_t result;
        // The platform calls that the test platform records, in order. Lease lookup comes after
        // the address check and before the exclusion check, and the LAN setters run only after a
        // successful reply.
        std::vector<std::string> calls;
        int ret;
    };
    auto none = [](testpl::Record &) {};
    const Case cases[] = {
        {"no key", false, "secret", none, kNew, kMask, false, QCP_RESULT_AUTH, {}, 0},
        {"wrong password", true, "secreT", none, kNew, kMask, false, QCP_RESULT_AUTH, {}, 0},
        {"password of 9 characters", true, "secret12",
         [](testpl::Record &p) { p.password = "secret123"; }, kNew, kMask, false, QCP_RESULT_AUTH, {}, 0},
        {"empty password, empty sent", true, "", [](testpl::Record &p) { p.password = ""; }, kNew, kMask, false,
         QCP_RESULT_OK, {"lease 192.168.11.20", "router manual 192.168.11.20 255.255.255.0"}, 1},
        {"administrator logged in", true, "secret", [](testpl::Record &p) { p.login = 1; }, kNew, kMask, false,
         QCP_RESULT_LOGIN, {}, 0},
        {"DHCP in router mode", true, "secret", none, 0, 0, true, QCP_RESULT_REFUSED, {}, 0},
        {"DHCP in bridge mode", true, "secret",
         [](testpl::Record &p) { p.router = 0; p.bridge = 1; }, 0, 0, true, QCP_RESULT_OK, {"bridge dhcp"}, 1},
        {"DHCP as wireless bridge", true, "secret",
         [](testpl::Record &p) { p.router = 0; p.repeater = 1; }, 0, 0, true, QCP_RESULT_OK, {"router manual  "}, 1},
        {"leased", true, "secret", [](testpl::Record &p) { p.lease = 1; }, kNew, kMask, false, QCP_RESULT_REFUSED,
         {"lease 192.168.11.20"}, 0},
        {"exclusion list would overflow", true, "secret",
         [](testpl::Record &p) { p.exclude = std::string(115, 'x'); }, kNew, kMask, false, QCP_RESULT_EXCLUDE,
         {"lease 192.168.11.20"}, 0},
        {"exclusion list just fits", true, "secret",
         [](testpl::Record &p) { p.exclude = std::string(114, 'x'); }, kNew, kMask, false, QCP_RESULT_OK,
         {"lease 192.168.11.20", "router manual 192.168.11.20 255.255.255.0"}, 1},
        {"router, manual", true, "secret", none, kNew, kMask, false, QCP_RESULT_OK,
         {"lease 192.168.11.20", "router manual 192.168.11.20 255.255.255.0"}, 1},
        {"bridge, manual", true, "secret", [](testpl::Record &p) { p.router = 0; p.bridge = 1; }, 0x0A000102,
         0xFF000000, false, QCP_RESULT_OK, {"lease 10.0.1.2", "bridge manual 10.0.1.2 255.0.0.0"}, 1},
    };
    for (const auto &c : cases) {
        testpl::reset();
        cfgbeacon::clear_keys();
        c.setup(testpl::pl());
        // Each case gets a fresh platform and key table, so outcomes cannot leak between cases.
        uint32_t key = c.discover ? discover() : 0x01020304;
        int ret = -1;
        EXPECT_EQ(change(c.ip, c.mask, c.dhcp, c.password, key, &ret), c.result) << c.name;
        EXPECT_EQ(testpl::pl().calls, c.calls) << c.name;
        EXPECT_EQ(ret, c.ret) << c.name;
    }
}

// Addresses the device could not be reached at afterwards are refused
// before anything is looked up or stored.
TEST_F(Protocol, UnusableManualAddressesAreRefused)
{
    struct Case {
        const char *ip;
        uint32_t addr, mask;
        bool usable;
    };
    // The /16 case with host part 0x00FF is usable, because only an all-zero or all-one host part
    // is refused. /30 leaves two hosts, so .21 is valid.
    const Case cases[] = {
        {"0.1.2.3/24", 0x00010203, 0xFFFFFF00, false},     {"127.0.0.5/8", 0x7F000005, 0xFF000000, false},
        {"224.0.0.1/24", 0xE0000001, 0xFFFFFF00, false},   {"255.255.255.255/24", 0xFFFFFFFF, 0xFFFFFF00, false},
        {"network .0/24", 0xC0A80B00, 0xFFFFFF00, false},  {"broadcast .255/24", 0xC0A80BFF, 0xFFFFFF00, false},
        {"zero mask", 0xC0A80B14, 0, false},               {"mask with a hole", 0xC0A80B14, 0xFF00FF00, false},
        {"/31", 0xC0A80B14, 0xFFFFFFFE, false},            {"/32", 0xC0A80B14, 0xFFFFFFFF, false},
        {"/30 host", 0xC0A80B15, 0xFFFFFFFC, true},        {"/1 host", 0x0A000001, 0x80000000, true},
        {"223.255.255.1/24", 0xDFFFFF01, 0xFFFFFF00, true}, {"10.0.0.255/16", 0x0A0000FF, 0xFFFF0000, true},
    };
    for (const auto &c : cases) {
        testpl::reset();
        cfgbeacon::clear_keys();
        uint32_t key = discover();
        int64_t r = change(c.addr, c.mask, false, "secret", key);
        EXPECT_EQ(r, c.usable ? 0 : static_cast<int64_t>(QCP_RESULT_REFUSED)) << c.ip;
        // A refusal from usable_lan_address comes before the lease lookup, so no platform call is
        // recorded.
        EXPECT_EQ(testpl::pl().calls.empty(), !c.usable) << c.ip;
    }
}

TEST_F(Protocol, ShortChangeBodyIsDropped)
{
    uint32_t key = discover();
    Bytes body = change_body(0xC0A80B14, 0xFFFFFF00, false, encode_password("secret", key));
    // Cutting 1 or 8 bytes from the 18-byte body leaves header_size + 18 past the datagram's end.
    // The header still matches the length, so only change_ip drops it.
    for (size_t cut : {1, 8}) {
        Bytes short_body(body.begin(), body.end() - static_cast<long>(cut));
        Catcher c;
        EXPECT_EQ(deliver(request(QCP_CHANGE_IP, short_body)), 0);
        EXPECT_TRUE(c.sent.empty());
    }
    EXPECT_TRUE(testpl::pl().calls.empty());
    // A body at a header_size past the datagram's end: dropped too.
    Bytes req = request(QCP_CHANGE_IP, body);
    // Moving the body offset to 40 puts its end at 58 in a 50-byte datagram. Adjusting option_size
    // keeps the header-length check passing.
    le16(req, 0, 40);
    le16(req, 10, static_cast<unsigned>(req.size() - 40));
    Catcher c;
    EXPECT_EQ(deliver(req), 0);
    EXPECT_TRUE(c.sent.empty());
}

TEST_F(Protocol, FailedReplyAppliesNothing)
{
    uint32_t key = discover();
    Catcher c;
    // With the send failing, change_ip returns 0 before any setter runs. The lease lookup happened
    // before the reply, so it is still recorded.
    c.fail = true;
    EXPECT_EQ(deliver(request(QCP_CHANGE_IP, change_body(0xC0A80B14, 0xFFFFFF00, false, encode_password("secret", key)))),
              0);
    EXPECT_EQ(testpl::pl().calls, std::vector<std::string>{"lease 192.168.11.20"});
}

// Kept for compatibility with the PC utilities: a key is looked up, not
// used up, so a captured request is accepted again while its key lives;
// keys are per client ID, which anyone may name.
TEST_F(Protocol, ReplayWhileTheKeyLivesIsAccepted)
{
    uint32_t key = discover();
    Bytes req = request(QCP_CHANGE_IP, change_body(0xC0A80B14, 0xFFFFFF00, false, encode_password("secret", key)));
    for (int i = 0; i < 2; ++i) {
        Catcher c;
        EXPECT_EQ(deliver(req), 1);
        ASSERT_EQ(c.sent.size(), 1u);
        EXPECT_EQ(rd32(c.sent[0].bytes, 28), 0u);
    }
    // Refused while the administrator was logged in, accepted later.
    {
        Catcher c;
        testpl::pl().login = 1;
        EXPECT_EQ(deliver(req), 0);
        testpl::pl().login = 0;
        // The login check runs on each delivery, so the same request succeeds once the login is
        // cleared.
        EXPECT_EQ(deliver(req), 1);
    }
    // Another host discovering with the same client ID gets the same key.
    EXPECT_EQ(discover(), key);
    // After the listener restarts (its table empty) the capture is dead.
    cfgbeacon::clear_keys();
    Catcher c;
    // With the table empty, GetKey returns 0, so the request fails authentication but is still
    // answered.
    EXPECT_EQ(deliver(req), 0);
    ASSERT_EQ(c.sent.size(), 1u);
    EXPECT_EQ(rd32(c.sent[0].bytes, 28), QCP_RESULT_AUTH);
}

TEST_F(Protocol, DeviceIdFromTheLanMacAddress)
{
    struct Case {
        const char *text;
        int result;
        Bytes id;
    };
    // Single-digit groups and either letter case are accepted. The empty text and a text with five
    // groups return -1 and leave the ID all zero.
    const Case cases[] = {
        {"00:0c:43:30:52:01", 0, {0x00, 0x0C, 0x43, 0x30, 0x52, 0x01}},
        {"2:A:b:0:0:FF", 0, {0x02, 0x0A, 0x0B, 0x00, 0x00, 0xFF}},
        {"", -1, {0, 0, 0, 0, 0, 0}},
        {"00:0c:43:30:52", -1, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        memset(cfgbeacon::device_id, 0, 6);
        testpl::pl().lan_mac = c.text;
        EXPECT_EQ(SetConnectionID(), c.result) << c.text;
        EXPECT_EQ(Bytes(cfgbeacon::device_id, cfgbeacon::device_id + 6), c.id) << c.text;
    }
}

TEST_F(Protocol, RawUdpHeader)
{
    // A payload "hi!" from 192.168.11.1:22359 to 192.168.11.100:40000.
    unsigned char buf[28 + 3];
    memcpy(buf + 28, "hi!", 3);
    // A known identification value shows that the header uses it and then advances it by one.
    cfgbeacon::ip_id = 0x1234;
    EXPECT_EQ(udpiphdrgen(buf, 0xC0A80B01, 0xC0A80B64, 22359, 40000, 3), 31);
    EXPECT_EQ(buf[0], 0x45);
    EXPECT_EQ(buf[2] << 8 | buf[3], 31);
    EXPECT_EQ(buf[4] << 8 | buf[5], 0x1234);
    EXPECT_EQ(cfgbeacon::ip_id, 0x1235);
    EXPECT_EQ(buf[8], 64);
    EXPECT_EQ(buf[9], 17);
    // Summing a header together with its own checksum folds to 0xFFFF, which in_chksum complements
    // to 0.
    EXPECT_EQ(in_chksum(buf, 20), 0);  // a header with its checksum sums to 0
    EXPECT_EQ(buf[24] << 8 | buf[25], 11);
    // The UDP checksum over the pseudo-header, header and payload is 0.
    unsigned char pseudo[12 + 11];
    memcpy(pseudo, buf + 12, 8);
    pseudo[8] = 0;
    pseudo[9] = 17;
    pseudo[10] = 0;
    pseudo[11] = 11;
    memcpy(pseudo + 12, buf + 20, 11);
    EXPECT_EQ(in_chksum(pseudo, sizeof pseudo), 0);
    const unsigned char odd[3] = {0x01, 0x02, 0x03};
    // An odd length counts the last byte as the high half of a word.
    EXPECT_EQ(in_chksum(odd, 3), static_cast<unsigned short>(~(0x0102 + 0x0300)));
    EXPECT_EQ(udpippktchk(buf, 31), 0);
    EXPECT_EQ(adapt_endian_word(0x1234), 0x1234);
    EXPECT_EQ(adapt_endian_dword(0x12345678u), 0x12345678u);
}

}  // namespace

namespace {

// What `fn` prints on standard output.
template <class F>
std::string printed(F fn)
{
    // Flushing before and after the redirection keeps buffered output going to the right
    // descriptor. File descriptor 1 points at the temporary file only while fn runs.
    fflush(stdout);
    char path[] = "/tmp/cfgbeacon-out.XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string s;
    char buf[512];
    lseek(fd, 0, SEEK_SET);
    // Reads from the start, because the writes through file descriptor 1 left the shared offset at
    // the end.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return s;
}

TEST(Trace, PlatformCallsTracedWithOdmDebug)
{
    testpl::reset();
    // With tracing off, a platform call prints nothing.
    EXPECT_EQ(printed([] { DPL_SetRouterLanIsManual("192.168.11.20", "255.255.255.0"); }), "");
    cfgbeacon::s_odm_cfgbeacon_debug = 1;
    std::string out = printed([] {
        DPL_SetRouterLanIsManual("192.168.11.20", "255.255.255.0");
        DPL_GetHttpdRootPasswdR();
    });
    cfgbeacon::s_odm_cfgbeacon_debug = 0;
    // Each traced call prints its signature, one tab-indented line for each argument and its
    // return value, in the order of the calls.
    EXPECT_EQ(out,
              "Call ***** int PL_SetRouterLanIsManual(const char *a_pIpAddr, const char *a_pNetMask) *****\n"
              "\targ1 a_pIpAddr = 192.168.11.20\n"
              "\targ2 a_pNetMask = 255.255.255.0\n"
              "\treturn 0\n"
              "Call ***** char *PL_GetHttpdRootPasswdR(void) *****\n"
              "\treturn secret\n");
}

}  // namespace
