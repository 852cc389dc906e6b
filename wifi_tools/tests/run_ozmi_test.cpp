// run_ozmi: which daemon a request starts, with which build of the engine
// in place, and what a router whose settings cannot be handed out gets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "svc_helpers.h"

using namespace qdutest;

namespace {

// Read after each run to tell which build now sits at the library path.
constexpr const char *kLib = "/lib/libozmi-sdk.so";
// 63 characters is the longest passphrase the check accepts; one more 'k' makes 64, which fails.
const std::string kPsk63(63, 'k');

class RunOzmi : public ::testing::Test {
protected:
    // The three programs run_ozmi may start are stubbed once for the whole suite, not before each
    // test.
    static void SetUpTestSuite()
    {
        for (const char *p : {"ozmi", "ozmi_sta", "wifi_lamp"})
            stub(p);
    }
    void SetUp() override
    {
        // Each build file holds its own one-line marker, so reading kLib afterwards shows whether
        // the ap build, the sta build or the untouched old file is in place.
        sh("echo AP >/lib/libozmi-sdk-ap.so; echo STA >/lib/libozmi-sdk-sta.so; echo OLD >/lib/libozmi-sdk.so");
        clear_store();
    }
};

struct Outcome {
    int status;
    std::vector<std::string> commands;
    std::string out;
};

Outcome run_ozmi(const std::string &args)
{
    Outcome r;
    // The trace is made before the program runs and read after it, so commands holds what this one
    // call ran.
    Trace trace;
    auto res = qdtest::run_reading(std::string(RUN_OZMI) + " " + args);
    r.status = res.status;
    r.out = res.out;
    for (const auto &c : trace.commands())
        r.commands.push_back(c);
    return r;
}

TEST_F(RunOzmi, Table)
{
    const std::string cp_ap = "cp -af /lib/libozmi-sdk-ap.so /lib/libozmi-sdk.so.new";
    const std::string cp_sta = "cp -af /lib/libozmi-sdk-sta.so /lib/libozmi-sdk.so.new";
    const std::string ap = "ozmi -i ra1 -m ap &";
    const std::string timeout = "/usr/sbin/wifi_lamp ozmi timeout &";
    const struct {
        const char *what;
        std::vector<std::string> store;
        std::string args;
        int status;
        std::vector<std::string> commands;
        std::string library;
    } cases[] = {
        {"station, idle", {"WIFIOZMIActive=0"}, "sta", 1, {cp_sta, "ozmi_sta -i br0 -m sta_restart &"}, "STA\n"},
        {"station while a session runs", {"WIFIOZMIActive=1"}, "sta", 0, {}, "OLD\n"},
        {"station as the WPS trigger sets it", {"WIFIOZMIActive=3"}, "sta", 0, {}, "OLD\n"},
        {"access point, no argument", {}, "", 1, {cp_ap, ap}, "AP\n"},
        {"access point from the button, WPS beside", {"WIFIOZMIActive=3"}, "button_watch", 1, {cp_ap, ap}, "AP\n"},
        {"access point while a session runs", {"WIFIOZMIActive=1"}, "button_watch", 0, {}, "OLD\n"},
        {"two arguments are no station request", {}, "sta x", 1, {cp_ap, ap}, "AP\n"},
        {"blank in slot 1's SSID", {"WIFISsid1=my net"}, "button_watch", 0, {cp_ap, "killall wifi_lamp", timeout},
         "AP\n"},
        {"... configured by Ozmi before", {"WIFISsid1=my net", "WIFIOZMIMode=1"}, "button_watch", 1, {cp_ap, ap},
         "AP\n"},
        {"... slot 1 open", {"WIFISsid1=my net", "WIFIEncrypType1=NONE"}, "", 1, {cp_ap, ap}, "AP\n"},
        {"blank in slot 1's passphrase", {"WIFIWPAPSK1=a b"}, "", 0, {cp_ap, "killall wifi_lamp", timeout}, "AP\n"},
        {"... slot 1 WEP", {"WIFIWPAPSK1=a b", "WIFIEncrypType1=WEP"}, "", 1, {cp_ap, ap}, "AP\n"},
        {"slot 2: 63 characters", {"WIFISsid2Enable=1", "WIFIWPAPSK2=" + kPsk63}, "", 1, {cp_ap, ap}, "AP\n"},
        {"slot 2: 64 characters", {"WIFISsid2Enable=1", "WIFIWPAPSK2=" + kPsk63 + "k"}, "", 0,
         {cp_ap, "killall wifi_lamp", timeout}, "AP\n"},
        {"slot 2 off", {"WIFISsid2Enable=0", "WIFIWPAPSK2=" + kPsk63 + "k"}, "", 1, {cp_ap, ap}, "AP\n"},
        {"blank in slot 3's SSID", {"WIFISsid3Enable=1", "WIFISsid3=a b"}, "", 0, {cp_ap, "killall wifi_lamp", timeout}, "AP\n"},
        {"quiet LEDs", {"WIFISsid3Enable=1", "WIFISsid3=a b", "now_eco_mode=2", "userdefmode_led=1"}, "", 0, {cp_ap}, "AP\n"},
    };
    // All rows share one test, so SetUp is called again per row to restore the library files and
    // empty the store.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The base store has slots 2 and 3 off and slot 1 on AES with no blanks, so it passes the
        // check; each row's entries are loaded second and change only what they name.
        load_store({"WIFISsid2Enable=0", "WIFISsid3Enable=0", "WIFIEncrypType1=AES", "WIFISsid1=home",
                    "WIFIWPAPSK1=homepassphrase", "WIFIOZMIMode=0"});
        load_store(c.store);
        Outcome r = run_ozmi(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(joined(r.commands), joined(c.commands));
        EXPECT_EQ(read_file(kLib), c.library);
        // The staging copy never remains because the rename moves it over the library.
        EXPECT_FALSE(exists("/lib/libozmi-sdk.so.new"));
    }
}

// Each error found is logged once, in the documented order; the button's
// request also says so on standard output.
TEST_F(RunOzmi, CheckErrorsLogged)
{
    // A blank SSID plus an AES passphrase of 3 + 63 = 66 characters holding a blank trips all
    // three checks at once.
    load_store({"WIFISsid1=a b", "WIFIWPAPSK1=a b" + kPsk63, "WIFIEncrypType1=AES", "WIFIOZMIMode=0"});
    // Counting existing syslog lines first lets the test index only the lines this run adds.
    size_t from = lines_of(read_file("/var/sim/log/syslog")).size();
    Outcome r = run_ozmi("button_watch");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("ozmi_wps_trigger exec fail!!(ozmi,wps check failed)"), std::string::npos);
    // Waits until three new lines exist, then asserts exactly three, so a duplicate log entry
    // would fail the test.
    ASSERT_EQ(sh("/sim/bin/wait-lines /var/sim/log/syslog " + std::to_string(from + 3)), 0);
    auto log = lines_of(read_file("/var/sim/log/syslog"));
    ASSERT_EQ(log.size(), from + 3);
    EXPECT_NE(log[from].find("OZMI: OZMI Invalid ESSID Error : White space in ESSID"), std::string::npos);
    EXPECT_NE(log[from + 1].find("OZMI: OZMI Invalid PSK Error : White space in PSK"), std::string::npos);
    EXPECT_NE(log[from + 2].find("OZMI: OZMI Invalid PSK Error : PSK exceeded 63 characters"), std::string::npos);
}

// A daemon still running on the old library keeps it: the new build comes
// in under a new inode.
TEST_F(RunOzmi, LibraryReplacedByRename)
{
    // The descriptor is opened on the old file before the run and stays bound to that inode after
    // the rename.
    int fd = open(kLib, O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat before, after;
    ASSERT_EQ(fstat(fd, &before), 0);
    EXPECT_EQ(run_ozmi("").status, 1);
    ASSERT_EQ(stat(kLib, &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    char buf[8] = {};
    // Up to 7 bytes are asked for, but the old file holds only the 4 bytes of "OLD\n", proving the
    // old contents survive.
    EXPECT_EQ(pread(fd, buf, sizeof buf - 1, 0), 4);
    EXPECT_STREQ(buf, "OLD\n");
    close(fd);
}

}  // namespace
