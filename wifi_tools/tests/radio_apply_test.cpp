// radio_apply in the sandbox: the store in; its command lines, the four
// scripts, the WPS description files, the interfaces up and in br0, the
// driver requests (the iwpriv stand-in's log) and LEDs out.  radiocfg runs
// for real inside the scripts; sta_joiner, wifi_lamp and wifi_fwd come
// with other work and fail as missing programs do.
//
// Goldens in golden/wlan/radio_apply_*.golden (see wlan_helpers.h; write
// them anew with golden/wlan/UPDATE and read the difference against what
// radio_apply is documented to do).
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "wlan_helpers.h"

using namespace qdutest;

namespace {

constexpr const char *kState = "/tmp/radio_state";

// The radios at power-on with fixed MAC addresses, an empty stand-in log,
// no LEDs.
void power_on()
{
    reset_radios();
    quiet("ip link set ra0 address 02:00:00:00:0a:00; ip link set rai0 address 02:00:00:00:5a:00; "
          "rm -f /var/sim/log/standins /var/sim/hw/led/* /tmp/wlan_*.sh /tmp/wifi_config* /tmp/pwned; true");
}

// What a person would look at afterwards, in /tmp/radio_state.
void look()
{
    quiet("{ echo \"br0: $(ls /sys/class/net/br0/brif | sort | tr '\\n' ' ')\"; "
          "printf 'up: '; for i in ra0 ra1 ra2 ra3 rai0 rai1 rai2 rai3; do "
          "ip link show $i | grep -q '[<,]UP[,>]' && printf '%s ' $i; done; echo; "
          "grep '^iwpriv' /var/sim/log/standins; "
          "for l in 41 44; do echo \"led $l: $(cat /var/sim/hw/led/$l 2>/dev/null || echo unset)\"; done; "
          "} > /tmp/radio_state 2>&1; "
          // The registrar's port is drawn at random.
          "sed -i 's/ -n 61[0-9][0-9][0-9] &$/ -n PORT \\&/' /tmp/wlan_restart.sh 2>/dev/null");
}

void radio_apply()
{
    power_on();
    sh("/usr/sbin/radio_apply >/tmp/radio_apply.out 2>&1");
    look();
}

TEST(RadioApply, Goldens)
{
    for (const char *name : {"radio_apply_configured", "radio_apply_unconfigured", "radio_apply_ozmi",
                             "radio_apply_off", "radio_apply_acl", "radio_apply_registrar", "radio_apply_eco",
                             "radio_apply_repeater"})
        wlan_golden(name, radio_apply);
}

// Unconfigured WPS: fresh 63-character keys on every run, different for the
// two radios, in both description files.
TEST(RadioApply, UnconfiguredDrawsFreshKeysEachRun)
{
    std::string seen;
    for (int run = 0; run < 2; ++run) {
        clear_store();
        load_store({"< radio_apply.store", "WIFIWscConfStatus=1"});
        radio_apply();
        std::string g = key("wsc_random_key_24g"), a = key("wsc_random_key_5g");
        EXPECT_EQ(g.size(), 63u);
        EXPECT_EQ(a.size(), 63u);
        EXPECT_EQ(g.find_first_not_of("345678abcdefghijkmnprstuvwxy"), std::string::npos);
        EXPECT_NE(g, a);
        EXPECT_NE(g, seen);
        seen = g;
        for (const char *file : {"/tmp/wsc_dual_g", "/tmp/wsc_dual_a"}) {
            std::string text = read_file(file);
            EXPECT_NE(text.find("\nKeyA=" + a + "\nKeyG=" + g + "\n\n"), std::string::npos) << file << text;
        }
    }
}

// MAC lists and a registrar address holding shell syntax reach the driver
// and the registrar as text; nothing runs.
TEST(RadioApply, HostileValuesNeverRun)
{
    clear_store();
    load_store({"< radio_apply.store", "WIFIWscExternalRegistrar=1", "LanIPAddr=192.168.0.1;touch /tmp/pwned3",
                "WIFIMACFilterEnable=1", "WIFIAccessControlList_temp1=$(touch /tmp/pwned);",
                "WIFIOZMIMode=1", "WIFIOZMIExclusiveSSID=1", "WIFIOZMIStaSecLevel_1=1",
                "WIFIOZMIStaMac_1=`touch /tmp/pwned`\"x"});
    radio_apply();
    EXPECT_FALSE(exists("/tmp/pwned"));
    std::string acl = read_file("/var/sim/hw/wifi/ra0/acl") + read_file("/var/sim/hw/wifi/ra1/acl");
    EXPECT_NE(acl.find("$(touch /tmp/pwned)"), std::string::npos) << acl;
    // The driver was given the text itself (the stand-in's log shows the
    // argument as it came).
    std::string log = read_file("/var/sim/log/standins");
    EXPECT_NE(log.find("iwpriv ra1 set 'ACLAddEntry=`touch /tmp/pwned`\"x'"), std::string::npos) << log;
    EXPECT_FALSE(exists("/tmp/pwned3"));
    EXPECT_NE(log.find("-a '192.168.0.1;touch /tmp/pwned3' -n 61"), std::string::npos) << log;
}

// Outside Ozmi mode the station lists are cleared: at most the 24 entries
// there are, whatever the count says.
TEST(RadioApply, StationCountOutsideTheTable)
{
    for (const char *count : {"1000", "-3"}) {
        SCOPED_TRACE(count);
        clear_store();
        load_store({"< radio_apply.store", std::string("WIFIOZMIStaCount=") + count,
                    std::string("WIFIOZMIStaCount_5g=") + count, "WIFIModuleEnable=0", "WIFIModuleEnable_5g=0"});
        radio_apply();
        bool big = std::string(count) == "1000";
        EXPECT_EQ(key("WIFIOZMIStaCount"), "0");
        EXPECT_EQ(key("WIFIOZMIStaCount_5g"), "0");
        EXPECT_EQ(key("WIFIOZMIStaSecLevel_24"), big ? "0" : "");
        EXPECT_EQ(key("WIFIOZMIStaName_24_5g"), big ? "0" : "");
        EXPECT_EQ(nvram_get("WIFIOZMIStaName_25"), nullptr);
        EXPECT_EQ(key("WIFIOZMIStaMac_1"), big ? "0" : "");
    }
}

// A line break in a value of the description file would add lines to it:
// the file is not written, -1.  A full /tmp: the restart script cannot be
// written, the old one stays, -1.
TEST(RadioApply, UnwritableFilesFail)
{
    clear_store();
    load_store({"< radio_apply.store", "WIFISsid1=Home\nKeyG=open"});
    power_on();
    auto r = qdtest::run_reading("/usr/sbin/radio_apply 2>&1");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("radio_apply: WIFISsid1 holds a line break"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Write //tmp//wsc_dual_g failed\n"), std::string::npos) << r.out;
    EXPECT_FALSE(exists("/tmp/wsc_dual_g"));

    clear_store();
    load_store({"< radio_apply.store"});
    power_on();
    r = qdtest::run_reading(
        "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp && echo old >/tmp/wlan_restart.sh && "
        "dd if=/dev/zero of=/tmp/fill bs=1k count=128 2>/dev/null; /usr/sbin/radio_apply >/dev/null 2>&1; "
        "echo \"status $?\"; cat /tmp/wlan_restart.sh'");
    EXPECT_EQ(r.out, "status 255\nold\n");
}

// Two runs at once: the second waits for the first, then runs in full; the
// scripts are never rewritten while a shell runs them.
TEST(RadioApply, OneRunAtATime)
{
    clear_store();
    load_store({"< radio_apply.store"});
    power_on();
    // radiocfg stands still inside the first run's 2.4 GHz restart script.
    quiet("mv /usr/sbin/radiocfg /usr/sbin/radiocfg.real");
    stall_script("/usr/sbin/radiocfg", "radiocfg");
    sh("/usr/sbin/radio_apply >/tmp/first.out 2>&1 & echo $! >/tmp/first.pid");
    wait_stalled("radiocfg");
    std::string script = read_file("/tmp/wlan_restart.sh");
    unlink("/tmp/radiocfg.started");
    sh("/usr/sbin/radio_apply >/tmp/second.out 2>&1 & echo $! >/tmp/second.pid");
    usleep(300000);
    EXPECT_FALSE(exists("/tmp/radiocfg.started")) << "the second run started while the first ran";
    std::string log = read_file("/var/sim/log/standins");
    EXPECT_EQ(log.find("show blockch"), log.rfind("show blockch")) << "the second run did not wait";
    EXPECT_EQ(read_file("/tmp/wlan_restart.sh"), script);
    let_go("radiocfg");
    sh("while kill -0 $(cat /tmp/first.pid) 2>/dev/null || kill -0 $(cat /tmp/second.pid) 2>/dev/null; do "
       "sleep 0.05; done");
    quiet("mv /usr/sbin/radiocfg.real /usr/sbin/radiocfg");
    EXPECT_NE(read_file("/tmp/first.out").find("Wlan restart service...\n"), std::string::npos);
    EXPECT_NE(read_file("/tmp/second.out").find("Wlan restart service...\n"), std::string::npos);
    EXPECT_EQ(read_file("/tmp/wsc_dual_g").find("SSID=Home\n"), 8u) << "the second run did not run in full";
}

}  // namespace
