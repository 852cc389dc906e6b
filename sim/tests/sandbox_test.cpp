// What a program finds inside the device sandbox: the device's paths, shell,
// interfaces and tools, the syslog capture, and a kernel it cannot change
// beyond its own network namespace.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <syslog.h>
#include <unistd.h>

#include "shell.h"

// The process environment as exec passed it; the environment test walks it to its terminating null
// pointer.
extern char **environ;

namespace {

using simtest::exists;
using simtest::last_line;
using simtest::read_file;
using simtest::sh;

// The value statfs reports in f_type for a tmpfs mount, as the kernel's TMPFS_MAGIC.
constexpr long kTmpfsMagic = 0x01021994;

TEST(SandboxFiles, InstallTreeIsOnTheDevicePaths)
{
    EXPECT_TRUE(exists("/bin/nvram"));
    EXPECT_TRUE(exists("/lib/libnvram.so"));
    EXPECT_TRUE(exists("/etc/nvram.defaults"));
    // The command loads its library from /lib and reaches the store.
    auto r = sh("nvram set sandbox_probe=42 && nvram get sandbox_probe");
    // Code 0 needs both commands to succeed; the expected output holds only the value, so `nvram
    // set` prints nothing on standard output.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "42\n");
}

TEST(SandboxFiles, DevicePathsAreWritableOverlays)
{
    // Programs replace libraries and scripts at run time.
    auto r = sh("cp /lib/libnvram.so /lib/libsandbox-probe.so && cp /bin/nvram /bin/sandbox-probe && "
                "echo x >/etc/sandbox-probe && echo y >/usr/sbin/sandbox-probe && echo ok");
    // The commands are joined with &&, so "ok" appears only when every copy and write has
    // succeeded.
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(read_file("/etc/sandbox-probe"), "x\n");
    // EXPECT failures do not end the test, so this cleanup always runs; rm -f also ignores files a
    // partial failure never made.
    sh("rm -f /lib/libsandbox-probe.so /bin/sandbox-probe /etc/sandbox-probe /usr/sbin/sandbox-probe");
}

TEST(SandboxFiles, PrivateFileSystemsAreFreshTmpfs)
{
    // /var/run is where the store keeps its shared region.
    for (const char *path : {"/tmp", "/run", "/var/run", "/etc/config", "/dev/shm", "/var/sim"}) {
        // Names the path in any failure message from this loop iteration.
        SCOPED_TRACE(path);
        struct statfs fs {};
        // An ASSERT ends the whole test, so the paths after a failing statfs go unchecked.
        ASSERT_EQ(statfs(path, &fs), 0) << strerror(errno);
        EXPECT_EQ(fs.f_type, kTmpfsMagic);
    }
    // These directories must already exist when the test starts; a tmpfs shown fresh above would
    // not have them unless the sandbox makes them.
    for (const char *dir : {"/var/sim/flash", "/var/sim/hw/led", "/var/sim/log"}) {
        struct stat st {};
        // When stat fails, st stays zeroed, so S_ISDIR is also false and a missing directory gives
        // two failures.
        EXPECT_EQ(stat(dir, &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
    }
}

TEST(SandboxShell, IsBusyboxAshSearchingPath)
{
    // In sh, $$ is the shell's own process id, so this reads the shell's executable; "; true"
    // keeps the exit code at 0 whatever readlink does.
    EXPECT_EQ(sh("readlink /proc/$$/exe; true").out, "/bin/busybox\n");
    // Commands resolve on PATH, not to busybox applets of the same name:
    // the stand-ins and the real network tools are found.
    EXPECT_EQ(sh("command -v reboot").out, "/sbin/reboot\n");
    // The expected text pins the exact directory: a same-named busybox applet would print the bare
    // name or a /bin path instead.
    EXPECT_EQ(sh("command -v vconfig").out, "/sbin/vconfig\n");
    EXPECT_EQ(sh("command -v ifconfig").out, "/sbin/ifconfig\n");
    EXPECT_EQ(sh("command -v brctl").out, "/bin/brctl\n");
}

TEST(SandboxShell, EnvironmentHoldsOnlyPathAndTheTwoSeams)
{
    // ctest sets QD_TIME_SCALE and SIM_TEST_STRAY for this test.
    std::string env;
    // Each entry is "NAME=value"; the joined text keeps the order the environment was given in.
    for (char **e = environ; *e; ++e)
        env += std::string(*e) + "\n";
    // The comparison is exact, so any extra variable fails the test: SIM_TEST_STRAY, which ctest
    // sets, must be gone before this process starts.
    EXPECT_EQ(env, "PATH=/bin:/sbin:/usr/bin:/usr/sbin\nQD_TIME_SCALE=0\n");
}

TEST(SandboxKernel, HostnameIsRouter)
{
    char name[64] = {};
    // Passing one byte less than the buffer keeps the zeroed last byte as a terminator even if the
    // name is cut short.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_STREQ(name, "router");
}

TEST(SandboxKernel, OnlyTheNetworkSettingsAreWritable)
{
    int fd = open("/proc/sys/kernel/hostname", O_WRONLY);
    // Both conditions are checked together, so a failure with an errno other than EROFS fails the
    // test as well.
    EXPECT_TRUE(fd < 0 && errno == EROFS) << "the host's kernel settings must be out of reach";
    // Closes the descriptor if the open unexpectedly succeeded.
    if (fd >= 0)
        close(fd);
    // ip_forward lives in the namespace's own network settings, so the write must succeed and read
    // back.
    EXPECT_EQ(sh("echo 1 >/proc/sys/net/ipv4/ip_forward && cat /proc/sys/net/ipv4/ip_forward").out, "1\n");
    // Restores forwarding to off so later tests start from the same state;
    // InternetAndPcsAtTheDevicesPorts turns it on itself.
    sh("echo 0 >/proc/sys/net/ipv4/ip_forward");

    struct statvfs sys {};
    ASSERT_EQ(statvfs("/sys", &sys), 0);
    // ST_RDONLY set means /sys is mounted read-only. The check that follows reads forward_delay in
    // hundredths of a second, so `setfd br1 3` reads back as 300.
    EXPECT_NE(sys.f_flag & ST_RDONLY, 0u);
    // The bridges' settings are this namespace's own: brctl reaches them
    // through the bridge's own requests when /sys cannot be written.
    EXPECT_EQ(sh("brctl setfd br1 3 && cat /sys/class/net/br1/bridge/forward_delay").out, "300\n");
}

// One expected device interface, and whether it is a bridge and so has a bridge/ directory in
// sysfs.
struct Iface {
    const char *name;
    bool bridge;
};

TEST(SandboxNetwork, DeviceInterfacesExistAndAreDown)
{
    // Two bridges and thirteen other interfaces; each of the others must also have a peer named
    // "p-" plus its name.
    const Iface ifaces[] = {
        {"br0", true},     {"br1", true},     {"eth2", false},   {"vlan0001", false}, {"vlan0002", false},
        {"ra0", false},    {"ra1", false},    {"ra2", false},    {"ra3", false},      {"rai0", false},
        {"rai1", false},   {"rai2", false},   {"rai3", false},   {"apcli0", false},   {"apclii0", false},
    };
    for (const auto &i : ifaces) {
        SCOPED_TRACE(i.name);
        std::string dir = std::string("/sys/class/net/") + i.name;
        // Stops the test before reading flags of a missing interface: read_file would return "",
        // and that parses as 0, which would pass the down check.
        ASSERT_TRUE(exists(dir));
        // The flags file holds hex such as "0x1002", and base 0 accepts the 0x prefix; 0x1002 has
        // IFF_UP (0x1) clear, while 0x1003 would fail.
        unsigned long flags = strtoul(read_file(dir + "/flags").c_str(), nullptr, 0);
        EXPECT_EQ(flags & IFF_UP, 0u);
        // Compares in both directions: a bridge without bridge/ fails, and so does a plain
        // interface that has one.
        EXPECT_EQ(exists(dir + "/bridge"), i.bridge);
        if (!i.bridge) {  // the other end of the cable
            EXPECT_TRUE(exists(std::string("/sys/class/net/p-") + i.name));
        }
    }
    // Loopback, unlike the device interfaces, must already be up.
    unsigned long lo = strtoul(read_file("/sys/class/net/lo/flags").c_str(), nullptr, 0);
    EXPECT_NE(lo & IFF_UP, 0u);
}

TEST(SandboxNetwork, TestsCanBuildTopologiesWithNetworkNamespaces)
{
    // A peer namespace on the far end of eth2, as a test of a protocol
    // would set up.
    auto r = sh("ip netns add sbx-peer && ip link set p-eth2 netns sbx-peer && "
                "ip addr add 10.77.0.1/24 dev eth2 && ip link set eth2 up && "
                "ip netns exec sbx-peer ip addr add 10.77.0.2/24 dev p-eth2 && "
                "ip netns exec sbx-peer ip link set p-eth2 up && "
                "busybox ping -c 1 -W 2 10.77.0.2 >/dev/null && echo reached");
    // "reached" is printed only if every step succeeded, including one ping answered within two
    // seconds.
    EXPECT_EQ(r.out, "reached\n");
    // Joined with ";" so each cleanup step runs even when an earlier one fails;
    // SwitchPortsAndRadiosWithTheirStandins remakes the interfaces with make-ifaces before it uses
    // them.
    sh("ip netns delete sbx-peer; ip addr flush dev eth2; ip link set eth2 down");
}

TEST(SandboxNetwork, InternetAndPcsAtTheDevicesPorts)
{
    // The router's side as its LAN and WAN services would leave it, with
    // address translation; the peers from the sandbox's helpers.
    auto r = sh("/sim/bin/isp up && /sim/bin/pc up alice 192.168.0.10/24 && /sim/bin/pc up bob 192.168.0.11/24 && "
                "ip link set vlan0001 master br0 && ip link set vlan0001 up && ip link set br0 up && "
                "ip addr add 192.168.0.1/24 dev br0 && ip link set vlan0002 up && "
                "ip addr add 203.0.113.2/24 dev vlan0002 && ip route add default via 203.0.113.1 && "
                "echo 1 >/proc/sys/net/ipv4/ip_forward && "
                "iptables -t nat -A POSTROUTING -o vlan0002 -j MASQUERADE && echo set");
    // ASSERT, because the reachability checks below mean nothing without this setup.
    ASSERT_EQ(r.out, "set\n");
    EXPECT_EQ(sh("/sim/bin/pc run alice ping -c 1 -W 2 192.168.0.11 >/dev/null && echo ok").out, "ok\n")
        << "two PCs on the LAN switch";
    EXPECT_EQ(sh("/sim/bin/pc run alice ping -c 1 -W 2 198.51.100.1 >/dev/null && echo ok").out, "ok\n")
        << "a PC reaches the Internet host through the router";
    // The awk prints the exact packet count of the MASQUERADE rule; the nat table sees only a
    // connection's first packet, so the single echo request counts once and its reply adds
    // nothing.
    EXPECT_EQ(sh("iptables -t nat -L POSTROUTING -v -n -x | awk '/MASQUERADE/ { print $1 }'").out, "1\n")
        << "... translated";
    // Ping output goes to /dev/null, so the only possible text is "unreachable", printed only when
    // the ping fails.
    EXPECT_EQ(sh("/sim/bin/isp run ping -c 1 -W 2 192.168.0.10 >/dev/null || echo unreachable").out, "unreachable\n")
        << "the LAN is not routed from the Internet";
    sh("/sim/bin/pc down alice; /sim/bin/pc down bob; /sim/bin/isp down; iptables -t nat -F; "
       "ip addr flush dev br0; ip addr flush dev vlan0002; echo 0 >/proc/sys/net/ipv4/ip_forward");
    // After cleanup only the "sw" namespace may remain, and the cable helper must report all five
    // ports without link.
    EXPECT_EQ(sh("ls /run/netns; /sim/bin/cable").out,
              "sw\nport 0: down\nport 1: down\nport 2: down\nport 3: down\nport 4: down\n")
        << "unplugged: every port without link, only the switch stays";
}

TEST(SandboxNetwork, IspServesDhcpAndPppoeDiscovery)
{
    // The until loop polls every 0.05 s until vlan0002 reports up, because udhcpc with -n gives up
    // when its first attempt finds no server; -s /bin/true leaves the interface unconfigured.
    auto lease = sh("/sim/bin/isp dhcp 120 && ip link set vlan0002 up && "
                    "until grep -q up /sys/class/net/vlan0002/operstate; do sleep 0.05; done && "
                    "udhcpc -i vlan0002 -n -q -s /bin/true 2>&1 | grep -c 'lease of 203.0.113.1[0-9][0-9] obtained' && "
                    "grep -c ' 203.0.113.1[0-9][0-9] ' /tmp/isp/dnsmasq.leases");
    EXPECT_EQ(lease.out, "1\n1\n") << "a lease from the ISP's server, in its lease file";
    // The sleep gives the PPPoE server time to start before a one-second discovery lists its
    // answers.
    auto pado = sh("/sim/bin/isp pppoe && sleep 0.2 && pppoe -I vlan0002 -t 1 -A 2>&1 | grep -E 'Access-Concentrator|Service-Name'");
    EXPECT_EQ(pado.out, "Access-Concentrator: isp-ac\n       Service-Name: isp\n") << "a PPPoE server answers discovery";
    sh("/sim/bin/isp down; ip link set vlan0002 down");
    // pgrep -c prints "0" when nothing matches; only the printed count is checked, not the exit
    // code.
    EXPECT_EQ(sh("pgrep -c 'dnsmasq|pppoe-server'").out, "0\n") << "isp down stops its servers";
}

TEST(SandboxNetwork, SwitchPortsAndRadiosWithTheirStandins)
{
    // A router side with a DHCP server on br0, as the LAN service leaves it
    // (interfaces an earlier test took away made again).
    auto r = sh("/sim/bin/make-ifaces && ip link set vlan0001 master br0 && ip link set ra0 master br0 && "
                "for i in vlan0001 ra0 br0; do ip link set $i up; done && ip addr add 192.168.0.1/24 dev br0 && "
                "printf 'start 192.168.0.100\\nend 192.168.0.110\\ninterface br0\\nlease_file /tmp/sbx.leases\\n"
                "option subnet 255.255.255.0\\noption router 192.168.0.1\\n' >/tmp/sbx-udhcpd.conf && "
                "touch /tmp/sbx.leases && (udhcpd -f -a 100 /tmp/sbx-udhcpd.conf >/dev/null 2>&1 &) && echo set");
    // ASSERT, because the PCs cannot lease without br0 and the DHCP server.
    ASSERT_EQ(r.out, "set\n");
    // The sed turns any ".100/" to ".119/" into ".1xx/" and drops "lease-time" and what follows,
    // so any address from the .100–.110 pool compares equal.
    EXPECT_EQ(sh("/sim/bin/pc pc1 lan1 | sed 's/0\\.1[01][0-9]\\//0.1xx\\//; s/ lease-time.*//'").out,
              "lease 192.168.0.1xx/24 router 192.168.0.1 dns none\n")
        << "a PC on a LAN port leases through vlan0001";
    EXPECT_EQ(sh("/sim/bin/pc w1 ra0 | grep -c '^lease 192.168.0.1'").out, "1\n") << "... and one on a radio";
    // The PC attached at lan1 is expected on switch port 0.
    EXPECT_EQ(sh("/sim/bin/cable lan1").out, "port 0: up 1000 full\n") << "the PC's cable is plugged in";

    // Whether the PC reaches the router: five tries of a second when it
    // should (a link that comes back reaches the PC within a second, more
    // on a loaded machine), two when it should not.
    auto ping = [](int tries) {
        // ping(2) expands to "seq 2": at most two one-second pings. exit leaves the shell on the
        // first success, so "cut" prints only when every try fails.
        return "for i in $(seq " + std::to_string(tries) +
               "); do /sim/bin/pc run pc1 ping -c 1 -W 1 192.168.0.1 >/dev/null 2>&1 && "
               "{ echo reached; exit; }; done; echo cut";
    };
    const std::string reach = ping(5), cut = ping(2);
    // The value written to register 0 of PHY 0 here is the one the next check expects to take the
    // link down.
    sh("mii_mgr -s -p 0 -r 0 -v 0x3900");
    EXPECT_EQ(sh(cut).out, "cut\n") << "a powered-down PHY has no link";
    // The emulated PHY's state file must agree with the lost link.
    EXPECT_EQ(sh("cat /var/sim/hw/phy/0").out, "down\n");
    // The value the next check expects to bring the link back.
    sh("mii_mgr -s -p 0 -r 0 -v 0x3100");
    EXPECT_EQ(sh(reach).out, "reached\n") << "powered up again";

    sh("/sbin/config-vlan.sh 3 0");
    EXPECT_EQ(sh(cut).out, "cut\n") << "layout 0: the LAN ports reach eth2, not vlan0001";
    // A new port may change br0's MAC (a bridge takes its ports' lowest):
    // the PC forgets the old one, as it would after a re-plug.
    sh("ip link set eth2 up && brctl addif br0 eth2 && /sim/bin/pc run pc1 ip neigh flush all");
    EXPECT_EQ(sh(reach).out, "reached\n") << "... bridged into br0 they reach the router again";
    sh("/sbin/config-vlan.sh 3 LLLLW");

    sh("switch add 001122334455 00000010 2 && switch add 66778899aabb 00000010 2 && switch add 001122334455 00000001 1");
    // The third add reuses the first MAC, and dump shows that MAC once with the newer fields,
    // listed after the other entry.
    EXPECT_EQ(sh("switch dump").out, "66778899aabb 00000010 2\n001122334455 00000001 1\n") << "MAC entries kept";
    // After a clear, dump prints nothing.
    sh("switch clear");
    EXPECT_EQ(sh("switch dump").out, "");

    // The escaped quotes reach iwpriv, and the escaped ";" keeps the shell from ending the command
    // there.
    sh("iwpriv ra0 set SSID=home && iwpriv ra0 set WscConfMode=7 && iwpriv ra0 set SSID=office && "
       "iwpriv ra0 set ACLAddEntry=\\\"00:11:22:33:44:55\\;66:77:88:99:AA:BB\\\"");
    // The set file keeps only the last value for each key, so the second SSID replaces the first,
    // and it lists keys in sorted order.
    EXPECT_EQ(read_file("/var/sim/hw/wifi/ra0/set"),
              "ACLAddEntry=\"00:11:22:33:44:55;66:77:88:99:AA:BB\"\nSSID=office\nWscConfMode=7\n");
    // The ACL entry is split at ";" into one MAC per line.
    EXPECT_EQ(read_file("/var/sim/hw/wifi/ra0/acl"), "00:11:22:33:44:55\n66:77:88:99:AA:BB\n");
    sh("iwpriv ra0 set ACLClearAll=1");
    EXPECT_EQ(read_file("/var/sim/hw/wifi/ra0/acl"), "");

    sh("upnp_wps -m 1 -I ra0 -P /var/run/upnp_wps.pid -i vlan0002 -a 192.168.0.1 -n 61234 >/dev/null 2>&1 & sleep 0.3");
    // The pid file must be non-empty, and exactly one process must be named upnp_wps.
    EXPECT_EQ(sh("test -s /var/run/upnp_wps.pid && pgrep -x upnp_wps | grep -c .").out, "1\n");
    sh("killall -TERM upnp_wps; sleep 0.3");
    // On TERM the daemon must remove its own pid file.
    EXPECT_EQ(sh("test -e /var/run/upnp_wps.pid && echo left || echo removed").out, "removed\n");

    sh("/sim/bin/pc down pc1; /sim/bin/pc down w1; killall udhcpd; ip addr flush dev br0; brctl delif br0 eth2; "
       "brctl delif br0 vlan0001; brctl delif br0 ra0");
}

TEST(SandboxNetwork, IptablesRulesAreAccepted)
{
    auto r = sh("iptables -N SBX_PROBE && iptables -A INPUT -i br0 -j SBX_PROBE && "
                "iptables -t nat -A POSTROUTING -o vlan0002 -j MASQUERADE && "
                "ebtables -A FORWARD -i ra1 -j DROP && echo ok");
    EXPECT_EQ(r.out, "ok\n");
    // Rules are flushed before -X, because iptables refuses to delete a chain that a rule still
    // jumps to.
    sh("iptables -F; iptables -X; iptables -t nat -F; ebtables -F");
}

struct Call {
    const char *cmd;   // shell command line
    const char *line;  // what the stand-in records
};

TEST(SandboxStandins, RecordEachCallWithItsArguments)
{
    // Each recorded argument that needs quoting is single-quoted: an embedded ' becomes '\'', an
    // empty argument becomes '', and a newline becomes a literal \n. Programs appear by base name,
    // and redirections are not recorded.
    const Call calls[] = {
        {"iwpriv ra0 set WscConfMode=7", "iwpriv ra0 set WscConfMode=7"},
        {"iwpriv ra0 set \"SSID=my net\"", "iwpriv ra0 set 'SSID=my net'"},
        {"iwpriv ra0 set ACLAddEntry=\\\"00:11:22:33:44:55\\;66:77:88:99:aa:bb\\\"",
         "iwpriv ra0 set 'ACLAddEntry=\"00:11:22:33:44:55;66:77:88:99:aa:bb\"'"},
        {"iwpriv ra0 set \"Key=it's\" ''", "iwpriv ra0 set 'Key=it'\\''s' ''"},
        {"iwpriv ra0 set \"$(printf 'a\\nb')\"", "iwpriv ra0 set 'a\\nb'"},
        {"mii_mgr -s -p 0 -r 0 -v 0x3900", "mii_mgr -s -p 0 -r 0 -v 0x3900"},
        {"switch add 001122334455 00000010 2", "switch add 001122334455 00000010 2"},
        {"/sbin/vconfig set_name_type VLAN_PLUS_VID", "vconfig set_name_type VLAN_PLUS_VID"},
        {"/sbin/config-vlan.sh 3 LLLLW", "config-vlan.sh 3 LLLLW"},
        {"gpio l 42 0 4000 0 1 4000", "gpio l 42 0 4000 0 1 4000"},
        {"iwconfig ra0 essid x >/dev/null 2>&1", "iwconfig ra0 essid x"},
        {"uboot_env getbootloaderenv bootloader_ver", "uboot_env getbootloaderenv bootloader_ver"},
        {"qos start", "qos start"},
        {"hw_nat -Z 1", "hw_nat -Z 1"},
        {"insmod -q hw_nat", "insmod -q hw_nat"},
        {"rmmod hw_nat", "rmmod hw_nat"},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(sh(c.cmd).code, 0);
        // Only the last line is compared, so each call must append exactly one line.
        EXPECT_EQ(last_line(read_file("/var/sim/log/standins")), c.line);
    }
}

TEST(SandboxStandins, DaemonsStayUpUntilTerminated)
{
    // Started in the background as the system starts them; killall finds
    // them by name, as on the device.
    auto r = sh("/usr/sbin/ntp start & /usr/sbin/updatedd -S talddns & syslogd -O /tmp/CPE_LOG & sleep 0.3; "
                "pgrep -c -x 'ntp|updatedd|syslogd'; killall -TERM ntp updatedd syslogd; sleep 0.3; "
                "pgrep -c -x 'ntp|updatedd|syslogd'");
    // Three daemons counted after start and none after TERM.
    EXPECT_EQ(r.out, "3\n0\n");
    // The three start in the background in no fixed order, so each line is searched for rather
    // than read from the end.
    std::string log = read_file("/var/sim/log/standins");
    for (const char *line : {"ntp start", "updatedd -S talddns", "syslogd -O /tmp/CPE_LOG"})
        EXPECT_NE(log.find(std::string(line) + "\n"), std::string::npos) << line;
}

TEST(SandboxStandins, IwconfigDescribesTheEmulatedRadios)
{
    sh("mkdir -p /var/sim/hw/wifi/apcli0 && echo Home >/var/sim/hw/wifi/apcli0/essid && "
       "echo 6 >/var/sim/hw/wifi/apcli0/channel");
    auto linked = sh("iwconfig apcli0 2>&1");
    EXPECT_NE(linked.out.find("ESSID:\"Home\""), std::string::npos) << linked.out;
    EXPECT_NE(linked.out.find("Channel=6"), std::string::npos) << linked.out;

    auto idle = sh("iwconfig apclii0 2>&1");
    EXPECT_NE(idle.out.find("ESSID:\"\""), std::string::npos) << idle.out;
    EXPECT_EQ(idle.out.find("Channel="), std::string::npos) << idle.out;

    // 2>&1 comes before >/dev/null, so the error text goes to the captured output and the normal
    // output is discarded.
    auto missing = sh("iwconfig apcli9 2>&1 >/dev/null");
    EXPECT_NE(missing.out.find("No such device"), std::string::npos) << missing.out;
    sh("rm -rf /var/sim/hw/wifi");
}

TEST(SandboxStandins, UbootEnvCopiesTheBootLoaderVariableIntoTheStore)
{
    sh("printf 'bootloader_ver=1.0.7\\nWPSDefaultPIN_BK=12345670\\n' >/var/sim/flash/bootenv");
    // Unset first, so any value found afterwards comes from this test's calls.
    sh("nvram unset bootloader_ver; nvram unset WPSDefaultPIN");
    EXPECT_EQ(sh("uboot_env getbootloaderenv bootloader_ver").code, 0);
    EXPECT_EQ(sh("nvram get bootloader_ver").out, "1.0.7\n");
    // A variable the boot loader does not have leaves the store alone;
    // a prefix of a name is not the name.
    EXPECT_EQ(sh("uboot_env getbootloaderenv WPSDefaultPIN").code, 0);
    // WPSDefaultPIN is only a prefix of WPSDefaultPIN_BK, so the key must stay unset and nvram get
    // must fail.
    EXPECT_NE(sh("nvram get WPSDefaultPIN").code, 0);
    sh("rm -f /var/sim/flash/bootenv; nvram unset bootloader_ver");
}

TEST(SandboxStandins, RebootLeavesARequestInsteadOfRebooting)
{
    // Errors are ignored; the point is that the file must not exist before the call.
    unlink("/var/sim/hw/reboot");
    EXPECT_EQ(sh("reboot").code, 0);
    EXPECT_TRUE(exists("/var/sim/hw/reboot"));
    EXPECT_EQ(last_line(read_file("/var/sim/log/standins")), "reboot");
    // /usr/sbin/reboot by path is the stand-in too.
    EXPECT_EQ(sh("/usr/sbin/reboot -f").code, 0);
    EXPECT_EQ(last_line(read_file("/var/sim/log/standins")), "reboot -f");
    unlink("/var/sim/hw/reboot");
}

// Counts newline characters, so an unreadable file gives 0 and a final line with no newline is not
// counted.
int syslog_lines()
{
    std::string text = read_file("/var/sim/log/syslog");
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

struct Message {
    int priority;
    const char *text;
    const char *line_end;  // how the line in the capture ends
};

TEST(SandboxSyslog, CaptureKeepsPriorityAndGivesOneLinePerMessage)
{
    // The second message shows a message split into one capture line: its inner newline becomes a
    // literal \n and its trailing newline is dropped.
    const Message messages[] = {
        {LOG_LOCAL3 | LOG_WARNING, "link up on eth2", "sbxtest: link up on eth2"},
        {LOG_DAEMON | LOG_ERR, "first\nsecond\n", "sbxtest: first\\nsecond"},
        {LOG_USER | LOG_DEBUG, "trailing newline\n", "sbxtest: trailing newline"},
    };
    // With option 0 no pid is added, so each line ends "sbxtest: " plus the text; each message
    // passes its own facility.
    openlog("sbxtest", 0, LOG_USER);
    for (const auto &m : messages) {
        SCOPED_TRACE(m.text);
        int before = syslog_lines();
        syslog(m.priority, "%s", m.text);
        // Waits until the capture has one more line than before, so the last line read below is
        // this message's.
        ASSERT_EQ(sh("/sim/bin/wait-lines /var/sim/log/syslog " + std::to_string(before + 1)).code, 0);
        std::string line = last_line(read_file("/var/sim/log/syslog"));
        // The prefix is the combined value: LOG_LOCAL3|LOG_WARNING is 152+4 = 156, so "<156>", and
        // LOG_DAEMON|LOG_ERR is "<27>".
        std::string pri = "<" + std::to_string(m.priority) + ">";
        EXPECT_EQ(line.compare(0, pri.size(), pri), 0) << line;
        std::string end = m.line_end;
        // Stops the test before substr is given a start past the string's end, which would throw.
        ASSERT_GE(line.size(), end.size());
        EXPECT_EQ(line.substr(line.size() - end.size()), end);
    }
    closelog();
}

}  // namespace
