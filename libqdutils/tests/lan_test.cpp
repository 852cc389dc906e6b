// The LAN service, the operating-mode transitions, the boot and stop
// operations and the guest port: golden command sequences per
// configuration (the daemons and scripts they start are stubs here; the
// scripts and the daemons against real peers have their own tests), the
// tables of the guest subnet and pool, bad store values, and the locks.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "lan_helpers.h"
#include "qd/dhcps.h"
#include "qd/sys.h"
#include "qdutils.h"

using namespace qdutest;

namespace {

std::string out(const std::string &cmd) { return qdtest::run_reading(cmd + " 2>&1").out; }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class Lan : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        stub_lan_programs();
        capture([] {
            firewall_sem_init();
            wan_sem_init();
        });
    }
    void SetUp() override
    {
        unlink("/tmp/WanLan");
        unlink("/tmp/guestport_fwd_drop");
    }
};

TEST_F(Lan, Boot)
{
    lan_golden("lan/lan_init_router", [] { lan_init(); });
    EXPECT_TRUE(contains(out("ip -4 addr show br0"), "inet 192.168.0.1/24"));
    EXPECT_TRUE(contains(out("ip -4 addr show br0"), "198.51.100.33/29"));
    EXPECT_TRUE(contains(out("ip link show vlan0002"), "0a:0b:0c:0d:0e:0f"));
    EXPECT_TRUE(contains(out("ip link show vlan0001"), "master br0"));
    EXPECT_EQ(read_file("/var/sim/hw/led/46"), "on\n");
    EXPECT_EQ(read_file("/var/sim/hw/switch/layout"), "LLLLW\n");

    sh("ip addr flush dev br0");
    lan_golden("lan/lan_init_bridge_static", [] { lan_init(); });
    EXPECT_TRUE(contains(out("ip -4 addr show br0"), "inet 192.168.1.20/24"));
    EXPECT_FALSE(contains(out("ip -4 addr show br0"), "192.168.0.1"));
    EXPECT_TRUE(contains(out("ip link show eth2"), "master br0"));
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver 192.168.1.53\n");
    EXPECT_EQ(read_file("/var/sim/hw/switch/layout"), "0\n");
    sh("ip link set eth2 nomaster; ip addr flush dev br0; ip route flush default");
}

TEST_F(Lan, Services)
{
    lan_golden("lan/lan_service_start_router", [] { lan_service_start(); }, any_port);
    // What start_all_services and killall_services run, in their order.
    lan_golden("lan/start_all_services_router", [] { start_all_services(); });
    lan_golden("lan/killall_services", [] { killall_services(); });
    Trace trace;
    killall_services_online();
    for (const auto &c : trace.commands()) {
        EXPECT_FALSE(contains(c, "sta_joiner")) << c;
        EXPECT_FALSE(contains(c, "link_watch")) << c;
    }
    EXPECT_EQ(trace.commands().size(), 13u);
}

TEST_F(Lan, Restart)
{
    sh("ip addr add 203.0.113.2/24 dev vlan0002; ip link set vlan0002 up");
    lan_golden("lan/lan_restart_router", [] { lan_restart(1); });
    for (int port = 0; port < 4; ++port)
        EXPECT_EQ(read_file("/var/sim/hw/phy/" + std::to_string(port)), "on\n") << port;

    lan_golden("lan/lan_restart_eco", [] { lan_restart(0); });
    for (int port = 0; port < 4; ++port)
        EXPECT_EQ(read_file("/var/sim/hw/phy/" + std::to_string(port)), "down\n") << port;

    // With WPS on, the driver's WPS mode is switched off and on again.
    nvram_set("WPSEnable", "1");
    nvram_set("WIFIWscConfStatus", "2");
    Trace trace;
    capture([] { lan_restart(0); });
    std::string cmds = joined(trace.commands());
    size_t off = cmds.find("iwpriv ra0 set WscConfMode=0\n"), on = cmds.find("iwpriv ra0 set WscConfMode=7\n");
    EXPECT_NE(off, std::string::npos) << cmds;
    EXPECT_NE(on, std::string::npos) << cmds;
    EXPECT_LT(off, on);
    EXPECT_LT(on, cmds.find("/bin/lld2d br0 &")) << "before the services start";
    sh("ip link set eth2 nomaster; ip addr flush dev vlan0002");
}

TEST_F(Lan, BridgeRestart)
{
    lan_golden("lan/bridge_restart_dhcp_alias", [] { bridge_restart(2); });
    lan_golden("lan/bridge_restart_fallback", [] { bridge_restart(0); });
    EXPECT_TRUE(contains(out("ip -4 addr show br0"), "inet 192.168.11.100/24"));
    sh("ip addr flush dev br0");
}

TEST_F(Lan, Transitions)
{
    lan_golden("lan/router_to_bridge", [] { router_to_bridge(); });
    EXPECT_EQ(out("iptables-save | grep -c '^-A'"), "0\n");
    EXPECT_TRUE(contains(out("ip link show eth2"), "master br0"));
    lan_golden("lan/bridge_to_router", [] { bridge_to_router(); });
    EXPECT_TRUE(contains(out("ip link show vlan0001"), "master br0"));
    EXPECT_FALSE(contains(out("ip link show eth2"), "master br0"));
    lan_golden("lan/wds_bridge_start", [] { wds_bridge_start(); });
    EXPECT_TRUE(contains(out("ip link show vlan0002"), "master br0"));
    sh("ip link set vlan0002 nomaster; ip addr flush dev br0");

    // A transition to a mode that is not the stored one does nothing, nor
    // do the wireless bridge's with WIFIApCliEnable "0".
    struct Case {
        const char *mode;
        int (*op)();
    } stale[] = {{"1", router_to_bridge}, {"0", bridge_to_router}, {"0", bridge_to_router_auto}};
    for (const auto &c : stale) {
        clear_store();
        load_store({std::string("RouterMode=") + c.mode, "WIFIApCliEnable=0"});
        Trace trace;
        Output o = capture(c.op);
        EXPECT_TRUE(trace.commands().empty()) << joined(trace.commands());
        EXPECT_TRUE(contains(o.out, "nothing done")) << o.out;
    }
    Trace trace;
    capture([] { wds_bridge_start(); });
    capture([] { wds_bridge_stop(); });
    EXPECT_TRUE(trace.commands().empty()) << joined(trace.commands());
    EXPECT_EQ(key("WIFIApCliEnable"), "0");
}

// The guest port's goldens: automatic and manual subnets, /24 and /30, in
// router and bridge mode.
TEST_F(Lan, GuestPort)
{
    sh("ip link set br1 up");
    lan_golden("lan/guestport_start_auto_router", [] { guestport_start(); });
    EXPECT_TRUE(contains(out("ip -4 addr show br1"), "inet 172.31.77.1/24"));
    capture([] { guestport_stop(); });
    sh("ip addr flush dev br1; iptables -F; iptables -t nat -F");

    lan_golden("lan/guestport_start_manual_bridge", [] { guestport_start(); });
    std::string rules = out("iptables-save");
    for (const char *want : {"-A INPUT -i br1 -p tcp -m tcp --dport 80 -j DROP",
                             "-A FORWARD -d 192.168.1.0/24 -i br1 -j DROP", "-A POSTROUTING -o br0 -j MASQUERADE",
                             "-A INPUT -s 10.0.0.0/24 -d 192.168.1.0/24 -p icmp -m icmp --icmp-type 8 -j DROP"})
        EXPECT_TRUE(contains(rules, want)) << want << " in\n" << rules;
    sh("ip addr flush dev br1; iptables -F; iptables -t nat -F");

    lan_golden("lan/guestport_start_manual_30", [] { guestport_start(); });
    // The bridge's address changed since the start (and WanCurrentIP with
    // it): the stop deletes the drop the start inserted.
    lan_golden("lan/guestport_stop_bridge", [] { guestport_stop(); });
    EXPECT_FALSE(contains(out("iptables -S FORWARD"), "br1")) << out("iptables -S FORWARD");
    sh("ip addr flush dev br1; iptables -F; iptables -t nat -F");
}

// The automatic guest subnet keeps away from the WAN's and the LAN's
// first octets.
TEST(GuestTables, AutomaticSubnet)
{
    struct Case {
        const char *wan_method, *wan_static, *wan_current, *lan_start, *family;
    } cases[] = {
        {"1", "", "10.1.2.3", "192.168.0.100", "172.31."},      // W < 128, L >= 192
        {"1", "", "150.1.2.3", "192.168.0.100", "10.250."},     // W 128-191, L >= 192
        {"1", "", "10.1.2.3", "172.16.0.100", "192.168."},      // W, L < 192
        {"1", "", "", "10.0.0.100", "192.168."},                // no WAN address
        {"1", "", "200.1.2.3", "172.16.0.100", "10.250."},      // W >= 192, L 128-191
        {"1", "", "200.1.2.3", "192.168.0.100", "172.31."},     // W >= 192, L >= 192
        {"3", "192.168.9.2", "10.1.2.3", "192.168.0.10", "172.31."},  // fixed WAN address counts
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.wan_current) + " " + c.lan_start);
        clear_store();
        load_store({std::string("WanMethod=") + c.wan_method, std::string("WANStaticIP=") + c.wan_static,
                    std::string("WanCurrentIP=") + c.wan_current, std::string("DHCPSIPStart=") + c.lan_start});
        determine_autoIP();
        std::string ip = key("GuestPortAutoIP");
        EXPECT_EQ(ip.compare(0, strlen(c.family), c.family), 0) << ip;
        EXPECT_EQ(ip.compare(ip.size() - 2, 2, ".1"), 0) << ip;
        // Drawn again: kept, as long as it is of the family.
        determine_autoIP();
        EXPECT_EQ(key("GuestPortAutoIP"), ip);
    }
    load_store({"GuestPortAutoIP=192.168.5.1", "WanCurrentIP=200.1.2.3", "DHCPSIPStart=192.168.0.100"});
    determine_autoIP();
    EXPECT_EQ(key("GuestPortAutoIP").compare(0, 7, "172.31."), 0) << key("GuestPortAutoIP");
}

TEST(GuestTables, ManualPool)
{
    struct Case {
        int last;
        const char *mask, *start, *end;
    } cases[] = {
        {1, "255.255.255.0", "2", "66"},       // the router's .1 skipped
        {2, "255.255.255.0", "3", "67"},       // the router inside: the pool starts after it
        {100, "255.255.255.0", "1", "65"},     // the router outside the pool
        {1, "255.255.255.252", "2", "2"},      // one address
        {2, "255.255.255.252", "1", "1"},
        {130, "255.255.255.128", "131", "195"},
        {129, "255.255.255.128", "130", "194"},
        {1, "255.255.255.192", "2", "34"},
        {9, "255.255.255.240", "10", "14"},    // up to the last host
        {1, "255.255.0.0", "2", "66"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.last) + " " + c.mask);
        clear_store();
        nvram_set("GuestPortManualMask", c.mask);
        char start[24] = "10.0.0.", end[24] = "10.0.0.";
        EXPECT_EQ(getGuestPortDHCPrange(c.last, start, end), 0);
        EXPECT_EQ(std::string(start), std::string("10.0.0.") + c.start);
        EXPECT_EQ(std::string(end), std::string("10.0.0.") + c.end);
    }
    for (const char *bad : {"255.255.255.254", "255.255.255.255", "255.0.255.0", "", "x"}) {
        nvram_set("GuestPortManualMask", bad);
        char start[24] = "p", end[24] = "p";
        Output o = capture([&] { EXPECT_EQ(getGuestPortDHCPrange(1, start, end), -1); });
        EXPECT_EQ(std::string(start) + end, "pp") << bad;
    }
}

// A guest address or mask that iptables would refuse sets nothing up.
TEST_F(Lan, GuestPortRefusesBadAddresses)
{
    struct Case {
        const char *ip, *mask;
    } cases[] = {{"192.168.50.1", "255.255.255.254"}, {"192.168.50.1", "255.0.255.0"}, {"192.168.50.1", ""},
                 {"192.168.50.0", "255.255.255.0"},   {"192.168.50.255", "255.255.255.0"},
                 {"192.168.50", "255.255.255.0"},     {"$(reboot)", "255.255.255.0"},
                 {"192.168.50.1", "255.255.255.0;x"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " / " + c.mask);
        clear_store();
        load_store({"RouterMode=1", "WanIPAssignment=1", "GuestPortEnabled=1", "GuestPortAuto=0",
                    "GuestPortDHCPEnabled=1", std::string("GuestPortManualIP=") + c.ip,
                    std::string("GuestPortManualMask=") + c.mask});
        Trace trace;
        int rc = 0;
        Output o = capture([&] { rc = guestport_start(); });
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(trace.commands().empty()) << joined(trace.commands());
        EXPECT_TRUE(contains(o.out, "no guest port")) << o.out;
        EXPECT_EQ(key("GuestPortIP"), "");
        EXPECT_EQ(key("GuestPortDHCPStart"), "");
    }
}

// Values that are not of their kind leave their step out with a message;
// none reaches a command line.
TEST_F(Lan, BadStoreValues)
{
    clear_store();
    load_store({"RouterMode=1", "LanMacAddr=00:11:22:33:44", "WanMacAddr=$(reboot)", "LanIPAddr=192.168.0.1;reboot",
                "LanNetmask=255.255.255.0", "UnIPEnable=1", "UnIPIPAddr=`reboot`", "UnIPNetmask=255.255.255.248"});
    Trace trace;
    Output o = capture([] { lan_init(); });
    for (const auto &c : trace.commands()) {
        EXPECT_FALSE(contains(c, "hw ether")) << c;
        EXPECT_FALSE(contains(c, "reboot")) << c;
        EXPECT_FALSE(contains(c, "ifconfig br0")) << c;
    }
    for (const char *msg : {"LanMacAddr \"00:11:22:33:44\" is not a MAC address",
                            "WanMacAddr \"$(reboot)\" is not a MAC address", "LanIPAddr \"192.168.0.1;reboot\"",
                            "UnIPIPAddr \"`reboot`\""})
        EXPECT_TRUE(contains(o.out, msg)) << msg << " in\n" << o.out;

    clear_store();
    load_store({"RouterMode=0", "BrMethod=1", "BrLanIPAddr=192.168.1.20", "BrLanNetmask=255.255.255.0",
                "BrDefaultGateway=1.2.3.4;touch /tmp/pwned", "BrDNS1=$(touch /tmp/pwned)", "BrDNS2=192.168.1.53"});
    trace.clear();
    o = capture([] { bridge_restart(1); });
    EXPECT_FALSE(exists("/tmp/pwned"));
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver 192.168.1.53\n");
    for (const auto &c : trace.commands())
        EXPECT_FALSE(contains(c, "pwned")) << c;
    EXPECT_TRUE(contains(o.out, "BrDefaultGateway")) << o.out;
    sh("ip addr flush dev br0");
}

// The guest clients' list comes from a kernel module's /proc file (absent
// here, so the copy leaves the file the test wrote): only MAC addresses
// reach guest_release.
TEST_F(Lan, FreeAllUsersTakesOnlyMacAddresses)
{
    stub("guest_release");
    unlink(kStubLog);
    clear_store();
    load_store({"GuestPortIP=192.168.50.1", "GuestPortMask=255.255.255.0"});
    ASSERT_EQ(sh("printf '00:11:22:aa:bb:cc 1 2\n$(touch /tmp/pwned) x\n00:11:22:33:44;reboot\n\n"
                 "02:00:00:00:00:09\n' >/tmp/free_log_mac"),
              0);
    Output o = capture([] { free_all_user(); });
    EXPECT_EQ(joined(stub_calls()), "guest_release 00:11:22:aa:bb:cc 192.168.50.1 255.255.255.0\n"
                                    "guest_release 02:00:00:00:00:09 192.168.50.1 255.255.255.0\n");
    EXPECT_FALSE(exists("/tmp/pwned"));
    EXPECT_FALSE(exists("/tmp/free_log_mac"));
    EXPECT_TRUE(contains(o.out, "is not a MAC address")) << o.out;
}

TEST_F(Lan, ClearStaticLeases)
{
    for (const char *count : {"2", "999999999"}) {
        clear_store();
        load_store({std::string("DHCPLeaseNum=") + count, "DHCPSStaticLease1=_mac=02:00:00:00:00:10;_ip=192.168.0.10;",
                    "DHCPSStaticLease2=_mac=02:00:00:00:00:11;_ip=192.168.0.11;", "DHCPSStaticLease3=kept"});
        clearStaticLeases();
        EXPECT_EQ(key("DHCPSStaticLease1") + key("DHCPSStaticLease2"), "");
        EXPECT_EQ(key("DHCPSStaticLease3"), std::string(count) == "2" ? "kept" : "");
        EXPECT_EQ(key("DHCPLeaseNum"), "0");
    }
}

// SetDHCPSRange and the transition's recomputation: the end of the pool,
// clamped to the subnet's last host when the size runs past it (with a
// message), or the end kept when the start or the size is unusable.
TEST(DhcpRange, End)
{
    struct Case {
        const char *start, *count, *lan, *mask, *end;
        bool said;
    } cases[] = {
        {"192.168.0.100", "50", "192.168.0.1", "255.255.255.0", "192.168.0.149", false},
        {"192.168.0.2", "253", "192.168.0.1", "255.255.255.0", "192.168.0.254", false},
        {"192.168.0.2", "254", "192.168.0.1", "255.255.255.0", "192.168.0.254", true},  // the broadcast
        {"10.0.0.100", "1000", "10.0.0.1", "255.255.0.0", "10.0.4.75", false},
        {"192.168.0.100", "", "192.168.0.1", "255.255.255.0", "kept", true},
        {"192.168.0.100", "0", "192.168.0.1", "255.255.255.0", "kept", true},
        {"192.168.0.100", "4294967297", "192.168.0.1", "255.255.255.0", "192.168.0.254", true},
        {"192.168.0.100", "-5", "192.168.0.1", "255.255.255.0", "kept", true},
        {"192.168.0.200", "100", "192.168.0.1", "255.255.255.0", "192.168.0.254", true},
        {"192.168.0.255", "1", "192.168.0.1", "255.255.255.0", "kept", true},
        {"192.168.0.x", "50", "192.168.0.1", "255.255.255.0", "kept", true},
        {"192.168.0.100", "50", "", "", "192.168.0.149", false},  // no usable LAN: a /24
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.count);
        clear_store();
        load_store({std::string("DHCPSIPStart=") + c.start, std::string("DHCPSMaxUser=") + c.count,
                    std::string("LanIPAddr=") + c.lan, std::string("LanNetmask=") + c.mask, "DHCPSIPEnd=kept"});
        Output o = capture([] { qd::set_dhcps_end(); });
        EXPECT_EQ(key("DHCPSIPEnd"), c.end) << o.out;
        EXPECT_EQ(!o.out.empty(), c.said) << o.out;
    }
}

TEST_F(Lan, GuestAndPortForwardRulesTakeTheFirewallSemaphore)
{
    clear_store();
    load_store({"RouterMode=1", "WanIPAssignment=1", "GuestPortIP=192.168.50.1", "GuestPortMask=255.255.255.0",
                "WanCurrentIP=203.0.113.2"});
    EXPECT_FALSE(finishes_while_held(firewall_sem_lock, firewall_sem_unlock, [] { start_firewall_guestport("vlan0002"); }));
    EXPECT_FALSE(finishes_while_held(firewall_sem_lock, firewall_sem_unlock, [] { stop_firewall_guestport("vlan0002"); }));
    EXPECT_FALSE(finishes_while_held(firewall_sem_lock, firewall_sem_unlock, [] { stopHttpRedirect(); }));
    sh("iptables -F; iptables -t nat -F");
}

// The mode lock: a bridge restart waits for a transition that runs, and a
// holder that dies gives it back.
TEST_F(Lan, ModeLock)
{
    clear_store();
    load_store({"RouterMode=0", "WanIPAssignment=0", "BrMethod=0", "WPSEnable=0"});
    // The transition stands still in its DHCP client's stop.
    stall_script("/usr/shell/udhcpc.sh", "lock");
    pid_t first = fork();
    if (first == 0) {
        capture([] { router_to_bridge(); });
        _exit(0);
    }
    wait_stalled("lock");
    stub("/usr/shell/udhcpc.sh");  // the second one does not stand still
    pid_t second = fork();
    if (second == 0) {
        capture([] { bridge_restart(1); });
        _exit(0);
    }
    usleep(300000);
    EXPECT_EQ(waitpid(second, nullptr, WNOHANG), 0) << "bridge_restart ran during the transition";
    // The holder dies: the kernel gives the lock back.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    int status = -1;
    for (int i = 0; i < 200 && waitpid(second, &status, WNOHANG) == 0; ++i)
        usleep(50000);
    EXPECT_TRUE(WIFEXITED(status)) << "bridge_restart still waits";
    let_go("lock");
    sh("ip link set eth2 nomaster");
}

}  // namespace
