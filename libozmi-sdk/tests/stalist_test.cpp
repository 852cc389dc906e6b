// The access point's station table: loading both bands' lists into one
// table, adding the stations of a session, and storing it back per band.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qd/sys.h"
#include "test_pl.h"

namespace {

using testpl::pl;

// Builds a station whose MAC ends in the two low bytes of n, high byte first (n = 300 gives
// ...:01:2C), so each n up to 65535 gets its own MAC; the name is "station n" when none is given.
testpl::Station station(int n, int level, PL_BOOL allow, const std::string &name = "")
{
    testpl::Station s;
    unsigned char mac[6] = {0x02, 0x5A, 0x00, 0x00, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    memcpy(s.mac, mac, 6);
    s.name = name.empty() ? qd::format("station %d", n) : name;
    s.level = level;
    s.allow = allow;
    return s;
}

// Reads StaName up to its first NUL, or the whole field when it has no NUL, so a name that fills
// the field is never read past its end.
std::string name_of(const STA_DATA &e) { return std::string(e.StaName, strnlen(e.StaName, sizeof e.StaName)); }

// A STATION_DATA over `buf` holding `text`.
STATION_DATA station_name(char *buf, const std::string &text, unsigned char type = 0)
{
    // Zeroing the whole buffer and then copying at most OZMI_NAME_SIZE - 1 bytes keeps a
    // terminator in place, so strlen below stops inside buf; dataLen counts that terminator, e.g.
    // 8 for "Renamed".
    memset(buf, 0, OZMI_NAME_SIZE);
    memcpy(buf, text.data(), text.size() < OZMI_NAME_SIZE - 1 ? text.size() : OZMI_NAME_SIZE - 1);
    STATION_DATA d;
    d.dataLen = static_cast<unsigned short>(strlen(buf) + 1);
    d.dataType = type;
    d.String = buf;
    return d;
}

class StationTable : public ::testing::Test {
protected:
    // The table-driven tests call this again at the top of each case, so every case starts with a
    // fresh platform record and an all-zero table.
    void SetUp() override
    {
        testpl::reset();
        memset(table, 0, sizeof table);
    }
    // Loads band 0 into the empty table, then band 1 starting at band 0's count, and returns the
    // combined count; the tests rely on band 0's stations coming first.
    int load()
    {
        int count = LoadStaData(table, OZMI_MAX_STA_DATA, 0, 0);
        return LoadStaData(table, OZMI_MAX_STA_DATA, count, 1);
    }
    STA_DATA table[OZMI_MAX_STA_DATA];
};

// Of 30 stored band-0 stations only the first OZMI_MAX_STA_DATA are kept, in stored order, and a
// band-0 level of 0x4 lands in the table shifted up a byte as 0x400.
TEST_F(StationTable, ThirtyStoredStationsFillTheTableWithTheFirst24)
{
    for (int n = 0; n < 30; ++n)
        pl().stations[0].push_back(station(n, 0x4, 1));
    ASSERT_EQ(load(), OZMI_MAX_STA_DATA);
    for (int n = 0; n < OZMI_MAX_STA_DATA; ++n) {
        EXPECT_EQ(memcmp(table[n].MacAddr, pl().stations[0][static_cast<size_t>(n)].mac, 6), 0) << n;
        EXPECT_EQ(name_of(table[n]), qd::format("station %d", n));
        EXPECT_EQ(table[n].EncryptLevel, 0x400u);  // 5 GHz bits
        EXPECT_EQ(table[n].ConnectAllow, 1);
    }
}

// Station 1 is on both bands: band-0 bits 0x8 become 0x800 and band-1 bits 0x6 stay 0x006, giving
// one entry of 0x806, and band-1-only station 3 goes after band 0's stations. The entry is allowed
// only when both bands allow it, and the {7, 1} case expects any nonzero flag to count, with 1
// stored.
TEST_F(StationTable, StationOnBothBandsIsOneEntryWithBothBandsBits)
{
    struct Case {
        PL_BOOL allow_a, allow_g, allow;
    } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {7, 1, 1}};
    for (const Case &c : cases) {
        SetUp();
        pl().stations[0] = {station(1, 0x8, c.allow_a), station(2, 0x4, 1)};
        pl().stations[1] = {station(3, 0x1, 1), station(1, 0x6, c.allow_g)};
        ASSERT_EQ(load(), 3);
        EXPECT_EQ(table[0].EncryptLevel, 0x806u);
        EXPECT_EQ(table[0].ConnectAllow, c.allow) << c.allow_a << c.allow_g;
        EXPECT_EQ(table[1].EncryptLevel, 0x400u);
        EXPECT_EQ(table[2].EncryptLevel, 0x001u);
    }
}

// With the table already full from band 0, band 1's unknown station 100 is dropped, but station 5,
// already present, still gets its band-1 bits merged (0x800 | 0x002) and its not-allowed flag.
TEST_F(StationTable, FullTableStillTakesTheOtherBandsBitsOfKnownStations)
{
    for (int n = 0; n < OZMI_MAX_STA_DATA; ++n)
        pl().stations[0].push_back(station(n, 0x8, 1));
    pl().stations[1] = {station(100, 0xF, 1), station(5, 0x2, 0)};
    ASSERT_EQ(load(), OZMI_MAX_STA_DATA);
    EXPECT_EQ(table[5].EncryptLevel, 0x802u);
    EXPECT_EQ(table[5].ConnectAllow, 0);
    for (const STA_DATA &e : table)
        EXPECT_NE(e.MacAddr[5], 100);
}

// GetStalist adds an unknown MAC with no level bits and connection allowed, returns 0 and raises
// count through the pointer.
TEST_F(StationTable, StationsOfASession)
{
    int count = 0;
    char buf[OZMI_NAME_SIZE];
    unsigned char mac1[6] = {0x02, 0, 0, 0, 0, 0x11}, mac2[6] = {0x02, 0, 0, 0, 0, 0x22};
    STATION_DATA name = station_name(buf, "Vendor Station");
    ASSERT_EQ(GetStalist(mac1, table, &count, OZMI_MAX_STA_DATA, &name), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(name_of(table[0]), "Vendor Station");
    EXPECT_EQ(table[0].EncryptLevel, 0u);
    EXPECT_EQ(table[0].ConnectAllow, 1);

    // Known again: only the name is refreshed.
    table[0].EncryptLevel = 0x8;
    table[0].ConnectAllow = 0;
    name = station_name(buf, "Renamed");
    ASSERT_EQ(GetStalist(mac1, table, &count, OZMI_MAX_STA_DATA, &name), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(name_of(table[0]), "Renamed");
    EXPECT_EQ(table[0].EncryptLevel, 0x8u);
    EXPECT_EQ(table[0].ConnectAllow, 0);

    // The levels the station asked for, of the meaningful bits only.
    SetStaCryptData(mac1, 0xFFFF, table, count);
    // Passing 0xFFFF stores 0x0F0F, so only the low four bits of each byte are kept, and the
    // result replaces the earlier 0x8 instead of adding to it.
    EXPECT_EQ(table[0].EncryptLevel, 0x0F0Fu);
    SetStaCryptData(mac2, 0x0001, table, count);  // not in the table
    EXPECT_EQ(table[0].EncryptLevel, 0x0F0Fu);

    // A name longer than the table holds is cut.
    name = station_name(buf, std::string(300, 'n'));
    // mac2 is unknown so far, so it takes the second slot.
    ASSERT_EQ(GetStalist(mac2, table, &count, OZMI_MAX_STA_DATA, &name), 0);
    EXPECT_EQ(name_of(table[1]), std::string(255, 'n'));
}

// With count at the maximum, an unknown MAC gets 1 back and leaves count and every byte of the
// table unchanged, while a MAC already present is still renamed in place and gets 0.
TEST_F(StationTable, FullTableRefusesNewStationsButAcceptsKnownOnes)
{
    for (int n = 0; n < OZMI_MAX_STA_DATA; ++n)
        pl().stations[1].push_back(station(n, 0x4, 1));
    int count = load();
    ASSERT_EQ(count, OZMI_MAX_STA_DATA);
    STA_DATA before[OZMI_MAX_STA_DATA];
    memcpy(before, table, sizeof table);

    char buf[OZMI_NAME_SIZE];
    STATION_DATA name = station_name(buf, "Newcomer");
    unsigned char unknown[6] = {0x02, 0, 0, 0, 0, 0x99};
    EXPECT_EQ(GetStalist(unknown, table, &count, OZMI_MAX_STA_DATA, &name), 1);
    EXPECT_EQ(count, OZMI_MAX_STA_DATA);
    EXPECT_EQ(memcmp(before, table, sizeof table), 0);

    name = station_name(buf, "Known");
    EXPECT_EQ(GetStalist(pl().stations[1][7].mac, table, &count, OZMI_MAX_STA_DATA, &name), 0);
    EXPECT_EQ(count, OZMI_MAX_STA_DATA);
    EXPECT_EQ(name_of(table[7]), "Known");
}

// Each band stores its byte of the entry's level ANDed with this access point's own level for that
// band: 0x0C04 with own levels 0x0400 and 0x0003 stores 0xC & 0x4 = 0x4 for band 0 and 0x4 & 0x3 =
// 0 for band 1.
TEST_F(StationTable, StoredPerBandWithTheConverterCopyRule)
{
    struct Case {
        const char *name;
        uInt32 level;
        uInt32 my_a, my_g;
        int bits_a, bits_g;  // stored for band 0, band 1
    } cases[] = {
        {"Station", 0x0C04, 0x0F00, 0x000F, 0xC, 0x4},
        {"Station", 0x0C04, 0x0F00, 0x0006, 0xC, 0x4},
        {"Station", 0x0C04, 0x0400, 0x0003, 0x4, 0x0},
        // An Ethernet converter for both bands gets the bits of the band it
        // has on the band it lacks.
        {"Vendor WLI-AG (EC)", 0x0400, 0x0F00, 0x000F, 0x4, 0x4},
        {"Vendor WLI-AG (EthernetConverter)", 0x0008, 0x0F00, 0x000F, 0x8, 0x8},
        {"Vendor WLI-AG (EC)", 0x0208, 0x0F00, 0x000F, 0x2, 0x8},
        {"Vendor WLI-AG (EC)", 0x0400, 0x0F00, 0x0000, 0x4, 0x0},
        {"Vendor WLI-A (EC)", 0x0400, 0x0F00, 0x000F, 0x4, 0x0},   // no "AG"
        {"Vendor WLI-AG", 0x0400, 0x0F00, 0x000F, 0x4, 0x0},       // no converter
    };
    // The converter cases show the copy happens only when one band's byte is zero and before the
    // own-level mask: 0x0208 keeps 0x2 and 0x8 apart, and an own band-1 level of 0 still stores 0
    // after copying.
    for (const Case &c : cases) {
        SetUp();
        pl().level[0] = c.my_a;
        pl().level[1] = c.my_g;
        STA_DATA e;
        memset(&e, 0, sizeof e);
        memcpy(e.MacAddr, "\x02\x00\x00\x00\x00\x42", 6);
        strcpy(e.StaName, c.name);
        e.EncryptLevel = c.level;
        e.ConnectAllow = 1;
        // Runs once per band over the same one-entry table; each run replaces that band's whole
        // stored list.
        SaveStaData(&e, 1, 0);
        SaveStaData(&e, 1, 1);
        ASSERT_EQ(pl().stations[0].size(), 1u);
        ASSERT_EQ(pl().stations[1].size(), 1u);
        EXPECT_EQ(pl().stations[0][0].level, c.bits_a) << c.name << " " << std::hex << c.level;
        EXPECT_EQ(pl().stations[1][0].level, c.bits_g) << c.name << " " << std::hex << c.level;
        EXPECT_EQ(pl().stations[1][0].name, c.name);
        EXPECT_EQ(pl().stations[1][0].allow, 1);
        EXPECT_EQ(memcmp(pl().stations[0][0].mac, e.MacAddr, 6), 0);
    }
}

// Saves three loaded stations plus one added in the session, then loads the stored lists back into
// a cleared table.
TEST_F(StationTable, StoredListReadsBackAsTheSameTable)
{
    pl().stations[0] = {station(1, 0x8, 1), station(2, 0x4, 0)};
    pl().stations[1] = {station(2, 0x1, 0), station(3, 0x6, 1)};
    int count = load();
    ASSERT_EQ(count, 3);
    char buf[OZMI_NAME_SIZE];
    STATION_DATA name = station_name(buf, "Newcomer");
    unsigned char mac[6] = {0x02, 0, 0, 0, 0, 0x77};
    ASSERT_EQ(GetStalist(mac, table, &count, OZMI_MAX_STA_DATA, &name), 0);
    // 0x0808 gives the newcomer 0x8 on each band, which appears as level 0x8 in slot 3 of both
    // stored lists.
    SetStaCryptData(mac, 0x0808, table, count);

    pl().calls.clear();
    SaveStaData(table, count, 0);
    SaveStaData(table, count, 1);
    // Two platform calls come before band 0's list is opened, and it is opened with the full count
    // of 4.
    EXPECT_EQ(pl().calls[2], "PL_BeginSetOzmiStations(0,4)");
    EXPECT_EQ(pl().calls.back(), "PL_EndSetOzmiStations(1)");
    EXPECT_EQ(pl().stations[0].size(), 4u);
    EXPECT_EQ(pl().stations[0][3].level, 0x8);
    EXPECT_EQ(pl().stations[1][3].level, 0x8);
    EXPECT_EQ(pl().stations[1][0].level, 0x0);  // station 1 has no 2.4 GHz bits

    // The reloaded table must match the saved one entry for entry, so per-band storing and
    // load-time merging lose nothing, including station 2's not-allowed flag on both bands.
    STA_DATA saved[OZMI_MAX_STA_DATA];
    memcpy(saved, table, sizeof table);
    memset(table, 0, sizeof table);
    ASSERT_EQ(load(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(memcmp(saved[i].MacAddr, table[i].MacAddr, 6), 0) << i;
        EXPECT_EQ(name_of(saved[i]), name_of(table[i])) << i;
        EXPECT_EQ(saved[i].EncryptLevel, table[i].EncryptLevel) << i;
        EXPECT_EQ(saved[i].ConnectAllow, table[i].ConnectAllow) << i;
    }
}

}  // namespace
