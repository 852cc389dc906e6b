// A reboot of the emulated device as a test asks for it
// (/sim/bin/device-reboot): flash survives, everything else the running
// system had is gone, and the test itself goes on.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <net/if.h>
#include <string>
#include <sys/types.h>

#include "shell.h"

namespace {

using simtest::exists;
using simtest::read_file;
using simtest::sh;

void reboot_device()
{
    auto r = sh("/sim/bin/device-reboot 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
}

TEST(DeviceReboot, KeepsCommittedSettingsAndDropsEverythingElse)
{
    ASSERT_EQ(sh("nvram set a=1 && nvram commit && nvram set b=2").code, 0);
    // A daemon, run-time files, a lit LED, a pending reboot request.
    pid_t daemon = atoi(sh("sleep 1000 </dev/null >/dev/null 2>&1 & echo $!").out.c_str());
    ASSERT_GT(daemon, 1);
    ASSERT_EQ(sh("echo x >/tmp/t && echo x >/var/run/r && echo x >/etc/config/c && echo x >/dev/shm/s && "
                 "echo on >/var/sim/hw/led/41 && reboot && ipcmk -S 1 >/dev/null")
                  .code,
              0);
    std::string standins = read_file("/var/sim/log/standins");

    reboot_device();

    EXPECT_EQ(sh("nvram get a").out, "1\n");
    EXPECT_NE(sh("nvram get b").code, 0) << "an uncommitted value survived the reboot";
    EXPECT_EQ(kill(daemon, 0), -1);
    for (const char *path : {"/tmp/t", "/var/run/r", "/etc/config/c", "/dev/shm/s", "/var/sim/hw/led/41",
                             "/var/sim/hw/reboot"})
        EXPECT_FALSE(exists(path)) << path;
    EXPECT_EQ(sh("ipcs -s | grep -c '^0x'").out, "0\n");
    EXPECT_TRUE(exists("/var/sim/flash/nvram"));
    EXPECT_TRUE(exists("/run/lock"));
    // The logs go on across the reboot.
    EXPECT_EQ(read_file("/var/sim/log/standins"), standins);
}

TEST(DeviceReboot, BootsWithTheFactoryDefaultsUntilSettingsAreCommitted)
{
    std::string defaults = sh("grep '^LanIPAddr=' /etc/nvram.defaults | cut -d= -f2-").out;
    ASSERT_FALSE(defaults.empty());
    ASSERT_EQ(sh("nvram set LanIPAddr=10.9.8.7").code, 0);
    reboot_device();
    EXPECT_EQ(sh("nvram get LanIPAddr").out, defaults) << "flash is blank: the defaults come back";

    ASSERT_EQ(sh("nvram set LanIPAddr=10.9.8.7 && nvram commit").code, 0);
    reboot_device();
    EXPECT_EQ(sh("nvram get LanIPAddr").out, "10.9.8.7\n");
    int boots = atoi(sh("grep -c '^boot ' /var/sim/log/boot").out.c_str());
    reboot_device();
    EXPECT_EQ(atoi(sh("grep -c '^boot ' /var/sim/log/boot").out.c_str()), boots + 1);
}

unsigned long iface_flags(const std::string &name)
{
    return strtoul(read_file("/sys/class/net/" + name + "/flags").c_str(), nullptr, 0);
}

TEST(DeviceReboot, NetworkComesBackAsAtPowerOn)
{
    ASSERT_EQ(sh("ip addr add 192.168.0.1/24 dev br0 && ip link set ra0 master br0 && ip link set br0 up && "
                 "ip link add extra0 type veth peer name extra1 && ip netns add peer && "
                 "iptables -N SIM_PROBE && iptables -t nat -A POSTROUTING -o vlan0002 -j MASQUERADE && "
                 "ebtables -A FORWARD -i ra1 -j DROP && "
                 "echo 1 >/proc/sys/net/ipv4/ip_forward && echo 64 >/proc/sys/net/core/somaxconn")
                  .code,
              0);
    reboot_device();

    EXPECT_EQ(iface_flags("br0") & IFF_UP, 0u);
    EXPECT_EQ(sh("ip -o addr show dev br0").out, "");
    EXPECT_FALSE(exists("/sys/class/net/ra0/master"));
    EXPECT_FALSE(exists("/sys/class/net/extra0"));
    EXPECT_TRUE(exists("/sys/class/net/ra0"));
    EXPECT_TRUE(exists("/sys/class/net/p-ra0"));
    EXPECT_NE(iface_flags("lo") & IFF_UP, 0u);
    EXPECT_EQ(sh("ip netns list").out, "");
    EXPECT_EQ(sh("iptables-save | grep -c '^-A\\|^:SIM_PROBE'").out, "0\n");
    EXPECT_EQ(sh("ebtables-save | grep -c '^-A'").out, "0\n");
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/ip_forward"), "0\n");
    EXPECT_NE(read_file("/proc/sys/net/core/somaxconn"), "64\n");
    EXPECT_EQ(sh("busybox ping -c 1 -W 2 127.0.0.1 >/dev/null && echo ok").out, "ok\n");
}

}  // namespace
