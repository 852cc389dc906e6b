// The installed slider_read and wifi_lamp against the emulated panel and
// LEDs, and the setup button's decision in button_watch.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "panel.h"
#include "panel_helpers.h"

using namespace paneltest;

namespace {

// The emulated driver reads the input word from this file; the text is written as given, so
// decimal, hex ("0x40") and unparsable words can all be tried. A failed ASSERT returns only from
// this helper.
void set_gpio(const std::string &word)
{
    mkdir("/var/sim/hw", 0755);
    FILE *f = fopen("/var/sim/hw/gpio", "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "%s\n", word.c_str());
    fclose(f);
}

// Bits 11 and 18 are set, so both buttons read as released (pressed reads 0): 2048 + 262144 =
// 264192.
constexpr unsigned kButtonsUp = (1u << 11) | (1u << 18);

TEST(SliderRead, PositionIntoTheStore)
{
    struct Case {
        const char *what;
        std::string word;
        std::vector<std::string> store;
        int status;
        const char *autoswitch, *ozmi_mode, *apcli, *led45, *led46;
    } cases[] = {
        {"router", std::to_string(kButtonsUp | 1u << 6), {"WIFIOZMIMode_tmp=1"}, 0, "1", "1", "0", "on", "off"},
        {"bridge", std::to_string(kButtonsUp | 1u << 10), {}, 0, "2", "0", "0", "on", "off"},
        {"auto", std::to_string(kButtonsUp | 1u << 7), {}, 0, "3", "0", "0", "off", "on"},
        {"auto, LEDs dimmed",
         std::to_string(kButtonsUp | 1u << 7),
         {"now_eco_mode=2", "userdefmode_led=1"},
         0, "3", "0", "0", "on", "off"},
        {"wireless bridge", std::to_string(kButtonsUp | 1u << 10 | 1u << 6), {"WIFIOZMIMode_tmp=1"}, 0, "4", "0", "1", "on",
         "off"},
        {"no contact", std::to_string(kButtonsUp), {}, 0, "0", "0", "0", "on", "off"},
        // WIFIOZMIMode stays a number when nothing was set aside.
        {"no Ozmi mode set aside", "0x40", {"WIFIOZMIMode_tmp="}, 0, "1", "0", "0", "on", "off"},
        // A driver that cannot be read: the message, exit 1, nothing written.
        {"unreadable", "garbage", {}, 1, "9", "7", "7", "on", "off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear_store();
        load_store({"AutoSwitch=9", "WIFIOZMIMode=7", "WIFIApCliEnable=7"});
        load_store(c.store);
        leds_off();
        sh("led 45 on");
        set_gpio(c.word);
        int status = -1;
        std::string said = out("/usr/sbin/slider_read 1 2 2>&1", &status);
        EXPECT_EQ(status, c.status) << said;
        EXPECT_EQ(key("AutoSwitch"), c.autoswitch);
        EXPECT_EQ(key("WIFIOZMIMode"), c.ozmi_mode);
        EXPECT_EQ(key("WIFIApCliEnable"), c.apcli);
        EXPECT_EQ(led(45), c.led45);
        EXPECT_EQ(led(46), c.led46);
        if (c.status != 0) {
            EXPECT_NE(said.find("/var/sim/hw/gpio"), std::string::npos) << said;
        }
    }
    // Removing the file leaves later tests with the idle emulated panel.
    unlink("/var/sim/hw/gpio");
}

// Compared byte for byte with what wifi_lamp prints, spacing included.
const char *const kUsage = "usage:\n"
                           "\twifi_lamp wps [start | timeout]\n"
                           "\twifi_lamp ozmi [start |end | timeout]\n"
                           "\twifi_lamp check [security]\n"
                           "\twifi_lamp wireless\n"
                           "\twifi_lamp wds [connect | disconnect]\n";

TEST(WifiLamp, UsageAndGuards)
{
    clear_store();
    load_store({"WIFIModuleEnable=1", "WIFIModuleEnable_5g=0", "WPSEnable=0"});
    for (const char *args : {"", "ozmi", "ozmi bogus", "nothing start"}) {
        SCOPED_TRACE(args);
        int status = -1;
        // `2>&1 >/dev/null` sends stderr to the captured pipe and stdout to /dev/null, so `said`
        // is the usage text alone.
        std::string said = out(std::string("/usr/sbin/wifi_lamp ") + args + " 2>&1 >/dev/null", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(said, kUsage);
    }
    leds_off();
    sh("led 44 blink_mode2");
    struct Case {
        std::vector<std::string> store;
        const char *args, *said;
    } refused[] = {
        {{"WIFIModuleEnable=0", "WIFIModuleEnable_5g=0"}, "ozmi start", "This command is invalid while wireless is disabled\n"},
        {{"WIFIModuleEnable=0", "WIFIModuleEnable_5g=0"}, "check security", "This command is invalid while wireless is disabled\n"},
        {{"WIFIModuleEnable=1", "WPSEnable=0"}, "wps start", "This command is invalid while WPS is disabled\n"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.args);
        // The store is not cleared between these cases, so entries add up; the third case turns
        // WIFIModuleEnable back to 1 while WIFIModuleEnable_5g stays 0.
        load_store(c.store);
        int status = -1;
        std::string said = out(std::string("/usr/sbin/wifi_lamp ") + c.args, &status);
        EXPECT_EQ(status, 255);
        EXPECT_EQ(said, std::string("[Enter Test] in wifi_lamp.c main()\n") + c.said);
        // The blink set before the loop and LED 41 off both survive, showing that a refused
        // command changes no LED.
        EXPECT_EQ(led(44), "blink2");
        EXPECT_EQ(led(41), "off");
    }
}

TEST(WifiLamp, SecurityCheck)
{
    // The base is an encrypted layout-2 setup with SSID 1 on; each case changes only a few keys.
    const std::vector<std::string> base = {"WIFIModuleEnable=1", "WIFISecMode=2", "WIFISsid1Enable=1",
                                           "WIFIEncrypType1=AES", "WIFIOZMIMode=0"};
    struct Case {
        const char *what;
        std::vector<std::string> store;
        const char *led41, *led44, *g_band;
    } cases[] = {
        {"encrypted", {}, "off", "on", "0"},
        {"SSID 1 open", {"WIFIEncrypType1=NONE"}, "on", "off", "1"},
        {"an open SSID that is off", {"WIFIEncrypType2=NONE", "WIFISsid2Enable=0"}, "off", "on", "0"},
        {"open, configured by Ozmi", {"WIFIEncrypType1=NONE", "WIFIOZMIMode=1"}, "off", "on", "0"},
        {"open, Ozmi mode unset (not configured by Ozmi)", {"WIFIEncrypType1=NONE", "WIFIOZMIMode="}, "on", "off", "1"},
        {"layout 1: slot 0 decides", {"WIFISecMode=1", "WIFIEncrypType0=NONE"}, "on", "off", "1"},
        {"layout 1, slot 0 encrypted", {"WIFISecMode=1", "WIFIEncrypType0=AES", "WIFIEncrypType1=NONE"}, "off", "on", "0"},
        {"joined by WPS", {"WIFIEncrypType1=NONE", "WIFIApCliStatus=1", "WIFIApCliMethod=2"}, "off", "on", "0"},
        {"open, LEDs dimmed", {"WIFIEncrypType1=NONE", "now_eco_mode=2", "userdefmode_led=1"}, "blink5", "blink3", "1"},
        {"encrypted, LEDs dimmed", {"now_eco_mode=2", "userdefmode_led=1"}, "blink5", "blink3", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear_store();
        load_store(base);
        load_store(c.store);
        leds_off();
        // The blinks are set first so the dimmed cases can show them untouched, while G_band_led
        // is still written.
        sh("led 41 blink_mode5; led 44 blink_mode3");
        EXPECT_EQ(sh("/usr/sbin/wifi_lamp check security"), 0);
        EXPECT_EQ(led(41), c.led41);
        EXPECT_EQ(led(44), c.led44);
        EXPECT_EQ(key("G_band_led"), c.g_band);
        EXPECT_EQ(access("/tmp/wifi_lamp.pid", F_OK), -1) << "the pid file goes with the command";
    }
}

// `kill(pid, 0)` also succeeds for a zombie, so the state letter after the closing ") " in
// /proc/PID/stat is checked, and a zombie counts as dead.
bool alive(pid_t pid) { return kill(pid, 0) == 0 && read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos; }

TEST(WifiLamp, OzmiSessionAndOneInstance)
{
    clear_store();
    load_store({"WIFIModuleEnable=1", "WIFISecMode=2", "WIFISsid1Enable=1", "WIFIEncrypType1=AES", "WIFIOZMIMode=0"});
    leds_off();
    sh("led 41 on");
    EXPECT_EQ(sh("/usr/sbin/wifi_lamp ozmi start"), 0);
    EXPECT_EQ(led(41), "off");
    EXPECT_EQ(led(44), "blink4");

    // The 30-minute blink runs (waits at their real length here) until a
    // newer command ends it.
    std::string pid_text = out("QD_TIME_SCALE=1 /usr/sbin/wifi_lamp ozmi timeout >/dev/null 2>&1 & echo $!");
    pid_t first = atoi(pid_text.c_str());
    ASSERT_TRUE(eventually([] { return led(44) == "blink3"; })) << led(44);
    EXPECT_EQ(read_file("/tmp/wifi_lamp.pid"), std::to_string(first) + "\n");
    EXPECT_EQ(key("WDS_OZMI_Running"), "0");
    EXPECT_EQ(sh("/usr/sbin/wifi_lamp ozmi end"), 0);
    EXPECT_TRUE(eventually([&] { return !alive(first); })) << "the newer command ends the older";
    EXPECT_EQ(led(44), "on");
    EXPECT_EQ(access("/tmp/wifi_lamp.pid", F_OK), -1);

    // A pid file that names no wifi_lamp (a stale number now taken by
    // another program, 0, -1, text) ends nothing.
    pid_t other = atoi(out("sleep 300 >/dev/null 2>&1 & echo $!").c_str());
    // Each stale value is tried in turn; the live `sleep` must survive each time, and the pid file
    // must be gone after every command.
    for (std::string stale : {std::to_string(other), std::string("0"), std::string("-1"), std::string("x")}) {
        SCOPED_TRACE(stale);
        sh("echo '" + stale + "' >/tmp/wifi_lamp.pid");
        EXPECT_EQ(sh("/usr/sbin/wifi_lamp check security"), 0);
        EXPECT_TRUE(alive(other));
        EXPECT_EQ(access("/tmp/wifi_lamp.pid", F_OK), -1);
    }
    kill(other, SIGKILL);
}

// The setup button's decision, with the runner's trace: which session it
// starts, or the log line alone when both radios are off.  The programs
// it starts are doubles that do nothing (run_ozmi's session never starts:
// WIFIOZMIActive stays 3, which the trigger reads as a failed check).
TEST(SetupButton, WhatItStarts)
{
    // These stubs replace the programs the button would start, so the test records only which
    // commands ran.
    for (const char *prog : {"/usr/sbin/run_ozmi", "/usr/sbin/wsc_kick", "/usr/sbin/eco"}) {
        FILE *f = fopen(prog, "w");
        ASSERT_NE(f, nullptr) << prog;
        fputs("#!/bin/sh\nexit 0\n", f);
        fclose(f);
        chmod(prog, 0755);
    }
    struct Case {
        const char *what;
        std::vector<std::string> store;
        std::vector<std::string> commands;
        const char *said;
    } cases[] = {
        {"power saving: the schedule's exception",
         {"now_eco_mode=1"},
         {"killall eco", "killall eco_watch", "/usr/sbin/eco &"},
         ""},
        {"both radios off", {"WIFIModuleEnable=0", "WIFIModuleEnable_5g=0"}, {}, ""},
        {"an access point session",
         {"Region=US"},
         {"/usr/sbin/run_ozmi button_watch"},
         "WPS/OZMI button triggered!!\n-----------------ozmi_wps_trigger exec fail!!(White space in SSID or PSK)\n"},
        {"the 5 GHz radar rule first in JP",
         {"Region=JP"},
         {"iwpriv rai0 set IEEE80211H=0", "/usr/sbin/run_ozmi button_watch"},
         "WPS/OZMI button triggered!!\n-----------------ozmi_wps_trigger exec fail!!(White space in SSID or PSK)\n"},
        {"station link, its button off", {"WIFIApCliEnable=1", "WIFIApCliOZMIButtonEnable=0"}, {}, "WIFIApCliOZMIButtonEnable is 0\n"},
        {"station link", {"WIFIApCliEnable=1", "WIFIApCliOZMIButtonEnable=1"}, {"/usr/sbin/wsc_kick 3 &"},
         "WPS/OZMI button triggered!!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear_store();
        load_store({"WIFIModuleEnable=1", "WIFIModuleEnable_5g=1", "WPSEnable=1", "WIFISsid1Enable=1",
                    "WIFIOZMIButtonEnable=1", "WIFIOZMIActive=0", "now_eco_mode=0", "WIFIOZMIMode=0"});
        load_store(c.store);
        // Counting the log lines beforehand lets the wait below look for exactly one new line.
        std::string lines = out("cat /var/sim/log/syslog 2>/dev/null | wc -l");
        std::vector<std::string> commands;
        // Flushing before each `dup2` keeps buffered printf text out of the wrong file; stdout
        // goes to /tmp/said only around the call.
        fflush(stdout);
        int saved = dup(1);
        int fd = open("/tmp/said", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
        {
            // Commands run while `trace` is in scope are recorded; the inner block ends the trace
            // before stdout is restored.
            Trace trace;
            qd::panel::setup_button();
            commands = trace.commands();
        }
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(read_file("/tmp/said"), c.said);
        // Only the "both radios off" case starts its store with that entry, so this picks out the
        // one case that must write to the log.
        bool radios_off = c.store[0] == "WIFIModuleEnable=0";
        if (radios_off) {
            ASSERT_EQ(sh("/sim/bin/wait-lines /var/sim/log/syslog " + std::to_string(atoi(lines.c_str()) + 1)), 0);
            std::string log = out("tail -n 1 /var/sim/log/syslog");
            // The new log line must start with this prefix and carry the "OZMI:" tag with its
            // message.
            EXPECT_EQ(log.substr(0, 4), "<14>") << log;
            EXPECT_NE(log.find("OZMI: OZMI cannot be executed(Wireless disabled)"), std::string::npos) << log;
        }
    }
}

}  // namespace
