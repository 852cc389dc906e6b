// The firewall applet does what the library's operations do when called
// directly: the same rule set in the sandbox's real iptables after
// "restart" and "wan_start" (the library tests' fixtures,
// libqdutils/tests/firewall), and nothing at all for an interface name a
// shell would read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw_env.h"
#include "helpers.h"
#include "qdutils.h"

using namespace qdutest;

namespace {

// The applet's own rule set, and the library's, from the same start.
struct Pair {
    std::string applet, library;
};

template <class Start, class Op>
Pair both(const char *fixture, Start start, const char *applet, Op op)
{
    Pair p;
    EXPECT_TRUE(fwtest::load_fixture(fixture));
    start();
    quiet(std::string("firewall ") + applet + " >/dev/null");
    p.applet = fwtest::ruleset();
    EXPECT_TRUE(fwtest::load_fixture(fixture));
    start();
    capture(op);
    p.library = fwtest::ruleset();
    return p;
}

void nothing() {}

std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\n";
    return s;
}

void init_and_lan()
{
    capture([] {
        firewall_sem_lock();
        stop_forward();
        init_firewall();
        start_forward();
        start_LAN_Firewall();
        firewall_sem_unlock();
    });
}

TEST(FirewallApplet, SameRulesAsTheLibrary)
{
    firewall_sem_init();
    for (const char *fixture : {"base", "dhcp_nat", "pppoe_1_3", "guest"}) {
        SCOPED_TRACE(fixture);
        char wan[10] = {};
        Pair restart = both(fixture, nothing, "restart", [&] {
            getWanIfName2(wan);
            firewall_sem_lock();
            clear_all_rules();
            stop_forward();
            init_firewall();
            start_LAN_Firewall();
            start_WAN_Firewall(wan);
            start_masquerade(wan);
            start_forward();
            firewall_sem_unlock();
        });
        EXPECT_NE(restart.applet.find("MASQUERADE"), std::string::npos) << restart.applet;
        EXPECT_EQ(restart.applet, restart.library);

        Pair wan_start = both(fixture, init_and_lan, "wan_start", [&] {
            getWanIfName2(wan);
            firewall_sem_lock();
            start_WAN_Firewall(wan);
            start_masquerade(wan);
            start_forward();
            firewall_sem_unlock();
        });
        EXPECT_NE(wan_start.applet.find("MASQUERADE"), std::string::npos) << wan_start.applet;
        EXPECT_EQ(wan_start.applet, wan_start.library);
    }
    fwtest::reset_net();
}

// An interface name that is not one is refused before anything runs.
TEST(FirewallApplet, MasqueradeInterfaceChecked)
{
    ASSERT_TRUE(fwtest::load_fixture("base"));
    for (const char *arg : {"'eth9;id'", "'$(touch /tmp/pwned)'", "'a b'", "''", "0123456789abcdef"}) {
        SCOPED_TRACE(arg);
        Trace trace;
        auto r = qdtest::run_reading(std::string("firewall masq_start ") + arg);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("is not an interface name"), std::string::npos) << r.out;
        EXPECT_EQ(joined(trace.commands()), "");
        EXPECT_FALSE(exists("/tmp/pwned"));
    }
    Trace trace;
    quiet("true");
    qdtest::run_reading("firewall masq_start vlan0002");
    EXPECT_EQ(joined(trace.commands()), "/bin/iptables -t nat -A POSTROUTING_MASQ -o vlan0002 -j MASQUERADE\n");
    fwtest::reset_net();
}

}  // namespace
