// Framing, checksums, the receive filter, the protocol header, the payload
// wrapper and the attribute encodings.
#include <gtest/gtest.h>

#include "qdtest/io.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "attr.h"
#include "frames.h"
#include "packet.h"

namespace {

using frames::Bytes;
using frames::udp_frame;
using frames::protocol_data;

// Message file that filter_frame appends its checksum errors to; the filter tests delete it before
// each case and read it back afterwards.
const char *kLog = "packet_test.msg";

std::string read_log()
{
    // A file that was never written reads as "", so a case that must log nothing matches both an
    // empty file and no file at all.
    return qdtest::try_read_file(kLog).value_or("");
}

// Copies the value's bytes exactly as they sit in memory, so the expected sums below are written
// as stored bytes and the comparison holds on either host byte order.
Bytes stored(unsigned short v)
{
    unsigned char b[2];
    memcpy(b, &v, 2);
    return Bytes(b, b + 2);
}

// Both checksum routines must produce the same stored bytes for every case.
TEST(Checksum, InternetChecksumInStorageOrder)
{
    struct Case {
        const char *what;
        Bytes data, sum;
    } cases[] = {
        {"RFC 1071 example", {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, {0x22, 0x0d}},
        {"IPv4 header", {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01,
                         0xc0, 0xa8, 0x00, 0xc7}, {0xb8, 0x61}},
        {"odd length pads with zero", {0x01}, {0xfe, 0xff}},
        {"odd length", {0x00, 0x01, 0xf2}, {0x0d, 0xfe}},
        {"end-around carry", {0xff, 0xff, 0x00, 0x01}, {0xff, 0xfe}},
        {"all zero", {0x00, 0x00, 0x00, 0x00}, {0xff, 0xff}},
        {"sums to 0xffff", {0xff, 0xff}, {0x00, 0x00}},
    };
    // Worked case "end-around carry": read as big-endian words, 0xffff + 0x0001 = 0x10000; the
    // carry folds back to 0x0001 and its complement 0xfffe is stored as ff fe. With "odd length
    // pads with zero", 0x01 becomes 0x0100, whose complement 0xfeff is stored as fe ff.
    for (const Case &c : cases) {
        EXPECT_EQ(stored(in_chksum(c.data.data(), static_cast<int>(c.data.size()))), c.sum) << c.what;
        EXPECT_EQ(stored(in_chksum_with_swap(c.data.data(), static_cast<int>(c.data.size()))), c.sum) << c.what;
    }
}

TEST(Framing, HeadersAsGenerated)
{
    // ip_id is the shared identification counter that header generation writes and then
    // increments; pinning it makes the identification bytes predictable.
    ip_id = 0x1234;
    Bytes data = protocol_data(0x1000);
    // Port 22416 is 0x5790, which shows up as both UDP ports below.
    Bytes f = udp_frame(data, 22416);
    // Offsets assume a 14-byte Ethernet header and a 20-byte IPv4 header without options.
    const unsigned char *ip = f.data() + 14, *udp = ip + 20;
    // Total length 0x34 = 52 = 20 IP + 8 UDP + 24 bytes of data. The checksum bytes are copied
    // from the frame itself because they are verified separately below.
    EXPECT_EQ(Bytes(ip, ip + 12), (Bytes{0x45, 0x00, 0x00, 0x34, 0x12, 0x34, 0x40, 0x00, 0x40, 0x11, ip[10], ip[11]}));
    EXPECT_EQ(Bytes(ip + 12, ip + 20), (Bytes{192, 168, 11, 2, 255, 255, 255, 255}));
    EXPECT_EQ(Bytes(udp, udp + 6), (Bytes{0x57, 0x90, 0x57, 0x90, 0x00, 0x20}));
    EXPECT_EQ(ip_id, 0x1235);
    EXPECT_EQ(udpippktchk(ip, static_cast<int>(f.size() - 14)), 0);
    // Summing a header that already holds its own correct checksum yields 0.
    EXPECT_EQ(in_chksum(ip, 20), 0);

    unsigned char buf[28 + 4] = {0};
    ip_id = 0xFFFF;
    // The result 32 equals 20 + 8 + 4, the IPv4 and UDP headers plus the last argument.
    // Identification 0xFFFF is written as is, and the counter then wraps to 0.
    EXPECT_EQ(udpiphdrgen(buf, 0, 0, 0, 0, 4), 32);
    EXPECT_EQ(ozmi::get16(buf + 4), 0xFFFFu);
    EXPECT_EQ(ip_id, 0);
}

TEST(Framing, UdpChecksumOfZeroIsSentAsFFFFAndVerifies)
{
    // The data is arranged so the computed UDP checksum is zero; it must go on the wire as 0xFFFF
    // at bytes 40-41 (14 + 20 + 6) and still pass the filter.
    Bytes data = frames::zero_checksum_data(protocol_data(0x1000, Bytes(8, 0x5A)), OZMI_HEADER_LEN + 6);
    Bytes f = udp_frame(data);
    EXPECT_EQ(f[40], 0xFF);
    EXPECT_EQ(f[41], 0xFF);
    EXPECT_EQ(udpippktchk(f.data() + 14, static_cast<int>(f.size() - 14)), 0);
    ozmi::RecvMsg m;
    EXPECT_EQ(ozmi::filter_frame(f.data(), static_cast<int>(f.size()), &m, nullptr), ozmi::Filter::accepted);

    // A zero field is checked like any other value (the filter table has a
    // datagram that fails with it); this datagram's sum happens to verify
    // with 0 as well.
    f[40] = f[41] = 0;
    EXPECT_EQ(udpippktchk(f.data() + 14, static_cast<int>(f.size() - 14)), 0);
}

TEST(Framing, UdpippktchkBoundsItsReads)
{
    Bytes f = udp_frame(protocol_data(0x1000));
    int len = static_cast<int>(f.size() - 14);
    EXPECT_EQ(udpippktchk(f.data() + 14, len), 0);
    // Return -1 means no usable IPv4 header; 19 is one byte short of the minimum.
    EXPECT_EQ(udpippktchk(f.data() + 14, 19), -1);      // no whole IPv4 header
    // Return -2 means the datagram is shorter than its headers claim.
    EXPECT_EQ(udpippktchk(f.data() + 14, len - 1), -2); // datagram cut short

    Bytes ihl_big = f;
    ihl_big[14] = 0x4F;  // 60-byte header claimed, 40 bytes there
    EXPECT_EQ(udpippktchk(ihl_big.data() + 14, 40), -1);

    Bytes ihl_small = f;
    // 0x44 gives a header length of 4 words, which is 16 bytes, below the 20-byte minimum, so it
    // is refused even though the full datagram is present.
    ihl_small[14] = 0x44;
    EXPECT_EQ(udpippktchk(ihl_small.data() + 14, len), -1);
}

// One case of the receive filter: a frame, what the filter says, and the
// message file afterwards.
struct FilterCase {
    const char *what;
    Bytes frame;
    ozmi::Filter result;
    // Whether the message file must hold the udpippktchk error line after the call.
    bool logged;
};

// Takes the frame by value, so each case edits its own copy of the good frame.
Bytes with(Bytes f, void (*change)(Bytes &))
{
    change(f);
    return f;
}

TEST(ReceiveFilter, DropsInItsOrder)
{
    // Byte offsets used below: 20-21 are the flags and fragment offset, 23 the protocol, 24 the
    // IPv4 checksum, 38-39 the UDP length and 40-41 the UDP checksum.
    const Bytes good = udp_frame(protocol_data(0x1000, {1, 2, 3, 4}));
    using F = ozmi::Filter;
    // Each case breaks one thing in an otherwise good frame, so it reaches only the check it
    // targets. 33 bytes is 14 + 19, one short of an IPv4 header. 0x20 in byte 20 is the
    // more-fragments flag. 0x0400 claims 1024 UDP bytes. 23 bytes is one short of the 24-byte
    // protocol header. protocol_data(0x3000) with no payload is exactly that header.
    const FilterCase cases[] = {
        {"accepted", good, F::accepted, false},
        {"nothing read", {}, F::empty, false},
        {"shorter than an IPv4 header", Bytes(good.begin(), good.begin() + 33), F::truncated, false},
        // Fragments go before any checksum is computed: no message-file line
        // even though the checksums no longer match.
        {"first fragment", with(good, [](Bytes &f) { f[20] |= 0x20; }), F::fragment, false},
        {"later fragment", with(good, [](Bytes &f) { f[21] = 0x10; }), F::fragment, false},
        {"later fragment, high offset bits", with(good, [](Bytes &f) { f[20] |= 0x1F; }), F::fragment, false},
        {"TCP", with(good, [](Bytes &f) { f[23] = 6; }), F::not_udp, false},
        {"bad IPv4 checksum", with(good, [](Bytes &f) { f[24] ^= 0x01; }), F::bad_checksum, true},
        {"bad UDP checksum", with(good, [](Bytes &f) { f.back() ^= 0x01; }), F::bad_checksum, true},
        {"UDP checksum field 0", with(good, [](Bytes &f) { f[40] = f[41] = 0; }), F::bad_checksum, true},
        {"UDP length beyond the frame", with(good, [](Bytes &f) { ozmi::put16(f.data() + 38, 0x0400); }),
         F::bad_checksum, true},
        {"frame cut short", Bytes(good.begin(), good.end() - 1), F::bad_checksum, true},
        {"other port", udp_frame(protocol_data(0x1000), 22417), F::wrong_port, false},
        {"shorter than the protocol header", udp_frame(Bytes(23, 0)), F::too_short, false},
        {"only the protocol header", udp_frame(protocol_data(0x3000)), F::accepted, false},
    };
    for (const FilterCase &c : cases) {
        // Starting with no file means read_log sees only what this case wrote.
        unlink(kLog);
        ozmi::RecvMsg m;
        // Exact-size frames: an over-read shows in the sanitizer builds.
        Bytes exact = c.frame;
        // An empty frame is passed as nullptr with length 0, which the filter reports as
        // Filter::empty.
        EXPECT_EQ(ozmi::filter_frame(exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()), &m, kLog),
                  c.result)
            << c.what;
        EXPECT_EQ(read_log(), c.logged ? "recv packet error(udpippktchk)\n" : "") << c.what;
    }
}

TEST(ReceiveFilter, FillsTheRecordFromAnAcceptedFrame)
{
    Bytes data = protocol_data(0x1000, {9, 8, 7});
    Bytes f = udp_frame(data);
    // Ethernet padding behind a short datagram is not part of it.
    f.insert(f.end(), 6, 0xEE);
    ozmi::RecvMsg m;
    ASSERT_EQ(ozmi::filter_frame(f.data(), static_cast<int>(f.size()), &m, nullptr), ozmi::Filter::accepted);
    // The record length comes from the datagram's own length fields, not the frame size, so the
    // six padding bytes are dropped.
    EXPECT_EQ(m.length, static_cast<int>(data.size()));
    EXPECT_EQ(Bytes(m.data, m.data + m.length), data);
    EXPECT_EQ(Bytes(m.src_ip, m.src_ip + 4), (Bytes{192, 168, 11, 2}));
    // src_port is kept in network byte order, hence htons.
    EXPECT_EQ(m.src_port, htons(22416));
    EXPECT_EQ(Bytes(m.src_mac, m.src_mac + 6), Bytes(frames::kSrcMac, frames::kSrcMac + 6));
}

TEST(ReceiveFilter, FindsTheUdpHeaderBehindIpOptions)
{
    Bytes data = protocol_data(0x2000, {1, 2});
    Bytes f = udp_frame(data);
    // Four bytes of options (NOPs): header length 6 words.
    f.insert(f.begin() + 34, {0x01, 0x01, 0x01, 0x01});
    // Version 4 with a header length of 6 words, so the UDP header now starts at 14 + 24.
    f[14] = 0x46;
    // The IPv4 total length grows by the four option bytes. The header checksum is then
    // recomputed, so only the options placement is under test.
    ozmi::put16(f.data() + 16, ozmi::get16(f.data() + 16) + 4);
    frames::fix_ip_checksum(f);
    ozmi::RecvMsg m;
    ASSERT_EQ(ozmi::filter_frame(f.data(), static_cast<int>(f.size()), &m, nullptr), ozmi::Filter::accepted);
    EXPECT_EQ(Bytes(m.data, m.data + m.length), data);
}

TEST(ProtocolHeader, FieldsAreBigEndianInTheirPlaces)
{
    // Prefilling with 0xEE exposes which bytes SetPacketHeader leaves untouched: 2-5 and 8-9.
    Bytes h(24, 0xEE);
    const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SetPacketHeader(h.data(), 0x1010, 0x0123, 0x0011, 0xAB, 0x11, id);
    // Bytes 0-1 read 0x0001 whatever the arguments. The 16-bit arguments land big-endian at
    // offsets 6, 10 and 12, the two byte arguments at 14 and 15, and the 8-byte id at 16-23.
    EXPECT_EQ(h, (Bytes{0x00, 0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0x10, 0x10, 0xEE, 0xEE, 0x01, 0x23, 0x00, 0x11, 0xAB, 0x11,
                        1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ProtocolHeader, SecurityTypeIsBit4)
{
    struct {
        unsigned short crypt;
        int asked;
    } cases[] = {{0x0000, 0}, {0x0001, 0}, {0x0010, 1}, {0x0011, 1}, {0xFFEF, 0}, {0xFFFF, 1}};
    for (auto &c : cases)
        EXPECT_EQ(GetSecurityType(c.crypt), c.asked) << std::hex << c.crypt;
}

TEST(PayloadWrapper, PlainIsCopiedAndLeavesTheCryptFieldsAlone)
{
    const Bytes plain = {0x00, 0x00, 0x00, 0x08, 0x60, 0x00};
    Bytes dst(16, 0);
    unsigned short size = static_cast<unsigned short>(plain.size()), crypt = 0x0010;
    unsigned char crc = 0x77;
    // Mode 0 copies the payload and leaves size, crypt and crc exactly as passed.
    ASSERT_EQ(PacketDataSet(0, dst.data(), plain.data(), &size, &crypt, &crc, SeqID, 8), 0);
    EXPECT_EQ(size, plain.size());
    EXPECT_EQ(crypt, 0x0010);
    EXPECT_EQ(crc, 0x77);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 6), plain);
}

TEST(PayloadWrapper, EncipheredCarriesLengthSaltAndCiphertext)
{
    const unsigned char key[8] = {0x02, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x12, 0x34};
    // 300 exceeds 255, so both bytes of the length prefix are exercised.
    for (size_t n : {1u, 8u, 300u}) {
        Bytes plain(n);
        for (size_t i = 0; i < n; ++i)
            plain[i] = static_cast<unsigned char>(0x30 + i);
        Bytes dst(n + 4, 0);
        unsigned short size = static_cast<unsigned short>(n), crypt = 0x0010;
        unsigned char crc = 0;
        ASSERT_EQ(PacketDataSet(1, dst.data(), plain.data(), &size, &crypt, &crc, key, 8), 0);
        // Enciphering grows the payload by 4 bytes and rewrites crypt to 0x0001. Bytes 0-1 hold
        // the plaintext length big-endian, bytes 2-3 go back to DecodeRC4 together with crc, and
        // the ciphertext starts at byte 4.
        EXPECT_EQ(size, n + 4);
        EXPECT_EQ(crypt, 0x0001);
        EXPECT_EQ(ozmi::get16(dst.data()), n);
        Bytes back(n);
        EXPECT_EQ(DecodeRC4(dst.data() + 4, back.data(), static_cast<int>(n), crc, dst.data() + 2, key, 8), 0);
        EXPECT_EQ(back, plain);
    }
}

TEST(Encodings, ResultBlock)
{
    struct {
        int code;
        Bytes block;
    } cases[] = {
        {0, {0x07, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {-2, {0x07, 0x00, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFE}},
        {-3, {0x07, 0x00, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFD}},
    };
    for (auto &c : cases) {
        unsigned char buf[8];
        unsigned short size = 4;
        // Writes an 8-byte block: type 0x07, 0x00, length 4, then the code as a big-endian
        // two's-complement 32-bit value (-2 becomes FF FF FF FE). size grows from 4 to 12.
        SetErrorPacket(buf, &size, c.code);
        EXPECT_EQ(size, 12);
        EXPECT_EQ(Bytes(buf, buf + 8), c.block);
        int32_t code = 99;
        EXPECT_TRUE(ozmi::read_result_block(buf, 8, &code));
        EXPECT_EQ(code, c.code);
        // Reading needs all 8 bytes; 7 bytes is refused.
        EXPECT_FALSE(ozmi::read_result_block(buf, 7, &code));
    }
}

TEST(Encodings, AttributeListPadsAllButTheLast)
{
    unsigned char buf[64];
    ozmi::AttrWriter w(buf, sizeof buf);
    // Each attribute has a type byte, a flag byte, a 16-bit value length (3 here, counting the
    // NUL) and a 16-bit next offset. Here next is 0x000A, where the second attribute begins.
    ASSERT_TRUE(w.add_string(0x50, "AB"));  // 6 + 3 bytes, padded to 10
    // The last attribute has a next offset of 0 and is not padded.
    ASSERT_TRUE(w.add_u32(0x60, 0x3));      // last: exactly 6 + 4
    EXPECT_EQ(w.size(), 20u);
    EXPECT_EQ(Bytes(buf, buf + 20), (Bytes{0x50, 0x01, 0x00, 0x03, 0x00, 0x0A, 'A', 'B', 0x00, 0x00, 0x60, 0x00, 0x00,
                                           0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}));

    ozmi::AttrReader r(buf, w.size());
    ozmi::Attr a;
    ASSERT_TRUE(r.next(&a));
    EXPECT_EQ(a.type, 0x50);
    EXPECT_EQ(a.flag, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(a.value)), "AB");
    ASSERT_TRUE(r.next(&a));
    EXPECT_EQ(a.type, 0x60);
    EXPECT_EQ(ozmi::get32(a.value), 3u);
    EXPECT_FALSE(r.next(&a));
    EXPECT_FALSE(r.error());

    // Even lengths need no padding; a list that does not fit is refused.
    ozmi::AttrWriter small(buf, 12);
    EXPECT_TRUE(small.add_u8(0x03, 1));
    // The first u8 takes 7 bytes; a second needs at least 7 more, and 14 > 12, so it is refused
    // and the writer stays in the failed state.
    EXPECT_FALSE(small.add_u8(0x04, 1));
    EXPECT_FALSE(small.ok());
}

TEST(Encodings, AttributeWalkStaysInsideTheList)
{
    struct Case {
        const char *what;
        Bytes list;
        int attrs;  // returned before the walk ends
        bool error;
    } cases[] = {
        {"header past the end", {0x50, 0x01, 0x00}, 0, true},
        {"value past the end", {0x50, 0x01, 0x00, 0x05, 0x00, 0x00, 'A'}, 0, true},
        {"next past the end", {0x50, 0x01, 0x00, 0x01, 0x00, 0x40, 'A'}, 1, true},
        {"next pointing back at itself", {0x50, 0x01, 0x00, 0x00, 0x00, 0x06, 0x60, 0x00, 0x00, 0x00, 0x00, 0x06},
         2, true},
        {"empty value, last", {0x60, 0x00, 0x00, 0x00, 0x00, 0x00}, 1, false},
    };
    for (const Case &c : cases) {
        Bytes exact = c.list;
        ozmi::AttrReader r(exact.data(), exact.size());
        ozmi::Attr a;
        int n = 0;
        // The cap of 100 makes a walk that never ends fail the count rather than hang the test.
        while (r.next(&a) && n < 100)
            ++n;
        EXPECT_EQ(n, c.attrs) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

TEST(Encodings, Blocks)
{
    unsigned char buf[32] = {0};
    // put_block_head returns the header size, and the caller steps over the body bytes itself.
    size_t off = ozmi::put_block_head(buf, 0x08, 3);
    off += 3;
    off += ozmi::put_block_head(buf + off, 0x09, 2);
    off += 2;
    ozmi::BlockReader r(buf, off);
    ozmi::Block b;
    ASSERT_TRUE(r.next(&b));
    EXPECT_EQ(b.type, 0x08);
    EXPECT_EQ(b.length, 3);
    ASSERT_TRUE(r.next(&b));
    EXPECT_EQ(b.type, 0x09);
    EXPECT_FALSE(r.next(&b));
    EXPECT_FALSE(r.error());

    // One byte short: the first block still reads, and the truncated second one is reported as an
    // error rather than as the end of the list.
    ozmi::BlockReader cut(buf, off - 1);
    ASSERT_TRUE(cut.next(&b));
    EXPECT_FALSE(cut.next(&b));
    EXPECT_TRUE(cut.error());
}

TEST(OutgoingFrame, BuiltFromAMessage)
{
    ozmi::Endpoint own, peer;
    own.ip = frames::ip4(192, 168, 11, 2);
    memcpy(own.mac, frames::kSrcMac, 6);
    peer.ip = 0xFFFFFFFFu;
    peer.port = htons(22416);
    memset(peer.mac, 0xFF, 6);
    const unsigned char key[8] = {0x02, 0, 0, 0, 0, 0x02, 0x00, 0x01};
    unsigned char id[8];
    memcpy(id, key, 8);
    CryptSeqNo(id, 8, DefaultWEP, 5);
    const Bytes body = {0x00, 0x00, 0x00, 0x0A, 0x60, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};

    ozmi::Message msg;
    msg.cmd = KVRN_CMD__SET_INIT_REQ;
    msg.payload = body.data();
    msg.length = body.size();
    msg.encipher = true;
    msg.crypt_flags = OZMI_CRYPT_REQUEST;
    msg.seq_id = id;
    msg.key = key;

    ip_id = 100;
    unsigned char frame[OZMI_FRAME_MAX];
    int len = ozmi::build_frame(frame, own, peer, msg);
    // 14 Ethernet + 20 IPv4 + 8 UDP + 24 protocol header + 4-byte cipher prefix + 14 body = 84
    // bytes.
    ASSERT_EQ(len, 14 + 20 + 8 + 24 + 4 + static_cast<int>(body.size()));
    // Broadcast destination, kSrcMac as the source, and EtherType 0x0800 for IPv4.
    EXPECT_EQ(Bytes(frame, frame + 14), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02,
                                               0x08, 0x00}));
    // Byte 18 is the IPv4 identification (14 + 4), taken from ip_id, which then advances by one.
    EXPECT_EQ(ozmi::get16(frame + 18), 100u);
    EXPECT_EQ(ip_id, 101);

    ozmi::RecvMsg m;
    ASSERT_EQ(ozmi::filter_frame(frame, len, &m, nullptr), ozmi::Filter::accepted);
    // The size field counts the 4-byte prefix that enciphering adds.
    EXPECT_EQ(ozmi::get16(m.data + 10), body.size() + 4);  // size
    EXPECT_EQ(ozmi::get16(m.data + 12), 0x0011u);          // CryptType
    EXPECT_EQ(m.data[15], 0x11);                            // Fragment
    EXPECT_EQ(Bytes(m.data + 16, m.data + 24), Bytes(id, id + 8));
    memset(SeqID, 0, sizeof SeqID);
    // DecodePacket deciphers in place, so afterwards the plain body sits right behind the 24-byte
    // header.
    ASSERT_EQ(DecodePacket(m.data, m.length, nullptr), 0);
    EXPECT_EQ(Bytes(m.data + 24, m.data + 24 + body.size()), body);

    // The second frame takes the next identification.
    len = ozmi::build_frame(frame, own, peer, msg);
    EXPECT_EQ(ozmi::get16(frame + 18), 101u);

    // The largest payload that fits a 1514-byte frame, plain and enciphered.
    Bytes big(1449, 0);
    msg.payload = big.data();
    msg.length = 1448;
    msg.encipher = false;
    EXPECT_EQ(ozmi::build_frame(frame, own, peer, msg), OZMI_FRAME_MAX);
    msg.length = 1449;
    EXPECT_EQ(ozmi::build_frame(frame, own, peer, msg), -1);
    msg.encipher = true;
    msg.length = 1445;
    EXPECT_EQ(ozmi::build_frame(frame, own, peer, msg), -1);
    msg.length = 1444;
    EXPECT_EQ(ozmi::build_frame(frame, own, peer, msg), OZMI_FRAME_MAX);
}

}  // namespace
