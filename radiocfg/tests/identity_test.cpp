// The first-boot wireless identity: the store and the command lines of a
// first boot for several regions, with and without a factory area; nothing
// on a later run; two first runs at once; hostile factory values; a LAN MAC
// address that cannot name anything.
//
// "qd_utils default_chk" is a double here (the service tool's own comes
// with it): it refills WIFIFacWPAPSK1 (Region JP only) and
// WIFIWPSDefaultPIN from the boot loader's environment, /var/sim/flash/bootenv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "golden.h"
#include "nvram.h"
#include "radiocfg.h"

namespace {

using rctest::joined;
using rctest::lines_of;
using rctest::read_file;
using rctest::write_file;

constexpr const char *kTrace = "/tmp/identity.trace";
constexpr const char *kMac = "02:00:00:00:BB:CC";

void install_qd_utils_double()
{
    write_file("/usr/sbin/qd_utils", R"SH(#!/bin/sh
# test double: default_chk refills a factory value from the boot loader's
# environment
[ "$1" = default_chk ] || exit 0
env() { sed -n "s/^$1=//p" /var/sim/flash/bootenv 2>/dev/null; }
v=$(nvram get "$2")
case $2 in
WIFIWPSDefaultPIN) [ ${#v} -ge 8 ] || { b=$(env WPSDefaultPIN_BK); [ -z "$b" ] || nvram set "WIFIWPSDefaultPIN=$b"; } ;;
WIFIFacWPAPSK1) [ "$(nvram get Region)" != JP ] || [ ${#v} -ge 13 ] || { b=$(env FacWPAPSK1_BK); [ -z "$b" ] || nvram set "WIFIFacWPAPSK1=$b"; } ;;
esac
exit 0
)SH");
    chmod("/usr/sbin/qd_utils", 0755);
}

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        install_qd_utils_double();
        rctest::clear_store();
        unlink("/var/sim/flash/bootenv");
        unlink(kTrace);
        nvram_set("LanMacAddr", kMac);
        nvram_set("WIFIWscConfStatus", "1");
        nvram_set("WIFIApply", "0");
        nvram_set("WIFIModuleEnable", "1");
        nvram_set("WIFIModuleEnable_5g", "1");
    }
    void TearDown() override { unsetenv("QD_TRACE"); }

    // init_factory_wifi_defaults with the runner's trace; its command lines.
    std::vector<std::string> first_boot(int *rc = nullptr)
    {
        unlink(kTrace);
        setenv("QD_TRACE", kTrace, 1);
        int r = radiocfg::init_factory_wifi_defaults();
        unsetenv("QD_TRACE");
        if (rc)
            *rc = r;
        return commands();
    }
    static std::vector<std::string> commands()
    {
        std::vector<std::string> out;
        for (const auto &l : lines_of(read_file(kTrace)))
            if (l.compare(0, 2, "+ ") == 0)
                out.push_back(l.substr(2));
        return out;
    }
};

std::string value(const char *key)
{
    const char *v = nvram_get(key);
    return v ? v : "";
}

bool all_of(const std::string &s, const char *alphabet)
{
    return s.find_first_not_of(alphabet) == std::string::npos;
}

std::string replaced(std::string text, const std::string &what, const std::string &with)
{
    if (what.empty())
        return text;
    for (size_t p; (p = text.find(what)) != std::string::npos;)
        text.replace(p, what.size(), with);
    return text;
}

// Store changes with the drawn values shown by name: a whole value that is
// K, its first five characters, the PIN or IdentificationInfo, and K
// inside combined values.
std::string named(const std::string &changes, const std::string &k, const std::string &pin, const std::string &id)
{
    std::string out;
    for (const auto &l : lines_of(changes)) {
        size_t eq = l.find('=');
        std::string v = eq == std::string::npos ? "" : l.substr(eq + 1);
        std::string shown = v == k                ? "<K>"
                            : v == k.substr(0, 5) ? "<K5>"
                            : v == pin            ? "<PIN>"
                            : v == id             ? "<ID>"
                                                  : replaced(v, k, "<K>");
        out += eq == std::string::npos ? l + "\n" : l.substr(0, eq + 1) + shown + "\n";
    }
    return out;
}

std::string golden_lines(const char *file)
{
    std::string out;
    for (const auto &l : lines_of(read_file(rctest::golden_path(file))))
        if (!l.empty() && l[0] != '#')
            out += l + "\n";
    return out;
}

TEST_F(Fixture, FirstBootByRegionWithAndWithoutAFactoryArea)
{
    struct Case {
        const char *region;
        bool factory;
        std::vector<std::string> keys;  // changes to the US keys (golden/identity_US.keys)
    } cases[] = {
        {"US", false, {}},
        {"US", true, {}},
        {"JP", false, {}},
        {"JP", true, {}},
        {"TW", false,
         {"WIFIAuthType1=OPEN", "WIFIAuthType1_5g=OPEN", "WIFIEncrypType1=NONE", "WIFIEncrypType1_5g=NONE",
          "WIFIWPAPSK1=", "WIFIWPAPSK1_5g=", "-WIFIWscConfStatus", "-WIFISsid0Enable_5g"}},
        {"TW", true,
         {"WIFIAuthType1=OPEN", "WIFIAuthType1_5g=OPEN", "WIFIEncrypType1=NONE", "WIFIEncrypType1_5g=NONE",
          "WIFIWPAPSK1=", "WIFIWPAPSK1_5g=", "-WIFIWscConfStatus", "-WIFISsid0Enable_5g"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.region) + (c.factory ? " with" : " without") + " a factory area");
        SetUp();
        nvram_set("Region", c.region);
        if (c.factory)
            write_file("/var/sim/flash/bootenv", "FacWPAPSK1_BK=factorykey0123\nWPSDefaultPIN_BK=12345670\n");
        auto before = rctest::store_now();
        int rc = -2;
        std::vector<std::string> cmds = first_boot(&rc);
        EXPECT_EQ(rc, 0);

        bool jp = std::string(c.region) == "JP";
        std::string k = value("WIFIFacWPAPSK1"), pin = value("WIFIWscVendorPinCode"), id = value("IdentificationInfo");
        if (c.factory && jp)
            EXPECT_EQ(k, "factorykey0123");
        else if (jp)
            EXPECT_TRUE(k.size() == 13 && all_of(k, "345678abcdefghijkmnprstuvwxy")) << k;
        else
            EXPECT_TRUE(k.size() == 8 && all_of(k, "0123456789")) << k;
        if (c.factory) {
            EXPECT_EQ(pin, "12345670");
        }
        ASSERT_EQ(pin.size(), 8u);
        ASSERT_TRUE(all_of(pin, "0123456789"));
        EXPECT_EQ(radiocfg::wps_pin_checksum(static_cast<unsigned>(atoi(pin.c_str())) / 10), pin[7] - '0');
        EXPECT_TRUE(id.size() == 32 && all_of(id, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));

        // The command lines, K and the PIN shown by name.
        std::string want_cmds = golden_lines("identity.trace");
        if (c.factory)
            want_cmds = replaced(want_cmds, "nvram set WIFIWscVendorPinCode=<PIN>\nnvram set WIFIWPSDefaultPIN=<PIN>\n", "");
        std::string got_cmds = replaced(replaced(joined(cmds), k, "<K>"), pin, "<PIN>");
        EXPECT_EQ(got_cmds, want_cmds);

        // The store's changes.
        std::vector<std::string> want = lines_of(golden_lines("identity_US.keys"));
        for (const auto &change : c.keys) {
            std::string name = change[0] == '-' ? change.substr(1) : change.substr(0, change.find('='));
            for (auto it = want.begin(); it != want.end(); ++it) {
                if (it->compare(0, name.size() + 1, name + "=") == 0) {
                    if (change[0] == '-')
                        want.erase(it);
                    else
                        *it = change;
                    break;
                }
            }
        }
        if (c.factory)  // WIFIWPSDefaultPIN came from the factory area, through the double
            want.erase(std::remove(want.begin(), want.end(), "WIFIWPSDefaultPIN=<PIN>"), want.end());
        std::string got = joined(rctest::store_diff(before, 0, 0));
        if (c.factory)
            got = replaced(got, "WIFIWPSDefaultPIN=12345670\n", "");
        EXPECT_EQ(named(got, k, pin, id), joined(want));

        // A second run writes and runs nothing.
        auto made = rctest::store_now();
        EXPECT_EQ(first_boot(), std::vector<std::string>{});
        EXPECT_EQ(rctest::store_now(), made);
    }
}

// A PIN the factory area holds is this device's PIN at once; the factory
// PIN kept from an earlier identity is used again after a reset.
TEST_F(Fixture, APinAlreadyKeptIsUsed)
{
    nvram_set("Region", "EU");
    nvram_set("WIFIWPSDefaultPIN", "00000000");
    nvram_set("WIFIFacWPAPSK1", "kept-key");
    std::vector<std::string> cmds = first_boot();
    EXPECT_EQ(value("WIFIWscVendorPinCode"), "00000000");
    EXPECT_EQ(value("WIFIWPAPSK1"), "kept-key");
    EXPECT_EQ(value("WIFIWPAPSK"), "kept-key;kept-key;kept-key;kept-key");
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds[0], "nvram set WIFIFacSSID1=Talveno-G-BBCC") << "no default_chk, no PIN drawn";
}

// Two first runs at once make one identity: one factory key and PIN, in
// every key that holds them, one set of command lines.
TEST_F(Fixture, TwoFirstRunsAtOnceMakeOneIdentity)
{
    nvram_set("Region", "US");
    setenv("QD_TRACE", kTrace, 1);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t kids[2];
    for (pid_t &kid : kids) {
        kid = fork();
        if (kid == 0) {
            char c;
            close(go[1]);
            if (read(go[0], &c, 1) < 0)
                _exit(2);
            _exit(radiocfg::init_factory_wifi_defaults() == 0 ? 0 : 1);
        }
    }
    close(go[0]);
    close(go[1]);  // both start now
    for (pid_t kid : kids) {
        int st = 0;
        waitpid(kid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    unsetenv("QD_TRACE");
    std::string k = value("WIFIFacWPAPSK1"), pin = value("WIFIWPSDefaultPIN");
    EXPECT_EQ(value("WIFIWscVendorPinCode"), pin);
    EXPECT_EQ(value("WIFIWPAPSK1"), k);
    EXPECT_EQ(value("WIFIFacWEPKey4_S3_5g"), k);
    EXPECT_EQ(value("WIFIWPAPSK_5g"), k + ";" + k + ";" + k + ";" + k);
    EXPECT_EQ(commands().size(), lines_of(golden_lines("identity.trace")).size());
}

// Two identities made one after the other draw different keys and PINs
// (the kernel's random source, not a generator seeded with the clock).
TEST_F(Fixture, EachIdentityDrawsNewSecrets)
{
    nvram_set("Region", "JP");
    first_boot();
    std::string k1 = value("WIFIFacWPAPSK1"), pin1 = value("WIFIWPSDefaultPIN");
    for (const char *key : {"WIFIWscVendorPinCode", "WIFIWPSDefaultPIN", "WIFIFacWPAPSK1"})
        nvram_unset(key);
    first_boot();
    EXPECT_NE(value("WIFIFacWPAPSK1"), k1);
    EXPECT_NE(value("WIFIWPSDefaultPIN"), pin1);
}

// A factory key that holds shell syntax is a key like any other.
TEST_F(Fixture, HostileFactoryKeyNeverRuns)
{
    const std::string k = "$(touch /tmp/pwned)`touch /tmp/pwned2`;x y'z";
    nvram_set("Region", "US");
    nvram_set("WIFIWPSDefaultPIN", "12345670");
    nvram_set("WIFIFacWPAPSK1", k.c_str());
    first_boot();
    EXPECT_NE(access("/tmp/pwned", F_OK), 0);
    EXPECT_NE(access("/tmp/pwned2", F_OK), 0);
    EXPECT_EQ(value("WIFIWPAPSK"), k + ";" + k + ";" + k + ";" + k);
    EXPECT_EQ(value("WIFIWPAPSK_5g"), k + ";" + k + ";" + k + ";" + k);
    EXPECT_EQ(value("WIFIWEPKey3"), "NULL;NULL;" + k + ";");
    // Ordinary values give the documented lines unchanged.
    EXPECT_EQ(value("WIFIFacSSID2"), "Talveno-G-BBCC-2");
}

// A LAN MAC address that is not six hexadecimal pairs (or the all-zero one
// the flash reader stores when it fails) makes no identity and changes
// nothing; the profiles are still written and the next run tries again.
TEST_F(Fixture, UnusableMacMakesNoIdentity)
{
    for (const char *mac : {"", "02:00:00:00:bb", "02:00:00:00:bb:cc;reboot", "02-00-00-00-bb-cc",
                            "00:00:00:00:00:00", "02:00:00:00:bb:cg"}) {
        SCOPED_TRACE(mac);
        SetUp();
        nvram_set("LanMacAddr", mac);
        auto before = rctest::store_now();
        int rc = 0;
        EXPECT_EQ(first_boot(&rc), std::vector<std::string>{});
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(rctest::store_now(), before);

        unlink(radiocfg::kProfile24);
        char name[] = "radiocfg";
        char *argv[] = {name, nullptr};
        EXPECT_EQ(radiocfg::radiocfg_main(1, argv), 0);
        EXPECT_EQ(access(radiocfg::kProfile24, F_OK), 0);
        EXPECT_EQ(value("WIFIWscVendorPinCode"), "");
    }
    nvram_set("LanMacAddr", kMac);
    EXPECT_NE(first_boot(), std::vector<std::string>{});
    EXPECT_EQ(value("WIFISsid1"), "Talveno-G-BBCC");
}

}  // namespace
