// The auxiliary services: static routes on the sandbox's real routing
// table, DDNS, syslog, DHCP relay, NTP, UPnP and connection tracking; the
// address check, the lease clock, the found list and the checker processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qd/sys.h"
#include "qdutils.h"
#include "svc_helpers.h"

using namespace qdutest;

namespace {

// Text of the kernel routing table as `ip route show` prints it, so tests check real routes rather
// than the commands run.
std::string routes() { return qdtest::run_reading("ip route show").out; }

class StaticRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once per suite and gives br0 a LAN address and vlan0002 a WAN address. Routes via
        // 192.168.0.x and 203.0.113.x can then be installed.
        sh("ip addr add 192.168.0.1/24 dev br0; ip link set br0 up; "
           "ip addr add 203.0.113.2/24 dev vlan0002; ip link set vlan0002 up");
    }
    // Each test starts with no static routes, and the output of the clear is captured and dropped.
    void SetUp() override { capture([] { staticroute_clear(); }); }
};

TEST_F(StaticRoutes, AddAndClearOnTheRoutingTable)
{
    Trace trace;
    // After the recorded run, every traced command must have succeeded and each stored route must
    // appear in the table. No stored field may have been run as shell text, which would create
    // /tmp/pwned.
    check_golden("staticroute_add", [] { staticroute_add(); });
    EXPECT_TRUE(trace.failures().empty()) << joined(trace.failures());
    std::string r = routes();
    for (const char *want : {"10.10.0.0/16 via 192.168.0.254 dev br0 metric 5", "10.20.1.0/24 via 192.168.0.254 dev br0",
                             "172.16.5.5 via 192.168.0.253 dev br0", "172.16.6.6 via 203.0.113.1 dev vlan0002",
                             "172.16.7.7 via 192.168.0.254 dev br0 metric 3", "10.32.0.0/16 via 192.168.0.254"})
        EXPECT_NE(r.find(want), std::string::npos) << want << " in\n" << r;
    EXPECT_FALSE(exists("/tmp/pwned"));

    trace.clear();
    check_golden("staticroute_clear", [] { staticroute_clear(); });
    EXPECT_TRUE(trace.failures().empty()) << joined(trace.failures());
    r = routes();
    // After the clear, no prefix added above may remain.
    for (const char *gone : {"10.10.0.0", "10.20.1.0", "172.16.", "10.32.0.0"})
        EXPECT_EQ(r.find(gone), std::string::npos) << gone << " in\n" << r;
}

// A host route without a metric goes through br0 in bridge mode, and in
// router mode through br0 when the gateway is on the LAN, else the WAN.
TEST_F(StaticRoutes, HostRouteDevice)
{
    // Fields are router mode, WanIPAssignment, PPPoEDefault, gateway and expected device. In
    // router mode with PPPoE, PPPoEDefault 2 gives ppp1, while 9 names no session and gives br0.
    struct Case {
        const char *router_mode, *assignment, *pppoe_default, *gw, *dev;
    } cases[] = {
        {"1", "1", "", "192.168.0.20", "br0"},
        {"1", "1", "", "203.0.113.1", "vlan0002"},
        {"1", "2", "2", "203.0.113.1", "ppp1"},
        {"1", "2", "9", "203.0.113.1", "br0"},
        {"0", "0", "", "203.0.113.1", "br0"},
        {"0", "0", "", "192.168.0.20", "br0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("RouterMode ") + c.router_mode + " gateway " + c.gw);
        clear_store();
        load_store({std::string("RouterMode=") + c.router_mode, std::string("WanIPAssignment=") + c.assignment,
                    std::string("PPPoEDefault=") + c.pppoe_default, "LanIPAddr=192.168.0.1",
                    "LanNetmask=255.255.255.0",
                    std::string("StaticRoute1=_ip=172.16.9.9;_netmask=255.255.255.255;_gw=") + c.gw + ";_metric=;"});
        Trace trace;
        capture([] { staticroute_add(); });
        auto cmds = trace.commands();
        // Exactly one route command is expected per record.
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ(cmds[0], std::string("route add -host 172.16.9.9 gw ") + c.gw + " dev " + c.dev);
        capture([] { staticroute_clear(); });
    }
}

TEST(ParseRoute, Fields)
{
    // Each case holds the record text, parseRoute's return value and the expected fields. On
    // failure every field must be emptied, not left at its "x" preset.
    struct Case {
        const char *record;
        int rc;
        const char *ip, *mask, *gw, *metric;
    } cases[] = {
        {"_ip=10.1.0.0;_netmask=255.255.0.0;_gw=192.168.0.9;_metric=2;", 1, "10.1.0.0", "255.255.0.0", "192.168.0.9",
         "2"},
        {"_metric=;_gw=1.2.3.4;_netmask=255.255.255.255;_ip=5.6.7.8;", 1, "5.6.7.8", "255.255.255.255", "1.2.3.4", ""},
        {"_ip=10.1.0.0;_netmask=255.255.0.0;_gw=192.168.0.9;", 0, "", "", "", ""},
        {"_ip=10.1.0.0;_netmask=255.255.0.0;_gw=192.168.0.9;_metric=2", 0, "", "", "", ""},
        {"", 0, "", "", "", ""},
        {"_ip=10.1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0;_netmask=255.255.0.0;_gw=192.168.0.9;_metric=2;", 0, "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        nvram_set("StaticRoute4", c.record);
        char ip[QD_ROUTE_FIELD_SIZE] = "x", mask[QD_ROUTE_FIELD_SIZE] = "x", gw[QD_ROUTE_FIELD_SIZE] = "x",
             metric[QD_ROUTE_FIELD_SIZE] = "x";
        // Index 4 reads StaticRoute4.
        EXPECT_EQ(parseRoute(4, ip, mask, gw, metric), c.rc);
        EXPECT_STREQ(ip, c.ip);
        EXPECT_STREQ(mask, c.mask);
        EXPECT_STREQ(gw, c.gw);
        EXPECT_STREQ(metric, c.metric);
    }
    char f[4][QD_ROUTE_FIELD_SIZE];
    // Indices 0 and 33 are outside the accepted range and return 0.
    EXPECT_EQ(parseRoute(0, f[0], f[1], f[2], f[3]), 0);
    EXPECT_EQ(parseRoute(33, f[0], f[1], f[2], f[3]), 0);
}

TEST(Ddns, GoldenAndTypes)
{
    stub("updatedd");
    check_golden("ddns_start", [] { ddns_start(); });

    // dyndns uses "-s", while the others use "-S". changeip adds the WAN interface, vlan0002 when
    // WanIPAssignment is 1, and tzo uses the domain, key and email fields instead of host and
    // user.
    struct Case {
        const char *type, *command;
    } cases[] = {
        {"dyndns", "/usr/sbin/updatedd -s dyndns -n h.test -u u:p &"},
        {"CHANGEIP", "/usr/sbin/updatedd -S changeip -i vlan0002 -n h.test -u u:p &"},
        {"tzo.com", "/usr/sbin/updatedd -S tzo -n t.test -k K3Y -e me@mail.test &"},
        {"talddns", "/usr/sbin/updatedd -S talddns &"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        clear_store();
        load_store({"DDNSModuleEnable=1", std::string("DDNSSType=") + c.type, "DDNSDyndnsHost=h.test", "DDNSUser=u",
                    "DDNSPassword=p", "DDNSTzoDomain=t.test", "DDNSKey=K3Y", "DDNSEmail=me@mail.test",
                    "WanIPAssignment=1"});
        Trace trace;
        capture([] { ddns_start(); });
        // The running client is always killed first, then the new one is started in the
        // background.
        EXPECT_EQ(trace.commands(), (std::vector<std::string>{"killall -q -TERM updatedd", c.command}));
    }
}

// An unknown type, or changeip without a WAN interface, leaves a running
// client alone: nothing is run.
TEST(Ddns, NothingChangedWithoutAUsableType)
{
    // Assignment 7 yields no WAN interface name, so changeip cannot be started.
    struct Case {
        const char *type, *assignment, *message;
    } cases[] = {
        {"noip", "1", "Start DDNS ERROR => Unknown DDNS mode!!\n"},
        {"", "1", "Start DDNS ERROR => Unknown DDNS mode!!\n"},
        {"dyn", "1", "Start DDNS ERROR => Unknown DDNS mode!!\n"},
        {"changeip", "7", "getWanIfName2 ERROR => Uknown WAN interface!\nStart DDNS ERROR => no WAN interface for changeip!!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        clear_store();
        load_store({"DDNSModuleEnable=1", std::string("DDNSSType=") + c.type,
                    std::string("WanIPAssignment=") + c.assignment});
        Trace trace;
        int rc = 0;
        Output o = capture([&] { rc = ddns_start(); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(o.out, c.message);
        EXPECT_TRUE(trace.commands().empty());
    }
    // With DDNSModuleEnable unset, ddns_start returns 0 and runs nothing.
    clear_store();
    Trace trace;
    EXPECT_EQ(ddns_start(), 0) << "module off";
    EXPECT_TRUE(trace.commands().empty());
}

TEST(Syslog, Servers)
{
    check_golden("syslog_start", [] { syslog_start(); });
    // A null command means the server is refused. As the table shows, a bare address gets no "-s
    // 100", while a port, a .255 address or a host name gets it. Empty, shell-bearing and
    // out-of-range-port values are refused when logging is enabled.
    struct Case {
        const char *enable, *server, *command;
    } cases[] = {
        {"0", "192.0.2.9", "syslogd -O /tmp/CPE_LOG &"},
        {"", "", "syslogd -O /tmp/CPE_LOG &"},
        {"1", "192.0.2.9", "syslogd -R 192.0.2.9 -L -O /tmp/CPE_LOG &"},
        {"1", "192.0.2.9:514", "syslogd -s 100 -R 192.0.2.9:514 -L -O /tmp/CPE_LOG &"},
        {"1", "192.0.2.255", "syslogd -s 100 -R 192.0.2.255 -L -O /tmp/CPE_LOG &"},
        {"1", "log-host", "syslogd -s 100 -R log-host -L -O /tmp/CPE_LOG &"},
        {"1", "", nullptr},
        {"1", "x;touch /tmp/pwned", nullptr},
        {"1", "$(touch /tmp/pwned)", nullptr},
        {"1", "host:99999", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        clear_store();
        load_store({std::string("RlogEnable=") + c.enable, std::string("RlogServer=") + c.server});
        Trace trace;
        int rc = 0;
        Output o = capture([&] { rc = syslog_start(); });
        if (c.command) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(trace.commands(), std::vector<std::string>{c.command});
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_TRUE(trace.commands().empty());
            EXPECT_EQ(o.out, std::string("syslog_start: RlogServer \"") + c.server +
                                 "\" is not an address or host name; syslogd not started\n");
        }
    }
    // No refused value reached a shell.
    EXPECT_FALSE(exists("/tmp/pwned"));
}

TEST(CheckIp, Table)
{
    // Rejected inputs include a last octet of 0 or 255, leading zeros, an octet above 255, the
    // wrong number of parts, a trailing space, signs and a prefix length.
    struct Case {
        const char *text;
        int rc;
    } cases[] = {
        {"192.168.0.1", 0},    {"10.0.0.254", 0},      {"0.0.0.1", 0},           {"255.255.255.1", 0},
        {"192.168.0.0", -1},   {"192.168.0.255", -1},  {"192.168.00.1", -1},     {"192.168.0.01", -1},
        {"01.2.3.4", -1},      {"256.1.1.1", -1},      {"1.2.3", -1},            {"1.2.3.4.5", -1},
        {"1.2.3.4 ", -1},      {"", -1},               {"a.b.c.d", -1},          {"1..2.3", -1},
        {"100.100.100.100", 0}, {"100.100.100.1000", -1}, {"-1.2.3.4", -1},       {"1.2.3.4/24", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(check_ip(c.text), c.rc) << c.text;
    // A null pointer returns -1 rather than being read.
    EXPECT_EQ(check_ip(nullptr), -1);
}

TEST(DhcpRelay, ServerChecks)
{
    check_golden("dhcpr_start", [] { dhcpr_start(); });
    // Fields are DHCPSEnable, DHCPRelayEnable, the relay server, the expected message and whether
    // it runs. No case runs the relay: with the DHCP server not "0" or the relay off nothing is
    // printed, and a relay server that is empty or not a dotted address is reported.
    struct Case {
        const char *dhcps, *relay, *server, *message;
        bool runs;
    } cases[] = {
        {"1", "1", "203.0.113.1", "", false},
        {"", "1", "203.0.113.1", "", false},
        {"0", "0", "203.0.113.1", "", false},
        {"0", "1", "", "ERROR=>DHCP Relay Server is empty!!\n", false},
        {"0", "1", "relay.isp.test", "ERROR=>DHCP Relay Server \"relay.isp.test\" is not an address!!\n", false},
        {"0", "1", "1.2.3.4;touch /tmp/pwned",
         "ERROR=>DHCP Relay Server \"1.2.3.4;touch /tmp/pwned\" is not an address!!\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        clear_store();
        load_store({std::string("DHCPSEnable=") + c.dhcps, std::string("DHCPRelayEnable=") + c.relay,
                    std::string("DHCPSRelayServer1=") + c.server});
        Trace trace;
        Output o = capture([] { dhcpr_start(); });
        EXPECT_EQ(o.out, c.message);
        EXPECT_TRUE(trace.commands().empty());
    }
    Trace trace;
    dhcpr_stop();
    // Stopping the relay is a single killall.
    EXPECT_EQ(trace.commands(), std::vector<std::string>{"killall -q dhcrelay"});
}

TEST(Ntp, Restart) { check_golden("ntp_restart", [] { ntp_restart(); }); }

TEST(Conntrack, ForwardingAndTimeouts)
{
    Trace trace;
    conntrack_stop();
    EXPECT_EQ(file_text("/proc/sys/net/ipv4/ip_forward"), "0");
    // The conntrack timeout files exist only when that netfilter support is present, so they are
    // checked only then.
    if (exists("/proc/sys/net/netfilter/nf_conntrack_udp_timeout")) {
        EXPECT_EQ(file_text("/proc/sys/net/netfilter/nf_conntrack_udp_timeout"), "0");
    }
    conntrack_start();
    EXPECT_EQ(file_text("/proc/sys/net/ipv4/ip_forward"), "1");
    if (exists("/proc/sys/net/netfilter/nf_conntrack_udp_timeout")) {
        EXPECT_EQ(file_text("/proc/sys/net/netfilter/nf_conntrack_udp_timeout"), "30");
        EXPECT_EQ(file_text("/proc/sys/net/netfilter/nf_conntrack_icmp_timeout"), "30");
    }
    // All values must be written straight to /proc, with no command traced.
    EXPECT_TRUE(trace.commands().empty()) << "written directly, not through the shell";
}

TEST(Upnp, StartStopAndWithoutAName)
{
    stub("miniupnpd");
    capture([] { firewall_sem_init(); });
    capture([] { init_firewall(); });
    // any_port replaces the randomly drawn port with "PORT" so the recorded run can be compared.
    check_golden("upnp_start", [] { upnp_start("vlan0002"); }, any_port);

    // No WAN name: the old daemon and its mappings still go, none starts.
    clear_store();
    load_store({"UPnPIGDEnable=1", "UPnPUUID=u", "LanIPAddr=192.168.0.1"});
    Trace trace;
    int rc = 0;
    Output o = capture([&] { rc = upnp_start(""); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(o.out.find("upnp_start: no WAN interface; miniupnpd not started\n"), std::string::npos) << o.out;
    auto cmds = trace.commands();
    // The old daemon is still killed even though no new one is launched.
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "killall -q -TERM miniupnpd"), cmds.end());
    for (const auto &c : cmds)
        EXPECT_EQ(c.find("/usr/sbin/miniupnpd"), std::string::npos) << c;

    // Off: only the connection-tracking settings.
    clear_store();
    nvram_set("UPnPIGDEnable", "0");
    trace.clear();
    EXPECT_EQ(upnp_start("vlan0002"), 0);
    // The single command left is the meminfo snapshot also taken by the port generator.
    EXPECT_EQ(trace.commands(), std::vector<std::string>{"cat /proc/meminfo > /tmp/meminfo"});

    // A firmware version without a "." and "(" gives no model text.
    clear_store();
    load_store({"UPnPIGDEnable=1", "UPnPUUID=u", "LanIPAddr=192.168.0.1", "LanNetmask=255.255.255.0",
                "FirmwareVersion=QXR-410TMN 2"});
    trace.clear();
    capture([] { upnp_start("vlan0002"); });
    cmds = trace.commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(any_port(cmds.back()), "/usr/sbin/miniupnpd -i vlan0002 -a 192.168.0.1/24 -p PORT -u u");
}

// The lease's end, carried through the calendar from the emulated clock's
// time of day.
TEST(LeaseClock, Table)
{
    // now is the clock setting, seconds is the lease length, and start and end are the stored
    // texts in "YYYY/MM/DD/ HH:MM:SS" form.
    struct Case {
        const char *now;
        unsigned seconds;
        const char *start, *end;
    } cases[] = {
        {"2024-02-28 00:00:00", 86400, "2024/02/28/ 00:00:00", "2024/02/29/ 00:00:00"},
        {"2023-02-28 12:00:00", 86400, "2023/02/28/ 12:00:00", "2023/03/01/ 12:00:00"},
        {"2024-02-29 23:59:30", 45, "2024/02/29/ 23:59:30", "2024/03/01/ 00:00:15"},
        {"2023-12-31 23:59:59", 1, "2023/12/31/ 23:59:59", "2024/01/01/ 00:00:00"},
        {"1900-02-28 10:00:00", 86400, "1900/02/28/ 10:00:00", "1900/03/01/ 10:00:00"},
        {"2000-02-28 10:00:00", 86400, "2000/02/28/ 10:00:00", "2000/02/29/ 10:00:00"},
        {"2100-02-28 10:00:00", 86400, "2100/02/28/ 10:00:00", "2100/03/01/ 10:00:00"},
        {"2024-01-01 00:00:00", 4294967295u, "2024/01/01/ 00:00:00", "2160/02/07/ 06:28:15"},
        {"2023-06-15 12:30:45", 3600, "2023/06/15/ 12:30:45", "2023/06/15/ 13:30:45"},
        {"2023-01-31 08:00:00", 31 * 86400, "2023/01/31/ 08:00:00", "2023/03/03/ 08:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.now);
        // The device clock runs on after "date -s": on a slow machine (qemu)
        // a second may pass before the lease is recorded, so try again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_EQ(sh(std::string("date -s '") + c.now + "' >/dev/null"), 0);
            EXPECT_EQ(record_dhcp_lease_time(c.seconds), 0);
            // A matching start text means the recording happened within the same second the clock
            // was set.
            if (key("WanCurrentDHCPLeaseStart") == c.start)
                break;
        }
        EXPECT_EQ(key("WanCurrentDHCPLeaseStart"), c.start);
        EXPECT_EQ(key("WanCurrentDHCPLeaseEnd"), c.end);
        double start = atof(key("DHCPLeaseStartTime").c_str()), end = atof(key("DHCPLeaseEndTime").c_str());
        // The numeric start and end must differ by exactly the lease length.
        EXPECT_NEAR(end - start, c.seconds, 0.001);
        EXPECT_FALSE(exists("/tmp/date_tmp"));
    }
    unlink("/var/sim/hw/clock");
}

TEST(MacCovert, Table)
{
    // Six colon-separated groups of one or two hex digits lose their colons and keep their letter
    // case. Any other input returns -1 and leaves the buffer unchanged.
    struct Case {
        const char *in, *out;
        int rc;
    } cases[] = {
        {"00:11:22:aa:BB:cc", "001122aaBBcc", 0},
        {"0:1:2:3:4:5", "012345", 0},
        {"00:11:22:33:44", "00:11:22:33:44", -1},
        {"00:11:22:33:44:55:66", "00:11:22:33:44:55:66", -1},
        {"00:11:22:33:44:5g", "00:11:22:33:44:5g", -1},
        {"001:1:22:33:44:55", "001:1:22:33:44:55", -1},
        {"", "", -1},
    };
    for (const auto &c : cases) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.in);
        EXPECT_EQ(mac_covert(buf), c.rc) << c.in;
        EXPECT_STREQ(buf, c.out);
    }
}

TEST(FoundList, AppendAndCommit)
{
    // AT_Start is a shared global list, cleared before each part and at the end so nothing carries
    // over.
    memset(AT_Start, 0, sizeof AT_Start);
    for (const char *m : {"DHCP", "IGD", "PPPOE", "DNS"})
        EXPECT_EQ(append_AT_Start(m), 0);
    AT_Start_commit();
    // Names are joined with commas in the order they were appended.
    EXPECT_EQ(key("Internet_AT_Start"), "DHCP,IGD,PPPOE,DNS");

    // Bounded by the 512-byte list: names that do not fit are left out.
    memset(AT_Start, 0, sizeof AT_Start);
    std::string name(100, 'x');
    int added = 0;
    // Each 100-character name takes a separator too, so five fit at 505 characters and the sixth
    // is refused. The committed value is one character shorter, at 504.
    while (append_AT_Start(name.c_str()) == 0)
        ++added;
    EXPECT_EQ(added, 5);
    EXPECT_EQ(strlen(AT_Start), 505u);
    AT_Start_commit();
    EXPECT_EQ(key("Internet_AT_Start").size(), 504u);
    memset(AT_Start, 0, sizeof AT_Start);
}

// Processes whose command line is "<name> <arg>", as `ps` shows it: python
// running a script named <arg> in a folder of its own.
pid_t spawn_named(const char *name, const char *arg)
{
    // Each argument gets its own folder so python finds the script by its relative name, and ps
    // shows "<name> <arg>".
    std::string dir = std::string("/tmp/proc-") + arg;
    mkdir(dir.c_str(), 0755);
    std::string script = dir + "/" + arg;
    FILE *f = fopen(script.c_str(), "w");
    fputs("import time\nwhile True:\n    time.sleep(60)\n", f);
    fclose(f);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        execl("/usr/bin/python3", name, arg, static_cast<char *>(nullptr));
        _exit(127);
    }
    // Waits up to 3 s until cmdline begins with name, meaning exec has happened; before that the
    // child still shows the test binary's command line.
    for (int i = 0; i < 300; ++i) {
        std::string cmdline = read_file(qd::format("/proc/%d/cmdline", pid));
        if (cmdline.compare(0, strlen(name), name) == 0)
            break;
        usleep(10000);
    }
    return pid;
}

TEST(CheckerProcesses, CountAndKill)
{
    EXPECT_EQ(check_uplink_probe_process(1), 0);
    pid_t a = spawn_named("uplink_probe", "1");
    pid_t b = spawn_named("uplink_probe", "1");
    pid_t c = spawn_named("uplink_probe", "2");
    pid_t d = spawn_named("opmode_sense", "3");
    // Probes are counted per argument, two for 1 and one for 2. The opmode_sense process is
    // counted by its own checker.
    EXPECT_EQ(check_uplink_probe_process(1), 2);
    EXPECT_EQ(check_uplink_probe_process(2), 1);
    EXPECT_EQ(check_uplink_probe_process(3), 0);
    EXPECT_EQ(check_opmode_sense_process(), 1);

    nvram_set("WanCheckPhase", "1");
    // The background kill resets WanCheckPhase to 0 and ends only the first argument-1 probe,
    // leaving b. The _br kill then ends the argument-2 probe, and neither leaves its pid file or
    // the auto-switch file behind.
    EXPECT_EQ(kill_uplink_probe_process_bg(), 0);
    EXPECT_EQ(key("WanCheckPhase"), "0");
    int status;
    EXPECT_EQ(waitpid(a, &status, 0), a) << "the first one is killed";
    EXPECT_EQ(waitpid(b, &status, WNOHANG), 0);
    EXPECT_EQ(waitpid(c, &status, WNOHANG), 0);
    EXPECT_EQ(kill_uplink_probe_process_br(), 0);
    EXPECT_EQ(waitpid(c, &status, 0), c);
    for (const char *f : {"/tmp/uplink_probe_bg.pid", "/tmp/uplink_probe_br.pid", "/tmp/auto_switch_process"})
        EXPECT_FALSE(exists(f)) << f;
    // Kills and reaps the processes that no checker ended.
    for (pid_t p : {b, d}) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
}

}  // namespace
