// The access-point callbacks one by one: identity, manual settings, the
// Ozmi set, the station table, the security usages; every buffer the size
// the engine passes (a write past it is a sanitizer error), bad bands and
// indexes, the engine's 1-based transmit keys.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../libqdutils/tests/svc_helpers.h"
#include "hwaddr.h"
#include "pl.h"

using namespace qdutest;
using namespace ozmi::ap;

namespace {

// Fixture that resets the shared state the callbacks read and write (the key store, both bands'
// security sets, the station table and the layer's globals), so that one test's writes cannot
// reach the next.
class Callbacks : public ::testing::Test {
protected:
    // Loops in ManualSettings and SecurityUsages also call this directly, to start each table row
    // from an empty state; it must stay safe to call repeatedly.
    void SetUp() override
    {
        clear_store();
        memset(g_set, 0, sizeof g_set);
        memset(ozmi_sta_info, 0, sizeof ozmi_sta_info);
        // Value-initialised globals, so flags such as refused, wep_kind_changed and aes_usage
        // start false.
        g = Globals();
    }
};

// A getter's text through a heap buffer of exactly the engine's size.
template <class F>
std::string get(size_t size, F fn, const std::string &before = "")
{
    // The vector has exactly the engine's size, so any write past it lands outside the heap block,
    // where the sanitizer reports it.
    std::vector<char> buf(size, '\0');
    // Seeding lets a test see whether a getter appends to the buffer, overwrites it, clears it or
    // leaves it alone. `before` must be shorter than `size`.
    memcpy(buf.data(), before.data(), before.size());
    fn(buf.data());
    // strnlen stops at `size`, so a getter that fills the buffer without a terminator still yields
    // at most `size` characters.
    return std::string(buf.data(), strnlen(buf.data(), size));
}

// The expectations show the text after the first dot up to and including the space before "(", or
// the part before the dot when nothing follows it. A 45-character value is cut to 23, leaving room
// for the terminator in 24 bytes.
TEST_F(Callbacks, ProductVersion)
{
    const struct {
        const char *stored;  // null: absent
        std::string version;
    } cases[] = {
        {"1.05 (R1.00)", "05 "}, {"2.10 (R1.02-B3)", "10 "}, {"2", "2"}, {"2.", "2"},
        {nullptr, ""},           {"1.05", "05"},
        {"1.xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxxxxxxxx"},  // cut to the buffer
    };
    for (const auto &c : cases) {
        store("FirmwareVersion", c.stored);
        EXPECT_EQ(get(24, PL_GetProductVersion), c.version) << (c.stored ? c.stored : "absent");
    }
}

TEST_F(Callbacks, NamesAndAddress)
{
    EXPECT_EQ(get(256, PL_GetProductName), "QXR-410TMN");
    store("DeviceName", "Wavecastle");
    // The seeded "AP " survives, so this getter appends the name to what the buffer already holds.
    EXPECT_EQ(get(256, PL_GetAccessPointName, "AP "), "AP Wavecastle");
    store("DeviceName", std::string(400, 'n').c_str());
    // "AP " takes 3 bytes, so a 400-character name is cut to 252: 3 + 252 + terminator fills the
    // 256 bytes exactly.
    EXPECT_EQ(get(256, PL_GetAccessPointName, "AP "), "AP " + std::string(252, 'n'));
    store("WIFIOZMIIPAddr", "192.168.250.1");
    // The result is compared in inet_addr's network byte order. The mask is a fixed /24 with no
    // store key behind it.
    EXPECT_EQ(PL_GetLanIpAddr(), inet_addr("192.168.250.1"));
    EXPECT_EQ(PL_GetLanSubNetMask(), inet_addr("255.255.255.0"));
    // Only bands 0 and 1 exist; -1 and 2 both answer false.
    for (int band : {-1, 0, 1, 2})
        EXPECT_EQ(PL_HasWirelessBand(band), band == 0 || band == 1);
    // The engine's record check needs the levels; none once a start was
    // refused.
    EXPECT_EQ(PL_GetMyEncryptLevel(1), 0x000Fu);
    // The two bands' levels occupy disjoint bits (0x0F00 and 0x000F), so both can be ORed into one
    // support mask.
    EXPECT_EQ(PL_GetMyEncryptLevel(0), 0x0F00u);
    EXPECT_EQ(PL_GetMyEncryptLevel(2), 0u);
    g.refused = true;
    // After a refused start, band 1 reports no levels.
    EXPECT_EQ(PL_GetMyEncryptLevel(1), 0u);
    EXPECT_EQ(get(16, PL_GetWlan11gIfName), "ra1");
    EXPECT_EQ(get(16, PL_GetWlan11aIfName), "rai1");
}

TEST_F(Callbacks, ManualSettings)
{
    // Worked cases on band 1: WPAPSK with AES gives 6 and with TKIPAES gives 5. For WEP the key
    // length decides: 5 characters give 1, 10 give 3, 13 give 2, 26 give 4, and 7 give 0. Band 0
    // reads the _5g keys.
    const struct {
        std::vector<std::string> store;
        int band, mode;
    } modes[] = {
        {{"WIFIAuthType4=WPA2PSK"}, 1, 0},
        {{"WIFIAuthType4=WPAPSK", "WIFIEncrypType4=TKIPAES"}, 1, 5},
        {{"WIFIAuthType4=WPAPSK", "WIFIEncrypType4=AES"}, 1, 6},
        {{"WIFIAuthType4_5g=WPAPSK", "WIFIEncrypType4_5g=AES"}, 0, 6},
        {{"WIFIAuthType4=WPA1WPA2"}, 1, 0},
        {{"WIFIAuthType4=OPEN", "WIFIWEPKeyIndex4=2", "WIFIWEPKey2_S4=abcde"}, 1, 1},
        {{"WIFIAuthType4=radius", "WIFIWEPKeyIndex4=2", "WIFIWEPKey2_S4=0123456789"}, 1, 3},
        {{"WIFIAuthType4=OPEN", "WIFIWEPKeyIndex4=1", "WIFIWEPKey1_S4=abcdefghijklm"}, 1, 2},
        {{"WIFIAuthType4=OPEN", "WIFIWEPKeyIndex4=1", "WIFIWEPKey1_S4=" + std::string(26, 'a')}, 1, 4},
        {{"WIFIAuthType4=OPEN", "WIFIWEPKeyIndex4=1", "WIFIWEPKey1_S4=abcdefg"}, 1, 0},
        {{"WIFIAuthType4=OPEN", "WIFIWEPKeyIndex4=1", "WIFIWEPKey1_S4=abcde"}, 2, 0},
    };
    for (const auto &c : modes) {
        // Each row gets a fresh store, so a key set by an earlier row (such as WIFIEncrypType4)
        // cannot decide a later row that omits it.
        SetUp();
        load_store(c.store);
        EXPECT_EQ(PL_GetManualSecurityMode(c.band), c.mode) << c.store[0];
    }

    SetUp();
    load_store({"WIFISsid4=manual", "WIFIWEPKey2_S4=abc", "WIFIWEPKey2Type_S4=1", "WIFIWEPKey3_S4=abcdefghijklm",
                "WIFIWPAPSK4=" + std::string(70, 'p'), "WIFISsid4_5g=" + std::string(100, 's')});
    // Band 1 reads WIFISsid4 and band 0 reads WIFISsid4_5g. The 100-character SSID is cut to 63 to
    // fit 64 bytes with the terminator.
    EXPECT_EQ(get(64, [](char *b) { PL_GetManualSSID(b, 1); }), "manual");
    EXPECT_EQ(get(64, [](char *b) { PL_GetManualSSID(b, 0); }), std::string(63, 's'));
    // An unknown band leaves the buffer untouched.
    EXPECT_EQ(get(64, [](char *b) { PL_GetManualSSID(b, 2); }, "keep"), "keep");
    // Keys: as text (1, 2), as hex key text when their type is 1 (3, 4).
    EXPECT_EQ(get(32, [](char *b) { PL_GetManualKeyText(b, 1, 1, 1); }), "abc");
    // Key 2's type is 1, so in mode 3 its text comes back as 10 hex digits instead of "abc".
    EXPECT_EQ(get(32, [](char *b) { PL_GetManualKeyText(b, 1, 3, 1); }), "6162632525");
    EXPECT_EQ(get(32, [](char *b) { PL_GetManualKeyText(b, 1, 4, 2); }), "abcdefghijklm");
    // Unlike a bad band for the SSID, an index past the fourth key clears the buffer, so the
    // seeded "x" is gone.
    EXPECT_EQ(get(32, [](char *b) { PL_GetManualKeyText(b, 1, 3, 4); }, "x"), "");  // no key 5
    // An overlong passphrase still reads as too long (64 or more).
    EXPECT_EQ(get(68, [](char *b) { PL_GetManualKeyText(b, 1, 6, 0); }).size(), 64u);
    EXPECT_EQ(get(68, [](char *b) { PL_GetManualKeyText(b, 1, 7, 0); }, "x"), "");
    // The engine's transmit key is 1..4: the store's index as it is.
    const struct {
        const char *index;
        int band, want;
    } indexes[] = {{"3", 1, 3}, {nullptr, 1, 1}, {"9", 1, 1}, {"0", 1, 1}, {"4", 1, 4}, {"2", 2, 1}};
    for (const auto &c : indexes) {
        store("WIFIWEPKeyIndex3", c.index);
        EXPECT_EQ(PL_GetManualWepSendPrimaryKeyIndex(c.band), c.want) << (c.index ? c.index : "absent");
    }
}

TEST_F(Callbacks, OzmiSet)
{
    // Band 1 callbacks read and write this set directly, so fields written through `s` are what
    // the getters return.
    SecuritySet &s = g_set[kBand24];
    // By mode, the getters read ssid1 for 6 and ssid3 for 4; mode 5's SSID is ssid2 (see the
    // setter below).
    copy_field(s.ssid1, "aes");
    copy_field(s.ssid3, "w128");
    copy_field(s.wep64[0], "abc");
    copy_field(s.wep128[1], "0123456789ABCDEF0123456789");
    copy_field(s.aes_psk, std::string(67, 'k'));
    // When wep64_chars is set, mode 3 returns the key as hex text. When it is cleared, the getter
    // returns the stored text as it is.
    s.wep64_chars = 1;
    EXPECT_EQ(get(64, [](char *b) { PL_GetOzmiSSID(b, 1, 6); }), "aes");
    EXPECT_EQ(get(64, [](char *b) { PL_GetOzmiSSID(b, 1, 4); }), "w128");
    // Modes 1 and 7 have no Ozmi SSID: the buffer is left as it was and the length is 0.
    for (int type : {1, 7}) {
        EXPECT_EQ(get(64, [&](char *b) { PL_GetOzmiSSID(b, 1, type); }, "keep"), "keep");
        EXPECT_EQ(PL_GetOzmiSSIDlength(1, type), 0);
    }
    EXPECT_EQ(PL_GetOzmiSSIDlength(1, 6), 3);
    EXPECT_EQ(get(64, [](char *b) { PL_GetOzmiKeyText(b, 1, 3, 0); }), "6162632525");
    // Each key handed out is also recorded, in sent64 or sent128 at the same index.
    EXPECT_STREQ(s.sent64[0], "6162632525");
    s.wep64_chars = 0;
    EXPECT_EQ(get(64, [](char *b) { PL_GetOzmiKeyText(b, 1, 3, 0); }), "abc");
    EXPECT_EQ(get(64, [](char *b) { PL_GetOzmiKeyText(b, 1, 4, 1); }), "0123456789ABCDEF0123456789");
    EXPECT_STREQ(s.sent128[1], "0123456789ABCDEF0123456789");
    EXPECT_EQ(get(68, [](char *b) { PL_GetOzmiKeyText(b, 1, 6, 0); }), std::string(67, 'k'));
    // Indexes outside 0..3 leave the buffer as it was.
    EXPECT_EQ(get(64, [](char *b) { PL_GetOzmiKeyText(b, 1, 3, 4); }, "keep"), "keep");
    EXPECT_EQ(get(64, [](char *b) { PL_GetOzmiKeyText(b, 1, 3, -1); }, "keep"), "keep");

    // Setters: bounded, bad indexes and bands store nothing.
    PL_SetOzmiSSID(1, 5, std::string(100, 't').c_str());
    // Mode 5 writes ssid2, cut at 35 characters.
    EXPECT_EQ(std::string(s.ssid2), std::string(35, 't'));
    PL_SetOzmiKeyText(1, 4, 3, std::string(100, 'F').c_str());
    // Mode 4, index 3 writes wep128[3], cut at 27 characters.
    EXPECT_EQ(std::string(s.wep128[3]), std::string(27, 'F'));
    PL_SetOzmiKeyText(1, 3, 4, "AAAAAAAAAA");
    PL_SetOzmiKeyText(2, 3, 0, "AAAAAAAAAA");
    // The index-4 and band-2 writes above were both rejected, so wep64[0] still holds "abc".
    EXPECT_STREQ(s.wep64[0], "abc");
    PL_SetOzmiKeyText(1, 5, 0, "tkippassphrase");
    EXPECT_STREQ(s.tkip_psk, "tkippassphrase");

    // The engine's transmit keys are 1..4, the set's 0..3.
    s.wep64_index = 2;
    // A stored index of 2 is reported as 3. Mode 5 (not WEP) and band 2 answer 0.
    EXPECT_EQ(PL_GetOzmiWepSendPrimaryKeyIndex(1, 3), 3);
    EXPECT_EQ(PL_GetOzmiWepSendPrimaryKeyIndex(1, 5), 0);
    EXPECT_EQ(PL_GetOzmiWepSendPrimaryKeyIndex(2, 3), 0);
    // An engine index of 4 is stored as 3. The values 0, 5 and -1 are rejected and leave it
    // unchanged.
    PL_SetOzmiWepSendPrimaryKeyIndex(1, 4, 4);
    EXPECT_EQ(s.wep128_index, 3);
    for (int bad : {0, 5, -1}) {
        PL_SetOzmiWepSendPrimaryKeyIndex(1, 4, bad);
        EXPECT_EQ(s.wep128_index, 3);
    }
    EXPECT_EQ(PL_GetOzmiSecurityUsages(1, 3), 1);
}

TEST_F(Callbacks, Stations)
{
    // Both the colon form and the plain 12-digit form parse. A partial address parses as neither.
    copy_field(ozmi_sta_info[0].mac, "00:1D:73:AA:BB:CC");
    copy_field(ozmi_sta_info[1].mac, "001d73aabbcd");
    copy_field(ozmi_sta_info[2].mac, "00:1D:73");
    copy_field(ozmi_sta_info[0].name, std::string(127, 'n'));
    ozmi_sta_info[0].level = 3;
    ozmi_sta_info[0].allow = 1;
    const struct {
        int i;
        unsigned char want[6];
    } macs[] = {{0, {0x00, 0x1d, 0x73, 0xaa, 0xbb, 0xcc}},
                {1, {0x00, 0x1d, 0x73, 0xaa, 0xbb, 0xcd}},
                {2, {9, 9, 9, 9, 9, 9}},  // neither form: left as it was
                {24, {9, 9, 9, 9, 9, 9}},
                {-1, {9, 9, 9, 9, 9, 9}}};
    for (const auto &c : macs) {
        unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
        PL_GetOzmiStationMacAddr(mac, 1, c.i);
        EXPECT_EQ(memcmp(mac, c.want, 6), 0) << c.i;
    }
    // A 127-character name comes back whole in 128 bytes.
    EXPECT_EQ(get(128, [](char *b) { PL_GetOzmiStationName(b, 1, 0); }), std::string(127, 'n'));
    EXPECT_EQ(PL_GetOzmiStationEncryptLevelBits(1, 0), 3);
    EXPECT_EQ(PL_GetOzmiStationConnectAllowFlag(1, 0), 1);
    // Band 2 is not rejected the way a bad index is: it reports level 1 and allow 1.
    EXPECT_EQ(PL_GetOzmiStationEncryptLevelBits(2, 0), 1);
    EXPECT_EQ(PL_GetOzmiStationConnectAllowFlag(2, 0), 1);
    EXPECT_EQ(PL_GetOzmiStationEncryptLevelBits(1, 99), 0);

    // The count is clamped to 0..24: 99 becomes 24, -1 becomes 0, and 3 is kept.
    for (auto [count, want] : std::vector<std::pair<int, int>>{{99, 24}, {-1, 0}, {3, 3}}) {
        PL_BeginSetOzmiStations(1, count);
        EXPECT_EQ(PL_GetOzmiStationCount(1), want);
    }
    EXPECT_EQ(PL_GetOzmiStationCount(2), 0);
    const unsigned char mac[6] = {0x02, 0xAB, 0, 0, 0, 1};
    // The address is stored as lower-case hex with no separators.
    PL_SetOzmiStationMacAddr(1, 2, mac);
    EXPECT_STREQ(ozmi_sta_info[2].mac, "02ab00000001");
    // Any nonzero allow flag is stored as 1.
    PL_SetOzmiStationConnectAllowFlag(1, 2, 7);
    EXPECT_EQ(ozmi_sta_info[2].allow, 1);
    // High bits are dropped: 0x10F is stored as 0x0F.
    PL_SetOzmiStationEncryptLevelBits(1, 2, 0x10F);
    EXPECT_EQ(ozmi_sta_info[2].level, 0x0F);
    PL_SetOzmiStationName(1, 2, std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(ozmi_sta_info[2].name), std::string(127, 'x'));
    // The band's set records the index of the station named last.
    EXPECT_EQ(g_set[kBand24].last_named, 2);
    // Bad indexes and bands store nothing.
    PL_SetOzmiStationName(1, 24, "far");
    PL_SetOzmiStationName(2, 0, "none");
    PL_SetOzmiStationMacAddr(1, -1, mac);
    EXPECT_EQ(g_set[kBand24].last_named, 2);
    EXPECT_EQ(std::string(ozmi_sta_info[0].name), std::string(127, 'n'));
}

TEST_F(Callbacks, PacketReceivedRefreshesBothTables)
{
    // The simulated station lists put ...:01 with phy mode 2 on ra0 and ...:02 with phy mode 1 on
    // rai0.
    sh("mkdir -p /var/sim/hw/wifi/ra0 /var/sim/hw/wifi/rai0; echo '02:05:00:00:00:01 2' >/var/sim/hw/wifi/ra0/stations;"
       "echo '02:05:00:00:00:02 1' >/var/sim/hw/wifi/rai0/stations");
    memset(&sta_list_table, 0, sizeof sta_list_table);
    memset(&sta_list_table_5g, 0, sizeof sta_list_table_5g);
    unsigned char mac[6] = {2, 5, 0, 0, 0, 1};
    // A 0x2000 packet leaves both tables zeroed. Only the 0x3000 packet below refills them, from
    // both lists at once.
    PL_Notify_OzmiPacketRecv(0x2000, mac);
    EXPECT_EQ(sta_list_table.entry[0].mac[5], 0);
    PL_Notify_OzmiPacketRecv(0x3000, mac);
    EXPECT_EQ(sta_list_table.entry[0].mac[5], 1);
    EXPECT_EQ(sta_list_table.entry[0].phy_mode, 2);
    EXPECT_EQ(sta_list_table_5g.entry[0].mac[5], 2);
    EXPECT_EQ(sta_list_table_5g.entry[0].phy_mode, 1);
}

TEST_F(Callbacks, OzmiModeFromStatus)
{
    // Only "1" turns the mode on; "0", an absent key and "2" all give 0.
    for (auto [v, want] : std::vector<std::pair<const char *, int>>{{"1", 1}, {"0", 0}, {nullptr, 0}, {"2", 0}}) {
        store("WIFIOZMIStatus", v);
        EXPECT_EQ(PL_IsOzmiMode(), want);
    }
}

// The WEP kind the session offers and whether AES is offered, from the
// usages the engine reports.
TEST_F(Callbacks, SecurityUsages)
{
    // Worked rows: with WIFIOZMIMode=0, usages 1,1,1,0 choose kind 2, or 1 when the manual key has
    // 5 characters. When configured, kind 0 becomes 2 and kind 2 with only the first usage becomes
    // 1, both marked changed. With the AES usage set, the kind is untouched, and
    // WIFIOZMISupportAES is "0" when a counted station's level is 7 or 4. Station 24 is still read
    // under a count of 99, and no station is read under -1.
    const struct {
        const char *what;
        std::vector<std::string> store;
        const char *manual_key;  // saved manual key 1 of slot 3
        unsigned char kind_before;
        int usages[4];
        unsigned char kind;
        bool changed;
        const char *support_aes;
    } cases[] = {
        {"first, WEP128", {"WIFIOZMIMode=0"}, "", 0, {1, 1, 1, 0}, 2, false, "1"},
        {"first, WEP128 but a short manual key", {"WIFIOZMIMode=0"}, "abcde", 0, {1, 1, 1, 0}, 1, false, "1"},
        {"first, slot 1 WEP64 stays", {"WIFIOZMIMode=0", "WIFIEncrypType1=WEP"}, "", 1, {1, 1, 0, 0}, 1, false, "1"},
        {"first, WEP64 only", {"WIFIOZMIMode=0"}, "", 2, {1, 0, 0, 0}, 1, false, "1"},
        {"configured, no kind yet", {"WIFIOZMIMode=1"}, "", 0, {1, 1, 0, 0}, 2, true, "1"},
        {"configured, kind kept", {"WIFIOZMIMode=1"}, "", 1, {1, 1, 0, 0}, 1, false, "1"},
        {"configured, WEP64 only", {"WIFIOZMIMode=1"}, "", 2, {1, 0, 0, 0}, 1, true, "1"},
        {"AES: kind untouched", {"WIFIOZMIMode=1"}, "", 2, {1, 1, 1, 1}, 2, false, "1"},
        {"AES with a TKIP-only station",
         {"WIFIOZMIStaCount=2", "WIFIOZMIStaSecLevel_1=15", "WIFIOZMIStaSecLevel_2=7"}, "", 0, {1, 1, 1, 1}, 0, false,
         "0"},
        {"a TKIP-only station beyond the count", {"WIFIOZMIStaCount=1", "WIFIOZMIStaSecLevel_2=7"}, "", 0,
         {1, 1, 1, 1}, 0, false, "1"},
        {"a count of 99", {"WIFIOZMIStaCount=99", "WIFIOZMIStaSecLevel_24=4"}, "", 0, {1, 1, 1, 1}, 0, false, "0"},
        {"a count of -1", {"WIFIOZMIStaCount=-1", "WIFIOZMIStaSecLevel_1=4"}, "", 0, {1, 1, 1, 1}, 0, false, "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        load_store(c.store);
        copy_field(wep_key1, 40, c.manual_key);
        g_set[kBand24].wep_kind = c.kind_before;
        // Cleared first, so the expectation below shows that the call itself sets it.
        set_security_by_ozmi = 0;
        PL_BOOL usages[4] = {c.usages[0], c.usages[1], c.usages[2], c.usages[3]};
        capture([&] { PL_SetOzmiSecurityUsages(1, usages); });
        EXPECT_EQ(g_set[kBand24].wep_kind, c.kind);
        EXPECT_EQ(g.wep_kind_changed, c.changed);
        EXPECT_EQ(key("WIFIOZMISupportAES"), c.support_aes);
        EXPECT_EQ(set_security_by_ozmi, 1);
        // aes_usage follows the fourth usage flag.
        EXPECT_EQ(g.aes_usage, c.usages[3] != 0);
    }
    SetUp();
    PL_BOOL usages[4] = {1, 1, 1, 1};
    // Band 0 writes the _5g variant of the AES key.
    capture([&] { PL_SetOzmiSecurityUsages(0, usages); });
    EXPECT_EQ(key("WIFIOZMISupportAES_5g"), "1");
    capture([&] { PL_SetOzmiSecurityUsages(2, usages); });
    EXPECT_EQ(set_security_by_ozmi, 1);
}

}  // namespace

namespace {

// The hardware-address reader: the interface's address, or the buffer left
// as it was (-2) when there is no such interface; a name longer than the
// request's field is cut, not copied past it.
TEST(HwAddr, ReadsOrLeavesAlone)
{
    // The simulated interface gets a known address, so read_hwaddr returns 0 and copies those six
    // bytes.
    sh("ip link set ra1 address 02:0a:00:00:00:01");
    unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ozmi::read_hwaddr("ra1", mac, false), 0);
    const unsigned char want[6] = {0x02, 0x0a, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(mac, want, 6), 0);
    unsigned char keep[6] = {9, 9, 9, 9, 9, 9};
    // A missing interface gives -2 and leaves the buffer as it was. A 40-character name is cut to
    // the request's field, finds no interface either and gives -2.
    EXPECT_EQ(ozmi::read_hwaddr("nosuch0", keep, false), -2);
    EXPECT_EQ(ozmi::read_hwaddr(std::string(40, 'r').c_str(), keep, false), -2);
    const unsigned char nines[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(memcmp(keep, nines, 6), 0);
    unsigned char out[6] = {};
    // The 11g address is ra1's, the interface set above.
    capture([&] { PL_Get11gMacAddr(out); });
    EXPECT_EQ(memcmp(out, want, 6), 0);
}

}  // namespace
