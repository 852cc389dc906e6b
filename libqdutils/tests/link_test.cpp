// Link state of the switch ports, with cables plugged and unplugged through
// the emulated device's `cable` command.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers.h"
#include "qd/sys.h"
#include "qdutils.h"

using qdutest::capture;
using qdutest::sh;
using qdutest::store;

namespace {

// Checks the WAN and LAN link getters against ports whose cables are set through the emulated
// device's cable tool, which this helper runs with the given arguments and whose exit status it
// returns. Every case first removes all emulated port and PHY state, then plugs or unplugs, then
// calls the getters and expects nothing on stderr. Further tests cover the tool refusing unknown
// arguments with status 2, a failing register request run in a forked child so an exit by the
// getters would show, and a port state file holding an unknown word.
int cable(const std::string &args)
{
    return sh("/sim/bin/cable " + args);
}

// Removing both directories gives the never-plugged state; an ASSERT failing here returns only
// from this helper, so the calling case still runs with the failure recorded.
void unplug_all()
{
    ASSERT_EQ(sh("rm -rf /var/sim/hw/port /var/sim/hw/phy"), 0);
}

TEST(Link, WanPortStatusSpeedAndDuplex)
{
    struct Case {
        const char *cable;  // null: never plugged
        // Per the table, speed is 2 for 1000, 1 for 100 and 0 for 10, and a bare "wan plug" gives
        // 2 with full duplex; full is 1 for full duplex, 0 for half.
        int link, speed, full;
    } cases[] = {
        {nullptr, 0, 0, 0},
        {"wan plug", 1, 2, 1},
        {"wan plug 1000 full", 1, 2, 1},
        {"wan plug 100 half", 1, 1, 0},
        {"wan plug 10 full", 1, 0, 1},
        {"4 plug 10 half", 1, 0, 0},
        {"wan unplug", 0, 0, 0},
        {"lan1 plug", 0, 0, 0},
        // Plugged, but the PHY powered down through its control register.
        {"wan plug; mii_mgr -s -p 4 -r 0 -v 0x3900", 0, 0, 0},
        {"wan plug; mii_mgr -s -p 4 -r 0 -v 0x3900; mii_mgr -s -p 4 -r 0 -v 0x3100", 1, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cable ? c.cable : "(no cable)");
        // Reset before every case so a cable plugged by the previous case can't keep a link up,
        // e.g. "lan1 plug" must see the WAN down.
        unplug_all();
        if (c.cable) {
            ASSERT_EQ(cable(c.cable), 0);
        }
        // All three getters run inside capture so that any message they print on any cable state
        // fails the empty-stderr check below.
        auto o = capture([&] {
            EXPECT_EQ(getWanLinkStatus(), c.link);
            EXPECT_EQ(getWanLinkSpeed(), c.speed);
            EXPECT_EQ(getWanLinkMultiplexing(), c.full);
        });
        EXPECT_EQ(o.err, "");
    }
}

// The LAN status is 1 when any LAN port has a cable; per the table the WAN cable and numbered port
// 5 don't count, while "2 plug" does.
TEST(Link, AnyLanPort)
{
    struct Case {
        std::string cables;
        int link;
    } cases[] = {
        {"", 0},
        {"wan plug", 0},
        {"lan1 plug", 1},
        {"lan4 plug 10 half", 1},
        {"2 plug", 1},
        {"lan3 unplug", 0},
        {"5 plug", 0},  // beyond the LAN ports
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cables);
        unplug_all();
        if (!c.cables.empty()) {
            ASSERT_EQ(cable(c.cables), 0);
        }
        EXPECT_EQ(getLanLinkStatus(), c.link);
    }
}

TEST(Link, CableRefusesWhatNoSwitchShows)
{
    // Each list has a speed, duplex, extra word, port or verb the tool doesn't know; stderr is
    // discarded and only the exit status 2 is checked.
    for (const char *args : {"wan plug 200", "wan plug 100 both", "wan plug 100 full extra", "wan5 plug", "7 plug",
                             "wan pull"})
        EXPECT_EQ(cable(std::string(args) + " 2>/dev/null"), 2) << args;
}

// When the register cannot be read the getters say why and report no link;
// the calling process goes on.
TEST(Link, FailedRequestMeansNoLinkAndTheCallerGoesOn)
{
    // Both ports get cables so that the zeros expected below can only come from the failed
    // request, not from an empty port.
    unplug_all();
    ASSERT_EQ(cable("wan plug && /sim/bin/cable lan1 plug"), 0);
    // With eth2 gone the register request fails with "No such device" for each of the four
    // getters.
    ASSERT_EQ(sh("ip link del eth2"), 0);

    int pipe_fd[2];
    ASSERT_EQ(pipe(pipe_fd), 0);
    // The getters run in a child: if one of them ended the process, the parent would see an exit
    // status other than 7.
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fd[0]);
        int r[4];
        auto o = capture([&] {
            r[0] = getWanLinkStatus();
            r[1] = getLanLinkStatus();
            r[2] = getWanLinkSpeed();
            r[3] = getWanLinkMultiplexing();
        });
        // The report is the four results on one line followed by everything the getters wrote to
        // stderr, one ioctl message per getter.
        std::string report = qd::format("%d %d %d %d\n", r[0], r[1], r[2], r[3]) + o.err;
        (void)!write(pipe_fd[1], report.data(), report.size());
        // _exit skips the child's exit handlers and gtest's own teardown; 7 shows the child got
        // past all four getters.
        _exit(7);
    }
    close(pipe_fd[1]);
    std::string report;
    char buf[512];
    ssize_t n;
    // Read to end of file, which comes once the child exits, because the parent's write end was
    // closed above.
    while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0)
        report.append(buf, static_cast<size_t>(n));
    close(pipe_fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // eth2 is put back before any assertion can end the test, so later tests still find it.
    sh("ip link add eth2 type veth peer name p-eth2");

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the getters ended the calling process";
    EXPECT_EQ(report, "0 0 0 0\n"
                      "ioctl: No such device\n"
                      "ioctl: No such device\n"
                      "ioctl: No such device\n"
                      "ioctl: No such device\n");
}

TEST(Link, DamagedPortStateIsReportedAsNoLink)
{
    unplug_all();
    ASSERT_EQ(sh("mkdir -p /var/sim/hw/port && echo sideways >/var/sim/hw/port/4"), 0);
    // 99 is not a link value, so an unchanged 99 would show the getter's result never arrived.
    int link = 99;
    auto o = capture([&] { link = getWanLinkStatus(); });
    EXPECT_EQ(link, 0);
    EXPECT_EQ(o.err, "/var/sim/hw/port/4: bad port state \"sideways\"\n");
}

// Per the table, no current IP or an empty one gives 0; with an address, method 1 or no method
// connects without a cable, while method 3 also needs the WAN cable.
TEST(Link, WanConnectionStatus)
{
    struct Case {
        const char *current_ip, *method;  // null: absent
        bool cable;
        int connected;
    } cases[] = {
        {nullptr, "1", true, 0},
        {"", "3", true, 0},
        {"100.64.0.2", "1", false, 1},
        {"100.64.0.2", nullptr, false, 1},
        {"100.64.0.2", "3", false, 0},
        {"100.64.0.2", "3", true, 1},
    };
    for (const auto &c : cases) {
        unplug_all();
        if (c.cable) {
            ASSERT_EQ(cable("wan plug"), 0);
        }
        // A null in the table leaves the key absent from the store rather than empty.
        store("WanCurrentIP", c.current_ip);
        store("WanMethod", c.method);
        EXPECT_EQ(getWanConnectionStatus(), c.connected)
            << (c.current_ip ? c.current_ip : "(absent)") << " " << (c.method ? c.method : "(absent)") << " "
            << c.cable;
    }
}

}  // namespace
