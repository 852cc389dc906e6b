// Multi-session routes and the unnumbered range, on the firewall's real
// skeleton in the sandbox's iptables, with ppp0..ppp4 as veths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd/sys.h"
#include "qdutils.h"
#include "svc_helpers.h"

using namespace qdutest;

namespace {

// Tests the multi-session route rules and the unnumbered address range against the sandbox's real
// iptables and routing table. The suite once creates ppp0..ppp4 as veth pairs and builds the
// firewall skeleton; every test then starts with the routes stopped and the store reloaded from
// five_sessions.store. Tests either record the commands a call runs with a Trace, compare them
// with a golden record through check_golden, or read back kernel routes and iptables counters. A
// Trace is made right before the call whose commands a test looks at.
class Mppp : public ::testing::Test {
protected:
    // Runs once for all tests: the route commands need ppp0..ppp4 to exist and be up, and lo must
    // be up for the DNS queries sent to 127.0.0.1.
    static void SetUpTestSuite()
    {
        for (int unit = 0; unit < 5; ++unit)
            sh(qd::format("ip link add ppp%d type veth peer name p-ppp%d && ip link set ppp%d up", unit, unit, unit));
        sh("ip link set lo up");
        // The LAN address and netmask are loaded only here, for init_firewall; per-test stores
        // don't carry them.
        clear_store();
        load_store({"< five_sessions.store", "LanIPAddr=192.168.0.1", "LanNetmask=255.255.255.0"});
        // capture keeps init_firewall's output out of the test log.
        capture([] { init_firewall(); });
    }
    void SetUp() override
    {
        // Stop first so routes and rules left by the previous test are removed, then reload the
        // store so keys a test changed with nvram_set don't reach the next one.
        capture([] { mpppoe_stop(); });
        clear_store();
        load_store({"< five_sessions.store"});
    }
};

// Only the device kernel's ROUTE target is refused by this machine's
// iptables; everything else is accepted.
void expect_only_route_fails(const Trace &trace)
{
    // Each failing command must be a ROUTE --oif rule; any other failure is reported with its
    // text.
    for (const auto &f : trace.failures())
        EXPECT_NE(f.find("-j ROUTE --oif"), std::string::npos) << f;
}

std::string routes() { return qdtest::run_reading("ip route show").out; }

TEST_F(Mppp, StartGoldenOnRealIptables)
{
    Trace trace;
    check_golden("mpppoe_start", [] { mpppoe_start(); });
    expect_only_route_fails(trace);
    std::string r = routes();
    EXPECT_NE(r.find("192.0.2.10 dev ppp1"), std::string::npos) << r;
    EXPECT_NE(r.find("10.20.0.0/16 dev ppp3"), std::string::npos) << r;
    EXPECT_NE(r.find("192.0.2.99 dev ppp2"), std::string::npos) << r;
}

// An edited rule's old route goes: the stop removes what the start added.
TEST_F(Mppp, StopRemovesWhatWasAdded)
{
    capture([] { mpppoe_start(); });
    ASSERT_NE(routes().find("192.0.2.10 dev ppp1"), std::string::npos);
    Trace trace;
    check_golden("mpppoe_stop", [] { mpppoe_stop(); });
    EXPECT_TRUE(trace.failures().empty()) << joined(trace.failures());
    std::string r = routes();
    EXPECT_EQ(r.find("192.0.2."), std::string::npos) << r;
    EXPECT_EQ(r.find("10.20.0.0"), std::string::npos) << r;
    EXPECT_FALSE(exists("/tmp/mpppoe_routes"));
}

// Restart outside PPPoE mode only stops.
TEST_F(Mppp, RestartStartsOnlyInPppoeMode)
{
    // Replaces the fixture's PPPoE mode with 1; restart must then run no command inserting a rule.
    nvram_set("WanIPAssignment", "1");
    Trace trace;
    mpppoe_restart();
    for (const auto &c : trace.commands())
        EXPECT_EQ(c.find(" -I rule"), std::string::npos) << c;
}

// Which session a rule uses: the first whose name it gives, else the one
// of the rule handled before it (rules run from the last to the first),
// session 1 when the first rule handled names none.
TEST_F(Mppp, RuleSessionAndFallback)
{
    // Traced: {"nosuch", "video"} handles rule 2 first, video gives ppp4, then rule 1 names no
    // session and takes ppp4 from rule 2; {"games", "nosuch"} handles nosuch first with nothing
    // before it, so session 1, ppp0.
    struct Case {
        std::vector<const char *> names;  // rules 1..n
        std::vector<int> units;           // ppp unit of rules n..1
    } cases[] = {
        {{"home", "office", "vpn"}, {2, 1, 0}},
        {{"x", "y", "z"}, {0, 0, 0}},
        {{"games", "nosuch"}, {0, 3}},
        {{"nosuch", "video"}, {4, 4}},
        {{"video", "nosuch", "office"}, {1, 1, 4}},
        {{"", "home"}, {0, 0}},
    };
    for (const auto &c : cases) {
        clear_store();
        load_store({"< five_sessions.store"});
        // The rule count follows the case so that only this case's rules are handled.
        nvram_set("PPPoERouteNum", std::to_string(c.names.size()).c_str());
        std::string label;
        for (size_t i = 0; i < c.names.size(); ++i) {
            int r = static_cast<int>(i) + 1;
            nvram_set(qd::format("PPPoERouteRule%dName", r).c_str(), c.names[i]);
            nvram_set(qd::format("PPPoERouteRule%dType", r).c_str(), "dst");
            nvram_set(qd::format("PPPoERouteRule%dDstType", r).c_str(), "ip");
            // Each rule gets its own destination host 192.0.2.r, so each produces exactly one
            // route command.
            nvram_set(qd::format("PPPoERouteRule%dData", r).c_str(), qd::format("192.0.2.%d", r).c_str());
            label += std::string(c.names[i]) + ",";
        }
        SCOPED_TRACE(label);
        std::vector<int> got;
        {
            Trace trace;
            mpppoe_start();
            for (const auto &cmd : trace.commands()) {
                int unit;
                // Only host-route commands match the pattern; the units collected are in the order
                // the rules were handled, last rule first.
                if (sscanf(cmd.c_str(), "/sbin/route add -host %*s dev ppp%d", &unit) == 1)
                    got.push_back(unit);
            }
        }
        EXPECT_EQ(got, c.units);
        // SetUp runs once per test, not per case, so the routes of this case are stopped here
        // before the next.
        capture([] { mpppoe_stop(); });
    }
}

// A DNS query for a name carries it as labels: the rule for "*.example.com"
// counts the queries for www.example.com and example.com, not those for
// myexample.com or www.example.com.evil.
TEST_F(Mppp, NameRulesMatchDnsQueries)
{
    capture([] { mpppoe_start(); });
    // Counters of rule3 are zeroed after the start so only the four queries below are counted.
    sh("iptables -t mangle -Z rule3");
    ASSERT_EQ(sh("python3 -c '\n"
                 "import socket\n"
                 "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                 "for name in (\"www.example.com\", \"example.com\", \"myexample.com\", \"www.example.com.evil\"):\n"
                 "    q = b\"\\x12\\x34\\x01\\x00\\x00\\x01\\x00\\x00\\x00\\x00\\x00\\x00\"\n"
                 "    q += b\"\".join(bytes([len(l)]) + l.encode() for l in name.split(\".\")) + b\"\\x00\\x00\\x01\\x00\\x01\"\n"
                 "    s.sendto(q, (\"127.0.0.1\", 53))\n"
                 "'"),
              0);
    auto r = qdtest::run_reading("iptables -t mangle -L rule3 -v -x -n | awk '/ACCEPT/ {print $1}'");
    EXPECT_EQ(r.out, "2\n");
}

TEST_F(Mppp, BadRuleDataIsSkipped)
{
    clear_store();
    // PPPoE mode with a single session "home" and five rules, each with data that must be refused.
    load_store({"WanIPAssignment=2", "PPPoE1Name=home", "PPPoE1IP=198.51.100.10", "PPPoERouteNum=5"});
    // Rule data: an octet over 255, a network where an address is required, and text carrying
    // shell specials in the network, name and source fields.
    const char *rules[][3] = {
        {"dst", "ip", "192.0.2.300"},
        {"dst", "ip", "192.0.2.0/24"},
        {"dst", "network", "x;touch /tmp/pwned"},
        {"dst", "name", "$(touch /tmp/pwned).com"},
        {"src", "", "`touch /tmp/pwned`"},
    };
    for (int r = 1; r <= 5; ++r) {
        nvram_set(qd::format("PPPoERouteRule%dName", r).c_str(), "home");
        nvram_set(qd::format("PPPoERouteRule%dType", r).c_str(), rules[r - 1][0]);
        nvram_set(qd::format("PPPoERouteRule%dDstType", r).c_str(), rules[r - 1][1]);
        nvram_set(qd::format("PPPoERouteRule%dData", r).c_str(), rules[r - 1][2]);
    }
    Trace trace;
    Output o = capture([] { mpppoe_start(); });
    // No command runs at all; the messages come from rule 5 down to rule 1 because rules are
    // handled from the last, and /tmp/pwned being absent shows no data reached a shell.
    EXPECT_TRUE(trace.commands().empty()) << joined(trace.commands());
    EXPECT_EQ(o.out,
              "mpppoe_start: rule 5: source \"`touch /tmp/pwned`\" is not an address or network; rule skipped\n"
              "mpppoe_start: rule 4: \"$(touch /tmp/pwned).com\" is not a host name; rule skipped\n"
              "mpppoe_start: rule 3: destination \"x;touch /tmp/pwned\" is not an address or network; rule skipped\n"
              "mpppoe_start: rule 2: destination \"192.0.2.0/24\" is not an address; rule skipped\n"
              "mpppoe_start: rule 1: destination \"192.0.2.300\" is not an address; rule skipped\n");
    EXPECT_FALSE(exists("/tmp/pwned"));
}

TEST_F(Mppp, UnnumberedGoldenOnRealIptables)
{
    Trace trace;
    check_golden("unnumbered_ip_restart", [] { unnumbered_ip_restart(); });
    EXPECT_TRUE(trace.failures().empty()) << joined(trace.failures());
}

TEST_F(Mppp, UnnumberedRange)
{
    struct Case {
        const char *mode, *enable, *addr, *mask, *index;
        const char *range;  // "first-last", "" for flushes only, null for none at all
        int rc;
    } cases[] = {
        {"2", "1", "10.1.1.1", "255.255.255.248", "1", "10.1.1.1-10.1.1.6", 0},
        {"2", "1", "10.1.1.5", "255.255.255.248", "5", "10.1.1.1-10.1.1.6", 0},
        {"2", "1", "192.0.2.77", "255.255.255.0", "3", "192.0.2.1-192.0.2.254", 0},
        {"2", "1", "192.0.2.77", "255.255.255.252", "3", "192.0.2.77-192.0.2.78", 0},
        {"2", "1", "172.16.9.9", "255.240.0.0", "2", "172.16.0.1-172.31.255.254", 0},
        {"2", "1", "192.0.2.77", "255.255.255.254", "1", "", -1},  // no host addresses
        {"2", "1", "192.0.2.77", "255.255.255.255", "1", "", -1},
        {"2", "1", "192.0.2.77", "255.0.255.0", "1", "", -1},
        {"2", "1", "192.0.2", "255.255.255.0", "1", "", -1},
        {"2", "1", "192.0.2.1;reboot", "255.255.255.0", "1", "", -1},
        {"2", "1", "192.0.2.1", "255.255.255.0", "0", "", -1},
        {"2", "1", "192.0.2.1", "255.255.255.0", "6", "", -1},
        {"2", "0", "192.0.2.1", "255.255.255.0", "1", "", 0},
        {"3", "1", "192.0.2.1", "255.255.255.0", "1", "", 0},
        {"4", "1", "192.0.2.1", "255.255.255.0", "1", nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qd::format("mode %s enable %s %s/%s session %s", c.mode, c.enable, c.addr, c.mask, c.index));
        clear_store();
        load_store({std::string("WanIPAssignment=") + c.mode, std::string("UnIPEnable=") + c.enable,
                    std::string("UnIPIPAddr=") + c.addr, std::string("UnIPNetmask=") + c.mask,
                    std::string("UnIPIFIndex=") + c.index});
        Trace trace;
        int rc = 0;
        Output o = capture([&] { rc = unnumbered_ip_restart(); });
        EXPECT_EQ(rc, c.rc);
        auto cmds = trace.commands();
        if (!c.range) {
            EXPECT_TRUE(cmds.empty());
            continue;
        }
        // The first three commands are flushes, the Unnumbered_IP_PREROUTING one first; accepted
        // input adds three more.
        ASSERT_GE(cmds.size(), 3u);
        EXPECT_EQ(cmds[0], "/bin/iptables -t mangle -F Unnumbered_IP_PREROUTING");
        if (!*c.range) {
            EXPECT_EQ(cmds.size(), 3u) << joined(cmds);
            // Output is empty exactly when rc is 0: refused input prints a reason, a disabled
            // feature or another mode prints nothing.
            EXPECT_EQ(o.out.empty(), c.rc == 0) << o.out;
            continue;
        }
        ASSERT_EQ(cmds.size(), 6u);
        // Sessions 1..5 map to ppp0..ppp4.
        int unit = atoi(c.index) - 1;
        // Traffic on the session's ppp for the range is accepted, except traffic to the session's
        // own address, which the ! -d leaves out.
        EXPECT_EQ(cmds[4], qd::format("/bin/iptables -t mangle -A Unnumbered_IP_PREROUTING -i ppp%d ! -d %s -m iprange "
                                      "--dst-range %s -j ACCEPT",
                                      unit, c.addr, c.range));
        EXPECT_EQ(cmds[5], qd::format("/bin/iptables -t nat -A Unnumbered_IP_POSTROUTING -o ppp%d ! -s %s -m iprange "
                                      "--src-range %s -j ACCEPT",
                                      unit, c.addr, c.range));
        EXPECT_TRUE(trace.failures().empty()) << joined(trace.failures());
    }
}

}  // namespace
