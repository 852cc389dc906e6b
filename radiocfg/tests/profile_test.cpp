// The driver profiles from fixture stores (goldens), which profiles
// WIFIApply and the radios select, and values the profile cannot take.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "golden.h"
#include "nvram.h"
#include "radiocfg.h"

namespace {

using rctest::read_file;
using rctest::write_file;

int run_radiocfg()
{
    char name[] = "radiocfg";
    char *argv[] = {name, nullptr};
    return radiocfg::radiocfg_main(1, argv);
}

struct Output {
    int rc;
    std::string out, err;
};

// radiocfg's result with what it printed.
Output run_captured()
{
    fflush(stdout);
    fflush(stderr);
    FILE *o = tmpfile(), *e = tmpfile();
    int so = dup(1), se = dup(2);
    dup2(fileno(o), 1);
    dup2(fileno(e), 2);
    int rc = run_radiocfg();
    fflush(stdout);
    fflush(stderr);
    dup2(so, 1);
    dup2(se, 2);
    close(so);
    close(se);
    auto slurp = [](FILE *f) {
        std::string s;
        rewind(f);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fclose(f);
        return s;
    };
    return {rc, slurp(o), slurp(e)};
}

void load_base()
{
    rctest::clear_store();
    rctest::load_store({"< base.store"}, 0);
    unlink(radiocfg::kProfile24);
    unlink(radiocfg::kProfile5);
    unlink(radiocfg::kDfsBlockFile);
}

TEST(Profile, Goldens)
{
    for (const char *name :
         {"router_wpa2", "unconfigured", "secmode1", "slots_off", "slot3_only", "wep_index2", "ozmi_aes", "ozmi_plain",
          "repeater", "region_EU", "region_JP", "region_TW", "region_HK", "region_unset", "dfs_listed", "dfs_stamp",
          "dfs_earlier_boot", "dfs_expired", "dfs_not_dfs"})
        rctest::check_golden(name, run_radiocfg);
}

// WIFIApply against the radios' modules: which files are written.
TEST(Profile, ApplySelectsTheProfilesOfRadiosThatAreOn)
{
    struct Case {
        const char *apply;  // nullptr: unset
        const char *m24, *m5;
        bool want24, want5;
    } cases[] = {
        {"0", "1", "1", true, true},   {"0", "1", "0", true, false},  {"0", "0", "1", false, true},
        {"1", "1", "1", true, false},  {"2", "1", "1", false, true},  {"2", "1", "0", false, false},
        {"3", "1", "1", false, false}, {"", "1", "1", false, false},  {nullptr, "1", "1", false, false},
        {"0", "", "1", false, true},   {"00", "1", "1", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("WIFIApply ") + (c.apply ? c.apply : "unset") + " modules " + c.m24 + "/" + c.m5);
        load_base();
        if (c.apply)
            nvram_set("WIFIApply", c.apply);
        else
            nvram_unset("WIFIApply");
        nvram_set("WIFIModuleEnable", c.m24);
        nvram_set("WIFIModuleEnable_5g", c.m5);
        EXPECT_EQ(run_radiocfg(), 0);
        EXPECT_EQ(access(radiocfg::kProfile24, F_OK) == 0, c.want24);
        EXPECT_EQ(access(radiocfg::kProfile5, F_OK) == 0, c.want5);
    }
}

// A 2.4 GHz profile that cannot be written: the message, -1, and the 5 GHz
// profile left as it was.
TEST(Profile, Unwritable24GhzProfileLeavesThe5GhzOneAlone)
{
    load_base();
    write_file(radiocfg::kProfile5, "old 5 GHz profile\n");
    ASSERT_EQ(mkdir(radiocfg::kProfile24, 0755), 0);
    Output o = run_captured();
    rmdir(radiocfg::kProfile24);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.out, "Write /tmp/wifi_config failed\n[IOCTL] INIT_RT3070: ERROR\n");
    EXPECT_EQ(read_file(radiocfg::kProfile5), "old 5 GHz profile\n");
    EXPECT_EQ(rctest::run_sh("ls /tmp | grep -c '^wifi_config.*\\.'"), "0\n") << "a temporary file left";

    // The 5 GHz one: its own message.
    load_base();
    ASSERT_EQ(mkdir(radiocfg::kProfile5, 0755), 0);
    o = run_captured();
    rmdir(radiocfg::kProfile5);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.out, "Write /tmp/wifi_config_5g failed\n[IOCTL] INIT_RT3070_5G: ERROR\n");
    EXPECT_NE(read_file(radiocfg::kProfile24), "");
}

// A value with a line break or control character, or longer than the
// profile takes, would add settings (an SSID "x\nAuthMode=OPEN" turns
// security off): the band's profile is not written, the key is named.
TEST(Profile, ValuesThatWouldAddLinesAreRefused)
{
    static const std::string too_long(129, 'a');
    struct Case {
        const char *key, *value;
        bool is5;
    } cases[] = {
        {"WIFISsid1", "x\nAuthMode=OPEN", false},
        {"WIFIWPAPSK1_5g", "pass\rword", true},
        {"WIFIWEPKey2_S1", "ab\tcd", false},
        {"Region", "US\nRDRegion=CE", false},
        {"WIFIBeaconPeriod_5g", "100\x7f", true},
        {"WIFIAccessPolicy", "0\n", false},
        {"WIFIApCliSsid", too_long.c_str(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        load_base();
        write_file(radiocfg::kProfile24, "old\n");
        write_file(radiocfg::kProfile5, "old 5\n");
        nvram_set(c.key, c.value);
        Output o = run_captured();
        EXPECT_EQ(o.rc, -1);
        EXPECT_NE(o.err.find(std::string("radiocfg: ") + c.key + " holds"), std::string::npos) << o.err;
        if (c.is5)
            EXPECT_NE(read_file(radiocfg::kProfile24), "old\n");
        else
            EXPECT_EQ(read_file(radiocfg::kProfile24), "old\n");
        EXPECT_EQ(read_file(radiocfg::kProfile5), "old 5\n");
        EXPECT_EQ(o.out, c.is5 ? "Write /tmp/wifi_config_5g failed\n[IOCTL] INIT_RT3070_5G: ERROR\n"
                               : "Write /tmp/wifi_config failed\n[IOCTL] INIT_RT3070: ERROR\n");
    }

    // 128 bytes are taken whole, as are blanks, "=" and UTF-8 bytes.
    load_base();
    std::string longest(128, 'k');
    nvram_set("WIFIWPAPSK1", longest.c_str());
    nvram_set("WIFISsid1", "Wohnzimmer = süß; 2");
    ASSERT_EQ(run_radiocfg(), 0);
    std::string text = read_file(radiocfg::kProfile24);
    EXPECT_NE(text.find("\nWPAPSK1=" + longest + "\n"), std::string::npos);
    EXPECT_NE(text.find("\nSSID1=Wohnzimmer = süß; 2\n"), std::string::npos);
}

// With an argument: the external registrar's settings, no profile, status 1.
TEST(Profile, AnyArgumentSavesTheRegistrarsSettings)
{
    load_base();
    nvram_set("WIFIModuleEnable", "0");  // SaveRegistrarConfig: nothing to do with the radio off
    char name[] = "radiocfg", arg[] = "x";
    char *argv[] = {name, arg, nullptr};
    fflush(stdout);
    testing::internal::CaptureStdout();
    int rc = radiocfg::radiocfg_main(2, argv);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " run ozmi_wps_trigger!!!\n");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(access(radiocfg::kProfile24, F_OK), 0);
    EXPECT_NE(access(radiocfg::kProfile5, F_OK), 0);
}

TEST(Profile, WpsPinChecksum)
{
    EXPECT_EQ(radiocfg::wps_pin_checksum(1234567), 0);
    EXPECT_EQ(radiocfg::wps_pin_checksum(0), 0);
    // Every body gives a PIN that passes the eight-digit check: weights
    // 3 1 3 1 3 1 3 1 sum to a multiple of 10.
    for (unsigned body = 0; body < 10000000; ++body) {
        unsigned pin = body * 10 + static_cast<unsigned>(radiocfg::wps_pin_checksum(body));
        unsigned sum = 0;
        for (int i = 0; i < 8; ++i, pin /= 10)
            sum += (i % 2 ? 3 : 1) * (pin % 10);
        ASSERT_EQ(sum % 10, 0u) << body;
    }
    // Drawn PINs: eight digits with leading zeros, bodies spread over the
    // whole range.
    bool small = false;
    for (int i = 0; i < 2000; ++i) {
        unsigned pin = radiocfg::wps_pin_draw();
        ASSERT_LT(pin, 100000000u);
        EXPECT_EQ(static_cast<int>(pin % 10), radiocfg::wps_pin_checksum(pin / 10));
        small = small || pin < 10000000;
    }
    EXPECT_TRUE(small) << "no PIN with a leading zero in 2000 draws";
}

}  // namespace
