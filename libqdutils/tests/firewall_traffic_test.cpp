// The firewall with real traffic: the router between PCs on its LAN
// switch and the Internet at its WAN port (/sim/bin/pc and /sim/bin/isp),
// routing for real in the sandbox's network namespace.  Each case sets the
// store, builds the rules with the library's own operations, then connects
// across the router and looks at who answered and whom the server saw.
#include <gtest/gtest.h>

#include <string>

#include "fw_env.h"
#include "qdutils.h"

namespace {

// A command line's output and exit status.
qdtest::ShResult sh(const std::string &cmd)
{
    return qdtest::run_reading(cmd + " 2>&1");
}

constexpr const char *kWanAddr = "203.0.113.2";
constexpr const char *kInternetHost = "198.51.100.1";

// A TCP server answering every connection with its name and the address
// of the peer it sees, then closing.
constexpr const char *kServer = R"(import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", int(sys.argv[1])))
s.listen(8)
print("listening", flush=True)
while True:
    c, a = s.accept()
    c.sendall(("%s %s\n" % (sys.argv[2], a[0])).encode())
    c.close()
)";

// Where a command runs: "router" (the device itself), "isp", or a PC.
std::string in(const std::string &where, const std::string &cmd)
{
    if (where == "router")
        return cmd;
    if (where == "isp")
        return "/sim/bin/isp run " + cmd;
    return "/sim/bin/pc run " + where + " " + cmd;
}

// Starts a server named `name` on `port` at `where`, and waits until it
// listens.
void serve(const std::string &where, int port, const std::string &name)
{
    std::string log = "/tmp/server." + name + "." + std::to_string(port);
    qdutest::quiet(in(where, "python3 -u /tmp/server.py " + std::to_string(port) + " " + name) + " >" + log +
                  " 2>&1 &");
    for (int i = 0; i < 100 && sh("grep -q listening " + log).status != 0; ++i)
        usleep(20000);
}

// What a TCP connection from `where` to host:port gets back: the server's
// name and the peer it saw, or "" when nothing answered within 2 s.
std::string connect(const std::string &where, const std::string &host, int port)
{
    auto r = qdtest::run_reading(in(where, "nc -w 2 " + host + " " + std::to_string(port)) + " </dev/null 2>/dev/null");
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class FirewallTraffic : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        firewall_sem_init();
        FILE *f = fopen("/tmp/server.py", "w");
        ASSERT_NE(f, nullptr);
        fputs(kServer, f);
        ASSERT_EQ(fclose(f), 0);
    }

    // The router as its services would leave it: the LAN on br0 (with the
    // LAN switch's vlan0001), a DHCP-leased WAN address, a default route
    // through the ISP; a LAN PC "pc" at .10 and a DMZ candidate "dmz" at
    // .50, each with its server; the Internet host with its own.
    void SetUp() override
    {
        qdutest::clear_store();
        fwtest::reset_net();
        qdutest::quiet("pkill -f /tmp/server.py; /sim/bin/isp down; /sim/bin/pc down pc; /sim/bin/pc down dmz; true");
        const char *keys[][2] = {
            {"RouterMode", "1"},          {"WanIPAssignment", "1"},       {"WanCurrentIP", kWanAddr},
            {"WanCurrentNetmask", "255.255.255.0"}, {"DHCPCMtu", "1500"},  {"LanIPAddr", "192.168.0.1"},
            {"LanNetmask", "255.255.255.0"}, {"NATTrans", "1"},           {"NATLogOut", "0"},
            {"FirewallLogLev", "0"},       {"DMZEnable", "0"},            {"WanPingEnable", "0"},
            {"WanNBTEnable", "1"},         {"WanIdentEnable", "1"},       {"HTTPWANAccessEnable", "0"},
            {"GuestPortEnabled", "0"},     {"PortForwardCount", "0"},     {"PPTPPassthrough", "1"},
        };
        for (auto &kv : keys)
            nvram_set(kv[0], kv[1]);
        ASSERT_EQ(qdutest::quiet("/sim/bin/isp up && /sim/bin/pc up pc 192.168.0.10/24 && "
                                "/sim/bin/pc up dmz 192.168.0.50/24 && "
                                "ip link set vlan0001 master br0 && ip link set vlan0001 up && ip link set br0 up && "
                                "ip addr add 192.168.0.1/24 dev br0 && ip link set vlan0002 up && "
                                "ip addr add 203.0.113.2/24 dev vlan0002 && ip route add default via 203.0.113.1 && "
                                // The ISP routes the LAN's addresses to the
                                // router, as a hostile neighbour would.
                                "/sim/bin/isp run ip route add 192.168.0.0/24 via 203.0.113.2"),
                  0);
        serve("isp", 7000, "internet");
        serve("pc", 8080, "pc");
        serve("dmz", 9999, "dmz");
        serve("router", 80, "router-web");
    }

    void TearDown() override
    {
        qdutest::quiet("pkill -f /tmp/server.py; /sim/bin/isp down; /sim/bin/pc down pc; /sim/bin/pc down dmz; "
                      "ip addr flush dev br0; ip addr flush dev vlan0002; true");
    }

    static void rebuild()
    {
        qdutest::capture([] { EXPECT_EQ(firewall_restart(), 1); });
    }
};

TEST_F(FirewallTraffic, LanReachesTheInternetTranslatedAndTheWanCannotReachIn)
{
    rebuild();
    EXPECT_EQ(connect("pc", kInternetHost, 7000), std::string("internet ") + kWanAddr)
        << "a LAN PC reaches the Internet host, which sees the router's WAN address";
    EXPECT_EQ(connect("isp", "192.168.0.10", 8080), "") << "the LAN is not reachable from the WAN, even routed to";
    EXPECT_EQ(connect("isp", kWanAddr, 8080), "") << "nothing is forwarded by default";
    EXPECT_EQ(connect("pc", "192.168.0.1", 80), "router-web 192.168.0.10") << "the LAN reaches the web pages";
}

TEST_F(FirewallTraffic, ForwardedPortReachesTheLanServer)
{
    nvram_set("PortForwardCount", "1");
    nvram_set("PortForwarding1",
              "_app=web;_en=1;_wanif=;_wanip=;_proto=tcp;_port=8000;_dst_lanip=192.168.0.10;_dst_port=8080;");
    rebuild();
    std::string got = connect("isp", kWanAddr, 8000);
    EXPECT_EQ(got.substr(0, 3), "pc ") << "the forwarded port reaches the LAN server: " << got;
    EXPECT_EQ(connect("isp", kWanAddr, 8080), "") << "only the forwarded port";

    // A range, kept as it is on the LAN side.
    nvram_set("PortForwarding1",
              "_app=range;_en=1;_wanif=;_wanip=;_proto=tcp;_port=8079-8081;_dst_lanip=192.168.0.10;_dst_port=;");
    qdutest::capture([] { prf_restart(); });
    got = connect("isp", kWanAddr, 8080);
    EXPECT_EQ(got.substr(0, 3), "pc ") << "a forwarded range keeps its ports: " << got;
}

TEST_F(FirewallTraffic, DmzHostReceivesUnsolicitedTraffic)
{
    nvram_set("DMZEnable", "1");
    nvram_set("DMZIP", "192.168.0.50");
    rebuild();
    std::string got = connect("isp", kWanAddr, 9999);
    EXPECT_EQ(got.substr(0, 4), "dmz ") << "unsolicited traffic to the WAN address reaches the DMZ host: " << got;
    EXPECT_EQ(connect("pc", kInternetHost, 7000), std::string("internet ") + kWanAddr)
        << "the LAN still goes out translated";

    nvram_set("DMZEnable", "0");
    qdutest::capture([] { dmz_restart(); });
    EXPECT_EQ(connect("isp", kWanAddr, 9999), "") << "DMZ off: no more";
}

TEST_F(FirewallTraffic, PacketFilterEntryBlocksItsTarget)
{
    // LAN to WAN, TCP to port 7000 of the Internet host: dropped.
    nvram_set("IPFilter1", "_op=0;_dir=1;_src_ip=192.168.0.10;_dst_ip=198.51.100.1;_proto=tcp;_port=7000;");
    rebuild();
    EXPECT_EQ(connect("pc", kInternetHost, 7000), "") << "the filtered PC cannot reach its target";
    EXPECT_EQ(connect("dmz", kInternetHost, 7000), std::string("internet ") + kWanAddr)
        << "another PC still can";

    nvram_set("IPFilter1", "");
    qdutest::capture([] { ipf_restart(); });
    EXPECT_EQ(connect("pc", kInternetHost, 7000), std::string("internet ") + kWanAddr)
        << "the entry removed, the PC gets through";
}

TEST_F(FirewallTraffic, WebPagesFromTheWanOnlyWhenAllowed)
{
    rebuild();
    EXPECT_EQ(connect("isp", kWanAddr, 80), "") << "NAT on: the WAN cannot reach the router's web port";
    qdutest::capture([] { dos_restart(); });
    EXPECT_EQ(connect("isp", kWanAddr, 80), "") << "... nor right after dos_restart";
    qdutest::capture([] { prf_restart(); });
    EXPECT_EQ(connect("isp", kWanAddr, 80), "") << "... nor right after prf_restart";

    nvram_set("HTTPWANAccessEnable", "1");
    nvram_set("HTTPWANAccessPort", "8088");
    rebuild();
    std::string got = connect("isp", kWanAddr, 8088);
    EXPECT_EQ(got.substr(0, 11), "router-web ") << "allowed: the management port reaches the web pages: " << got;
    EXPECT_EQ(connect("isp", kWanAddr, 80), "") << "... and port 80 itself stays closed";
    qdutest::capture([] { dos_restart(); });
    got = connect("isp", kWanAddr, 8088);
    EXPECT_EQ(got.substr(0, 11), "router-web ") << "... also after dos_restart: " << got;
}

}  // namespace
