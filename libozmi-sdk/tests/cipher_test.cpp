// Sequence identifiers, the payload cipher and the receive-side decoding.
#include <gtest/gtest.h>

#include "qdtest/io.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cipher.h"
#include "ozmi_sdk.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Fixed key material for tests that need a key independent of SeqID.
const unsigned char kKeyMaterial[8] = {0, 1, 2, 3, 4, 5, 6, 7};
// DecodePacket appends its error lines to this file; SetUp deletes it, so each case sees only its
// own lines.
const char *kLog = "cipher_test.msg";

std::string read_log()
{
    // A missing file reads as "", so a case that logs nothing expects an empty string.
    return qdtest::try_read_file(kLog).value_or("");
}

// Works on a copy with the five key bytes. Because the scrambler is its own inverse, the same
// helper both scrambles and unscrambles.
Bytes scrambled(Bytes id)
{
    CryptSeqNo(id.data(), 8, DefaultWEP, 5);
    return id;
}

TEST(Scrambler, MatchesHandDerivedBytesAndIsItsOwnInverse)
{
    // Key "VORTA" = 56 4F 52 54 41.  Round 0 masks the right half with
    // x ^ K[x] = 56 4E 50 57, round 1 (after the swap) the old left half
    // with x ^ K[x + 1] = 4F 53 56 42; the second swap puts the halves back.
    Bytes id = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    Bytes once = scrambled(id);
    EXPECT_EQ(once, (Bytes{0x4F, 0x42, 0x74, 0x71, 0x12, 0x1B, 0x36, 0x20}));
    EXPECT_EQ(scrambled(once), id);

    // The inverse property is also checked on all-zero, all-one and near-wrap identifiers.
    for (const Bytes &b : {Bytes(8, 0x00), Bytes(8, 0xFF), Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF}})
        EXPECT_EQ(scrambled(scrambled(b)), b);

    // A 7-byte identifier and a zero-length key are each refused with -1.
    unsigned char odd[7] = {0};
    EXPECT_EQ(CryptSeqNo(odd, 7, DefaultWEP, 5), -1);
    EXPECT_EQ(CryptSeqNo(odd, 6, DefaultWEP, 0), -1);
}

TEST(Scrambler, EncodeSeqIDAddsOneToTheCounterWithWrap)
{
    // Pairs of sent counter and expected answer: 0x00FF carries into the high byte, and 0xFFFF
    // wraps to 0x0000.
    struct Case {
        unsigned counter, answered;
    } cases[] = {{0x0000, 0x0001}, {0x00FF, 0x0100}, {0x1234, 0x1235}, {0xFFFE, 0xFFFF}, {0xFFFF, 0x0000}};
    for (const Case &c : cases) {
        // The counter is stored high byte first in bytes 6 and 7, the order ozmi::get16 reads
        // back.
        Bytes id = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, static_cast<unsigned char>(c.counter >> 8),
                    static_cast<unsigned char>(c.counter)};
        Bytes answer = id;
        // EncodeSeqID takes the plain identifier and leaves a scrambled answer, so unscrambling
        // must give the same six MAC bytes and counter + 1.
        ASSERT_EQ(EncodeSeqID(answer.data(), 8, DefaultWEP, 5), 0);
        Bytes plain = scrambled(answer);
        EXPECT_TRUE(std::equal(id.begin(), id.begin() + 6, plain.begin())) << std::hex << c.counter;
        EXPECT_EQ(ozmi::get16(plain.data() + 6), c.answered) << std::hex << c.counter;
    }
}

TEST(Cipher, CheckByteIsTheLowByteOfCrc32)
{
    const char *s = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for "123456789"; empty input gives 0.
    EXPECT_EQ(ozmi::crc32(reinterpret_cast<const unsigned char *>(s), 9), 0xCBF43926u);
    EXPECT_EQ(ozmi::crc32(nullptr, 0), 0u);
}

TEST(Cipher, HandDerivedThreeByteCase)
{
    // n = 3, key = salt 01 02 + 00 01 .. 07.
    // Schedule: S = 0 1 2; x=0: j = (0+0+1)%3 = 1 -> 1 0 2; x=1: j = (1+0+2)%3 = 0
    // -> 0 1 2; x=2: j = (0+2+0)%3 = 2 -> 0 1 2.
    // Stream: i=1 a=1 j=1 b=1 -> S[2] = 2; i=2 a=2 j=0 b=0 -> S = 2 1 0, S[2] = 0;
    // i=0 a=2 j=2 b=0 -> S = 0 1 2, S[2] = 2.  Key stream 02 00 02.
    // "abc" = 61 62 63 -> 63 62 61 = "cba"; CRC-32("abc") = 0x352441C2.
    const unsigned char salt[2] = {0x01, 0x02};
    const unsigned char cipher[3] = {'c', 'b', 'a'};
    unsigned char out[3];
    // The expected check byte is an argument: 0xC2 is the low byte of CRC-32("abc"), so 0xC3
    // yields -2.
    EXPECT_EQ(DecodeRC4(cipher, out, 3, 0xC2, salt, kKeyMaterial, 8), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "abc");
    EXPECT_EQ(DecodeRC4(cipher, out, 3, 0xC3, salt, kKeyMaterial, 8), -2);
}

// Key streams for salt 34 12 and key material 00..07, from an independent
// implementation of the cipher: the 8-bit indexes matter from n = 257 on.
TEST(Cipher, KeyStreamWithMoreEntriesThanAByte)
{
    struct Case {
        int n;
        unsigned char head[8], tail[8];
    } cases[] = {
        {256, {0x5d, 0xce, 0x95, 0xbc, 0xc6, 0x5d, 0xa6, 0xe4}, {0xc2, 0x0b, 0x7c, 0x04, 0xa0, 0xda, 0xda, 0x8e}},
        {257, {0x89, 0x92, 0xc0, 0x1d, 0xca, 0x1b, 0x2d, 0x67}, {0x5e, 0x32, 0x47, 0x6b, 0x63, 0x1b, 0x61, 0x98}},
        {1000, {0x80, 0x1f, 0x78, 0xba, 0x25, 0x22, 0xc9, 0x06}, {0x5a, 0x55, 0x14, 0xb5, 0xca, 0x5c, 0xf6, 0x96}},
    };
    const unsigned char salt[2] = {0x34, 0x12};
    for (const Case &c : cases) {
        Bytes zeros(static_cast<size_t>(c.n), 0), stream(static_cast<size_t>(c.n));
        // Deciphering zeros yields the key stream itself; only the output bytes are compared, not
        // the result.
        DecodeRC4(zeros.data(), stream.data(), c.n, 0, salt, kKeyMaterial, 8);
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 8), Bytes(c.head, c.head + 8)) << "n=" << c.n;
        EXPECT_EQ(Bytes(stream.end() - 8, stream.end()), Bytes(c.tail, c.tail + 8)) << "n=" << c.n;
    }
}

TEST(Cipher, RoundTripsAtEverySize)
{
    // Sizes straddle the one-entry and 256-entry boundaries of the S-box, up to 1444 bytes.
    for (int n : {0, 1, 2, 255, 256, 257, 1000, 1444}) {
        Bytes plain(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            plain[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + 3);
        // One spare byte keeps even n = 0 buffers non-empty, with a real data() pointer.
        Bytes cipher(plain.size() + 1), back(plain.size() + 1);
        unsigned char crc = 0, salt[2] = {0, 0};
        // EncodeRC4 chooses the salt and returns the check byte; the key material here is SeqID.
        ASSERT_EQ(EncodeRC4(plain.data(), cipher.data(), n, &crc, salt, SeqID, 8), 0) << n;
        EXPECT_EQ(crc, ozmi::crc32(plain.data(), plain.size()) & 0xFF) << n;
        if (n == 1) {  // a single-entry S-box: the key stream is 0
            EXPECT_EQ(cipher[0], plain[0]);
        }
        // A short cipher text could equal its plain text by chance, so the difference is checked
        // only above 16 bytes.
        if (n > 16) {
            EXPECT_NE(Bytes(cipher.begin(), cipher.begin() + n), plain) << n;
        }
        ASSERT_EQ(DecodeRC4(cipher.data(), back.data(), n, crc, salt, SeqID, 8), 0) << n;
        EXPECT_EQ(Bytes(back.begin(), back.begin() + n), plain) << n;
    }
}

TEST(Cipher, SaltChangesFromPayloadToPayload)
{
    const unsigned char plain[4] = {1, 2, 3, 4};
    unsigned char out[4], crc, a[2], b[2];
    // The same plain text is encoded twice; a salt chosen per call should give two different
    // salts.
    ASSERT_EQ(EncodeRC4(plain, out, 4, &crc, a, kKeyMaterial, 8), 0);
    ASSERT_EQ(EncodeRC4(plain, out, 4, &crc, b, kKeyMaterial, 8), 0);
    EXPECT_NE(ozmi::get16(a), ozmi::get16(b));
}

// A received protocol header and payload, as the receive filter hands it on.
struct Packet {
    Bytes bytes = Bytes(OZMI_HEADER_LEN, 0);

    Packet(unsigned cmd, const Bytes &id)
    {
        // The identifier is placed in the header scrambled, as a station sends it; the other
        // header fields stay zero.
        SetPacketHeader(bytes.data(), static_cast<unsigned short>(cmd), 0, 0, 0, OZMI_FRAGMENT,
                        scrambled(id).data());
    }
    // Payload enciphered under `key` as the sender's PacketDataSet does.
    void encipher(const Bytes &plain, const unsigned char *key)
    {
        // The body is the enciphered text behind a 4-byte head: a 2-byte length and the 2-byte
        // salt.
        Bytes body(plain.size() + 4);
        unsigned short size = static_cast<unsigned short>(plain.size()), crypt = 0;
        unsigned char crc = 0;
        ASSERT_EQ(PacketDataSet(1, body.data(), plain.data(), &size, &crypt, &crc, key, 8), 0);
        // Size, cipher mode and check byte go to header offsets 10, 12 and 14, where DecodePacket
        // reads them.
        ozmi::put16(bytes.data() + 10, size);
        ozmi::put16(bytes.data() + 12, crypt);
        bytes[14] = crc;
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    int decode(const char *log = kLog) { return DecodePacket(bytes.data(), static_cast<int>(bytes.size()), log); }
};

// The first six bytes act as the MAC and the last two as the counter; error log lines print both,
// e.g. "02:0A:0A:0A:0A:0A 1234".
const Bytes kStationA = {0x02, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x12, 0x34};
const Bytes kStationB = {0x02, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x56, 0x78};

class DecodePacketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An all-zero SeqID stands for "no client bound yet".
        memset(SeqID, 0, sizeof SeqID);
        unlink(kLog);
    }
    // Makes the given station the bound client by copying its identifier into SeqID.
    void bind(const Bytes &id) { memcpy(SeqID, id.data(), 8); }
};

TEST_F(DecodePacketTest, SequenceCheck)
{
    // Expected results: 0 accepts, -2 is a non-initial request with no client bound, and -1 is
    // another station while one is bound. Each refusal logs the sender's MAC and counter.
    struct Case {
        const char *what;
        bool bound_to_a;
        unsigned cmd;
        const Bytes *sender;
        int result;
        const char *log;
    } cases[] = {
        {"first initial request", false, 0x1000, &kStationA, 0, ""},
        {"secure request before any client", false, 0x2000, &kStationA, -2,
         "Receive Multipul Client Request Error :  02:0A:0A:0A:0A:0A 1234\n"},
        {"restart request before any client", false, 0x3000, &kStationB, -2,
         "Receive Multipul Client Request Error :  02:0B:0B:0B:0B:0B 5678\n"},
        {"bound client again", true, 0x2000, &kStationA, 0, ""},
        {"second client's initial request", true, 0x1000, &kStationB, -1,
         "Receive Multipul Client Request Error :  02:0B:0B:0B:0B:0B 5678\n"},
        {"second client's restart request", true, 0x3000, &kStationB, -1,
         "Receive Multipul Client Request Error :  02:0B:0B:0B:0B:0B 5678\n"},
    };
    for (const Case &c : cases) {
        // Called per table row to reset SeqID and remove the log between cases.
        SetUp();
        if (c.bound_to_a)
            bind(kStationA);
        Packet p(c.cmd, *c.sender);
        EXPECT_EQ(p.decode(), c.result) << c.what;
        EXPECT_EQ(read_log(), c.log) << c.what;
    }
}

TEST_F(DecodePacketTest, InitialRequestBindsItsIdentifierAsKeyMaterial)
{
    Packet p(0x1000, kStationA);
    ASSERT_EQ(p.decode(), 0);
    EXPECT_EQ(Bytes(SeqID, SeqID + 8), kStationA);

    // A repeated initial request of the same station takes its new counter.
    Bytes again = kStationA;
    // Only the counter changes; the MAC is that of the bound station.
    again[7] = 0x99;
    Packet q(0x1000, again);
    ASSERT_EQ(q.decode(), 0);
    EXPECT_EQ(SeqID[7], 0x99);
}

// An initial request keys its payload with its own identifier; only one
// that deciphers and checks takes its identifier as the session's key
// material (on the access point: the bound client).
TEST_F(DecodePacketTest, InitialRequestThatFailsToDecipherChangesNothing)
{
    const Bytes plain(12, 0x33);
    // Key material that matches no sender's identifier, so the payload cannot check.
    Bytes wrong = kStationB;
    wrong[7] ^= 0x5A;
    struct Case {
        const char *what;
        const Bytes *bound;  // SeqID before; nullptr = no client yet
        const Bytes *sender;
    } cases[] = {
        {"no client yet", nullptr, &kStationB},
        {"the bound client, new counter", &kStationA, &kStationA},
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.bound)
            bind(*c.bound);
        const Bytes before(SeqID, SeqID + 8);
        Bytes id = *c.sender;
        // A changed counter makes the sender's identifier differ from any bound SeqID.
        id[7] ^= 0x01;
        Packet bad(0x1000, id);
        bad.encipher(plain, wrong.data());
        // The failed check returns -200, leaves SeqID untouched and logs the sender's MAC.
        EXPECT_EQ(bad.decode(), -200) << c.what;
        EXPECT_EQ(Bytes(SeqID, SeqID + 8), before) << c.what;
        EXPECT_EQ(read_log(), "Packet Decode Error (0) :  " +
                                  std::string(c.bound ? "02:0A:0A:0A:0A:0A" : "02:0B:0B:0B:0B:0B") + "\n")
            << c.what;

        // The station's own request, keyed with its identifier, goes through.
        Packet good(0x1000, id);
        // Keyed with its own identifier, the request checks and that identifier becomes SeqID.
        good.encipher(plain, id.data());
        EXPECT_EQ(good.decode(), 0) << c.what;
        EXPECT_EQ(Bytes(SeqID, SeqID + 8), id) << c.what;
    }
}

TEST_F(DecodePacketTest, DeciphersInPlaceAndSetsTheSize)
{
    const Bytes plain = {0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0x0F, 0x0F};
    Packet p(0x1000, kStationA);
    p.encipher(plain, kStationA.data());  // the station keys with its own identifier
    ASSERT_EQ(p.decode(), 0);
    // After decoding, the size field holds the plain length, not the enciphered body length with
    // its 4-byte head.
    EXPECT_EQ(ozmi::get16(p.bytes.data() + 10), plain.size());
    // The plain text overwrites the cipher text in place, right after the header.
    EXPECT_EQ(Bytes(p.bytes.begin() + OZMI_HEADER_LEN, p.bytes.begin() + OZMI_HEADER_LEN + 8), plain);
    EXPECT_EQ(read_log(), "");
}

TEST_F(DecodePacketTest, DamagedOrShortPayloadsAreRefused)
{
    const Bytes plain(40, 0x5A);
    struct Case {
        const char *what;
        // Each spoiler alters an already enciphered packet, so only that one defect makes it fail.
        void (*spoil)(Bytes &);
    } cases[] = {
        {"wrong check byte", [](Bytes &b) { b[14] ^= 0x01; }},
        {"length claims more than arrived", [](Bytes &b) { ozmi::put16(b.data() + OZMI_HEADER_LEN, 41); }},
        {"payload cut after the salt", [](Bytes &b) { b.resize(OZMI_HEADER_LEN + 4); }},
        {"payload shorter than its head", [](Bytes &b) { b.resize(OZMI_HEADER_LEN + 3); }},
    };
    for (const Case &c : cases) {
        SetUp();
        bind(kStationA);
        Packet p(0x2000, kStationA);
        p.encipher(plain, kStationA.data());
        c.spoil(p.bytes);
        // An exact-size copy: any read past the received bytes is caught by
        // the sanitizer builds.
        Bytes exact = p.bytes;
        EXPECT_EQ(DecodePacket(exact.data(), static_cast<int>(exact.size()), kLog), -200) << c.what;
        EXPECT_EQ(read_log(), "Packet Decode Error (0) :  02:0A:0A:0A:0A:0A\n") << c.what;
    }
    // Shorter than a header; a null log path is accepted and still gives -200.
    Bytes header_only(10, 0);
    EXPECT_EQ(DecodePacket(header_only.data(), 10, nullptr), -200);
}

TEST_F(DecodePacketTest, WrongKeyShowsAsCheckFailure)
{
    // A payload enciphered under station B's identifier with a fixed salt
    // (with 8 check bits, one salt in 256 would let a wrong key pass).
    const Bytes plain(16, 0x11);
    // A fixed salt keeps the outcome the same on every run.
    const unsigned char salt[2] = {0x10, 0x20};
    Bytes body(4 + plain.size());
    ozmi::put16(body.data(), static_cast<unsigned>(plain.size()));
    body[2] = salt[0];
    body[3] = salt[1];
    // Since the cipher XORs a key stream, DecodeRC4 also enciphers; its check result is ignored
    // here.
    DecodeRC4(plain.data(), body.data() + 4, static_cast<int>(plain.size()), 0, salt, kStationB.data(), 8);
    auto packet_from = [&](const Bytes &id) {
        Packet p(0x2000, id);
        // The header size covers the whole body, including its 4-byte head.
        ozmi::put16(p.bytes.data() + 10, static_cast<unsigned>(body.size()));
        ozmi::put16(p.bytes.data() + 12, OZMI_CRYPT_ENCIPHERED);
        p.bytes[14] = static_cast<unsigned char>(ozmi::crc32(plain.data(), plain.size()));
        p.bytes.insert(p.bytes.end(), body.begin(), body.end());
        return p;
    };

    bind(kStationA);
    // Bound to A, the payload is deciphered with A's identifier, the check byte disagrees, and
    // -200 results.
    EXPECT_EQ(packet_from(kStationA).decode(), -200);

    bind(kStationB);  // the same payload under the right key material
    Packet right = packet_from(kStationB);
    EXPECT_EQ(right.decode(), 0);
    EXPECT_EQ(Bytes(right.bytes.begin() + OZMI_HEADER_LEN, right.bytes.begin() + OZMI_HEADER_LEN + 16), plain);
}

TEST(SequenceId, MakeSendSeqIDCarriesTheMac)
{
    const unsigned char mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    unsigned char ids[3][8];
    // Fills three consecutive 8-byte identifiers, each starting with the MAC; a MAC length other
    // than 6 gives -1.
    ASSERT_EQ(MakeSendSeqID(3, &ids[0][0], mac, 6), 0);
    for (auto &id : ids)
        EXPECT_EQ(memcmp(id, mac, 6), 0);
    EXPECT_EQ(MakeSendSeqID(1, &ids[0][0], mac, 5), -1);
}

TEST(SequenceId, CheckRecvSeqID)
{
    // The sent identifier stays plain, while the answer arrives scrambled. Result: 0 for the same
    // MAC with counter + 1, -1 for another MAC, and -2 for any other counter.
    const Bytes sent = kStationA;  // counter 0x1234
    struct Case {
        const char *what;
        Bytes answer;  // unscrambled
        int result;
    } cases[] = {
        {"counter + 1", {0x02, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x12, 0x35}, 0},
        {"another station", {0x02, 0x0B, 0x0A, 0x0A, 0x0A, 0x0A, 0x12, 0x35}, -1},
        {"same counter", {0x02, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x12, 0x34}, -2},
        {"counter + 2", {0x02, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x12, 0x36}, -2},
        {"counter - 1", {0x02, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x12, 0x33}, -2},
    };
    for (const Case &c : cases) {
        Bytes received = scrambled(c.answer);
        EXPECT_EQ(CheckRecvSeqID(sent.data(), received.data()), c.result) << c.what;
        EXPECT_EQ(received, c.answer) << c.what << ": unscrambled in place";
    }

    // The access point's answer to counter 0xFFFF carries 0x0000, and the
    // station accepts it.
    Bytes last = {0x02, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0xFF, 0xFF};
    Bytes answer = last;
    ASSERT_EQ(EncodeSeqID(answer.data(), 8, DefaultWEP, 5), 0);
    // The wrapped answer is accepted and left unscrambled in place, so its counter reads 0x0000.
    EXPECT_EQ(CheckRecvSeqID(last.data(), answer.data()), 0);
    EXPECT_EQ(ozmi::get16(answer.data() + 6), 0x0000u);
}

}  // namespace
