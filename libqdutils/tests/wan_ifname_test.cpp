// The WAN interface name from WanIPAssignment and PPPoEDefault, with the
// messages each failure prints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "helpers.h"
#include "qdutils.h"

using qdutest::capture;
using qdutest::store;

namespace {

// Both forms print this same line to stdout when PPPoEDefault is absent or outside 1..5.
const char kWrongPpp[] = "getWanIfName ERROR=> Wrong default PPP interface!\n";

struct Case {
    const char *assignment, *pppoe_default;  // null: key absent
    const char *name;
    int rc;
    const char *message, *message2;  // getWanIfName, getWanIfName2
};

// Assignments 0, 1 and 3 give vlan0002 whatever PPPoEDefault holds; assignment 2 gives ppp(N-1)
// for PPPoEDefault N in 1..5, e.g. 3 gives ppp2; any other assignment, empty or absent included,
// is unknown, and the second form spells its message "Uknown".
const Case kCases[] = {
    {"0", nullptr, "vlan0002", 0, "", ""},
    {"1", nullptr, "vlan0002", 0, "", ""},
    {"3", "4", "vlan0002", 0, "", ""},
    {"2", "1", "ppp0", 0, "", ""},
    {"2", "3", "ppp2", 0, "", ""},
    {"2", "5", "ppp4", 0, "", ""},
    {"2", "6", "", -1, kWrongPpp, kWrongPpp},
    {"2", "0", "", -1, kWrongPpp, kWrongPpp},
    {"2", "-1", "", -1, kWrongPpp, kWrongPpp},
    {"2", nullptr, "", -1, kWrongPpp, kWrongPpp},
    {"4", "1", "", -1, "getWanIfName ERROR => Unknown WAN interface!\n",
     "getWanIfName2 ERROR => Uknown WAN interface!\n"},
    {"", "1", "", -1, "getWanIfName ERROR => Unknown WAN interface!\n",
     "getWanIfName2 ERROR => Uknown WAN interface!\n"},
    {nullptr, "1", "", -1, "getWanIfName ERROR => Unknown WAN interface!\n",
     "getWanIfName2 ERROR => Uknown WAN interface!\n"},
};

// Names the row in each failure, with "(absent)" for a null key.
std::string label(const Case &c)
{
    return std::string("WanIPAssignment=") + (c.assignment ? c.assignment : "(absent)") +
           " PPPoEDefault=" + (c.pppoe_default ? c.pppoe_default : "(absent)");
}

TEST(WanIfName, EveryAssignment)
{
    for (const auto &c : kCases) {
        SCOPED_TRACE(label(c));
        store("WanIPAssignment", c.assignment);
        store("PPPoEDefault", c.pppoe_default);

        char name[32];
        // Filling with 'X' shows that even on failure getWanIfName writes a terminator, since the
        // error rows expect "".
        memset(name, 'X', sizeof name);
        int rc = 99;
        auto o = capture([&] { rc = getWanIfName(name); });
        EXPECT_EQ(rc, c.rc);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(o.out, c.message);
        // Failures print to stdout only, never to stderr.
        EXPECT_EQ(o.err, "");
    }
}

TEST(WanIfName, SecondFormFillsExactlyTenBytes)
{
    for (const auto &c : kCases) {
        SCOPED_TRACE(label(c));
        store("WanIPAssignment", c.assignment);
        store("PPPoEDefault", c.pppoe_default);

        char area[12];
        memset(area, 'X', sizeof area);
        int rc = 99;
        auto o = capture([&] { rc = getWanIfName2(area); });
        EXPECT_EQ(rc, c.rc);
        // The name is zero-padded to ten bytes, e.g. "ppp0" plus six NULs; error rows expect ten
        // NULs.
        EXPECT_EQ(std::string(area, 10), std::string(c.name) + std::string(10 - strlen(c.name), '\0'));
        // Bytes past the tenth keep their 'X'.
        EXPECT_EQ(std::string(area + 10, 2), "XX");
        EXPECT_EQ(o.out, c.message2);
    }
}

TEST(WanIfName, InitSetsTheWanVlan)
{
    // Cleared first so the check shows init_interface_name wrote WanIf.
    memset(WanIf, 0, sizeof WanIf);
    init_interface_name();
    EXPECT_STREQ(WanIf, "vlan0002");
}

TEST(WanIfName, WanAddressIsTheChosenInterfacesAddress)
{
    // Sixteen bytes fit the longest dotted address, 15 characters plus the terminator.
    ASSERT_EQ(qdutest::sh("ip addr add 10.0.0.2/24 dev vlan0002"), 0);
    char ip[16] = "";

    store("WanIPAssignment", "1");
    EXPECT_EQ(getWANIP(ip), 0);
    EXPECT_STREQ(ip, "10.0.0.2");

    // PPPoE session 2 is not up: there is no ppp1 to ask.
    store("WanIPAssignment", "2");
    // PPPoEDefault 2 maps to ppp1, following the N-1 rule of the table.
    store("PPPoEDefault", "2");
    int rc = 0;
    auto o = capture([&] { rc = getWANIP(ip); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(o.out, "Fail to lookup ppp1 ip addr\n");

    // The message comes from getWanIfName2, so getWANIP picks its interface through the second
    // form.
    store("WanIPAssignment", "9");
    o = capture([&] { rc = getWANIP(ip); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(o.out, "getWanIfName2 ERROR => Uknown WAN interface!\n");
}

}  // namespace
