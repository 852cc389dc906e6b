// The WAN's clients and daemons against real peers in the sandbox: the
// DHCP client against the ISP's dnsmasq, the static address, the PPPoE
// discovery relay against pppoe-server, the DHCP relay for a LAN PC, UPnP
// answering a LAN PC, and name look-up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qd/sys.h"
#include "qdutils.h"
#include "svc_helpers.h"

using namespace qdutest;

namespace {

std::string out(const std::string &cmd) { return qdtest::run_reading(cmd + " 2>&1").out; }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Polls `cond` for up to `seconds`.
template <class C>
bool eventually(C cond, double seconds = 10)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// udhcpc processes started by the WAN's script.
int dhcp_clients()
{
    return atoi(out("ps | grep 'udhcpc -i vlan0002' | grep -v grep | wc -l").c_str());
}

class Peers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        capture([] {
            firewall_sem_init();
            wan_sem_init();
        });
    }
    void SetUp() override
    {
        sh("/sim/bin/isp down; /sim/bin/pc down pc1; killall -q udhcpc dhcrelay miniupnpd pppoe-relay; "
           "ip addr flush dev vlan0002; ip addr flush dev br0; ip route flush default; "
           "ip link set vlan0002 up; ip link set br0 up; rm -f /tmp/udhcpc.pid /tmp/staticip.up");
        clear_store();
        load_store({"RouterMode=1", "LanIPAddr=192.168.0.1", "LanNetmask=255.255.255.0", "NATTrans=1"});
    }
    static void lan(bool with_pc_address)
    {
        sh("ip addr add 192.168.0.1/24 dev br0; brctl addif br0 vlan0001; ip link set vlan0001 up");
        sh(std::string("/sim/bin/pc up pc1") + (with_pc_address ? " 192.168.0.10/24" : ""));
    }
};

TEST_F(Peers, DhcpClientLeasesAndReleases)
{
    ASSERT_EQ(sh("/sim/bin/isp dhcp 600"), 0);
    nvram_set("WanIPAssignment", "1");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(sh("/usr/shell/udhcpc.sh start"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    ASSERT_TRUE(eventually([] { return !key("WanCurrentIP").empty(); }));
    std::string ip = key("WanCurrentIP");
    EXPECT_EQ(ip.compare(0, 11, "203.0.113.1"), 0) << ip;
    EXPECT_TRUE(contains(out("ip -4 addr show vlan0002"), "inet " + ip + "/24"));
    EXPECT_TRUE(contains(out("ip route show default"), "default via 203.0.113.1 dev vlan0002"));
    std::string resolv = read_file("/etc/resolv.conf");
    EXPECT_TRUE(contains(resolv, "search isp.test\n")) << resolv;
    EXPECT_TRUE(contains(resolv, "nameserver 203.0.113.1\n")) << resolv;
    EXPECT_EQ(key("WanCurrentNetmask"), "255.255.255.0");
    EXPECT_EQ(key("WanCurrentGateway"), "203.0.113.1");
    EXPECT_EQ(key("WanCurrentDNS1"), "203.0.113.1");
    EXPECT_EQ(key("WanCurrentDomainName"), "isp.test");
    EXPECT_FALSE(key("WanCurrentDHCPLeaseEnd").empty());
    EXPECT_TRUE(contains(read_file("/tmp/isp/dnsmasq.leases"), " " + ip + " "));
    // The service layer rebuilt the firewall: masquerading on the WAN.
    EXPECT_TRUE(eventually([] { return contains(out("iptables -t nat -S"), "-o vlan0002 -j MASQUERADE"); }))
        << out("iptables -t nat -S");

    // Names through the ISP's DNS server, both ways.
    EXPECT_EQ(nslookup("www.isp.test"), 0);
    EXPECT_EQ(key("DNSResponse"), "198.51.100.1");
    EXPECT_EQ(read_file("/tmp/nslookup.result"), "Success");
    EXPECT_EQ(nslookup("198.51.100.1"), 0);
    EXPECT_EQ(key("DNSResponse"), "www.isp.test");
    EXPECT_EQ(nslookup("nosuch.isp.test"), -1);
    EXPECT_FALSE(exists("/tmp/nslookup.result"));
    EXPECT_EQ(out("qd_utils nslookup www.isp.test"), "Name resolv Success!\n");

    // One client, however often it is started.
    ASSERT_EQ(sh("/usr/shell/udhcpc.sh start; /usr/shell/udhcpc.sh start"), 0);
    EXPECT_EQ(dhcp_clients(), 1);

    // Stop gives the lease back.
    ASSERT_EQ(sh("/usr/shell/udhcpc.sh stop"), 0);
    EXPECT_EQ(dhcp_clients(), 0);
    EXPECT_TRUE(eventually([&] { return !contains(read_file("/tmp/isp/dnsmasq.leases"), " " + ip + " "); }))
        << read_file("/tmp/isp/dnsmasq.leases");
    EXPECT_FALSE(contains(out("ip -4 addr show vlan0002"), "inet "));
    EXPECT_EQ(key("WanCurrentIP"), "");
    EXPECT_EQ(key("WanCurrentGateway"), "");
    EXPECT_FALSE(exists("/tmp/udhcpc.pid"));
}

// Without a server, start still returns within seconds and the client goes
// on trying in the background.
TEST_F(Peers, DhcpClientWithoutServer)
{
    nvram_set("WanIPAssignment", "1");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(sh("/usr/shell/udhcpc.sh start"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
    EXPECT_EQ(dhcp_clients(), 1);
    // The pid file removed by another program: the client is still found.
    unlink("/tmp/udhcpc.pid");
    ASSERT_EQ(sh("/usr/shell/udhcpc.sh stop"), 0);
    EXPECT_EQ(dhcp_clients(), 0);
}

TEST_F(Peers, StaticAddress)
{
    ASSERT_EQ(sh("/sim/bin/isp static"), 0);
    load_store({"WanIPAssignment=3", "WANStaticIP=203.0.113.2", "WANStaticNetmask=255.255.255.0",
                "WANStaticGateway=203.0.113.1", "WANStaticDNS1=203.0.113.1"});
    ASSERT_EQ(sh("/usr/shell/staticip.sh start"), 0);
    EXPECT_TRUE(contains(out("ip -4 addr show vlan0002"), "inet 203.0.113.2/24"));
    EXPECT_TRUE(contains(out("ip route show default"), "default via 203.0.113.1 dev vlan0002"));
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver 203.0.113.1\n");
    EXPECT_EQ(key("WanCurrentIP"), "203.0.113.2");
    EXPECT_EQ(key("WanCurrentGateway"), "203.0.113.1");
    EXPECT_EQ(sh("ping -c 1 -W 2 198.51.100.1 >/dev/null"), 0);
    EXPECT_TRUE(contains(out("iptables -t nat -S"), "-o vlan0002 -j MASQUERADE"));

    ASSERT_EQ(sh("/usr/shell/staticip.sh stop"), 0);
    EXPECT_FALSE(contains(out("ip -4 addr show vlan0002"), "inet "));
    EXPECT_FALSE(contains(out("ip route show default"), "203.0.113.1"));
    EXPECT_EQ(key("WanCurrentIP"), "");
    // A second stop, or one in another mode, changes nothing.
    nvram_set("WanCurrentIP", "192.168.0.50");
    ASSERT_EQ(sh("/usr/shell/staticip.sh stop"), 0);
    EXPECT_EQ(key("WanCurrentIP"), "192.168.0.50");
}

// A LAN PC's PPPoE discovery reaches the ISP's concentrator through the
// relay.
TEST_F(Peers, PppoeRelay)
{
    ASSERT_EQ(sh("/sim/bin/isp pppoe"), 0);
    lan(false);
    nvram_set("PPPoERelayEnable", "1");
    {
        Trace trace;
        start_pppoe_relay();
        EXPECT_EQ(trace.commands(), std::vector<std::string>{"/sbin/pppoe-relay -S vlan0002 -C br0"});
    }
    std::string found;
    eventually([&] {
        found = out("/sim/bin/pc run pc1 pppoe-discovery -I eth0 -t 1 -a 2");
        return contains(found, "isp-ac");
    });
    EXPECT_TRUE(contains(found, "Access-Concentrator: isp-ac")) << found;
    EXPECT_TRUE(contains(found, "Service-Name: isp")) << found;
    stop_pppoe_relay();
    EXPECT_TRUE(eventually([] { return out("ps | grep pppoe-relay | grep -v grep").empty(); }));
}

// A LAN PC leases from the ISP's DHCP server through the relay (the ISP's
// server here also serves the LAN's range, and routes it back).
TEST_F(Peers, DhcpRelay)
{
    ASSERT_EQ(sh("/sim/bin/isp up"), 0);
    sh("ip addr add 203.0.113.2/24 dev vlan0002");
    ASSERT_EQ(sh("/sim/bin/isp run ip route add 192.168.0.0/24 via 203.0.113.2"), 0);
    sh("mkdir -p /tmp/relay; /sim/bin/isp run dnsmasq --conf-file=/dev/null --user=root --group=root --port=0 "
       "--interface=wan0 --bind-interfaces --dhcp-range=192.168.0.100,192.168.0.150,255.255.255.0,600 "
       "--dhcp-leasefile=/tmp/relay/leases --pid-file=/tmp/relay/pid");
    lan(false);
    load_store({"DHCPSEnable=0", "DHCPRelayEnable=1", "DHCPSRelayServer1=203.0.113.1"});
    dhcpr_start();
    std::string got;
    eventually([&] {
        got = out("/sim/bin/pc run pc1 udhcpc -i eth0 -n -q -t 3 -T 1 -s /bin/true");
        return contains(got, "lease of 192.168.0.1");
    }, 15);
    EXPECT_TRUE(contains(got, "lease of 192.168.0.1")) << got;
    EXPECT_TRUE(contains(read_file("/tmp/relay/leases"), " 192.168.0.1"));
    dhcpr_stop();
    sh("kill $(cat /tmp/relay/pid)");
}

// miniupnpd answers a LAN PC's search, describes itself with the model text
// and the UUID, and maps a port in the firewall's nat MINIUPNPD chain.
// The ISP's documentation addresses (203.0.113.0/24) are reserved, and
// miniupnpd reports no connection on a reserved external address: the WAN
// has a public-looking one here, in the sandbox's own network.
TEST_F(Peers, UpnpAnswersTheLan)
{
    ASSERT_EQ(sh("/sim/bin/isp up 11.0.0.1/24"), 0);
    sh("ip addr add 11.0.0.2/24 dev vlan0002; ip route add default via 11.0.0.1");
    lan(true);
    load_store({"WanIPAssignment=1", "UPnPIGDEnable=1", "UPnPUUID=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                "FirmwareVersion=QXR-410TMN Ver.2.60(R12.17/B1.03)"});
    capture([] { init_firewall(); });
    // Debian's miniupnpd also masquerades each mapping in a nat chain of
    // its own, which the device's firewall does not make.
    sh("iptables -t nat -N MINIUPNPD-POSTROUTING");
    capture([] { upnp_start("vlan0002"); });
    ASSERT_TRUE(eventually([] { return !out("ps | grep /usr/sbin/miniupnpd | grep -v grep").empty(); }));

    std::string desc = out("/sim/bin/pc run pc1 python3 -c '\n"
                           "import socket, urllib.request\n"
                           "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                           "s.settimeout(3)\n"
                           "s.sendto(b\"M-SEARCH * HTTP/1.1\\r\\nHOST: 239.255.255.250:1900\\r\\nMAN: \\\"ssdp:discover\\\"\\r\\n"
                           "MX: 1\\r\\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\\r\\n\\r\\n\", "
                           "(\"239.255.255.250\", 1900))\n"
                           "answer = s.recv(2048).decode()\n"
                           "url = [l.split(\":\", 1)[1].strip() for l in answer.split(\"\\r\\n\") "
                           "if l.lower().startswith(\"location:\")][0]\n"
                           "print(url)\n"
                           "print(urllib.request.urlopen(url).read().decode())\n"
                           "'");
    EXPECT_TRUE(contains(desc, "http://192.168.0.1:51")) << desc;
    EXPECT_TRUE(contains(desc, "<modelNumber>F/W Version 2.60</modelNumber>")) << desc;
    EXPECT_TRUE(contains(desc, "<UDN>uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0</UDN>")) << desc;

    std::string map = out("/sim/bin/pc run pc1 upnpc -a 192.168.0.10 8080 8080 TCP");
    EXPECT_TRUE(contains(map, "is redirected to internal 192.168.0.10:8080")) << map;
    EXPECT_TRUE(contains(out("iptables -t nat -S MINIUPNPD"), "--dport 8080 -j DNAT")) << out("iptables -t nat -S");

    capture([] { upnp_stop(); });
    EXPECT_TRUE(eventually([] { return out("ps | grep /usr/sbin/miniupnpd | grep -v grep").empty(); }));
    EXPECT_EQ(out("iptables -t nat -S MINIUPNPD"), "-N MINIUPNPD\n");
}

}  // namespace
