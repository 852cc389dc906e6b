// The commands of qd_utils that do work of their own, as the installed
// program runs them: golden command sequences (tests/golden/*.golden, the
// format of libqdutils/tests/svc_helpers.h) and tables of the cases that
// decide between command lines.
//
// The program under test is a copy of the installed one at /tmp/qdu; the
// installed name is a recording stub, so that what a command starts in the
// background ("qd_utils bridge RB &", "/usr/sbin/qd_utils pptpip &") is
// recorded, not run.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "svc_helpers.h"

using namespace qdutest;

namespace {

constexpr const char *kQdUtils = "/tmp/qdu/qd_utils";

class QdUtilsGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sh(std::string("mkdir -p /tmp/qdu && cp /usr/sbin/qd_utils ") + kQdUtils);
        stub("/usr/sbin/qd_utils");
        stub("/bin/qd_utils");
        stub("sta_joiner");
        stub("/usr/sbin/pptpd");
    }

    static void qd_utils(const std::string &args) { sh(std::string(kQdUtils) + " " + args); }
};

// The server's third address part is drawn at random: "localip
// 192.168.37.1" is compared as "localip 192.168.T.1".
std::string any_subnet(const std::string &line)
{
    for (const char *word : {"localip ", "remoteip "}) {
        size_t at = line.find(word);
        if (at == std::string::npos)
            continue;
        size_t third = line.find('.', line.find('.', at) + 1) + 1;
        size_t end = line.find('.', third);
        return line.substr(0, third) + "T" + line.substr(end);
    }
    return line;
}

void boot_env(const std::string &lines)
{
    sh("mkdir -p /var/sim/flash && printf '" + lines + "' >/var/sim/flash/bootenv");
}

TEST_F(QdUtilsGolden, Commands)
{
    struct Case {
        const char *golden, *args;
        std::function<void()> before;
    } cases[] = {
        {"version", "version", [] { sh("rm -f /var/sim/flash/bootenv"); }},
        {"version_loader", "version", [] { boot_env("bootloader_ver=1.05\\n"); }},
        {"default_chk_pin", "default_chk WIFIWPSDefaultPIN", [] { boot_env("WPSDefaultPIN_BK=12345670\\n"); }},
        {"default_chk_psk_jp", "default_chk WIFIFacWPAPSK1", [] { boot_env("FacWPAPSK1_BK=abcdefghjkmnp\\n"); }},
        {"default_chk_psk_us", "default_chk WIFIFacWPAPSK1", [] { boot_env("FacWPAPSK1_BK=abcdefghjkmnp\\n"); }},
        {"pptpip_192_chap", "pptpip", nullptr},
        {"pptpip_172_pap", "pptpip", nullptr},
        {"pptpip_10_mschap", "pptpip", nullptr},
        {"pptpip_mschapv2_40", "pptpip", nullptr},
        {"pptpip_mschapv2", "pptpip", nullptr},
        {"pptpip_disabled", "pptpip", nullptr},
        {"pptpip_bad_users", "pptpip", nullptr},
        {"killpptp", "killpptp", [] { sh("mkdir -p /tmp/pptpd/status/alice"); }},
        {"wds_detect_station", "wds_detect", nullptr},
        {"wds_detect_ozmi", "wds_detect", nullptr},
        {"wds_detect_timeout", "wds_detect", nullptr},
        {"wds_detect_timeout_ozmi", "wds_detect", nullptr},
        {"set_dhcps_range_clamped", "SetDHCPSRange", nullptr},
    };
    for (const auto &c : cases) {
        check_golden(c.golden, [&] {
            if (c.before)
                c.before();
            qd_utils(c.args);
        }, any_subnet);
    }
    sh("rm -f /var/sim/flash/bootenv");
}

// The range the PPTP server's addresses are drawn from, away from the
// WAN's and the LAN's first address parts.
TEST_F(QdUtilsGolden, PptpRange)
{
    struct Case {
        const char *wan, *lan, *range, *server_prefix;
    } cases[] = {
        {"203.0.113.2", "172.16.0.1", "3", "10.250."},
        {"203.0.113.2", "192.168.0.1", "2", "172.31."},
        {"203.0.113.2", "10.0.0.1", "2", "172.31."},
        {"150.1.1.1", "192.168.0.1", "3", "10.250."},
        {"150.1.1.1", "172.16.0.1", "1", "192.168."},
        {"10.0.0.2", "172.16.0.1", "1", "192.168."},
        {"10.0.0.2", "192.168.0.1", "2", "172.31."},
        {"", "", "1", "192.168."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.wan) + " / " + c.lan);
        clear_store();
        load_store({std::string("WanCurrentIP=") + c.wan, std::string("LanIPAddr=") + c.lan, "PPTPEnable=0"});
        capture([] { qd_utils("pptpip"); });
        EXPECT_EQ(key("PPTPServerRange"), c.range);
        std::string server = key("PPTPServerIP"), client = key("PPTPClientIP");
        EXPECT_EQ(server.rfind(c.server_prefix, 0), 0u) << server;
        EXPECT_EQ(server.substr(server.size() - 2), ".1");
        EXPECT_EQ(client, server.substr(0, server.size() - 1) + "2");
    }
}

// "checkpptp": the server's range against the first part of the address
// that changed; a collision runs pptpip again in the background.
TEST_F(QdUtilsGolden, CheckPptp)
{
    struct Case {
        const char *which, *wan, *lan, *range;
        bool again;
    } cases[] = {
        {"WAN", "203.0.113.2", "10.0.0.1", "1", true},
        {"WAN", "203.0.113.2", "10.0.0.1", "2", false},
        {"WAN", "172.16.0.2", "192.168.0.1", "2", true},
        {"WAN", "10.0.0.2", "192.168.0.1", "3", true},
        {"LAN", "10.0.0.2", "192.168.0.1", "1", true},
        {"LAN", "10.0.0.2", "192.168.0.1", "3", false},
        {"lan", "203.0.113.2", "10.0.0.1", "3", true},
        {"LAN", "10.0.0.2", "192.168.0.1", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.which) + " range " + c.range);
        clear_store();
        load_store({std::string("WanCurrentIP=") + c.wan, std::string("LanIPAddr=") + c.lan,
                    std::string("PPTPServerRange=") + c.range});
        Trace trace;
        qd_utils(std::string("checkpptp ") + c.which);
        EXPECT_EQ(joined(trace.commands()), c.again ? "/usr/sbin/qd_utils pptpip &\n" : "");
    }
}

// "reset_channel": the survey the emulated driver prints (heading lines,
// then "BSSID channel other-channel security signal" a network) decides
// the channel.
TEST_F(QdUtilsGolden, ResetChannel)
{
    const std::string heading = "BSSID              Ch  ExtCh Security   Signal\n";
    struct Case {
        const char *name, *networks, *set;  // set: the channel command, or ""
    } cases[] = {
        {"one 40 MHz network low", "00:11:22:33:44:01 1 5 WPA2PSK 80\n", "Channel=11"},
        {"low, its pair above", "00:11:22:33:44:01 3 7 WPA2PSK 80\n00:11:22:33:44:02 7 7 NONE 20\n", "Channel=11"},
        {"one 40 MHz network high", "00:11:22:33:44:01 9 5 WPA2PSK 80\n", "Channel=1"},
        {"one 20 MHz network (equal numbers)", "00:11:22:33:44:01 6 6 WPA2PSK 80\n", ""},
        {"other channels differ", "00:11:22:33:44:01 1 5 WPA2PSK 80\n00:11:22:33:44:02 11 11 NONE 20\n", ""},
        {"two pairs disagree", "00:11:22:33:44:01 1 5 WPA2PSK 80\n00:11:22:33:44:02 3 5 NONE 20\n", ""},
        {"sum out of the table", "00:11:22:33:44:01 36 40 WPA2PSK 80\n", ""},
        {"short and blank lines skipped", "\n00:11 1\n   \n00:11:22:33:44:01 2 6 WPA2PSK 80\nx y\n", "Channel=11"},
        {"channels not numbers", "00:11:22:33:44:01 one five WPA2PSK 80\n", ""},
        {"no network", "", ""},
    };
    sh("mkdir -p /var/sim/hw/wifi/ra0");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FILE *f = fopen("/var/sim/hw/wifi/ra0/survey", "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "%s%s", heading.c_str(), c.networks);
        fclose(f);
        Trace trace;
        qd_utils("reset_channel");
        std::string want = "iwpriv ra0 set SiteSurvey=1\niwpriv ra0 get_site_survey > /tmp/ap_sitesurvey\n";
        if (*c.set)
            want += std::string("iwpriv ra0 set ") + c.set + "\n";
        EXPECT_EQ(joined(trace.commands()), want);
        EXPECT_FALSE(exists("/tmp/ap_sitesurvey"));
    }
}

// "br_iso_mac" in both bridge methods, against a gateway on br0 that
// answers ARP, and in router mode.
TEST_F(QdUtilsGolden, BridgeIsolationMac)
{
    ASSERT_EQ(sh("/sim/bin/pc gateway lan1 192.168.0.254/24 192.168.0.1 >/dev/null && "
                 "/sim/bin/pc run gateway ip link set eth0 address 02:00:5e:00:00:fe && "
                 "ip link set vlan0001 master br0 && ip link set vlan0001 up && "
                 "ip addr add 192.168.0.1/24 dev br0 && ip link set br0 up"),
              0);
    for (const char *g : {"br_iso_mac_dhcp", "br_iso_mac_static", "br_iso_mac_no_reply", "br_iso_mac_router"})
        check_golden(g, [] { qd_utils("br_iso_mac"); });
    sh("/sim/bin/pc down gateway; ip addr flush dev br0");
}

// Commands that only change keys.
TEST_F(QdUtilsGolden, StoreCommands)
{
    clear_store();
    capture([] { qd_utils("reset_dfs"); });
    for (int ch : {52, 64, 100, 140}) {
        EXPECT_EQ(key(("WIFIDFS_RemainTime_CH" + std::to_string(ch)).c_str()), "0");
        EXPECT_EQ(key(("WIFIDFS_UpTime_CH" + std::to_string(ch)).c_str()), "0");
    }
    EXPECT_EQ(key("WIFIDFS_UpTime_CH144"), "");

    struct Eco {
        const char *enable, *lock, *in_ozmi, *after;
    } eco[] = {{"1", "0", "0", "1"}, {"0", "0", "0", "0"}, {"1", "0", "1", "0"}, {"1", "", "0", ""}};
    for (const auto &e : eco) {
        clear_store();
        load_store({std::string("ECOEnable=") + e.enable, std::string("eco_lock=") + e.lock,
                    std::string("InOZMIECO=") + e.in_ozmi});
        qd_utils("eco_logout");
        EXPECT_EQ(key("eco_lock"), e.after) << e.enable << e.lock << e.in_ozmi;
    }

    for (int i = 0; i < 3; ++i) {
        std::string old = key("session_num_old");
        qd_utils("set_session_number");
        std::string n = key("session_num");
        EXPECT_EQ(key("session_num_old"), n);
        EXPECT_NE(n, old);
        EXPECT_GE(atoll(n.c_str()), 1);
        EXPECT_LE(atoll(n.c_str()), 2147483647);
    }

    Output o = capture([] { qd_utils("check_MAC"); });
    auto flash = qdtest::run_reading("od -An -tx1 -j4 -N6 /dev/mtd2 | tr -s ' ' ':' | cut -c2-");
    std::string mac = flash.out.substr(0, 17);
    EXPECT_EQ(key("LanMacAddr"), mac);
    EXPECT_EQ(key("WanMacAddr"), mac);
    EXPECT_EQ(o.err, "---------------- Get WLAN MAC " + mac + "---------------\n");
}

// The setup sessions' restart countdown: the flags are cleared when the
// count reaches its end, early when the station link came up, and never
// while a one-touch WDS set-up still waits for its client.
TEST_F(QdUtilsGolden, Countdown)
{
    auto cleared_within = [](double seconds) {
        for (int i = 0; i < seconds * 50; ++i) {
            if (key("NowRestartFlag") == "0" && key("wpsStopFlag") == "0" && key("ozmiStopFlag") == "0")
                return true;
            usleep(20000);
        }
        return false;
    };
    struct Case {
        const char *what;
        std::vector<std::string> store;
        bool cleared;
    } cases[] = {
        {"counted down", {"NowRestartFlag=5", "wpsStopFlag=0", "ozmiStopFlag=0"}, true},
        // A million seconds' count, ended at the first.
        {"station link up", {"NowRestartFlag=1000000", "wpsStopFlag=1", "ozmiStopFlag=0", "WIFIApCliStatus=1"}, true},
        {"waiting for the client",
         {"NowRestartFlag=5", "wpsStopFlag=0", "ozmiStopFlag=0", "WDS_OZMI_Running=1", "AutoWDS_WIFIApCli_UImode=5",
          "WIFIOZMIClientWDS=0"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear_store();
        load_store(c.store);
        pid_t pid = fork();
        if (pid == 0) {
            execl(kQdUtils, "qd_utils", "output_countdwon", static_cast<char *>(nullptr));
            _exit(127);
        }
        EXPECT_EQ(cleared_within(c.cleared ? 5 : 0.3), c.cleared);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace
