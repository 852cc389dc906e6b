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
    std::string keys_before = sh("ipcs -s | awk '/^0x/ { print $1 }'").out;
    ASSERT_EQ(sh("echo x >/tmp/t && echo x >/var/run/r && echo x >/etc/config/c && echo x >/dev/shm/s && "
                 "echo on >/var/sim/hw/led/41 && reboot && ipcmk -S 1 >/dev/null")
                  .code,
              0);
    // The key of the semaphore just made (the boot makes the system's own).
    std::string key = sh("ipcs -s | awk '/^0x/ { print $1 }' | grep -vxF '" + keys_before + "' | head -1").out;
    ASSERT_FALSE(key.empty());
    std::string standins = read_file("/var/sim/log/standins");

    reboot_device();

    EXPECT_EQ(sh("nvram get a").out, "1\n");
    EXPECT_NE(sh("nvram get b").code, 0) << "an uncommitted value survived the reboot";
    EXPECT_EQ(kill(daemon, 0), -1);
    for (const char *path : {"/tmp/t", "/var/run/r", "/etc/config/c", "/dev/shm/s", "/var/sim/hw/led/41",
                             "/var/sim/hw/reboot"})
        EXPECT_FALSE(exists(path)) << path;
    EXPECT_EQ(sh("ipcs -s | grep -c '^" + key.substr(0, key.size() - 1) + " '").out, "0\n")
        << "the semaphore made before the reboot is gone";
    EXPECT_TRUE(exists("/var/sim/flash/nvram"));
    EXPECT_TRUE(exists("/run/lock"));
    // The logs go on across the reboot (the boot adds its own calls).
    EXPECT_EQ(read_file("/var/sim/log/standins").substr(0, standins.size()), standins);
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

// What a boot leaves of the network: the start-up script (when the install
// tree has one) brings some of it up, so the reference is a fresh boot.
std::string network_state()
{
    // IPv6 link-local addresses and the carrier flags left out: the kernel
    // sets them a moment after an interface or its peer comes up, so they
    // may or may not be there yet.
    return sh("ip -o link show | awk '{ print $2, $3 }' | sed 's/@[^:]*:/:/; s/NO-CARRIER,//; s/,LOWER_UP//' | sort; "
              "ip -o addr show | awk '$4 !~ /^fe80:/ { print $2, $4 }' | sort; ip netns list; "
              "iptables-save | grep '^[-:*]' | sed 's/\\[[0-9:]*\\]//'; ebtables-save | grep '^-A'; "
              "cat /proc/sys/net/ipv4/ip_forward /proc/sys/net/core/somaxconn")
        .out;
}

TEST(DeviceReboot, NetworkComesBackAsAtPowerOn)
{
    reboot_device();
    std::string fresh = network_state();
    ASSERT_EQ(sh("ip addr add 10.77.0.1/24 dev br1 && ip link set ra2 master br1 && ip link set br1 up && "
                 "ip link add extra0 type veth peer name extra1 && ip netns add peer && "
                 "iptables -N SIM_PROBE && iptables -t nat -A POSTROUTING -o vlan0002 -j MASQUERADE && "
                 "ebtables -A FORWARD -i ra1 -j DROP && "
                 "echo 1 >/proc/sys/net/ipv4/ip_forward && echo 64 >/proc/sys/net/core/somaxconn")
                  .code,
              0);
    ASSERT_NE(network_state(), fresh);
    reboot_device();

    EXPECT_EQ(network_state(), fresh) << "interfaces, addresses, namespaces, tables and settings as after a boot";
    EXPECT_FALSE(exists("/sys/class/net/extra0"));
    EXPECT_TRUE(exists("/sys/class/net/ra0"));
    EXPECT_TRUE(exists("/sys/class/net/p-ra0"));
    EXPECT_NE(iface_flags("lo") & IFF_UP, 0u);
    EXPECT_EQ(sh("busybox ping -c 1 -W 2 127.0.0.1 >/dev/null && echo ok").out, "ok\n");
}

}  // namespace
