// The Wi-Fi driver's request records (device backend): their layout, and
// the decoders, which take nothing from an answer whose lengths or counts
// do not fit its record.  Runs on the build machine and under qemu-mipsel,
// where word size and byte order are the device's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "qd/hw.h"
#include "wifi_records.h"

namespace {

using namespace qd::hw;
using namespace qd::hw::records;

// Offsets are checked against fixed numbers so that the layout is the same on the build machine
// and on the device. Here ssid starts at 4 and auth at 36, which leaves 32 bytes for the SSID, and
// key starts at 42, right after the one-byte key_index and key_length.
TEST(WifiRecords, Layout)
{
    EXPECT_EQ(offsetof(WscCredentialRecord, entry), 8u);
    EXPECT_EQ(offsetof(WscCredentialEntry, ssid), 4u);
    EXPECT_EQ(offsetof(WscCredentialEntry, auth), 36u);
    EXPECT_EQ(offsetof(WscCredentialEntry, encryption), 38u);
    EXPECT_EQ(offsetof(WscCredentialEntry, key_index), 40u);
    EXPECT_EQ(offsetof(WscCredentialEntry, key_length), 41u);
    EXPECT_EQ(offsetof(WscCredentialEntry, key), 42u);
    EXPECT_EQ(offsetof(StationEntry, state), 16u);
    EXPECT_EQ(offsetof(StationEntry, phy_mode), 24u);
}

WscCredentialRecord credential(const char *ssid, const char *key)
{
    // Zeroing the whole record makes current 0 and clears the other entries and any unused SSID or
    // key bytes. Strings are copied without their NUL, and their lengths go in the length fields.
    WscCredentialRecord r;
    memset(&r, 0, sizeof r);
    r.count = 1;
    WscCredentialEntry &e = r.entry[0];
    e.ssid_length = static_cast<uint32_t>(strlen(ssid));
    memcpy(e.ssid, ssid, strlen(ssid));
    e.auth = 34;
    e.encryption = 8;
    e.key_index = 1;
    e.key_length = static_cast<uint8_t>(strlen(key));
    memcpy(e.key, key, strlen(key));
    return r;
}

// The decoders take a byte pointer, so the records are passed through this.
const uint8_t *bytes(const void *p) { return static_cast<const uint8_t *>(p); }

TEST(WifiRecords, Credential)
{
    WscCredentialRecord r = credential("HomeNet", "secret passphrase");
    std::optional<WscCredential> c;
    std::string err;
    ASSERT_TRUE(decode_credential(bytes(&r), sizeof r, c, err)) << err;
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ssid, "HomeNet");
    EXPECT_EQ(c->key, "secret passphrase");
    EXPECT_EQ(c->auth, 34u);
    EXPECT_EQ(c->encryption, 8u);
    EXPECT_EQ(c->key_index, 1u);

    // The entry that applies; a 32-byte SSID and a 64-byte key fill theirs.
    std::string ssid32(32, 's'), key64(64, 'k');
    // With count 2 and current 1, the decoder must use entry[1]. Its 32-byte SSID and 64-byte key
    // are the largest that fit; 33 and 65 are refused below.
    r.count = 2;
    r.current = 1;
    r.entry[1] = credential(ssid32.c_str(), key64.c_str()).entry[0];
    ASSERT_TRUE(decode_credential(bytes(&r), sizeof r, c, err)) << err;
    EXPECT_EQ(c->ssid, ssid32);
    EXPECT_EQ(c->key, key64);

    // A driver holding none: count 0.
    r.count = 0;
    ASSERT_TRUE(decode_credential(bytes(&r), sizeof r, c, err));
    EXPECT_FALSE(c);
}

TEST(WifiRecords, BadCredentialsRefused)
{
    struct Case {
        const char *what;
        void (*spoil)(WscCredentialRecord &);
        size_t len;
    } cases[] = {
        {"answer longer than the record", [](WscCredentialRecord &) {}, sizeof(WscCredentialRecord) + 1},
        {"shorter than the header", [](WscCredentialRecord &) {}, 7},
        {"ends before its entry", [](WscCredentialRecord &) {}, 8 + 60},
        {"too many entries", [](WscCredentialRecord &r) { r.count = 9; }, sizeof(WscCredentialRecord)},
        {"entry beyond the count", [](WscCredentialRecord &r) { r.current = 1; }, sizeof(WscCredentialRecord)},
        {"SSID of 33 bytes", [](WscCredentialRecord &r) { r.entry[0].ssid_length = 33; }, sizeof(WscCredentialRecord)},
        {"huge SSID length", [](WscCredentialRecord &r) { r.entry[0].ssid_length = 0xFFFFFFFFu; },
         sizeof(WscCredentialRecord)},
        {"empty SSID", [](WscCredentialRecord &r) { r.entry[0].ssid_length = 0; }, sizeof(WscCredentialRecord)},
        {"key of 65 bytes", [](WscCredentialRecord &r) { r.entry[0].key_length = 65; }, sizeof(WscCredentialRecord)},
        {"NUL in the SSID", [](WscCredentialRecord &r) { r.entry[0].ssid[2] = '\0'; }, sizeof(WscCredentialRecord)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WscCredentialRecord r = credential("HomeNet", "secret passphrase");
        c.spoil(r);
        // The buffer is 16 bytes larger than the record and padded with 0xAA, so a length one byte
        // past the record still covers readable memory.
        std::vector<uint8_t> buf(sizeof r + 16, 0xAA);
        memcpy(buf.data(), &r, sizeof r);
        // out starts holding a value, so EXPECT_FALSE(out) checks that a refusal clears it, and
        // err must explain why.
        std::optional<WscCredential> out = WscCredential{};
        std::string err;
        EXPECT_FALSE(decode_credential(buf.data(), c.len, out, err));
        EXPECT_FALSE(out);
        EXPECT_FALSE(err.empty());
    }
}

// Entries 1 to 30 stay all zero and are not reported, so only entries 0 and 31 come back, in table
// order.
TEST(WifiRecords, Stations)
{
    StationTable t;
    memset(&t, 0, sizeof t);
    const uint8_t a[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, b[6] = {0x02, 0, 0, 0, 0, 0x09};
    memcpy(t.entry[0].mac, a, 6);
    t.entry[0].state = 3;
    t.entry[0].phy_mode = 9;
    memcpy(t.entry[31].mac, b, 6);  // entries in between are free
    std::vector<WifiStation> out;
    std::string err;
    ASSERT_TRUE(decode_stations(bytes(&t), sizeof t, out, err)) << err;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(memcmp(out[0].mac, a, 6), 0);
    EXPECT_EQ(out[0].state, 3);
    EXPECT_EQ(out[0].phy_mode, 9);
    EXPECT_EQ(memcmp(out[1].mac, b, 6), 0);

    // A shorter answer: the entries it holds.
    ASSERT_TRUE(decode_stations(bytes(&t), sizeof(StationEntry), out, err));
    EXPECT_EQ(out.size(), 1u);

    std::vector<uint8_t> big(sizeof t + sizeof(StationEntry));
    // An answer longer than the table is refused, and out, which still held one station, is
    // emptied.
    EXPECT_FALSE(decode_stations(big.data(), big.size(), out, err));
    EXPECT_TRUE(out.empty());
    // A length that is not a whole number of entries, here one entry plus 3 bytes, is refused.
    EXPECT_FALSE(decode_stations(bytes(&t), sizeof(StationEntry) + 3, out, err));
}

// On a machine without the device's drivers the requests fail plainly.
TEST(WifiRecords, DeviceRequestsWithoutTheDriver)
{
    unsigned status;
    std::optional<WscCredential> c;
    std::vector<WifiStation> s;
    std::string err;
    // No interface has this name, so each request fails; the status request's error begins with
    // "ioctl:".
    EXPECT_FALSE(wifi_wps_status("qdnosuch0", status, err));
    EXPECT_EQ(err.compare(0, 6, "ioctl:"), 0) << err;
    EXPECT_FALSE(wifi_wps_credential("qdnosuch0", c, err));
    EXPECT_FALSE(wifi_stations("qdnosuch0", s, err));
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    EXPECT_FALSE(eth_set_bridge_mac("qdnosuch0", mac, err));
}

}  // namespace
