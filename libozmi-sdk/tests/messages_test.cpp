// The payloads of the six messages: bytes laid out by hand, encoding and
// decoding back, and what the readers refuse.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "attr.h"
#include "cipher.h"
#include "messages.h"
#include "packet.h"
#include "test_pl.h"

namespace {

using Bytes = std::vector<unsigned char>;
using namespace ozmi;

// Takes the left operand by value and appends the right one to it, so expected payloads can be
// written as sums of byte pieces without changing either operand.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the characters of `s`, plus its terminating NUL unless `nul` is false. For example,
// text("AP") is three bytes, 'A' 'P' 0, and text("AP", false) is two.
Bytes text(const char *s, bool nul = true) { return Bytes(s, s + strlen(s) + (nul ? 1 : 0)); }

// A heap copy of exactly the bytes given, so that a read past them is seen
// by the address sanitizer.
struct Exact {
    // An empty input gives a null pointer with size 0. A reader handed an empty Exact therefore
    // sees no buffer at all, not a zero-length one.
    explicit Exact(const Bytes &b) : data(b.empty() ? nullptr : new unsigned char[b.size()]), size(b.size())
    {
        if (size)
            memcpy(data, b.data(), size);
    }
    ~Exact() { delete[] data; }
    // Copying is deleted because each Exact owns its array and frees it in the destructor, so a
    // copy would free the same array twice.
    Exact(const Exact &) = delete;
    Exact &operator=(const Exact &) = delete;
    unsigned char *data;
    size_t size;
};

// Gives the builder a 1564-byte buffer filled with 0xEE and keeps only the `n` bytes it reports.
// Any padding byte the builder forgot to write would show up as 0xEE instead of the expected 0. A
// negative return fails the EXPECT and leaves an empty result.
template <class F>
Bytes built(F build)
{
    Bytes buf(1564, 0xEE);
    int n = build(buf.data(), buf.size());
    EXPECT_GE(n, 0);
    buf.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return buf;
}

// Text records with their own buffers.
struct Texts {
    // The four name buffers back the version, name, vendor and station records. `product` is
    // pointed at the first three in the constructor, so a reader that fills `product` writes its
    // text into these same buffers.
    char buf[4][OZMI_NAME_SIZE];
    PRODUCT_DATA version{0, buf[0]}, name{0, buf[1]}, vendor{0, buf[2]};
    STATION_DATA station{0, 0, buf[3]};
    PRODUCT_INFO product;
    Texts()
    {
        memset(buf, 0, sizeof buf);
        memset(&product, 0, sizeof product);
        product.ApVersion = &version;
        product.ApName = &name;
        product.VenderName = &vendor;
    }
    // snprintf cuts the text to OZMI_NAME_SIZE - 1 characters. dataLen counts the NUL, so "AP"
    // gives 3.
    void set(PRODUCT_DATA &d, const std::string &s)
    {
        snprintf(d.String, OZMI_NAME_SIZE, "%s", s.c_str());
        d.dataLen = static_cast<unsigned short>(strlen(d.String) + 1);
    }
    // Sets the same text and length as set(), and also the station's type. In the encoded bytes,
    // that type is added to attribute type 0x50.
    void set_station(const std::string &s, unsigned char type)
    {
        snprintf(station.String, OZMI_NAME_SIZE, "%s", s.c_str());
        station.dataLen = static_cast<unsigned short>(strlen(station.String) + 1);
        station.dataType = type;
    }
};

// The bytes are stored in the order given, so the value is in network order. ip4(192, 168, 11, 1)
// encodes as C0 A8 0B 01, as the address attribute expects.
unsigned int ip4(unsigned a, unsigned b, unsigned c, unsigned d)
{
    unsigned char v[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b), static_cast<unsigned char>(c),
                          static_cast<unsigned char>(d)};
    unsigned int r;
    memcpy(&r, v, 4);
    return r;
}

// kMacA goes with the 5 GHz band block (0x08) and kMacG with the 2.4 GHz block (0x09) in the
// secure reply tests.
const unsigned char kMacA[6] = {0x02, 0x00, 0x00, 0x00, 0x0A, 0x01};
const unsigned char kMacG[6] = {0x02, 0x00, 0x00, 0x00, 0x0B, 0x01};

// ---------------------------------------------------------------------------
// Bytes laid out by hand.

TEST(MessageBytes, InitialRequest)
{
    // A payload is a 4-byte head (sub-attribute number, 0, 16-bit body length) and then
    // attributes. Each attribute has a 6-byte head (type, flag, 16-bit length, 16-bit offset of
    // the next attribute) and its value. Values are padded to an even length except in the last
    // attribute, whose next offset is 0.
    Texts t;
    t.set_station("Vendor Station", 0);
    // Worked layout: the name attribute is 6 + 15 = 21 bytes, padded to 22, which is where the
    // options attribute starts. The options attribute is 6 + 4 = 10 bytes, so the body is 32 bytes
    // (0x20).
    Bytes expected = Bytes{0x00, 0x00, 0x00, 0x20,                   // head: station information, 32 bytes
                           0x50, 0x01, 0x00, 0x0F, 0x00, 0x16} +     // name, flag 1, 15 bytes, next at 22
                     text("Vendor Station") + Bytes{0x00} +           // 21 bytes padded to 22
                     Bytes{0x60, 0x00, 0x00, 0x04, 0x00, 0x00,        // options, last
                           0x00, 0x00, 0x00, 0x03};
    EXPECT_EQ(built([&](unsigned char *b, size_t n) { return build_init_request(b, n, t.station, 0x3); }), expected);

    // With "PC" and type 1, the attribute type becomes 0x51. The name attribute is 6 + 3 = 9 bytes
    // padded to 10, so the options attribute starts at 0x0A and the body is 10 + 10 = 20 (0x14).
    t.set_station("PC", 1);
    expected = Bytes{0x00, 0x00, 0x00, 0x14, 0x51, 0x01, 0x00, 0x03, 0x00, 0x0A} + text("PC") + Bytes{0x00} +
               Bytes{0x60, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C};
    EXPECT_EQ(built([&](unsigned char *b, size_t n) { return build_init_request(b, n, t.station, 0xC); }), expected);
}

TEST(MessageBytes, InitialReply)
{
    Texts t;
    t.set(t.version, "Router Ver.1.00");
    t.set(t.name, "AP");
    t.set(t.vendor, "Vendor");
    t.product.InterFace_11a = 0;
    t.product.InterFace_11g = 1;
    t.product.IpAddr = ip4(192, 168, 11, 1);
    t.product.NetMask = ip4(255, 255, 255, 0);
    // Next offsets with options 0xF: the version attribute is 6 + 16 = 22. Adding 10 for AP gives
    // 32 (0x20), 14 for the vendor gives 46 (0x2E), 8 for each one-byte interface flag gives 54
    // and 62, and 10 for the address gives 72. Adding 10 for the mask gives the 82-byte body.
    Bytes expected = Bytes{0x01, 0x00, 0x00, 0x52} +                                     // product information, 82
                     Bytes{0x00, 0x01, 0x00, 0x10, 0x00, 0x16} + text("Router Ver.1.00") + // 22
                     Bytes{0x01, 0x01, 0x00, 0x03, 0x00, 0x20} + text("AP") + Bytes{0} +   // 9 -> 10
                     Bytes{0x02, 0x01, 0x00, 0x07, 0x00, 0x2E} + text("Vendor") + Bytes{0} + // 13 -> 14
                     Bytes{0x03, 0x00, 0x00, 0x01, 0x00, 0x36, 0x00, 0x00} +             // 5 GHz: no
                     Bytes{0x04, 0x00, 0x00, 0x01, 0x00, 0x3E, 0x01, 0x00} +             // 2.4 GHz: yes
                     Bytes{0x05, 0x00, 0x00, 0x04, 0x00, 0x48, 0xC0, 0xA8, 0x0B, 0x01} + // address
                     Bytes{0x06, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00};  // mask, last
    EXPECT_EQ(built([&](unsigned char *b, size_t n) { return build_init_reply(b, n, t.product, 0xF); }), expected);

    // Only what the options ask for; the last attribute is not padded.
    expected = Bytes{0x01, 0x00, 0x00, 0x2D} + Bytes{0x00, 0x01, 0x00, 0x10, 0x00, 0x16} + text("Router Ver.1.00") +
               Bytes{0x01, 0x01, 0x00, 0x03, 0x00, 0x20} + text("AP") + Bytes{0} +
               Bytes{0x02, 0x01, 0x00, 0x07, 0x00, 0x00} + text("Vendor");
    EXPECT_EQ(built([&](unsigned char *b, size_t n) { return build_init_reply(b, n, t.product, 0x0); }), expected);

    // A second station, a full station table.
    EXPECT_EQ(built([](unsigned char *b, size_t n) { return build_result(b, n, -2); }),
              (Bytes{0x07, 0x00, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(built([](unsigned char *b, size_t n) { return build_result(b, n, -3); }),
              (Bytes{0x07, 0x00, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFD}));
}

TEST(MessageBytes, SecureRequest)
{
    // The level travels as a 32-bit big-endian value after a head with sub-attribute 2 and length
    // 4.
    EXPECT_EQ(built([](unsigned char *b, size_t n) { return build_secure_request(b, n, 0x0F0F); }),
              (Bytes{0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0x0F, 0x0F}));
}

// A 2.4 GHz record offering WEP 64-bit (one key) and TKIP.
OZMI_DATA_INFO small_record()
{
    // Level 0x0005 sets the WEP 64-bit and TKIP bits of the 2.4 GHz nibble, as the bit table in
    // expect_same shows. The AES SSID is filled but its bit is clear, so it must not appear in the
    // encoded block.
    OZMI_DATA_INFO r;
    memset(&r, 0, sizeof r);
    r.EncryptLevel = 0x0005;
    r.DataWEP64.KeyLen = 5;
    r.DataWEP64.PrimaryKey = 2;  // not sent
    memcpy(r.DataWEP64.WepKey[0], "\x01\x02\x03\x04\x05", 5);
    r.DataWEP64.WepKeyLen[0] = 5;
    strcpy(r.DataWEP64.SSID, "NET");
    strcpy(r.DataTKIP.SSID, "NET2");
    strcpy(r.DataTKIP.PSK, "passphrase");
    r.DataTKIP.KeyLen = 10;
    strcpy(r.DataAES.SSID, "not offered");
    return r;
}

// A sub-block head is type, 0, L, A. A is the attribute list length and L is A + 2 rounded up to a
// multiple of 4. For the WEP block: key 0 is 6 + 5 = 11 padded to 12, the three empty keys are 6
// each, and the SSID is 6 + 4 = 10, so A = 40 and L = 44. TKIP: 18 + 11 = 29, so L = 32. MAC: 12,
// so L = 16. Band length 48 + 36 + 20 = 104 (0x68).
TEST(MessageBytes, SecureReply)
{
    OZMI_DATA_INFO r = small_record();
    Bytes wep = Bytes{0x03, 0x00, 0x00, 0x2C, 0x00, 0x28} +                      // L 44, A 40
                Bytes{0x10, 0x00, 0x00, 0x05, 0x00, 0x0C, 1, 2, 3, 4, 5, 0x00} + // key 0, padded
                Bytes{0x11, 0x00, 0x00, 0x00, 0x00, 0x12} +                      // keys 1-3 empty
                Bytes{0x12, 0x00, 0x00, 0x00, 0x00, 0x18} + Bytes{0x13, 0x00, 0x00, 0x00, 0x00, 0x1E} +
                Bytes{0x15, 0x01, 0x00, 0x04, 0x00, 0x00} + text("NET") + Bytes{0, 0};  // SSID, 2 padding
    Bytes tkip = Bytes{0x05, 0x00, 0x00, 0x20, 0x00, 0x1D} +                           // L 32, A 29
                 Bytes{0x30, 0x01, 0x00, 0x0B, 0x00, 0x12} + text("passphrase") + Bytes{0} +
                 Bytes{0x35, 0x01, 0x00, 0x05, 0x00, 0x00} + text("NET2") + Bytes{0};
    Bytes mac = Bytes{0x0A, 0x00, 0x00, 0x10, 0x00, 0x0C, 0x70, 0x00, 0x00, 0x06, 0x00, 0x00} +
                Bytes(kMacG, kMacG + 6) + Bytes{0, 0};
    Bytes expected = Bytes{0x09, 0x00, 0x00, 0x68} + wep + tkip + mac;
    EXPECT_EQ(built([&](unsigned char *b, size_t n) { return build_secure_reply(b, n, nullptr, nullptr, &r, kMacG); }),
              expected);

    // Both bands: the 5 GHz block first.
    OZMI_DATA_INFO a = r;
    // Level 0x0100 offers only WEP 64-bit in the 5 GHz nibble. The 0x08 block therefore holds the
    // same WEP sub-block and its MAC, 48 + 20 = 68 (0x44) bytes, and no TKIP sub-block even though
    // the record holds TKIP data.
    a.EncryptLevel = 0x0100;
    Bytes both = built([&](unsigned char *b, size_t n) { return build_secure_reply(b, n, &a, kMacA, &r, kMacG); });
    Bytes block_a = Bytes{0x08, 0x00, 0x00, 0x44} + wep + Bytes{0x0A, 0x00, 0x00, 0x10, 0x00, 0x0C, 0x70, 0x00, 0x00,
                                                                0x06, 0x00, 0x00} +
                    Bytes(kMacA, kMacA + 6) + Bytes{0, 0};
    EXPECT_EQ(both, block_a + expected);
}

TEST(MessageBytes, RestartRequestAndReply)
{
    // The restart request has no payload: a bare protocol header.
    unsigned char id[8] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x12, 0x34};
    Endpoint own, peer;
    own.ip = ip4(192, 168, 11, 2);
    own.port = htons(OZMI_PORT);
    peer.ip = ip4(192, 168, 11, 1);
    peer.port = htons(OZMI_PORT);
    // With no payload, build_frame returns the payload offset itself, so the frame ends right
    // after the protocol header. The last eight header bytes are the given seq_id, unchanged.
    Message m;
    m.cmd = KVRN_CMD__RESTART_REQ;
    m.seq_id = id;
    unsigned char frame[OZMI_FRAME_MAX];
    ASSERT_EQ(build_frame(frame, own, peer, m), kPayloadOffset);
    EXPECT_EQ(Bytes(frame + kHeaderOffset, frame + kPayloadOffset),
              (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11,
                     0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x12, 0x34}));

    // Success is code 0, four zero bytes after the result head.
    EXPECT_EQ(built([](unsigned char *b, size_t n) { return build_result(b, n, 0); }),
              (Bytes{0x07, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
}

// ---------------------------------------------------------------------------
// Encoded, then decoded.

TEST(MessageRoundTrip, InitialRequest)
{
    struct Case {
        std::string name;
        unsigned char type;
        uint32_t options;
    } cases[] = {{"Vendor Station", 0, 0x3}, {"PC utility", 1, 0xF}, {"x", 0, 0x0}, {std::string(255, 'n'), 0, 0x2}};
    for (const Case &c : cases) {
        Texts t, back;
        t.set_station(c.name, c.type);
        Bytes p = built([&](unsigned char *b, size_t n) { return build_init_request(b, n, t.station, c.options); });
        // The payload is given to the readers through Exact, so any read past its end is reported
        // by the sanitizer.
        Exact e(p);
        Head h;
        ASSERT_TRUE(read_head(e.data, e.size, &h));
        EXPECT_EQ(h.sub_attr_no, kSubStation);
        EXPECT_EQ(h.length, p.size() - 4);
        // Preset to a value no case expects, so a reader that leaves `options` unwritten fails
        // even for options 0.
        uint32_t options = 0xDEAD;
        ASSERT_EQ(parse_station_info(h.body, h.length, &back.station, &options), 0) << c.name;
        EXPECT_STREQ(back.station.String, c.name.c_str());
        EXPECT_EQ(back.station.dataLen, c.name.size() + 1);
        EXPECT_EQ(back.station.dataType, c.type);
        EXPECT_EQ(options, c.options);
    }
    // A name too long for the table travels cut to 255 characters.
    Texts t, back;
    memset(t.buf[3], 'n', OZMI_NAME_SIZE);  // no terminator at all
    t.station.dataLen = OZMI_NAME_SIZE;
    Bytes p = built([&](unsigned char *b, size_t n) { return build_init_request(b, n, t.station, 0x2); });
    Head h;
    ASSERT_TRUE(read_head(p.data(), p.size(), &h));
    // The options output may be null; the reader still succeeds and fills only the station record.
    ASSERT_EQ(parse_station_info(h.body, h.length, &back.station, nullptr), 0);
    EXPECT_EQ(std::string(back.station.String), std::string(255, 'n'));
}

TEST(MessageRoundTrip, InitialReply)
{
    struct Case {
        unsigned char if_a, if_g;
        bool has_a, has_g;
        int result;
    } cases[] = {
        {1, 1, true, true, 0},  {1, 0, true, true, 0},  {0, 1, true, true, 0}, {1, 1, false, true, 0},
        {1, 1, true, false, 0}, {0, 0, true, true, -2}, {1, 1, false, false, -2},
    };
    for (const Case &c : cases) {
        Texts t, back;
        t.set(t.version, "Router Ver.1.00");
        t.set(t.name, "AP-1");
        t.set(t.vendor, "Vendor");
        t.product.InterFace_11a = c.if_a;
        t.product.InterFace_11g = c.if_g;
        // The options the station sends: the bands it has.
        uint32_t options = (c.has_a ? kOptHas11a : 0) | (c.has_g ? kOptHas11g : 0);
        Bytes p = built([&](unsigned char *b, size_t n) { return build_init_reply(b, n, t.product, options); });
        Exact e(p);
        Head h;
        ASSERT_TRUE(read_head(e.data, e.size, &h));
        EXPECT_EQ(h.sub_attr_no, kSubProduct);
        ASSERT_EQ(parse_product_info(h.body, h.length, c.has_a, c.has_g, &back.product), c.result)
            << int(c.if_a) << int(c.if_g) << c.has_a << c.has_g;
        if (c.result != 0)
            continue;
        EXPECT_STREQ(back.version.String, "Router Ver.1.00");
        // 15 characters plus the NUL.
        EXPECT_EQ(back.version.dataLen, 16);
        EXPECT_STREQ(back.name.String, "AP-1");
        EXPECT_STREQ(back.vendor.String, "Vendor");
        // The interface fields that come back are zero for a band the station did not announce,
        // whatever the access point has.
        EXPECT_EQ(back.product.InterFace_11a, c.has_a ? c.if_a : 0);
        EXPECT_EQ(back.product.InterFace_11g, c.has_g ? c.if_g : 0);
    }
}

TEST(MessageRoundTrip, SecureRequestAndRestartReply)
{
    // Includes a level with every bit set, to check that all 32 bits survive big-endian encoding.
    for (uint32_t level : {0x0F0Fu, 0x0001u, 0x0800u, 0xFFFFFFFFu}) {
        Bytes p = built([&](unsigned char *b, size_t n) { return build_secure_request(b, n, level); });
        Exact e(p);
        uint32_t back = 0;
        ASSERT_EQ(parse_secure_request(e.data, e.size, &back), 0);
        EXPECT_EQ(back, level);
    }
    struct Case {
        int32_t code;
        int result;
    } cases[] = {{0, 0}, {-2, -3}, {1, -3}};
    for (const Case &c : cases) {
        Bytes p = built([&](unsigned char *b, size_t n) { return build_result(b, n, c.code); });
        Exact e(p);
        int32_t code = 99;
        // The reader returns -3 for a failure code but still writes `code`; result_code reads the
        // same value from the head alone.
        EXPECT_EQ(parse_restart_reply(e.data, e.size, &code), c.result);
        EXPECT_EQ(code, c.code);
        Head h;
        ASSERT_TRUE(read_head(e.data, e.size, &h));
        ASSERT_TRUE(result_code(h, &code));
        EXPECT_EQ(code, c.code);
    }
}

void expect_same(const OZMI_DATA_INFO &sent, const OZMI_DATA_INFO &got, int band, const char *what)
{
    // Band 0 is 5 GHz, whose level bits are 0x0F00, and band 1 is 2.4 GHz with 0x000F. The reader
    // keeps only its band's bits of EncryptLevel.
    uint32_t bits = band == 0 ? 0x0F00 : 0x000F;
    EXPECT_EQ(got.EncryptLevel, sent.EncryptLevel & bits) << what;
    struct {
        uint32_t bit;
        const OZMI_DATA_WEP *s, *g;
    } weps[] = {{0x101, &sent.DataWEP64, &got.DataWEP64}, {0x202, &sent.DataWEP128, &got.DataWEP128}};
    for (const auto &w : weps) {
        if (!(sent.EncryptLevel & w.bit))
            continue;
        EXPECT_STREQ(w.g->SSID, w.s->SSID) << what;
        EXPECT_EQ(w.g->KeyLen, w.s->KeyLen) << what;
        // The primary key index is not sent, so it always reads back as 1, whatever was sent.
        EXPECT_EQ(w.g->PrimaryKey, 1) << what;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(w.g->WepKeyLen[k], w.s->WepKeyLen[k]) << what << " key " << k;
            // The whole key array is compared, so the bytes past each key's length must match as
            // well.
            EXPECT_EQ(memcmp(w.g->WepKey[k], w.s->WepKey[k], OZMI_WEPKEY_SIZE), 0) << what << " key " << k;
        }
    }
    struct {
        uint32_t bit;
        const OZMI_DATA_WPAPSK *s, *g;
    } wpas[] = {{0x404, &sent.DataTKIP, &got.DataTKIP}, {0x808, &sent.DataAES, &got.DataAES}};
    for (const auto &w : wpas) {
        if (!(sent.EncryptLevel & w.bit))
            continue;
        EXPECT_STREQ(w.g->SSID, w.s->SSID) << what;
        EXPECT_STREQ(w.g->PSK, w.s->PSK) << what;
        EXPECT_EQ(w.g->KeyLen, static_cast<int>(strlen(w.s->PSK))) << what;
    }
}

TEST(MessageRoundTrip, SecureReply)
{
    // Starts from the test platform layer's reset state before MakeSecurityInfo fills the records.
    testpl::reset();
    struct Case {
        const char *what;
        uInt32 level_a, level_g;
    } cases[] = {
        {"both bands, all levels", 0x0F00, 0x000F}, {"2.4 GHz, narrowed", 0, 0x0006},
        {"5 GHz, WEP only", 0x0300, 0},            {"both, one level each", 0x0800, 0x0001},
    };
    for (const Case &c : cases) {
        OZMI_DATA_INFO a, g;
        MakeSecurityInfo(c.level_a, &a);
        MakeSecurityInfo(c.level_g, &g);
        // 32 characters is the longest SSID the reader accepts; the refusal cases show that 33
        // gives -2.
        strcpy(a.DataAES.SSID, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");  // 32 characters
        memset(g.DataTKIP.PSK, '7', 64);  // a 64-digit key travels without NUL
        g.DataTKIP.KeyLen = 64;
        // A band whose level is 0 gets a null record, so its block is neither built nor read back,
        // and its MAC stays zero.
        const OZMI_DATA_INFO *pa = c.level_a ? &a : nullptr, *pg = c.level_g ? &g : nullptr;
        Bytes p = built([&](unsigned char *b, size_t n) { return build_secure_reply(b, n, pa, kMacA, pg, kMacG); });
        Exact e(p);
        OZMI_DATA_INFO ba, bg;
        unsigned char ma[6] = {0}, mg[6] = {0};
        ASSERT_EQ(parse_secure_reply(e.data, e.size, pa ? &ba : nullptr, ma, pg ? &bg : nullptr, mg), 0) << c.what;
        if (pa) {
            expect_same(a, ba, 0, c.what);
            EXPECT_EQ(memcmp(ma, kMacA, 6), 0) << c.what;
        }
        if (pg) {
            expect_same(g, bg, 1, c.what);
            EXPECT_EQ(memcmp(mg, kMacG, 6), 0) << c.what;
        }
    }
}

TEST(MessageRoundTrip, PassphraseAttributes)
{
    // A 63-character passphrase travels with its NUL (length 64, flag 1), a
    // 64-digit key without (length 64, flag 0).
    struct Case {
        size_t length;
        uint8_t flag;
        uint16_t attr_length;
    } cases[] = {{63, 1, 64}, {64, 0, 64}, {8, 1, 9}};
    for (const Case &c : cases) {
        OZMI_DATA_INFO r = small_record();
        // TKIP alone in the 2.4 GHz nibble, so the TKIP sub-block comes first and its passphrase
        // is its first attribute.
        r.EncryptLevel = 0x0004;
        memset(r.DataTKIP.PSK, 0, sizeof r.DataTKIP.PSK);
        memset(r.DataTKIP.PSK, 'k', c.length);
        // Band 1 is 2.4 GHz, matching the level bits just set.
        Bytes p = built([&](unsigned char *b, size_t n) { return build_band_block(b, n, 1, r, kMacG); });
        // band head 4, sub-block head 6: the key attribute.
        ASSERT_GT(p.size(), 16u);
        // The key attribute's head starts at offset 10: type at 10, flag at 11, and the big-endian
        // length at 12 and 13. For 8 characters the length is 9, counting the NUL.
        EXPECT_EQ(p[10], 0x30);
        EXPECT_EQ(p[11], c.flag) << c.length;
        EXPECT_EQ(get16(&p[12]), c.attr_length) << c.length;
        OZMI_DATA_INFO back;
        // A null MAC output is accepted. KeyLen comes back as the text length, not the attribute
        // length.
        ASSERT_EQ(parse_band_block(p.data(), p.size(), 1, &back, nullptr), 0) << c.length;
        EXPECT_EQ(std::string(back.DataTKIP.PSK), std::string(c.length, 'k'));
        EXPECT_EQ(back.DataTKIP.KeyLen, static_cast<int>(c.length));
    }
}

// ---------------------------------------------------------------------------
// What the readers refuse.

// An attribute list from {type, flag, value} triples.
struct A {
    uint8_t type, flag;
    Bytes value;
};

// Uses the library's own AttrWriter, so hand-made lists get the same offsets and padding as the
// builders. A list too long for 1024 bytes fails the `ok` check.
Bytes attrs(const std::vector<A> &list)
{
    Bytes buf(1024);
    AttrWriter w(buf.data(), buf.size());
    for (const A &a : list)
        w.add(a.type, a.flag, a.value.data(), a.value.size());
    EXPECT_TRUE(w.ok());
    buf.resize(w.size());
    return buf;
}

// L is A + 2 rounded up to 4. For example, a 29-byte list gives (29 + 5) / 4 * 4 = 32, as in the
// TKIP block above. The resize adds the zero padding up to 4 + L.
Bytes sub_block(uint8_t type, const Bytes &list)
{
    size_t l = (list.size() + 2 + 3) / 4 * 4;
    Bytes b = {type, 0, static_cast<unsigned char>(l >> 8), static_cast<unsigned char>(l),
               static_cast<unsigned char>(list.size() >> 8), static_cast<unsigned char>(list.size())};
    b = b + list;
    b.resize(4 + l, 0);
    return b;
}

// A band block's 4-byte head carries the exact contents length, with no padding.
Bytes band_block(uint8_t type, const Bytes &contents)
{
    return Bytes{type, 0, static_cast<unsigned char>(contents.size() >> 8), static_cast<unsigned char>(contents.size())} +
           contents;
}

// Key k becomes attribute 0x10 + k with flag 0, and the SSID follows as attribute 0x15 with flag 1
// and its NUL. An empty key list leaves only the SSID.
Bytes wep64(const std::vector<Bytes> &keys, const char *ssid = "NET")
{
    std::vector<A> list;
    for (size_t k = 0; k < keys.size(); ++k)
        list.push_back({static_cast<uint8_t>(0x10 + k), 0, keys[k]});
    list.push_back({0x15, 1, text(ssid)});
    return sub_block(0x03, attrs(list));
}

// A MAC sub-block holding kMacG as attribute 0x70.
const Bytes kMacSub = sub_block(0x0A, attrs({{0x70, 0, Bytes(kMacG, kMacG + 6)}}));

TEST(MessageReaders, SecureReplyRefusals)
{
    const Bytes k5 = {1, 2, 3, 4, 5}, none;
    // The passphrase and SSID carry their NULs, as the encoder writes them.
    const Bytes tkip = sub_block(0x05, attrs({{0x30, 1, text("passphrase")}, {0x35, 1, text("NET")}}));
    struct Case {
        const char *what;
        Bytes payload;
        int result;
    } cases[] = {
        {"usable", band_block(0x09, wep64({k5, none, none, none}) + tkip + kMacSub), 0},
        {"usable, the 5 GHz block before it", band_block(0x08, kMacSub) + band_block(0x09, tkip), 0},
        {"empty payload", Bytes(), -2},
        {"no 2.4 GHz block", band_block(0x08, tkip + kMacSub), -4},
        {"block running past the payload", Bytes{0x09, 0, 0, 0x40} + tkip, -4},
        {"no level, only the MAC", band_block(0x09, kMacSub), -4},
        {"WEP keys all empty", band_block(0x09, wep64({none, none, none, none})), -3},
        {"WEP without keys", band_block(0x09, wep64({})), -3},
        {"WEP 64-bit with a 13-byte key", band_block(0x09, wep64({Bytes(13, 7)})), -5},
        {"WEP 128-bit with a 5-byte key",
         band_block(0x09, sub_block(0x04, attrs({{0x20, 0, k5}, {0x25, 1, text("NET")}}))), -5},
        {"WEP keys of different lengths", band_block(0x09, wep64({k5, Bytes(13, 7)})), -5},
        {"WEP key of 65 bytes", band_block(0x09, wep64({Bytes(65, 7)})), -5},
        {"SSID of 32 characters", band_block(0x09, wep64({k5}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")), 0},
        {"SSID of 33 characters", band_block(0x09, wep64({k5}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456")), -2},
        {"SSID of 33 characters without NUL",
         band_block(0x09, sub_block(0x03, attrs({{0x10, 0, k5}, {0x15, 1, text("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", false)}}))),
         -2},
        {"SSID attribute of length 0", band_block(0x09, sub_block(0x03, attrs({{0x10, 0, k5}, {0x15, 1, none}}))), -2},
        {"128-bit attribute in a 64-bit block",
         band_block(0x09, sub_block(0x03, attrs({{0x10, 0, k5}, {0x25, 1, text("NET")}}))), -1},
        {"passphrase attribute of 7 bytes",
         band_block(0x09, sub_block(0x05, attrs({{0x30, 1, text("abcdef")}}))), -5},
        {"passphrase attribute of 65 bytes", band_block(0x09, sub_block(0x05, attrs({{0x30, 0, Bytes(65, 'k')}}))), -5},
        {"passphrase of 7 characters before a NUL",
         band_block(0x09, sub_block(0x05, attrs({{0x30, 1, text("abcdefg") + Bytes(4, 0)}}))), -5},
        {"WPA without passphrase", band_block(0x09, sub_block(0x06, attrs({{0x45, 1, text("NET")}}))), -5},
        {"AES attribute in a TKIP block", band_block(0x09, sub_block(0x05, attrs({{0x40, 1, text("passphrase")}}))), -1},
        {"unknown sub-block", band_block(0x09, tkip + sub_block(0x07, attrs({{0x70, 0, k5}}))), -3},
        {"MAC attribute of another type", band_block(0x09, tkip + sub_block(0x0A, attrs({{0x71, 0, Bytes(6, 1)}}))), -1},
        {"MAC attribute of 3 bytes", band_block(0x09, tkip + sub_block(0x0A, attrs({{0x70, 0, Bytes(3, 1)}}))), -1},
        {"sub-block running past its band block", band_block(0x09, Bytes(tkip.begin(), tkip.end() - 4)), -3},
        {"sub-block attributes longer than it", band_block(0x09, Bytes{0x05, 0, 0, 4, 0, 4, 0, 0}), -3},
        {"trailing bytes shorter than a sub-block head", band_block(0x09, tkip + Bytes{0, 0}), -3},
    };
    // Result codes by kind, as listed above: -1 for a wrong attribute type or MAC size, and -2 for
    // an empty payload or a bad SSID. -3 covers empty WEP keys and broken sub-block framing, -4 a
    // missing or overlong 2.4 GHz block, and -5 bad key or passphrase lengths.
    for (const Case &c : cases) {
        Exact e(c.payload);
        OZMI_DATA_INFO r;
        // Filled with 0x5A so that any write to the record on refusal shows up. A refused reply
        // must leave the record and the MAC as they were.
        memset(&r, 0x5A, sizeof r);
        OZMI_DATA_INFO untouched = r;
        unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(parse_secure_reply(e.data, e.size, nullptr, nullptr, &r, mac), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(memcmp(&r, &untouched, sizeof r), 0) << c.what << ": record written";
            EXPECT_EQ(mac[0], 9) << c.what;
        }
    }
}

TEST(MessageReaders, StationAndProductInformationRefusals)
{
    const Bytes option = Bytes{0x00, 0x00, 0x00, 0x03};
    struct Case {
        const char *what;
        Bytes body;
        int result;
    } station[] = {
        {"name and options", attrs({{0x50, 1, text("STA")}, {0x60, 0, option}}), 0},
        {"options only", attrs({{0x60, 0, option}}), 0},
        {"empty body", Bytes(), -1},
        {"attribute of length 0", attrs({{0x50, 1, Bytes()}, {0x60, 0, option}}), -1},
        {"unknown attribute", attrs({{0x50, 1, text("STA")}, {0x61, 0, option}}), -1},
        {"options of 3 bytes", attrs({{0x60, 0, Bytes{0, 0, 3}}}), -1},
        {"attribute running past the body", Bytes{0x50, 0x01, 0x00, 0x10, 0x00, 0x00, 'S'}, -1},
        {"next beyond the body", Bytes{0x60, 0, 0, 4, 0, 0x40, 0, 0, 0, 3}, -1},
        {"a head too short", Bytes{0x60, 0, 0}, -1},
    };
    for (const Case &c : station) {
        Exact e(c.body);
        Texts back;
        uint32_t options = 0;
        // Every refusal of the station information reader returns -1, including a head of 3 bytes
        // and an offset beyond the body.
        EXPECT_EQ(parse_station_info(e.data, e.size, &back.station, &options), c.result) << c.what;
    }
    // An attribute whose `next` points back at an earlier one ends the walk.
    Bytes loop = Bytes{0x60, 0, 0, 4, 0, 0x0A, 0, 0, 0, 3} + Bytes{0x60, 0, 0, 4, 0, 0x00, 0, 0, 0, 3};
    loop[10 + 5] = 0x04;  // second attribute's next = 4, behind it
    Exact e(loop);
    // With null outputs the reader still walks the list. It returns -1 rather than follow the
    // offset back to an earlier attribute.
    EXPECT_EQ(parse_station_info(e.data, e.size, nullptr, nullptr), -1);

    const Bytes yes = {1}, no = {0};
    Case product[] = {
        {"2.4 GHz interface", attrs({{0, 1, text("V")}, {4, 0, yes}}), 0},
        {"neither interface reported", attrs({{0, 1, text("V")}, {1, 1, text("AP")}, {2, 1, text("Vendor")}}), -2},
        {"interface flag 0", attrs({{4, 0, no}}), -2},
        {"5 GHz interface for a 2.4 GHz station", attrs({{4, 0, yes}, {3, 0, yes}}), -3},
        {"address attribute", attrs({{4, 0, yes}, {5, 0, Bytes{192, 168, 11, 1}}}), -1},
        {"attribute of length 0", attrs({{4, 0, yes}, {1, 1, Bytes()}}), -1},
        {"empty body", Bytes(), -1},
        {"broken list", Bytes{0x04, 0, 0, 1, 0, 0x20, 1}, -1},
    };
    for (const Case &c : product) {
        Exact pe(c.body);
        Texts back;
        // Preset so that a failure which wrote the version text anyway would show up.
        strcpy(back.version.String, "before");
        // Read as a 2.4 GHz-only station: an interface flag of 0 or a missing interface gives -2,
        // and a 5 GHz interface gives -3.
        EXPECT_EQ(parse_product_info(pe.data, pe.size, false, true, &back.product), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_STREQ(back.version.String, "before") << c.what;
        }
    }
}

TEST(MessageReaders, RestartReplyAndHeads)
{
    struct Case {
        const char *what;
        Bytes payload;
        int result;
    } cases[] = {
        {"success", Bytes{0x07, 0, 0, 4, 0, 0, 0, 0}, 0},
        {"failure code", Bytes{0x07, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF}, -3},
        {"other SubAttrNo", Bytes{0x01, 0, 0, 4, 0, 0, 0, 0}, -1},
        {"body length 0", Bytes{0x07, 0, 0, 0}, -2},
        {"code missing", Bytes{0x07, 0, 0, 4, 0, 0}, -2},
        {"no head", Bytes{0x07, 0}, -1},
        {"nothing", Bytes(), -1},
    };
    for (const Case &c : cases) {
        Exact e(c.payload);
        int32_t code = 0;
        // A wrong sub-attribute or a missing head gives -1, a body too short for the code gives
        // -2, and a nonzero code gives -3.
        EXPECT_EQ(parse_restart_reply(e.data, e.size, &code), c.result) << c.what;
    }

    Head h;
    // Three bytes cannot hold the 4-byte head.
    EXPECT_FALSE(read_head(Bytes{0x01, 0, 0}.data(), 3, &h));
    // The head announces a 9-byte body but only 4 bytes follow.
    Bytes claims_more = {0x01, 0, 0, 9, 1, 2, 3, 4};
    EXPECT_FALSE(read_head(claims_more.data(), claims_more.size(), &h));
    Bytes busy = {0x07, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFE};
    ASSERT_TRUE(read_head(busy.data(), busy.size(), &h));
    int32_t code = 0;
    ASSERT_TRUE(result_code(h, &code));
    EXPECT_EQ(code, -2);

    uint32_t level = 0;
    // Every length short of the full 8 bytes is refused with -1. Each one is read from an exact
    // buffer, so reading past `n` would be reported as well.
    for (size_t n = 0; n < 8; ++n) {
        Exact e(Bytes{0x02, 0, 0, 4, 0, 0, 0x0F, 0x0F});
        EXPECT_EQ(parse_secure_request(e.data, n, &level), -1) << n;
    }
}

TEST(MessageReaders, EveryCutShortBodyIsRefused)
{
    testpl::reset();
    Texts t;
    t.set_station("Vendor Station", 0);
    t.set(t.version, "Router Ver.1.00");
    t.set(t.name, "AP");
    t.set(t.vendor, "Vendor");
    t.product.InterFace_11a = t.product.InterFace_11g = 1;
    OZMI_DATA_INFO a, g;
    MakeSecurityInfo(0x0F00, &a);
    MakeSecurityInfo(0x000F, &g);

    // Each of the three full payloads is cut at every length below its own, and each cut must be
    // refused.
    Bytes init = built([&](unsigned char *b, size_t n) { return build_init_request(b, n, t.station, 0x3); });
    Bytes reply = built([&](unsigned char *b, size_t n) { return build_init_reply(b, n, t.product, 0x3); });
    Bytes secure = built([&](unsigned char *b, size_t n) { return build_secure_reply(b, n, &a, kMacA, &g, kMacG); });
    for (size_t n = 0; n < init.size(); ++n) {
        Exact e(Bytes(init.begin(), init.begin() + static_cast<long>(n)));
        Head h;
        EXPECT_FALSE(read_head(e.data, e.size, &h)) << n;  // the head announces more
    }
    // The body starts after the 4-byte head, so the first cut is an empty body.
    for (size_t n = 4; n < init.size(); ++n) {
        Exact body(Bytes(init.begin() + 4, init.begin() + static_cast<long>(n)));
        EXPECT_EQ(parse_station_info(body.data, body.size, nullptr, nullptr), -1) << n;
    }
    for (size_t n = 4; n < reply.size(); ++n) {
        Exact body(Bytes(reply.begin() + 4, reply.begin() + static_cast<long>(n)));
        // The product reader's refusals vary by where the cut falls, so only a nonzero result is
        // required.
        EXPECT_NE(parse_product_info(body.data, body.size, true, true, nullptr), 0) << n;
    }
    for (size_t n = 0; n < secure.size(); ++n) {
        Exact e(Bytes(secure.begin(), secure.begin() + static_cast<long>(n)));
        OZMI_DATA_INFO ra, rg;
        // Both bands are asked for with null MAC outputs, so the cut also falls inside the 5 GHz
        // block.
        EXPECT_NE(parse_secure_reply(e.data, e.size, &ra, nullptr, &rg, nullptr), 0) << n;
    }
}

}  // namespace
