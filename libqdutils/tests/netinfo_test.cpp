// Addresses, netmasks and hardware addresses of the sandbox's device
// interfaces, and the default gateway from the routing table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "helpers.h"
#include "qd/sys.h"
#include "qdutils.h"

using qdutest::capture;
using qdutest::exists;
using qdutest::sh;
using qdutest::store;

namespace {

// Tests the address, netmask, MAC and default-gateway getters against interfaces configured in the
// sandbox. The suite setup gives each kAddrs entry its address in one ip batch, turning a name
// with a colon into an address label on its base device, and the first test reads every entry
// back. Other tests cover names with no address, MAC lookups where some interfaces answer from
// stored text instead of the device, and the default gateway read from the routing table through a
// copy in /tmp/route_info.
struct Addr {
    const char *ifname, *ip, *mask;
};

// Every device interface has an address, more than a short interface list
// holds; br0 also has an alias.
const Addr kAddrs[] = {
    {"br0", "192.168.0.1", "255.255.255.0"},   {"br0:ui", "10.254.254.1", "255.0.0.0"},
    {"br1", "192.168.100.1", "255.255.255.0"}, {"eth2", "172.16.0.2", "255.255.0.0"},
    {"vlan0001", "172.17.0.1", "255.255.255.128"}, {"vlan0002", "100.64.0.2", "255.255.255.252"},
    {"ra0", "172.20.0.1", "255.255.255.0"},    {"ra1", "172.20.1.1", "255.255.255.0"},
    {"ra2", "172.20.2.1", "255.255.255.0"},    {"ra3", "172.20.3.1", "255.255.255.0"},
    {"rai0", "172.21.0.1", "255.255.255.0"},   {"rai1", "172.21.1.1", "255.255.255.0"},
    {"rai2", "172.21.2.1", "255.255.255.0"},   {"rai3", "172.21.3.1", "255.255.255.0"},
    {"apcli0", "172.22.0.1", "255.255.255.0"}, {"apclii0", "172.22.1.1", "255.255.255.0"},
};

int prefix_len(const char *mask)
{
    unsigned a, b, c, d;
    sscanf(mask, "%u.%u.%u.%u", &a, &b, &c, &d);
    return __builtin_popcount(a << 24 | b << 16 | c << 8 | d);
}

class NetInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string cmds;
        for (const auto &a : kAddrs) {
            // "br0:ui" becomes device br0 with label br0:ui, so the alias is its own name for the
            // getters.
            std::string dev = a.ifname, label;
            size_t colon = dev.find(':');
            if (colon != std::string::npos) {
                label = " label " + dev;
                dev = dev.substr(0, colon);
            }
            // replace rather than add, so running the setup again over existing addresses doesn't
            // fail.
            cmds += qd::format("addr replace %s/%d dev %s%s\n", a.ip, prefix_len(a.mask), dev.c_str(), label.c_str());
        }
        cmds += "link set vlan0002 up\nlink set p-vlan0002 up\n";
        // The commands are passed inside single quotes to printf; none of the addresses holds a
        // quote or percent sign.
        ASSERT_EQ(sh("printf '" + cmds + "' | ip -batch -"), 0);
    }
};

TEST_F(NetInfo, AddressAndNetmaskOfEveryInterface)
{
    for (const auto &a : kAddrs) {
        // 16 bytes hold the longest dotted quad, 15 characters, plus its terminator.
        char ip[16] = "", mask[16] = "";
        EXPECT_EQ(getIpAddr(a.ifname, ip), 0) << a.ifname;
        EXPECT_STREQ(ip, a.ip) << a.ifname;
        EXPECT_EQ(getNetmask(a.ifname, mask), 0) << a.ifname;
        EXPECT_STREQ(mask, a.mask) << a.ifname;
    }
}

TEST_F(NetInfo, InterfaceWithoutAnAddress)
{
    // An address-less veth peer, a device not present here, an empty name and a name longer than
    // the kernel's 15-character limit.
    for (const char *name : {"p-eth2", "ppp0", "", "an-interface-name-too-long"}) {
        char ip[16] = "untouched", mask[16] = "untouched";
        int rc = 0, rc_mask = 0;
        auto o = capture([&] {
            rc = getIpAddr(name, ip);
            rc_mask = getNetmask(name, mask);
        });
        EXPECT_EQ(rc, -1) << name;
        EXPECT_EQ(rc_mask, -1) << name;
        // On failure neither buffer is written; both failures are reported on stdout, not stderr.
        EXPECT_STREQ(ip, "untouched");
        EXPECT_STREQ(mask, "untouched");
        EXPECT_EQ(o.out, qd::format("Fail to lookup %s ip addr\nFail to lookup %s netmask\n", name, name));
    }
}

TEST_F(NetInfo, MacAddress)
{
    ASSERT_EQ(sh("ip link set eth2 address 02:1a:2b:3c:4d:5e && ip link set vlan0002 address 02:00:00:00:00:02"), 0);
    store("LanMacAddr", "00:aa:bb:cc:dd:01");
    struct Case {
        const char *ifname;
        const char *wan_mac;  // WanMacAddr in the store; null: absent
        int rc;
        const char *mac, *err;
    } cases[] = {
        {"eth2", nullptr, 0, "02:1A:2B:3C:4D:5E", ""},
        {"vlan0001", nullptr, 1, "00:aa:bb:cc:dd:01", ""},
        // The stored text, not vlan0002's own address.
        {"vlan0002", "00:aa:bb:cc:dd:02", 1, "00:aa:bb:cc:dd:02", ""},
        {"vlan0002", nullptr, 1, "", ""},
        // A stored text longer than an address is cut to an address's length.
        {"vlan0002", "00:aa:bb:cc:dd:02:ff:ff:ff:ff:ff:ff:ff:ff:ff:ff:ff:ff", 1, "00:aa:bb:cc:dd:02", ""},
        {"nosuch0", nullptr, -1, "untouched", "Get nosuch0 MAC address failed!!\n"},
        {"", nullptr, 0, "untouched", ""},
    };
    for (const auto &c : cases) {
        store("WanMacAddr", c.wan_mac);
        // The buffer is larger than an address so the cut case shows output stops at the 17
        // characters of an address.
        char out[32] = "untouched";
        int rc = 99;
        auto o = capture([&] { rc = getMacAddr(c.ifname, out); });
        EXPECT_EQ(rc, c.rc) << c.ifname;
        EXPECT_STREQ(out, c.mac) << c.ifname;
        EXPECT_EQ(o.err, c.err) << c.ifname;
        EXPECT_EQ(o.out, "") << c.ifname;
    }
}

TEST_F(NetInfo, DefaultGateway)
{
    // The getter copies the routing table to this path; removing it first lets the test see
    // whether the getter kept it.
    const char *copy = "/tmp/route_info";
    unlink(copy);
    sh("ip route del default 2>/dev/null");
    char gw[16] = "untouched";
    EXPECT_EQ(getDefaultGw(gw), -1);
    EXPECT_STREQ(gw, "untouched");
    EXPECT_FALSE(exists(copy)) << "the copy is removed when there is no default route";

    // A non-default route via the same gateway is added too, so the getter must pick the default
    // line rather than any route with a gateway.
    ASSERT_EQ(sh("ip route add 10.9.0.0/16 via 100.64.0.1 && ip route add default via 100.64.0.1"), 0);
    EXPECT_EQ(getDefaultGw(gw), 0);
    EXPECT_STREQ(gw, "100.64.0.1");
    EXPECT_TRUE(exists(copy)) << "the copy is left when a default route was found";
    // The kernel's route table writes the default destination in hex as 00000000.
    EXPECT_NE(qdutest::read_file(copy).find("00000000"), std::string::npos);
}

}  // namespace
