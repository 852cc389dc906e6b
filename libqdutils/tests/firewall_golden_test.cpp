// Golden tests of the firewall: a fixture store in, the exact sequence of
// command lines out, run against the real iptables of the sandbox.
//
// Each case loads tests/firewall/<fixture>.store, runs one operation with
// the command runner's trace on, and compares the trace with
// tests/firewall/<fixture>.<op>.golden: "+ " and "> " lines are a command
// line, "= n" its exit status.  The protection script /tmp/fw_spi.sh is run
// by one command line; a stand-in /bin/iptables puts its text in the trace
// ("| " lines) the first time the script runs iptables, and each of its
// lines that fails as "| = <status>: iptables <arguments>".
//
// Every failing command must be one of the documented commands that fail
// harmlessly (kHarmless below), or one of the device-only targets.
//
// Updating a golden: never regenerate them blindly.  Run
//
//   sim/sandbox --install build/h-fw/stage --bind-rw libqdutils/tests/firewall --
//       build/h-fw/libqdutils/tests/firewall_golden_test --update [--gtest_filter=...]
//
// from the top of the checkout, then read `git diff libqdutils/tests/firewall`
// line by line against the documented command lines before committing it.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <ctime>
#include <fstream>
#include <string>

#include "fw_env.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace {

bool g_update = false;

// Commands that fail on this machine by design, with why.
struct Harmless {
    const char *text;
    const char *why;
};
const Harmless kHarmless[] = {
    {"-j ROUTE", "a target only the device's kernel has"},
    {" down 2> /dev/null", "removes a public-address alias that is not there"},
    {"-D FORWARD -i br0 -o ", "the reset's delete of the UDP-flood hooks when the chain is not there"},
    {"-F ExecutingAllUDPFlood", "the reset's flush of the UDP-flood chain when it is not there"},
    {"-X ExecutingAllUDPFlood", "the reset's delete of the UDP-flood chain when it is not there"},
    {"-D SYNCFLOOD -p tcp --syn -m limit --limit 30/s", "the web-access allowance, deleted when it may be absent"},
    {"iptables -F ACCESS_CONTROL", "the schedule's chain, emptied when it may be absent"},
    {"iptables -D FORWARD -t filter -j ACCESS_CONTROL", "the schedule's hook, deleted when it may be absent"},
    {"iptables -X ACCESS_CONTROL", "the schedule's chain, deleted when it may be absent"},
    {"/usr/sbin/v6relay_ctl", "the IPv6 pass-through tool, not part of this build yet"},
};

const char *harmless(const std::string &cmd)
{
    for (const Harmless &h : kHarmless) {
        if (cmd.find(h.text) != std::string::npos)
            return h.why;
    }
    return nullptr;
}

// The failing commands of a trace that are not harmless.
std::vector<std::string> unexpected_failures(const std::string &trace)
{
    std::vector<std::string> out;
    std::istringstream in(trace);
    std::string line, cmd;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "+ ") == 0) {
            cmd = line.substr(2);
        } else if (line.compare(0, 2, "> ") == 0) {
            cmd += "\n" + line.substr(2);
        } else if (line.compare(0, 2, "= ") == 0) {
            if (line != "= 0" && !harmless(cmd))
                out.push_back(cmd + " " + line);
        } else if (line.compare(0, 4, "| = ") == 0) {
            if (!harmless(line))
                out.push_back(line);
        }
    }
    return out;
}

// The stand-in /bin/iptables (see the top of this file).
const char kWrapper[] = R"SH(#!/bin/sh
# Test stand-in: the real iptables; inside /tmp/fw_spi.sh it also puts the
# script's text and its failing lines into the trace.
case "$(tr '\0' ' ' < /proc/$PPID/cmdline 2>/dev/null)" in
*/tmp/fw_spi.sh*)
    mark=/tmp/.fw_spi.$PPID.$(cut -d' ' -f22 /proc/$PPID/stat)
    if [ ! -e "$mark" ]; then
        : > "$mark"
        sed 's/^/| /' /tmp/fw_spi.sh >> "$QD_TRACE"
    fi
    /usr/sbin/iptables-legacy "$@"
    rc=$?
    [ $rc -eq 0 ] || echo "| = $rc: iptables $*" >> "$QD_TRACE"
    exit $rc
    ;;
esac
exec /usr/sbin/iptables-legacy "$@"
)SH";

void install_wrapper()
{
    unlink("/bin/iptables");
    std::ofstream f("/bin/iptables");
    f << kWrapper;
    f.close();
    ASSERT_EQ(chmod("/bin/iptables", 0755), 0);
}

// Sets the emulated clock so that the local time (UTC here) is `when`.
void set_clock(int year, int mon, int mday, int hour, int minute)
{
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    time_t target = timegm(&tm);
    std::ofstream f("/var/sim/hw/clock");
    f << static_cast<long long>(target - time(nullptr)) << "\n";
}

struct Case {
    const char *fixture;
    const char *op;
    // For "access": local time (2024-01-15 is a Monday) and time zone.
    int mday = 0, hour = 0, minute = 0;
    const char *tz = nullptr;
    const char *check = nullptr;  // Access_Control_Check when set
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.fixture << "." << c.op;
}

std::string golden_name(const Case &c)
{
    std::string name = std::string(c.fixture) + "." + c.op;
    if (!strcmp(c.op, "access"))
        name += qd::format("_%02d%02d%s%s", c.hour, c.minute, c.tz ? "_half" : "", c.check ? "_off" : "");
    return name;
}

int run_op(const char *op)
{
    if (!strcmp(op, "restart"))
        return firewall_restart();
    if (!strcmp(op, "dos"))
        return dos_restart();
    if (!strcmp(op, "prf"))
        return prf_restart();
    if (!strcmp(op, "dmz"))
        return dmz_restart();
    if (!strcmp(op, "ipf"))
        return ipf_restart();
    if (!strcmp(op, "vpn"))
        return vpn_pt_restart();
    if (!strcmp(op, "mcl"))
        return mcl_restart();
    if (!strcmp(op, "access")) {
        do_access_control();
        return 0;
    }
    ADD_FAILURE() << "no operation " << op;
    return -1;
}

class Golden : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        install_wrapper();
        firewall_sem_init();
    }
};

TEST_P(Golden, CommandLines)
{
    const Case &c = GetParam();
    std::map<std::string, std::string> extra;
    if (c.tz)
        extra["DatetimeTimezone"] = c.tz;
    ASSERT_TRUE(fwtest::load_fixture(c.fixture, extra));
    if (c.mday)
        set_clock(2024, 1, c.mday, c.hour, c.minute);
    if (strcmp(c.op, "restart") != 0) {
        // Restarts work on the rule set of a full rebuild.
        qdutest::capture([] { firewall_restart(); });
    }
    if (c.check)
        nvram_set("Access_Control_Check", c.check);

    std::string trace = qdutest::traced([&] { qdutest::capture([&] { run_op(c.op); }); });

    std::string path = fwtest::fixture_dir() + "/" + golden_name(c) + ".golden";
    if (g_update) {
        std::ofstream(path) << trace;
    } else {
        EXPECT_EQ(trace, qdutest::read_file(path)) << path;
    }
    std::vector<std::string> bad = unexpected_failures(trace);
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}

const Case kCases[] = {
    {"dhcp_nat", "restart"},
    {"static", "restart"},
    {"pppoe_1_3", "restart"},
    {"dmz", "restart"},
    {"log3", "restart"},
    {"guest", "restart"},
    {"unnumbered", "restart"},
    {"nat_off", "restart"},
    {"portfwd", "restart"},
    {"pktfilter", "restart"},
    {"mode4", "restart"},
    {"no_wan", "restart"},
    {"portfwd", "dos"},
    {"portfwd", "prf"},
    {"portfwd", "dmz"},
    {"portfwd", "ipf"},
    {"portfwd", "vpn"},
    {"portfwd", "mcl"},
    {"pppoe_1_3", "dos"},
    {"pppoe_1_3", "prf"},
    {"pppoe_1_3", "dmz"},
    {"pppoe_1_3", "ipf"},
    {"pppoe_1_3", "vpn"},
    {"pppoe_1_3", "mcl"},
    // Monday 03:10 at GMT+9: client 0 blocked, Sunday 18:00 to 19:00.
    {"access", "access", 15, 3, 10},
    // Monday 05:10: nobody blocked.
    {"access", "access", 15, 5, 10},
    // Monday 20:10 at GMT-3:30: 23:30 to the end of Monday, then Tuesday
    // 00:00 to 00:30.
    {"access", "access", 15, 20, 10, "GMT-3:30"},
    // Access control off: the chain goes, whatever the schedule says.
    {"access", "access", 15, 5, 10, nullptr, "0"},
};

INSTANTIATE_TEST_SUITE_P(Firewall, Golden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string n = golden_name(info.param);
                             for (char &ch : n) {
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return n;
                         });

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--update"))
            g_update = true;
    }
    setenv("QD_TIME_SCALE", "0", 1);
    setenv("TZ", "UTC0", 1);
    tzset();
    return RUN_ALL_TESTS();
}
