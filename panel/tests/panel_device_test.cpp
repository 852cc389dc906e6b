// The panel of an emulated device that booted for real (/etc/init.d/rcS
// starts button_watch): the mode switch settling, the reset button, the
// setup button with the radios off, an unreadable GPIO driver and the
// power switch.  Waits run at half their length (QD_TIME_SCALE=0.5: one
// poll every 100 ms, the switch settles in 2.5 s): the holds of the panel
// tool and the daemon's polls scale alike, and a busy machine that delays
// each poll by a few milliseconds still sees a 4 s hold as 15 polls or
// more.  About half a minute.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "panel_helpers.h"

using namespace paneltest;

namespace {

// The store as another process sees it (this process's view of the store
// ends with a reboot).
std::string nv(const std::string &k) { return out("nvram get " + k); }
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
int count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class PanelDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QD_TRACE", "/tmp/device.trace", 1);
        sh("/sim/bin/device-boot");
    }
    static std::string trace() { return read_file("/tmp/device.trace"); }
};

TEST_F(PanelDevice, BootStartsTheDaemon)
{
    EXPECT_TRUE(has(trace(), "+ /usr/sbin/button_watch &\n"));
    EXPECT_NE(out("pidof button_watch"), "");
    EXPECT_EQ(nv("boot_ok"), "1\n");
    EXPECT_EQ(nv("AutoSwitch"), "1\n") << "slider_read at start-up";
}

TEST_F(PanelDevice, ModeSwitch)
{
    ASSERT_EQ(sh("/sim/bin/slider auto"), 0);
    EXPECT_TRUE(eventually([] { return nv("AutoSwitch") == "3\n"; })) << nv("AutoSwitch");
    EXPECT_TRUE(has(trace(), "+ /usr/sbin/slider_read 1 3 &\n"));
    EXPECT_TRUE(eventually([] { return led(46) == "on"; })) << led(46);
    EXPECT_EQ(led(45), "off");
    EXPECT_TRUE(has(read_file("/var/sim/log/console"), "swtich changed trigger\n"));

    ASSERT_EQ(sh("/sim/bin/slider wbridge"), 0);
    EXPECT_TRUE(eventually([] { return nv("WIFIApCliEnable") == "1\n"; }));
    EXPECT_EQ(nv("AutoSwitch"), "4\n");
    EXPECT_EQ(nv("WIFIOZMIMode"), "0\n");

    ASSERT_EQ(sh("/sim/bin/slider router"), 0);
    EXPECT_TRUE(eventually([] { return nv("WIFIApCliEnable") == "0\n"; }));
    EXPECT_EQ(nv("AutoSwitch"), "1\n");
}

TEST_F(PanelDevice, SetupButtonWithTheRadiosOff)
{
    sh("nvram set WIFIModuleEnable=0; nvram set WIFIModuleEnable_5g=0");
    size_t before = trace().size();
    int lines = count(read_file("/var/sim/log/syslog"), "\n");
    ASSERT_EQ(sh("/sim/bin/button setup hold 2"), 0);
    EXPECT_EQ(sh("/sim/bin/wait-lines /var/sim/log/syslog " + std::to_string(lines + 1)), 0);
    EXPECT_EQ(count(read_file("/var/sim/log/syslog"), "OZMI: OZMI cannot be executed(Wireless disabled)"), 1);
    EXPECT_FALSE(has(trace().substr(before), "run_ozmi")) << "the log line only";
    sh("nvram set WIFIModuleEnable=1; nvram set WIFIModuleEnable_5g=1");
}

TEST_F(PanelDevice, UnreadableGpioIsNoInput)
{
    sh("nvram set LanIPAddr=10.9.9.9; nvram commit");
    ASSERT_EQ(sh("echo garbage >/var/sim/hw/gpio"), 0);
    usleep(2000 * 1000);  // 20 polls: more than a held reset button needs
    sh("rm -f /var/sim/hw/gpio");
    usleep(500 * 1000);
    EXPECT_EQ(nv("LanIPAddr"), "10.9.9.9\n");
    EXPECT_EQ(count(read_file("/var/sim/log/console"), "button_watch: /var/sim/hw/gpio: bad input word"), 1)
        << "one message a spell";
}

TEST_F(PanelDevice, ResetHeldFourSeconds)
{
    sh("nvram set LanIPAddr=10.9.9.9; nvram set extra=1; nvram commit");
    ASSERT_EQ(sh("/sim/bin/button reset hold 4"), 0);
    EXPECT_TRUE(eventually([] { return nv("LanIPAddr") == "192.168.0.1\n"; })) << nv("LanIPAddr");
    EXPECT_EQ(nv("extra"), "");
    EXPECT_TRUE(has(trace(), "+ nvram set TalvenoMassProductCounter=5\n= 0\n+ nvram commit\n"));
    EXPECT_TRUE(has(read_file("/var/sim/log/console"), "reset pin: 15\nINFO: Reset to default !!\n"));
    ASSERT_EQ(sh("/sim/bin/device-reboot"), 0);
    EXPECT_EQ(nv("LanIPAddr"), "192.168.0.1\n");
    EXPECT_EQ(nv("extra"), "");
    EXPECT_TRUE(eventually([] { return out("pidof button_watch") != ""; }));
}

// Last: the device goes down.  Every process but the sandbox's own ends;
// the daemon stays, shows the power-off LED and reboots the device once
// the switch is set back.
TEST_F(PanelDevice, PowerSwitch)
{
    pid_t victim = atoi(out("sleep 300 >/dev/null 2>&1 & echo $!").c_str());
    ASSERT_GT(victim, 1);
    std::string bw = out("pidof button_watch");
    ASSERT_EQ(sh("/sim/bin/power off"), 0);
    // Only file reads while the processes are being ended: a shell of this
    // test's would be ended too.
    EXPECT_TRUE(eventually([] { return led(43) == "on"; }, 20));
    EXPECT_TRUE(kill(victim, 0) != 0 || has(read_file("/proc/" + std::to_string(victim) + "/stat"), ") Z"));
    EXPECT_EQ(out("pidof button_watch"), bw);
    std::string console = read_file("/var/sim/log/console");
    for (const char *said : {"\r\nThe system is going down NOW !!\n", "Sending SIGTERM to all processes.\n",
                             "Sending SIGKILL to all processes.\n"})
        EXPECT_TRUE(has(console, said)) << said;
    EXPECT_TRUE(has(trace(), "+ ifconfig br0 down\n"));
    EXPECT_TRUE(has(trace(), "+ gpio l 42 0 4000 0 1 4000\n= 0\n+ gpio l 12 10 10 4000 0 4000\n"));
    EXPECT_EQ(access("/var/sim/hw/reboot", F_OK), -1) << "down while the switch is off";
    ASSERT_EQ(sh("/sim/bin/power on"), 0);
    EXPECT_TRUE(eventually([] { return access("/var/sim/hw/reboot", F_OK) == 0; }));
}

}  // namespace
