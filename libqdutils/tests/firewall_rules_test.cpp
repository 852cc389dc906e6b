// The rule sets the firewall leaves in the real iptables of the sandbox:
// the skeleton's order, restarts that leave what a full rebuild leaves, two
// rebuilds at once, and the behaviours mended where the documented ones
// lost rules.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fw_env.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

using fwtest::chain_sets;
using fwtest::chains;
using fwtest::load_fixture;
using fwtest::ruleset;

namespace {

// Fixtures whose WAN has an address (a full rebuild writes everything).
const char *const kFixtures[] = {"dhcp_nat", "static", "pppoe_1_3", "dmz",       "log3",
                                 "guest",    "unnumbered", "nat_off", "portfwd", "pktfilter"};

std::string restart_quietly()
{
    // Runs a full rebuild with its output captured, expects firewall_restart to return 1 (the
    // value every test here treats as a finished rebuild), and returns the text of ruleset() so
    // callers can compare whole rule sets.
    qdutest::capture([] { EXPECT_EQ(firewall_restart(), 1); });
    return ruleset();
}

// The targets of the jumps of one chain, in order.
std::vector<std::string> jumps(const std::string &save, const std::string &table_chain)
{
    // Collects the word after the last " -j " of each "-A" rule of the chain keyed "table chain",
    // such as "filter INPUT"; "-A INPUT -i lo -j ACCEPT" gives "ACCEPT". When the target is the
    // rule's last word, find returns npos and substr takes the rest of the line.
    std::vector<std::string> out;
    fwtest::Chains all = chains(save);
    for (const std::string &rule : all[table_chain]) {
        size_t j = rule.rfind(" -j ");
        if (rule.compare(0, 3, "-A ") == 0 && j != std::string::npos)
            out.push_back(rule.substr(j + 4, rule.find(' ', j + 4) - (j + 4)));
    }
    return out;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // Counts occurrences that do not overlap, because the search resumes after each match: "aaaa"
    // holds "aa" twice, not three times.
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

class Firewall : public ::testing::Test {
protected:
    static void SetUpTestSuite() { firewall_sem_init(); }
};

TEST_F(Firewall, SkeletonHookedInTheDocumentedOrder)
{
    for (const char *f : kFixtures) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(load_fixture(f));
        std::string save = restart_quietly();
        // The two nat chains must hold exactly these jumps in this order, so any added, missing or
        // reordered hook fails.
        EXPECT_EQ(jumps(save, "nat PREROUTING_WAN_TABLE"),
                  (std::vector<std::string>{"GUI_ACCESS", "WAN_MCL", "MINIUPNPD", "PRE_NAT_LOOPBACK_MINIUPNPD",
                                            "PRE_PORT_RANGE_FORWARD", "PRE_NAT_LOOPBACK", "PRE_DMZ"}));
        EXPECT_EQ(jumps(save, "nat POSTROUTING_WAN_TABLE"),
                  (std::vector<std::string>{"POST_NAT_LOOPBACK_MINIUPNPD", "POST_NAT_LOOPBACK"}));
        // INPUT may hold other jumps between these, so only the five listed targets are kept and
        // their relative order is checked.
        std::vector<std::string> input = jumps(save, "filter INPUT");
        std::vector<std::string> hooked;
        for (const std::string &t : input) {
            if (t == "INPUT_BASIC_TABLE" || t == "INPUT_COMMON_TABLE" || t == "INPUT_WAN_TABLE" ||
                t == "PPTPD_FILTER" || t == "DROP")
                hooked.push_back(t);
        }
        EXPECT_EQ(hooked, (std::vector<std::string>{"INPUT_BASIC_TABLE", "INPUT_COMMON_TABLE", "INPUT_WAN_TABLE",
                                                    "PPTPD_FILTER", "DROP"}));
        EXPECT_EQ(jumps(save, "filter INPUT_COMMON_TABLE"), (std::vector<std::string>{"IDENT", "LAN_MCL"}));
        EXPECT_EQ(jumps(save, "filter FORWARDING_COMMON_TABLE"), (std::vector<std::string>{"PASSTHROUGH_FILTER"}));
    }
}

TEST_F(Firewall, RebuildTwiceGivesTheSameRuleSet)
{
    for (const char *f : kFixtures) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(load_fixture(f));
        // The second rebuild starts from the first one's rules, so this also checks that a rebuild
        // clears what it wrote before, down to rule order.
        std::string once = restart_quietly();
        EXPECT_EQ(restart_quietly(), once);
    }
}

// The batch apply ends in the same rule set as one command per rule, with
// one restore per table instead of a process per rule.
TEST_F(Firewall, BatchApplyGivesTheSameRuleSet)
{
    std::vector<std::string> fixtures(std::begin(kFixtures), std::end(kFixtures));
    fixtures.push_back("access");
    for (const std::string &f : fixtures) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(load_fixture(f));
        // Puts a mangle chain STALE, hooked from PREROUTING, in place before the per-rule rebuild,
        // so both rebuilds are compared starting from rules they did not write themselves.
        qdutest::quiet("iptables-legacy -t mangle -N STALE && iptables-legacy -t mangle -A PREROUTING -j STALE");
        std::string one_by_one, batched;
        // Counts the command lines of a per-rule rebuild; a command at the very start of the trace
        // has no newline before it and is not counted.
        size_t per_rule = count(qdutest::traced([&] { one_by_one = restart_quietly(); }), "\n+ ");
        nvram_set("FirewallBatchApply", "1");
        std::string trace = qdutest::traced([&] { batched = restart_quietly(); });
        EXPECT_EQ(batched, one_by_one);
        // One per table, and again after what reads the tables.
        EXPECT_GE(count(trace, "+ iptables-restore --noflush"), 3u) << trace;
        // The batched rebuild must run fewer than a third as many commands: with 300 per rule, at
        // most 99.
        EXPECT_LT(count(trace, "\n+ ") * 3, per_rule) << trace;
        // No command of the batched rebuild may exit with status 1.
        EXPECT_EQ(trace.find("= 1\n"), std::string::npos) << trace;
    }
}

// A restart under test: the name labels failures and picks out dmz_stop below, and run calls the
// restart and returns its status.
struct Restart {
    const char *name;
    std::function<int()> run;
};

const Restart kRestarts[] = {
    {"dos_restart", dos_restart},   {"prf_restart", prf_restart}, {"dmz_restart", dmz_restart},
    {"ipf_restart", ipf_restart},   {"vpn_pt_restart", vpn_pt_restart}, {"mcl_restart", mcl_restart},
    {"dmz_stop", dmz_stop},
};

// After any restart every chain holds the rules of a full rebuild with the
// same settings (as sets: documented insert positions differ), and running
// it again changes nothing at all.
TEST_F(Firewall, RestartsLeaveWhatARebuildLeaves)
{
    // Each fixture's full rebuild is the reference; its restarts then run one after another on the
    // rules the previous one left, without a rebuild between them.
    for (const char *f : kFixtures) {
        ASSERT_TRUE(load_fixture(f));
        std::string full = restart_quietly();
        for (const Restart &r : kRestarts) {
            SCOPED_TRACE(std::string(f) + " " + r.name);
            qdutest::capture([&] { EXPECT_EQ(r.run(), 0); });
            std::string once = ruleset();
            // dmz_stop with DMZEnable on leaves a rule set that differs from the full rebuild, so
            // for it only the second run's result is checked.
            if (strcmp(r.name, "dmz_stop") != 0 || !qd::cfg::on("DMZEnable")) {
                EXPECT_EQ(chain_sets(once), chain_sets(full));
            }
            // The second run's status is not checked; its rule set must match the first run's text
            // exactly.
            qdutest::capture([&] { r.run(); });
            EXPECT_EQ(ruleset(), once);
        }
    }
}

// A process that never rebuilt the rules has no WAN address in memory.
TEST_F(Firewall, DosRestartInAFreshProcessReadsTheWanAddress)
{
    ASSERT_TRUE(load_fixture("dhcp_nat"));
    std::string full = restart_quietly();
    // Clears szWANIP, which the rebuild filled, so dos_restart has to find the WAN address on its
    // own.
    memset(szWANIP, 0, sizeof szWANIP);
    qdutest::capture([] { dos_restart(); });
    EXPECT_EQ(chain_sets(ruleset()), chain_sets(full));
}

TEST_F(Firewall, WithoutAWanAddressTheAddressRulesAreLeftOut)
{
    ASSERT_TRUE(load_fixture("dhcp_nat"));
    restart_quietly();
    // Removes the WAN interface's address after a rebuild, so dos_restart runs with an interface
    // that has no address.
    qdutest::quiet("ip addr flush dev vlan0002");
    // The restart still returns 0 and names on stderr the rules it leaves out.
    auto o = qdutest::capture([] { EXPECT_EQ(dos_restart(), 0); });
    EXPECT_NE(o.err.find("vlan0002 has no address: its land-attack, WinNuke and UDP-Bomb rules are left out"),
              std::string::npos)
        << o.err;
    fwtest::Chains c = chains(ruleset());
    // Counts include the chain's own declaration line, as the ":NAME - []" entries compared below
    // show.
    EXPECT_EQ(c["mangle land-attack"].size(), 2u);  // the chain and its DROP
    EXPECT_EQ(c["mangle UDP-Bomb"].size(), 1u);     // the chain alone
    EXPECT_EQ(c["mangle PORTSCAN"].size(), 6u);
    // A double space after "-s" would be a rule written with an empty source address.
    for (const std::string &rule : c["mangle PREROUTING"])
        EXPECT_EQ(rule.find("-s  "), std::string::npos) << rule;
}

// The LAN service's restart empties the chains that hold the hooks of the
// pass-through, ident and LAN_MCL chains; starting it puts them back once.
TEST_F(Firewall, LanRestartKeepsThePassThroughBlock)
{
    // PPTPPassthrough "0" is what puts the PPTP DROP rule into PASSTHROUGH_FILTER, which is
    // checked at the end.
    ASSERT_TRUE(load_fixture("dhcp_nat", {{"PPTPPassthrough", "0"}}));
    std::string full = restart_quietly();
    // Two rounds, so a stop and start that added the hooks a second time would show up as a longer
    // jump list.
    for (int i = 0; i < 2; ++i) {
        qdutest::capture([] {
            stop_LAN_Firewall();
            start_LAN_Firewall();
        });
        EXPECT_EQ(chain_sets(ruleset()), chain_sets(full));
        EXPECT_EQ(jumps(ruleset(), "filter INPUT_COMMON_TABLE"), (std::vector<std::string>{"IDENT", "LAN_MCL"}));
    }
    EXPECT_NE(full.find("-A PASSTHROUGH_FILTER -p tcp -m tcp --dport 1723 -j DROP"), std::string::npos);
}

TEST_F(Firewall, MasqueradeLogComesBeforeMasquerade)
{
    ASSERT_TRUE(load_fixture("dhcp_nat"));
    // The LOG rule has to come before MASQUERADE in the chain.
    EXPECT_EQ(jumps(restart_quietly(), "nat POSTROUTING_MASQ"), (std::vector<std::string>{"LOG", "MASQUERADE"}));
}

TEST_F(Firewall, MssClampFromTheModesMtu)
{
    struct Case {
        const char *mode, *key, *mtu;
        int mss;
    } cases[] = {
        {"3", "WANStaticMTU", "1400", 1360}, {"3", "WANStaticMTU", "", 1452},   {"3", "WANStaticMTU", "abc", 1452},
        {"1", "DHCPCMtu", "1500", 1460},     {"1", "DHCPCMtu", "", 1452},       {"1", "DHCPCMtu", "30", 1452},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.key + "=" + c.mtu);
        // PPPoE1MTU is emptied so that only the mode's own MTU key can set the clamp.
        ASSERT_TRUE(load_fixture("base", {{"WanIPAssignment", c.mode}, {c.key, c.mtu}, {"PPPoE1MTU", ""}}));
        std::string save = restart_quietly();
        EXPECT_NE(save.find(qd::format("-j TCPMSS --set-mss %d", c.mss)), std::string::npos);
    }
}

// Access control off: the chain goes, whatever the schedule says.  On: a
// rebuild puts it back at the head of FORWARD without waiting for the
// next hourly run.
TEST_F(Firewall, AccessScheduleChainFollowsTheCheck)
{
    ASSERT_TRUE(load_fixture("access"));
    std::string save = restart_quietly();
    // After a rebuild the schedule's chain must be FORWARD's first jump.
    EXPECT_EQ(jumps(save, "filter FORWARD").front(), "ACCESS_CONTROL");
    nvram_set("Access_Control_Check", "0");
    qdutest::capture([] { do_access_control(); });
    EXPECT_EQ(chains(ruleset()).count("filter ACCESS_CONTROL"), 0u);
    // Turning the check off must leave the per-client setting in the store as it was.
    EXPECT_STREQ(nvram_get("Access_Control_MAC_Enable_0"), "Enabled");
}

TEST_F(Firewall, TwoRebuildsAtOnceEndAsOne)
{
    ASSERT_TRUE(load_fixture("portfwd"));
    std::string one = restart_quietly();
    // Three rounds of two rebuilds started together; after each round the rules must equal one
    // rebuild run alone.
    for (int round = 0; round < 3; ++round) {
        pid_t kids[2];
        for (pid_t &k : kids) {
            k = fork();
            if (k == 0) {
                // Each child sends its output to /dev/null and leaves through _exit, so it runs no
                // exit handlers of the test process; it exits 0 only when its rebuild returned 1.
                int fd = open("/dev/null", O_WRONLY);
                dup2(fd, 1);
                dup2(fd, 2);
                _exit(firewall_restart() == 1 ? 0 : 1);
            }
        }
        for (pid_t k : kids) {
            int st = 0;
            waitpid(k, &st, 0);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        }
        EXPECT_EQ(ruleset(), one);
    }
}

// Every store value that reaches a command line, made hostile: nothing
// runs, and the rest of the rule set is still built.
TEST_F(Firewall, HostileStoreValuesNeverRun)
{
    // Three kinds of shell text: a ";" after a value, "$( )" substitution and backquotes; if any
    // of them reaches a shell, /tmp/pwned is created.
    const char *evil = "1;touch /tmp/pwned";
    const char *subst = "$(touch /tmp/pwned)";
    std::string pf2 = std::string("_app=a;_en=1;_wanif=") + subst +
                      ";_wanip=;_proto=tcp;_port=1;_dst_lanip=192.168.0.9;_dst_port=;";
    std::string pf3 = "_app=a;_en=1;_wanif=;_wanip=;_proto=tcp`touch /tmp/pwned`;_port=1;_dst_lanip=192.168.0.9;"
                      "_dst_port=;";
    std::string ipf1 = std::string("_op=0;_dir=0;_src_ip=;_dst_ip=") + subst + ";_proto=tcp;_port=1;";
    std::string ipf2 = std::string("_op=0;_dir=0;_src_ip=;_dst_ip=;_proto=tcp;_port=") + subst + ";";
    std::map<std::string, std::string> keys = {
                              {"HTTPWANAccessEnable", "1"},
                              {"HTTPWANAccessIP", subst},
                              {"HTTPWANAccessPort", evil},
                              {"DMZIP", evil},
                              {"GuestPortMask", subst},
                              {"WanCurrentNetmask", evil},
                              {"PPTPEnable", "1"},
                              {"Access_Control_Check", "1"},
                              {"Access_Control_MAC_Num", "1"},
                              {"Access_Control_MAC_0", subst},
                              {"Access_Control_Sche_0_0", "000000000000000000000000"},
                              {"Access_Control_Sche_1_0", "000000000000000000000000"},
                              {"Access_Control_Sche_2_0", "000000000000000000000000"},
                              {"Access_Control_Sche_3_0", "000000000000000000000000"},
                              {"Access_Control_Sche_4_0", "000000000000000000000000"},
                              {"Access_Control_Sche_5_0", "000000000000000000000000"},
                              {"Access_Control_Sche_6_0", "000000000000000000000000"},
                              {"PortForwarding2", pf2},
                              {"PortForwarding3", pf3},
                              {"IPFilter1", ipf1},
                              {"IPFilter2", ipf2},
                          };
    ASSERT_TRUE(load_fixture("guest", keys));
    // Removes any earlier marker, so only the restarts below could create it.
    unlink("/tmp/pwned");
    auto o = qdutest::capture([] {
        firewall_restart();
        dos_restart();
        prf_restart();
        dmz_restart();
        ipf_restart();
        mcl_restart();
        // DMZ is switched on and restarted once more, so the DMZ address is also used on a command
        // line.
        nvram_set("DMZEnable", "1");
        dmz_restart();
    });
    EXPECT_FALSE(qdutest::exists("/tmp/pwned"));
    // Each value that is refused must be reported on stderr by its key's name.
    for (const char *named : {"HTTPWANAccessIP", "WanCurrentNetmask", "DMZIP", "GuestPortMask", "Access_Control_MAC_0",
                              "PortForwarding2", "PortForwarding3", "IPFilter1", "IPFilter2"})
        EXPECT_NE(o.err.find(named), std::string::npos) << named << "\n" << o.err;
    // The rest is built: the guest's port forwarding and its loop-back.
    std::string save = ruleset();
    EXPECT_NE(save.find("--to-destination 192.168.0.20:22"), std::string::npos);
}

// UPnP mappings get their loop-back (the DMZ host's aside); the guest
// rules of port forwarding in the same chain stay; a second run changes
// nothing.
TEST_F(Firewall, UpnpMappingsLoopBack)
{
    ASSERT_TRUE(load_fixture("guest", {{"DMZIP", "192.168.0.50"}}));
    restart_quietly();
    ASSERT_EQ(qdutest::quiet("iptables-legacy -t nat -A MINIUPNPD -i vlan0002 -p tcp --dport 5000 -j DNAT "
                            "--to-destination 192.168.0.30:6000 && iptables-legacy -t nat -A MINIUPNPD -i vlan0002 "
                            "-p udp --dport 5001 -j DNAT --to-destination 192.168.0.50:5001"),
              0);
    qdutest::capture([] { dmz_check_upnp(); });
    std::string once = ruleset();
    fwtest::Chains c = chains(once);
    EXPECT_EQ(c["nat POST_NAT_LOOPBACK_MINIUPNPD"],
              (std::vector<std::string>{":POST_NAT_LOOPBACK_MINIUPNPD - []",
                                        "-A POST_NAT_LOOPBACK_MINIUPNPD -d 192.168.0.30/32 -p tcp -m tcp --dport 6000 "
                                        "-j SNAT --to-source 192.168.0.1"}));
    EXPECT_EQ(c["nat PRE_NAT_LOOPBACK_MINIUPNPD"],
              (std::vector<std::string>{":PRE_NAT_LOOPBACK_MINIUPNPD - []",
                                        "-A PRE_NAT_LOOPBACK_MINIUPNPD -d 10.0.0.2/32 -p tcp -m tcp --dport 5000 -j "
                                        "DNAT --to-destination 192.168.0.30:6000"}));
    // Four entries: the chain's declaration, two ssh rules and the one mapping's rule.
    EXPECT_EQ(c["filter GP_NAT_LOOPBACK"].size(), 4u);  // the chain, ssh both ways, the mapping
    // A second check must leave the rules unchanged, not add the loop-back rules again.
    qdutest::capture([] { dmz_check_upnp(); });
    EXPECT_EQ(ruleset(), once);
}

TEST_F(Firewall, PortForwardingEntryRead)
{
    struct Case {
        const char *rec;
        int result;
        const char *en, *wanif, *wanip, *port;
    } cases[] = {
        {"_app=a;_en=1;_wanif=;_wanip=;_proto=tcp;_port=100-200;_dst_lanip=192.168.0.5;_dst_port=;", 1, "1",
         "vlan0002", "10.0.0.2", "100-200"},
        // A LAN host outside the LAN: read, not used.
        {"_app=a;_en=1;_wanif=;_wanip=;_proto=tcp;_port=80;_dst_lanip=10.9.9.9;_dst_port=;", 1, "0", "vlan0002",
         "10.0.0.2", "80"},
        // The default PPPoE interface while the WAN is not PPPoE.
        {"_app=a;_en=1;_wanif=ppp0;_wanip=;_proto=tcp;_port=80;_dst_lanip=192.168.0.5;_dst_port=;", 1, "0", "ppp0",
         "", "80"},
        // icmp has no ports.
        {"_app=a;_en=1;_wanif=;_wanip=;_proto=icmp;_port=7;_dst_lanip=192.168.0.5;_dst_port=9;", 1, "1", "vlan0002",
         "10.0.0.2", ""},
        // "all" with a port would forward everything.
        {"_app=a;_en=1;_wanif=;_wanip=;_proto=all;_port=7;_dst_lanip=192.168.0.5;_dst_port=;", 1, "0", "vlan0002",
         "10.0.0.2", "7"},
        // "_port=" is not read out of "_dst_port=".
        {"_app=a;_en=1;_wanif=;_wanip=;_proto=tcp;_dst_lanip=192.168.0.5;_dst_port=22;", 0, "", "", "", ""},
        {"_app=a;_en=1;_wanif=;_wanip=;_proto=tcp;_port=1 2;_dst_lanip=192.168.0.5;_dst_port=;", 0, "", "", "", ""},
    };
    // PPPoEDefault "1" is set for the case whose WAN interface is ppp0 while the WAN is not PPPoE.
    ASSERT_TRUE(load_fixture("base", {{"PPPoEDefault", "1"}}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rec);
        nvram_set("PortForwarding1", c.rec);
        char f[8][QD_PF_FIELD_SIZE] = {};
        int got = 0;
        // Record index 0 reads PortForwarding1; f[1], f[2], f[3] and f[5] are the enable flag, WAN
        // interface, WAN address and port compared below.
        qdutest::capture([&] { got = parsePortForwarding(0, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]); });
        EXPECT_EQ(got, c.result);
        if (got) {
            EXPECT_STREQ(f[1], c.en);
            EXPECT_STREQ(f[2], c.wanif);
            // The WAN address is compared only for entries that are still enabled.
            if (*c.en == '1') {
                EXPECT_STREQ(f[3], c.wanip);
            }
            EXPECT_STREQ(f[5], c.port);
        }
    }
}

void set_clock(int mday, int hour, int minute)
{
    struct tm tm {};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = mday;  // 2024-01-15 is a Monday
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // The emulated clock takes the difference in seconds between the wanted time, read as UTC, and
    // the current time; month and year are fixed at January 2024.
    std::ofstream("/var/sim/hw/clock") << static_cast<long long>(timegm(&tm) - time(nullptr)) << "\n";
}

TEST_F(Firewall, TimeZoneShiftsTheHourAndWeekday)
{
    struct Case {
        const char *tz;
        int mday, hour;
        int want_hour, want_day, want_flag;
    } cases[] = {
        {"GMT+9", 15, 3, 18, 0, 0},   {"GMT-5", 15, 22, 3, 2, 0},   {"GMT-3:30", 15, 10, 13, 1, 1},
        {"GMT+5:30", 15, 10, 4, 1, 1}, {"GMT+5:45", 15, 10, 4, 1, 2}, {"GMT-3:45", 15, 10, 13, 1, 3},
        {"GMT", 20, 23, 23, 6, 0},     {"GMT+1", 21, 0, 23, 6, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tz);
        nvram_set("DatetimeTimezone", c.tz);
        set_clock(c.mday, c.hour, 10);
        get_time_zone();
        // rhour keeps the clock's own hour; hour and week_day are the shifted ones.
        EXPECT_EQ(rhour, c.hour);
        EXPECT_EQ(hour, c.want_hour);
        EXPECT_EQ(week_day, c.want_day);
        EXPECT_EQ(time_flag, c.want_flag);
    }
    // Other minutes: the shifted values stay as they were.
    hour = 99;
    nvram_set("DatetimeTimezone", "GMT+5:20");
    get_time_zone();
    EXPECT_EQ(hour, 99);
}

TEST_F(Firewall, NetBiosCounterSumsItsFourRules)
{
    // A listing that leaves a count, as the device's iptables does.
    ASSERT_EQ(qdutest::quiet("mv /bin/iptables /tmp/iptables.real && printf '#!/bin/sh\\necho 5 > /tmp/packet_num\\n'"
                            " > /bin/iptables && chmod +x /bin/iptables"),
              0);
    ASSERT_TRUE(load_fixture("base"));
    int sum = 0;
    qdutest::capture([&] { sum = get_Blocked_NBT_counter(); });
    qdutest::quiet("rm /bin/iptables && mv /tmp/iptables.real /bin/iptables");
    EXPECT_EQ(sum, 20);
    // The counter also writes its sum back to /tmp/packet_num.
    EXPECT_EQ(qdutest::read_file("/tmp/packet_num"), "20\n");
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // QD_TIME_SCALE "0" keeps the firewall code's waits from pausing the tests.
    setenv("QD_TIME_SCALE", "0", 1);
    // TZ is UTC, so the clock set through timegm matches the local time the firewall code reads.
    setenv("TZ", "UTC0", 1);
    tzset();
    return RUN_ALL_TESTS();
}
