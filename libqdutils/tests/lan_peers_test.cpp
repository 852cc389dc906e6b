// The LAN side after a real boot (/etc/init.d/rcS of the install tree)
// with real peers: a LAN PC's lease (its static lease honoured) and names
// through the DNS relay, a guest PC on ra3 that reaches the Internet but
// neither the LAN PC nor the router's web server, guest restarts that
// leave the rule set as it was, the router/bridge transitions (alone and
// two at once) and the stop of every service.
//
// About 20 s: a boot, real DHCP exchanges, full firewall rebuilds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "lan_helpers.h"
#include "qdutils.h"

using namespace qdutest;

namespace {

constexpr const char *kPcMac = "02:00:00:00:00:10";

std::string out(const std::string &cmd) { return qdtest::run_reading("{ " + cmd + "; } 2>&1").out; }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

template <class C>
bool eventually(C cond, double seconds = 15)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A lease for the LAN PC (its MAC fixed, so that the static lease applies).
std::string lease_pc1()
{
    sh("/sim/bin/pc down pc1; /sim/bin/pc up pc1 && /sim/bin/pc run pc1 ip link set eth0 address " +
       std::string(kPcMac));
    return out("/sim/bin/pc run pc1 udhcpc -i eth0 -n -q -t 8 -T 1 -s /sim/lib/pc-udhcpc.sh | grep '^lease '");
}

bool running(const char *pattern) { return !out(std::string("ps | grep '") + pattern + "' | grep -v grep").empty(); }

// Waits for the background rebuilds ("firewall prf_restart &") to end.
void firewall_settled()
{
    eventually([] { return !running("firewall prf_restart") && !running("qd_utils guestport"); }, 60);
}

// The rule set without its counters and time stamps.
std::string rules()
{
    return out("iptables-save | grep -v '^#' | sed 's/\\[[0-9]*:[0-9]*\\]//'") +
           out("iptables-save -t nat | grep -v '^#' | sed 's/\\[[0-9]*:[0-9]*\\]//'");
}

// The guest port's stop in bridge mode runs "killall dnsmasq", which here
// also finds the ISP's DHCP server (the emulated ISP shares the device's
// process list): the ISP's servers start again.
void isp_again() { sh("/sim/bin/isp dhcp 600 >/dev/null"); }

class LanPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sh("/sim/bin/make-ifaces --no-bridges");
        sh("nvram show >/dev/null; nvram set GuestPortEnabled=1; nvram set DHCPLeaseNum=1; "
           "nvram set 'DHCPSStaticLease1=_mac=02:00:00:00:00:10;_ip=192.168.0.10;'");
        sh("/sim/bin/isp dhcp 600 && mkdir -p /tmp/www && echo upstream >/tmp/www/index.html && "
           "/sim/bin/isp run busybox httpd -p 80 -h /tmp/www");
        sh("QD_TIME_SCALE=0 QD_TRACE=/tmp/boot.trace /etc/init.d/rcS >/tmp/rcS.log 2>&1");
        // The guest radio (the wireless bring-up's part).
        sh("ip link set ra3 up");
        eventually([] { return !key("WanCurrentIP").empty(); }, 20);
        firewall_settled();
        sh("mkdir -p /tmp/router-www && echo router >/tmp/router-www/index.html && "
           "busybox httpd -p 80 -h /tmp/router-www");
    }
};

// The boot in its documented order: semaphores, LAN, radios, guest
// bridge, WAN, the other services, the guest port.
TEST_F(LanPeers, BootOrder)
{
    std::string trace = read_file("/tmp/boot.trace");
    size_t at = 0;
    for (const char *step : {"+ /sbin/config-vlan.sh 3 LLLLW", "+ /bin/brctl addif br0 vlan0001",
                             "+ iwpriv ra0 set WscConfMode=", "+ brctl addbr br1", "+ /usr/shell/udhcpc.sh start",
                             "+ /sbin/klogd &", "+ /usr/shell/udhcpd.sh config; /usr/shell/udhcpd.sh start",
                             "+ ifconfig br1 "}) {
        size_t next = trace.find(step, at);
        EXPECT_NE(next, std::string::npos) << step << " after offset " << at;
        if (next != std::string::npos)
            at = next;
    }
    EXPECT_EQ(out("brctl show br0 | grep -c vlan0001"), "1\n");
    EXPECT_TRUE(contains(out("ip -4 addr show br0"), "inet 192.168.0.1/24"));
}

// The DHCP servers' and the DNS relay's configs as the scripts wrote them;
// store values that do not fit are left out or refused.
TEST_F(LanPeers, ServerConfigs)
{
    std::string conf = read_file("/tmp/udhcpd.conf");
    for (const char *line : {"interface br0\n", "start 192.168.0.100\n", "end 192.168.0.149\n",
                             "option router 192.168.0.1\n", "option dns 192.168.0.1\n", "auto_time 10\n",
                             "static_lease 02:00:00:00:00:10 192.168.0.10\n"})
        EXPECT_TRUE(contains(conf, line)) << line << " in\n" << conf;
    EXPECT_TRUE(contains(read_file("/tmp/udhcpd_gp.conf"), "interface br1\n"));
    EXPECT_EQ(sh("dnsmasq --test -C /tmp/dnsmasq.conf >/dev/null 2>&1"), 0);

    // A bad static lease is skipped; a pool outside the subnet writes no
    // config (the running server stays as it is).
    std::string said = out("nvram set DHCPLeaseNum=3; nvram set 'DHCPSStaticLease2=_mac=02:00:00:00:00:1;_ip=192.168.0.11;'; "
                           "nvram set 'DHCPSStaticLease3=_mac=02:00:00:00:00:12;_ip=10.0.0.5;'; "
                           "/usr/shell/udhcpd.sh config; echo rc=$?");
    EXPECT_TRUE(contains(said, "DHCPSStaticLease2")) << said;
    EXPECT_TRUE(contains(said, "DHCPSStaticLease3")) << said;
    EXPECT_TRUE(contains(said, "rc=0")) << said;
    EXPECT_EQ(out("grep -c static_lease /tmp/udhcpd.conf"), "1\n");
    said = out("nvram set DHCPSIPEnd=192.168.1.20; /usr/shell/udhcpd.sh config; echo rc=$?; "
               "nvram set DHCPSIPEnd=192.168.0.149; nvram set DHCPLeaseNum=1");
    EXPECT_TRUE(contains(said, "no DHCP server")) << said;
    EXPECT_TRUE(contains(said, "rc=1")) << said;
    EXPECT_FALSE(exists("/tmp/udhcpd.conf"));
    sh("/usr/shell/udhcpd.sh config");
}

TEST_F(LanPeers, RouterModeLanAndGuests)
{
    ASSERT_FALSE(key("WanCurrentIP").empty()) << read_file("/tmp/rcS.log");
    std::string lease = lease_pc1();
    EXPECT_TRUE(contains(lease, "lease 192.168.0.10/24 router 192.168.0.1 dns 192.168.0.1")) << lease;
    std::string name = out("/sim/bin/pc run pc1 nslookup www.isp.test 192.168.0.1");
    EXPECT_TRUE(contains(name, "198.51.100.1")) << name;

    // A guest on ra3: a lease of the guest pool, the Internet, nothing else.
    std::string guest = out("/sim/bin/pc guest1 ra3");
    std::string gip = key("GuestPortIP");
    ASSERT_FALSE(gip.empty());
    std::string prefix = gip.substr(0, gip.rfind('.') + 1);
    int host = atoi(guest.c_str() + guest.find(prefix) + prefix.size());
    EXPECT_TRUE(contains(guest, "lease " + prefix)) << guest;
    EXPECT_GE(host, 2) << guest;
    EXPECT_LE(host, 65) << guest;
    EXPECT_EQ(out("/sim/bin/pc run guest1 timeout 5 wget -q -O - http://198.51.100.1/"), "upstream\n");
    EXPECT_NE(sh("/sim/bin/pc run guest1 ping -c 1 -W 1 192.168.0.10 >/dev/null"), 0);
    EXPECT_NE(sh("/sim/bin/pc run guest1 timeout 3 wget -q -O - http://" + gip + "/ >/dev/null 2>&1"), 0);
    EXPECT_NE(sh("/sim/bin/pc run guest1 timeout 3 wget -q -O - http://192.168.0.1/ >/dev/null 2>&1"), 0);
    EXPECT_EQ(out("/sim/bin/pc run pc1 timeout 5 wget -q -O - http://192.168.0.1/"), "router\n");

    // Guest restarts leave the rule set as it was.
    std::string before = rules();
    for (int i = 0; i < 2; ++i) {
        sh("QD_TIME_SCALE=0 qd_utils guestport restart >/dev/null 2>&1");
        firewall_settled();
    }
    EXPECT_EQ(rules(), before);
    sh("/sim/bin/pc down guest1");
}

TEST_F(LanPeers, RouterToBridgeAndBack)
{
    sh("nvram set RouterMode=0; nvram set WanIPAssignment=0; QD_TIME_SCALE=0 qd_utils bridge RB >/tmp/rb.log 2>&1");
    firewall_settled();
    isp_again();
    EXPECT_TRUE(contains(out("ip link show eth2"), "master br0"));
    EXPECT_NE(read_file("/var/sim/hw/led/46"), "on\n");
    std::string r = rules();
    for (const char *router_chain : {"INPUT_BASIC_TABLE", "POSTROUTING_MASQ", "-o vlan0002 -j MASQUERADE"})
        EXPECT_FALSE(contains(r, router_chain)) << router_chain << " in\n" << r;
    std::string lease = lease_pc1();
    EXPECT_TRUE(contains(lease, "lease 203.0.113.")) << lease << read_file("/tmp/rb.log");
    EXPECT_TRUE(eventually([] { return contains(key("auto_ipaddr"), "203.0.113."); })) << key("auto_ipaddr");

    // The automatic update's alias: its own lease on br0:1, in BrAliasIP.
    sh("nvram set AutoFwUpdateIfaceUp=1");
    capture([] { set_up_br0_alias("add"); });
    EXPECT_TRUE(eventually([] { return contains(key("BrAliasIP"), "203.0.113."); })) << key("BrAliasIP");
    EXPECT_TRUE(contains(out("ip -4 addr show br0"), "br0:1")) << out("ip -4 addr show br0");
    capture([] { set_up_br0_alias("delete"); });
    EXPECT_EQ(key("AutoFwUpdateIfaceUp"), "0");
    EXPECT_EQ(key("BrAliasIP"), "");
    EXPECT_FALSE(contains(out("ip -4 addr show br0"), "br0:1"));

    sh("nvram set RouterMode=1; nvram set WanIPAssignment=1; QD_TIME_SCALE=0 qd_utils bridge BR >/tmp/br.log 2>&1");
    firewall_settled();
    EXPECT_FALSE(contains(out("ip link show eth2"), "master br0"));
    EXPECT_TRUE(contains(out("ip link show vlan0001"), "master br0"));
    EXPECT_EQ(read_file("/var/sim/hw/led/46"), "on\n");
    lease = lease_pc1();
    EXPECT_TRUE(contains(lease, "lease 192.168.0.10/24")) << lease << read_file("/tmp/br.log");

    // Both at once end in the stored mode (bridge).
    sh("nvram set RouterMode=0; nvram set WanIPAssignment=0; "
       "(QD_TIME_SCALE=0 qd_utils bridge BR >/dev/null 2>&1 &); QD_TIME_SCALE=0 qd_utils bridge RB >/dev/null 2>&1");
    eventually([] { return !running("qd_utils bridge"); }, 60);
    firewall_settled();
    isp_again();
    EXPECT_TRUE(contains(out("ip link show eth2"), "master br0"));
    EXPECT_FALSE(contains(rules(), "INPUT_BASIC_TABLE"));
    lease = lease_pc1();
    EXPECT_TRUE(contains(lease, "lease 203.0.113.")) << lease;
}

// qd_utils killall ends the services and nothing else (the ISP's own
// dnsmasq shares the device's process list here, so it is not looked at).
TEST_F(LanPeers, KillallEndsTheServices)
{
    sh("sleep 300 &");
    ASSERT_TRUE(running("udhcpd /tmp/udhcpd.conf") || running("syslogd"));
    sh("qd_utils killall");
    EXPECT_TRUE(eventually([] {
        return !running("udhcpd /tmp/") && !running("dnsmasq -C /tmp/dnsmasq.conf") && !running("syslogd") &&
               !running("ntp start");
    }));
    EXPECT_TRUE(running("sleep 300"));
    sh("killall sleep");
}

}  // namespace
