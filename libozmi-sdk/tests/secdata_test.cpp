// Security data: generation, taking over the manual settings, loading and
// storing through the platform layer, narrowing, and the record check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "qd/sys.h"
#include "secdata.h"
#include "test_pl.h"
#include "trace.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testpl::pl;

// Stops at the first NUL within size, so a field filled to its end without a terminator gives all
// size characters.
std::string text(const char *s, size_t size) { return std::string(s, strnlen(s, size)); }
std::string ssid_of(const OZMI_DATA_WEP &w) { return text(w.SSID, sizeof w.SSID); }
std::string ssid_of(const OZMI_DATA_WPAPSK &w) { return text(w.SSID, sizeof w.SSID); }
std::string psk_of(const OZMI_DATA_WPAPSK &w) { return text(w.PSK, sizeof w.PSK); }
// Only the first WepKeyLen[k] bytes count, so bytes beyond the length stay out of comparisons.
Bytes key_of(const OZMI_DATA_WEP &w, int k) { return Bytes(w.WepKey[k], w.WepKey[k] + w.WepKeyLen[k]); }

// True for an empty string as well.
bool all_of(const std::string &s, const char *allowed)
{
    return s.find_first_not_of(allowed) == std::string::npos;
}

// Which Enable flags are set, strongest first: "AES", "TKIP", "WEP128",
// "WEP64", joined by "+", or "" for none.
std::string enabled(const OZMI_DATA_INFO &r)
{
    std::string s;
    auto add = [&](int on, const char *name) {
        if (on)
            s += s.empty() ? name : std::string("+") + name;
    };
    add(r.DataAES.Enable, "AES");
    add(r.DataTKIP.Enable, "TKIP");
    add(r.DataWEP128.Enable, "WEP128");
    add(r.DataWEP64.Enable, "WEP64");
    return s;
}

// Runs the record check with stdout captured and returns its result; the printed text is handed
// back only when out is given.
int check(int band, const OZMI_DATA_INFO &r, std::string *out = nullptr)
{
    int result = 0;
    std::string s = testpl::stdout_of([&] { result = ozmi::check_security_data(band, &r); });
    if (out)
        *out = s;
    return result;
}

// A fresh record from MakeSecurityInfo for the given level; its SSIDs and keys are random.
OZMI_DATA_INFO generated(uInt32 level)
{
    OZMI_DATA_INFO r;
    MakeSecurityInfo(level, &r);
    return r;
}

class SecurityData : public ::testing::Test {
protected:
    // Each test starts from the platform layer's defaults, so settings and recorded calls of one
    // test do not leak into the next.
    void SetUp() override { testpl::reset(); }
};

TEST_F(SecurityData, GeneratedSetsHaveTheFormatsStationsExpect)
{
    // The content is random, so the format is checked over 20 sets rather than one.
    for (int round = 0; round < 20; ++round) {
        OZMI_DATA_INFO r = generated(0x000F);
        std::vector<std::string> ssids = {ssid_of(r.DataWEP64), ssid_of(r.DataWEP128), ssid_of(r.DataTKIP),
                                          ssid_of(r.DataAES)};
        for (const std::string &s : ssids) {
            // Four random() values as "%08X": 31 bits each.
            ASSERT_EQ(s.size(), 32u) << s;
            EXPECT_TRUE(all_of(s, "0123456789ABCDEF")) << s;
            // random() gives values below 2^31, so the first digit of each eight-digit group is at
            // most 7: 0x7FFFFFFF becomes "7FFFFFFF".
            for (size_t at : {0, 8, 16, 24})
                EXPECT_TRUE(s[at] >= '0' && s[at] <= '7') << s << " at " << at;
        }
        for (const OZMI_DATA_WPAPSK *w : {&r.DataTKIP, &r.DataAES}) {
            EXPECT_EQ(psk_of(*w).size(), 63u);
            EXPECT_TRUE(all_of(psk_of(*w), "0123456789abcdef")) << psk_of(*w);
            EXPECT_EQ(w->KeyLen, 63);
        }
        struct {
            const OZMI_DATA_WEP *w;
            int len;
        } weps[] = {{&r.DataWEP64, 5}, {&r.DataWEP128, 13}};
        for (const auto &c : weps) {
            EXPECT_EQ(c.w->KeyLen, c.len);
            EXPECT_EQ(c.w->PrimaryKey, 1);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(c.w->WepKeyLen[k], c.len) << k;
        }
        EXPECT_EQ(r.EncryptLevel, 0x000Fu);
        EXPECT_EQ(enabled(r), "AES");
        // ASSERT stops the round as soon as a generated set fails the record check.
        ASSERT_EQ(check(1, r), 0);
    }
}

TEST_F(SecurityData, EverySetMadeIsNew)
{
    // Two sets made within the same second differ: the seed accumulates.
    uint32_t before = ozmi::seed_accumulator();
    // The two sets are made back to back, so they differ only because the seed changes between
    // them.
    OZMI_DATA_INFO a = generated(0x0F00), b = generated(0x0F00);
    EXPECT_NE(ozmi::seed_accumulator(), before);
    EXPECT_NE(ssid_of(a.DataAES), ssid_of(b.DataAES));
    EXPECT_NE(psk_of(a.DataAES), psk_of(b.DataAES));
    EXPECT_NE(key_of(a.DataWEP128, 0), key_of(b.DataWEP128, 0));
    // Within one set every configuration has its own SSID and keys.
    EXPECT_NE(ssid_of(a.DataTKIP), ssid_of(a.DataAES));
    EXPECT_NE(psk_of(a.DataTKIP), psk_of(a.DataAES));
    EXPECT_NE(key_of(a.DataWEP64, 0), key_of(a.DataWEP64, 1));
    EXPECT_EQ(check(0, a), 0);
}

TEST_F(SecurityData, EnableFlagsNameTheStrongestLevelOnly)
{
    struct Case {
        uInt32 level;
        const char *enabled;
    } cases[] = {
        {0x000F, "AES"},   {0x0007, "TKIP"},  {0x0003, "WEP128"}, {0x0001, "WEP64"}, {0x0005, "TKIP"},
        {0x0F00, "AES"},   {0x0300, "WEP128"}, {0x0100, "WEP64"}, {0x0000, ""},      {0x0102, "WEP128"},
    };
    for (const Case &c : cases) {
        // The record is made with level 0 and its level replaced afterwards, so only
        // set_enable_flags decides the flags.
        OZMI_DATA_INFO r = generated(0);
        r.EncryptLevel = c.level;
        ozmi::set_enable_flags(&r);
        EXPECT_EQ(enabled(r), c.enabled) << std::hex << c.level;
    }
}

// The manual settings of band 1 for one case.
struct Manual {
    int mode;
    const char *ssid;
    // For WEP modes these are key slots 0 to 3; for modes 5 and 6 only keys[0] is used, as the
    // passphrase.
    std::vector<std::string> keys;  // 0..3, or the passphrase
    int primary;
};

// Slots that m does not give are set to empty strings, so nothing from an earlier case remains.
void set_manual(int band, const Manual &m)
{
    pl().manual_mode[band] = m.mode;
    pl().manual_ssid[band] = m.ssid;
    for (int k = 0; k < 4; ++k)
        pl().manual_key[band][k] = k < static_cast<int>(m.keys.size()) ? m.keys[k] : "";
    pl().manual_primary[band] = m.primary;
}

// The bytes of a C string without its terminating NUL.
Bytes b(const char *s) { return Bytes(s, s + strlen(s)); }

TEST_F(SecurityData, ManualWepSettingsTakeThePlaceOfTheirMode)
{
    // The bytes of the 26-digit hex key of the mode 4 case, two digits per byte.
    const Bytes k13 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};
    struct Case {
        const char *what;
        Manual manual;
        bool wep128;           // which block
        uInt32 level;          // band 1
        std::vector<Bytes> keys;
    } cases[] = {
        {"mode 1, text keys, empty slots filled with the first key",
         {1, "Home", {"", "abcde", "", "vwxyz"}, 2}, false, 0x1,
         {b("abcde"), b("abcde"), b("abcde"), b("vwxyz")}},
        {"mode 2, text key of 13 characters", {2, "Home", {"0123456789abc"}, 1}, true, 0x3,
         {b("0123456789abc"), b("0123456789abc"), b("0123456789abc"), b("0123456789abc")}},
        {"mode 3, hexadecimal", {3, "Home", {"0a0B0c0D0e", "", "FFFFFFFFFF"}, 3}, false, 0x1,
         {{0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, Bytes(5, 0xFF), {0x0A, 0x0B, 0x0C, 0x0D, 0x0E}}},
        {"mode 4, hexadecimal", {4, "Home", {"", "", "", "0123456789ABCDEF0123456789"}, 4}, true, 0x3,
         {k13, k13, k13, k13}},
        // A shorter manual key leaves nothing of the generated key behind it.
        {"mode 1, short text key", {1, "Home", {"abc"}, 1}, false, 0x1,
         {{'a', 'b', 'c', 0, 0}, {'a', 'b', 'c', 0, 0}, {'a', 'b', 'c', 0, 0}, {'a', 'b', 'c', 0, 0}}},
    };
    for (const Case &c : cases) {
        testpl::reset();
        set_manual(1, c.manual);
        // The copy taken before the call lets the blocks that must stay unchanged be compared byte
        // for byte.
        OZMI_DATA_INFO r = generated(0x000F), before = r;
        ASSERT_EQ(SetManualSecurityInfo(1, &r), 0) << c.what;
        const OZMI_DATA_WEP &w = c.wep128 ? r.DataWEP128 : r.DataWEP64;
        EXPECT_EQ(ssid_of(w), "Home") << c.what;
        EXPECT_EQ(w.PrimaryKey, c.manual.primary) << c.what;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(key_of(w, k), c.keys[static_cast<size_t>(k)]) << c.what << " key " << k;
        EXPECT_EQ(w.KeyLen, c.wep128 ? 13 : 5) << c.what;
        EXPECT_EQ(r.EncryptLevel, c.level) << c.what;
        EXPECT_EQ(enabled(r), c.wep128 ? "WEP128" : "WEP64") << c.what;
        // The other WEP block and the WPA blocks stay as generated.
        const OZMI_DATA_WEP &other = c.wep128 ? r.DataWEP64 : r.DataWEP128;
        const OZMI_DATA_WEP &other_before = c.wep128 ? before.DataWEP64 : before.DataWEP128;
        EXPECT_EQ(memcmp(&other, &other_before, sizeof other), 0) << c.what;
        EXPECT_EQ(psk_of(r.DataAES), psk_of(before.DataAES)) << c.what;
        EXPECT_EQ(check(1, r), 0) << c.what;
    }
}

TEST_F(SecurityData, ManualSettingsOfEachModeAndTheirRefusals)
{
    // 63 characters is the longest passphrase accepted; 64 is refused with -3.
    const std::string psk63(63, 'p'), psk64(64, 'p');
    struct Case {
        const char *what;
        int band;
        Manual manual;
        int result;
        bool unchanged;        // the record is left as generated
        uInt32 level;          // EncryptLevel after, when taken over
        const char *enabled;
    } cases[] = {
        {"TKIP", 1, {5, "Home", {"secret-passphrase"}, 1}, 0, false, 0x7, "TKIP"},
        {"AES", 1, {6, "Home", {"secret-passphrase"}, 1}, 0, false, 0xF, "AES"},
        {"AES on 5 GHz", 0, {6, "Home5", {"secret-passphrase"}, 1}, 0, false, 0xF00, "AES"},
        {"WEP 128-bit on 5 GHz", 0, {4, "Home5", {"0123456789ABCDEF0123456789"}, 1}, 0, false, 0x300, "WEP128"},
        {"passphrase of 63 characters", 1, {6, "Home", {psk63}, 1}, 0, false, 0xF, "AES"},
        {"passphrase of 64 characters", 1, {6, "Home", {psk64}, 1}, -3, true, 0, ""},
        {"blank in the SSID (WPA)", 1, {6, "My Home", {"secret-passphrase"}, 1}, -1, true, 0, ""},
        {"blank in the passphrase", 1, {6, "Home", {"secret passphrase"}, 1}, -2, true, 0, ""},
        {"blank in the SSID (WEP)", 1, {1, "My Home", {"abcde"}, 1}, -1, true, 0, ""},
        {"no security", 1, {0, "Home", {}, 1}, 0, true, 0, ""},
        {"unknown mode", 1, {7, "Home", {"abcde"}, 1}, 0, true, 0, ""},
        // No key at all: a WEP network without a key cannot be offered, so
        // the generated set stays as it is.
        {"WEP without any key", 1, {3, "Home", {"", "", "", ""}, 1}, 0, true, 0, ""},
    };
    for (const Case &c : cases) {
        testpl::reset();
        set_manual(c.band, c.manual);
        // Each case starts from a set generated for its own band's bits.
        OZMI_DATA_INFO r = generated(c.band == 0 ? 0x0F00 : 0x000F), before = r;
        ASSERT_EQ(SetManualSecurityInfo(c.band, &r), c.result) << c.what;
        if (c.unchanged) {
            EXPECT_EQ(memcmp(&r, &before, sizeof r), 0) << c.what << ": record changed";
            continue;
        }
        EXPECT_EQ(r.EncryptLevel, c.level) << c.what;
        EXPECT_EQ(enabled(r), c.enabled) << c.what;
        // Mode 5 fills the TKIP block and mode 6 the AES block.
        if (c.manual.mode >= 5) {
            const OZMI_DATA_WPAPSK &w = c.manual.mode == 5 ? r.DataTKIP : r.DataAES;
            EXPECT_EQ(ssid_of(w), c.manual.ssid) << c.what;
            EXPECT_EQ(psk_of(w), c.manual.keys[0]) << c.what;
            EXPECT_EQ(w.KeyLen, static_cast<int>(c.manual.keys[0].size())) << c.what;
        }
        EXPECT_EQ(check(c.band, r), 0) << c.what;
    }
}

// Ozmi settings of one band as the platform layer stores them.
void store_settings(int band, int modes_with_ssid, const char *usages)
{
    // SSIDs are stored for modes 3 up to 2 + modes_with_ssid (modes 3 to 5 when it is 3). Usage m
    // comes from character m - 3 of usages, and keys, transmit keys and passphrases are stored for
    // all four modes.
    auto &s = pl().settings;
    for (int m = 3; m < 3 + modes_with_ssid; ++m)
        s[qd::format("ssid/%d/%d", band, m)] = qd::format("OZMI-%d-%d", band, m);
    for (int m = 3; m <= 6; ++m)
        s[qd::format("usage/%d/%d", band, m)] = usages[m - 3] == '1' ? "1" : "0";
    s[qd::format("key/%d/3/0", band)] = "0102030405";
    s[qd::format("key/%d/3/1", band)] = "";
    s[qd::format("key/%d/3/2", band)] = "a0B0c0d0e0";
    s[qd::format("key/%d/3/3", band)] = "0A0B0C0D0E";
    s[qd::format("primary/%d/3", band)] = "3";
    for (int k = 0; k < 4; ++k)
        s[qd::format("key/%d/4/%d", band, k)] = "000102030405060708090A0B0C";
    s[qd::format("primary/%d/4", band)] = "1";
    s[qd::format("key/%d/5/0", band)] = "tkip-passphrase";
    // 63 characters, the longest passphrase the check allows.
    s[qd::format("key/%d/6/0", band)] = std::string(63, 'a');
}

// True when any recorded platform call equals call exactly, arguments included.
bool called(const std::string &call)
{
    for (const std::string &c : pl().calls)
        if (c == call)
            return true;
    return false;
}

// A zeroed session in which only the two record pointers are set; a null pointer stands for a band
// that is not offered.
OZMI_INFO session(OZMI_DATA_INFO *a, OZMI_DATA_INFO *g)
{
    OZMI_INFO info;
    memset(&info, 0, sizeof info);
    info.secureInfo_11a = a;
    info.secureInfo_11g = g;
    return info;
}

TEST_F(SecurityData, StoredSettingsAreLoaded)
{
    // Usages "0110" turn on modes 4 and 5, which the expectations below read as level 0x0006, with
    // TKIP as the strongest.
    store_settings(1, 4, "0110");
    // Read in pairs, this gives "zz", "01", "02", "03", and the ninth digit is dropped: four
    // bytes, of which the "zz" pair counts as 0.
    pl().settings["key/1/3/3"] = "zz0102030";  // not hexadecimal, odd length
    OZMI_DATA_INFO g;
    // The 0xAA filling would show in any field that loading leaves unwritten.
    memset(&g, 0xAA, sizeof g);
    OZMI_INFO info = session(nullptr, &g);
    ASSERT_EQ(GetOzmiData(0x000F, &info), 0);
    // A complete stored set is loaded as it is, so the manual settings are never asked for.
    EXPECT_FALSE(called("PL_GetManualSecurityMode(1)"));  // nothing generated

    EXPECT_EQ(g.EncryptLevel, 0x0006u);
    EXPECT_EQ(enabled(g), "TKIP");
    EXPECT_EQ(ssid_of(g.DataWEP64), "OZMI-1-3");
    EXPECT_EQ(ssid_of(g.DataAES), "OZMI-1-6");
    EXPECT_EQ(g.DataWEP64.KeyLen, 5);
    EXPECT_EQ(g.DataWEP128.KeyLen, 13);
    EXPECT_EQ(g.DataWEP64.PrimaryKey, 3);
    EXPECT_EQ(key_of(g.DataWEP64, 0), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(key_of(g.DataWEP64, 1), Bytes());
    EXPECT_EQ(key_of(g.DataWEP64, 2), (Bytes{0xA0, 0xB0, 0xC0, 0xD0, 0xE0}));
    EXPECT_EQ(key_of(g.DataWEP64, 3), (Bytes{0x00, 0x01, 0x02, 0x03}));  // other characters count as 0
    // Slot 2 of mode 4 comes from "000102030405060708090A0B0C", 13 bytes.
    EXPECT_EQ(key_of(g.DataWEP128, 2), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(psk_of(g.DataTKIP), "tkip-passphrase");
    EXPECT_EQ(g.DataTKIP.KeyLen, 15);
    EXPECT_EQ(g.DataAES.KeyLen, 63);
}

TEST_F(SecurityData, ThreeOfFourStoredModesMeanAFreshSet)
{
    // Only three of the four modes have a stored SSID, so the stored set is not used; a new one is
    // generated and the manual AES setting of band 1 is taken over.
    store_settings(1, 3, "1111");
    set_manual(1, {6, "Home", {"secret-passphrase"}, 1});
    OZMI_DATA_INFO g;
    OZMI_INFO info = session(nullptr, &g);
    ASSERT_EQ(GetOzmiData(0x000F, &info), 0);
    EXPECT_TRUE(called("PL_GetManualSecurityMode(1)"));
    // 32 characters, the length of a generated SSID.
    EXPECT_EQ(ssid_of(g.DataWEP64).size(), 32u);  // generated, not "OZMI-1-3"
    EXPECT_EQ(ssid_of(g.DataAES), "Home");
    EXPECT_EQ(g.EncryptLevel, 0x000Fu);
    EXPECT_EQ(check(1, g), 0);
}

TEST_F(SecurityData, EveryOfferedBandIsPrepared)
{
    // Both bands in use: each attached record is prepared for its own band,
    // so that both pass the session's check.
    store_settings(0, 4, "1111");
    set_manual(1, {5, "Home", {"secret-passphrase"}, 1});
    OZMI_DATA_INFO a, g;
    OZMI_INFO info = session(&a, &g);
    // 0x0F0F offers both bands: band 0 loads its stored set, while band 1 has none stored and
    // takes over its manual TKIP setting.
    ASSERT_EQ(GetOzmiData(0x0F0F, &info), 0);
    EXPECT_EQ(a.EncryptLevel, 0x0F00u);
    EXPECT_EQ(ssid_of(a.DataAES), "OZMI-0-6");
    EXPECT_EQ(g.EncryptLevel, 0x0007u);
    EXPECT_EQ(ssid_of(g.DataTKIP), "Home");
    EXPECT_EQ(check(0, a), 0);
    EXPECT_EQ(check(1, g), 0);

    // A refusal on either band fails the preparation.
    testpl::reset();
    // A blank in band 0's manual passphrase makes that band's preparation fail with -2, and
    // GetOzmiData returns that result.
    set_manual(0, {6, "Home5", {"secret passphrase"}, 1});
    info = session(&a, &g);
    EXPECT_EQ(GetOzmiData(0x0F0F, &info), -2);

    // Only the 5 GHz band offered.
    testpl::reset();
    info = session(&a, nullptr);
    ASSERT_EQ(GetOzmiData(0x0F00, &info), 0);
    EXPECT_EQ(a.EncryptLevel, 0x0F00u);
    EXPECT_EQ(check(0, a), 0);

    // No band offered: nothing to prepare is a failure.
    info = session(nullptr, nullptr);
    // A zero level and no attached record give -4.
    EXPECT_EQ(GetOzmiData(0, &info), -4);
}

TEST_F(SecurityData, NarrowingToTheGrantedLevels)
{
    struct Case {
        int band;
        uInt32 level, grant;
        int result;
        uInt32 after;
        const char *enabled;
    } cases[] = {
        {1, 0x000F, 0x0006, 0, 0x0006, "TKIP"},
        {1, 0x000F, 0x0001, 0, 0x0001, "WEP64"},
        {1, 0x0007, 0x000F, 0, 0x0007, "TKIP"},
        {1, 0x0003, 0x000C, -1, 0x0003, "WEP128"},  // nothing in common: unchanged
        {1, 0x000F, 0x0F00, -1, 0x000F, "AES"},
        {0, 0x0F00, 0x0300, 0, 0x0300, "WEP128"},
        {0, 0x0F00, 0x0C00, 0, 0x0C00, "AES"},
    };
    for (const Case &c : cases) {
        OZMI_DATA_INFO r = generated(c.level), before = r;
        EXPECT_EQ(IsRenewSecurityData(c.band, c.grant, &r), c.result) << std::hex << c.level << "/" << c.grant;
        EXPECT_EQ(r.EncryptLevel, c.after) << std::hex << c.level << "/" << c.grant;
        EXPECT_EQ(enabled(r), c.enabled) << std::hex << c.level << "/" << c.grant;
        if (c.result != 0) {
            EXPECT_EQ(memcmp(&r, &before, sizeof r), 0);
        }
    }
}

TEST_F(SecurityData, StoredAndLoadedBackUnchanged)
{
    for (int band : {0, 1}) {
        testpl::reset();
        uInt32 mask = band == 0 ? 0x0F00 : 0x000F;
        OZMI_DATA_INFO r = generated(mask);
        // Slot 2 of WEP64 is emptied, length and bytes both, to check that an empty slot survives
        // storing and loading.
        r.DataWEP64.WepKeyLen[2] = 0;  // an empty slot stays empty
        memset(r.DataWEP64.WepKey[2], 0, sizeof r.DataWEP64.WepKey[2]);
        r.DataWEP128.PrimaryKey = 4;
        // The mask ANDed with 0x0606 keeps WEP128 and TKIP of the band (0x0006 for band 1), which
        // is the "0110" usages expected below.
        ASSERT_EQ(IsRenewSecurityData(band, mask & 0x0606, &r), 0);
        ASSERT_EQ(SaveSecurityData(mask, &r, band == 0 ? "rai0" : "ra0"), 0);

        EXPECT_EQ(pl().settings[qd::format("key/%d/3/2", band)], "");
        // A 5-byte key is stored as 10 hex digits.
        EXPECT_EQ(pl().settings[qd::format("key/%d/3/0", band)].size(), 10u);
        EXPECT_TRUE(called(qd::format("PL_SetOzmiSecurityUsages(%d,0110)", band)));
        // Storing one band writes no usages for the other band.
        EXPECT_FALSE(called(qd::format("PL_SetOzmiSecurityUsages(%d,0110)", 1 - band)));

        OZMI_DATA_INFO back;
        OZMI_INFO info = session(band == 0 ? &back : nullptr, band == 1 ? &back : nullptr);
        ASSERT_EQ(GetOzmiData(mask, &info), 0);
        // Loading what was stored gives back a byte-for-byte identical record.
        EXPECT_EQ(memcmp(&back, &r, sizeof r), 0) << "band " << band;
    }
}

TEST_F(SecurityData, StoringWritesTheBlocksOfTheMaskAndTheUsages)
{
    OZMI_DATA_INFO r = generated(0x000F);
    // The level keeps only AES, while the mask 0x0009 still covers WEP64 and AES. Both blocks are
    // therefore written, but the usages follow the level alone: "0001".
    r.EncryptLevel = 0x0008;
    memcpy(r.DataWEP64.WepKey[0], "\x01\x02\xAB\xCD\xEF", 5);
    strcpy(r.DataAES.SSID, "NET");
    strcpy(r.DataAES.PSK, "aes-passphrase");
    pl().calls.clear();
    SaveSecurityData(0x0009, &r, "ra0");
    std::vector<std::string> expected;
    for (int k = 0; k < 4; ++k) {
        std::string hex;
        for (int i = 0; i < 5; ++i)
            hex += qd::format("%02X", r.DataWEP64.WepKey[k][i]);
        expected.push_back(qd::format("PL_SetOzmiKeyText(1,3,%d,%s)", k, hex.c_str()));
    }
    EXPECT_EQ(expected[0], "PL_SetOzmiKeyText(1,3,0,0102ABCDEF)");
    // The calls must come in this order: WEP64's four keys, its transmit key and its SSID, then
    // AES's passphrase and SSID, and last the usages.
    expected.push_back("PL_SetOzmiWepSendPrimaryKeyIndex(1,3,1)");
    expected.push_back("PL_SetOzmiSSID(1,3," + ssid_of(r.DataWEP64) + ")");
    expected.push_back("PL_SetOzmiKeyText(1,6,0,aes-passphrase)");
    expected.push_back("PL_SetOzmiSSID(1,6,NET)");
    expected.push_back("PL_SetOzmiSecurityUsages(1,0001)");
    EXPECT_EQ(pl().calls, expected);
}

TEST_F(SecurityData, RecordCheckFindsEachFault)
{
    struct Case {
        const char *what;
        int band;
        // Each case spoils one field of a usable band-1 record, and message is the last text the
        // check prints for it.
        void (*spoil)(OZMI_DATA_INFO &);
        const char *message;  // "" for a usable record
    } cases[] = {
        {"usable", 1, [](OZMI_DATA_INFO &) {}, ""},
        {"no level of the band", 1, [](OZMI_DATA_INFO &r) { r.EncryptLevel = 0x0F00; }, "EncryptLevel data error!!\n"},
        {"level of the other band", 0, [](OZMI_DATA_INFO &) {}, "EncryptLevel data error!!\n"},
        {"WEP key length", 1, [](OZMI_DATA_INFO &r) { r.DataWEP128.KeyLen = 10; }, "KeyLen data error!!\n"},
        {"transmit key 0", 1, [](OZMI_DATA_INFO &r) { r.DataWEP64.PrimaryKey = 0; }, "PrimaryKey data error!!\n"},
        {"transmit key 5", 1, [](OZMI_DATA_INFO &r) { r.DataWEP64.PrimaryKey = 5; }, "PrimaryKey data error!!\n"},
        {"empty SSID", 1, [](OZMI_DATA_INFO &r) { r.DataWEP64.SSID[0] = 0; },
         "SSID data length error!! (len = 0)\n"},
        {"SSID of 33", 1, [](OZMI_DATA_INFO &r) { memset(r.DataWEP64.SSID, 'S', 33); },
         "SSID data length error!! (len = 33)\n"},
        {"SSID without end", 1, [](OZMI_DATA_INFO &r) { memset(r.DataWEP64.SSID, 'S', 64); },
         "SSID data length error!! (len = 64)\n"},
        {"one key of another length", 1, [](OZMI_DATA_INFO &r) { r.DataWEP64.WepKeyLen[1] = 13; },
         "key1 length error!! (DataLen = 13)\n"},
        {"all keys empty", 1, [](OZMI_DATA_INFO &r) { memset(r.DataWEP128.WepKeyLen, 0, 16); },
         "All WEP KEY data length ZERO!!\n"},
        {"passphrase length 7", 1, [](OZMI_DATA_INFO &r) { r.DataAES.KeyLen = 7; }, "KeyLen data error!!\n"},
        {"passphrase length 64", 1, [](OZMI_DATA_INFO &r) { r.DataTKIP.KeyLen = 64; }, "KeyLen data error!!\n"},
        {"passphrase shorter than its length", 1, [](OZMI_DATA_INFO &r) { r.DataTKIP.PSK[10] = 0; },
         "PSK data length error!! (len = 10)\n"},
        {"WPA SSID", 1, [](OZMI_DATA_INFO &r) { r.DataAES.SSID[0] = 0; }, "SSID data length error!! (len = 0)\n"},
    };
    for (const Case &c : cases) {
        OZMI_DATA_INFO r = generated(0x000F);
        c.spoil(r);
        std::string out;
        int result = check(c.band, r, &out);
        // Whatever the outcome, the check first prints a header naming the band, "11a" for band 0
        // and "11b" for band 1.
        EXPECT_EQ(out.rfind(c.band == 0 ? "OZMI_DATA_INFO (11a)\n" : "OZMI_DATA_INFO (11b)\n", 0), 0u) << c.what;
        if (*c.message == '\0') {
            EXPECT_EQ(result, 0) << c.what << "\n" << out;
        } else {
            EXPECT_EQ(result, -1) << c.what;
            EXPECT_GE(out.size(), strlen(c.message));
            // Only the end of the output is compared, because the check prints the record's fields
            // before its error line.
            EXPECT_EQ(out.substr(out.size() - strlen(c.message)), c.message) << c.what << "\n" << out;
        }
    }
}

TEST_F(SecurityData, DumpAsTraceLines)
{
    OZMI_DATA_INFO r;
    // A zeroed record with only the fields whose dump lines are checked below.
    memset(&r, 0, sizeof r);
    r.EncryptLevel = 0x000F;
    r.DataWEP64.KeyLen = 5;
    memcpy(r.DataWEP64.WepKey[0], "\x01\x02\x03\x04\xAB", 5);
    r.DataWEP64.WepKeyLen[0] = 5;
    strcpy(r.DataWEP64.SSID, "NET64");
    strcpy(r.DataAES.PSK, "passphrase");
    // The dump needs both the protocol trace flag and the message-file option; the second run,
    // with the option cleared, must print nothing.
    s_talveno_debug = 1;
    ozmi::set_options(OZMI_OPT_MSGFILE);
    std::string out = testpl::stdout_of([&] { PrintSecurityData(&r); });
    ozmi::set_options(0);
    std::string quiet = testpl::stdout_of([&] { PrintSecurityData(&r); });
    s_talveno_debug = 0;
    for (const char *line : {" PrintSecurityData: EncryptLevel 0000000F\n", ": Key0  01020304AB(5)\n",
                             ": Key1 is empty(0)\n", ": SSID  NET64\n", ": WPA-PSK  passphrase\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The dump's output begins with a trace prefix that names OZMIdataOperation.
    EXPECT_EQ(out.rfind("OZMIdataOperation(", 0), 0u) << out;
    EXPECT_EQ(quiet, "");  // the dump belongs to the message-file option
}

}  // namespace
