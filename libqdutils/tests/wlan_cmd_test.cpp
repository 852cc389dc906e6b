// The wireless operations that run installed programs: the setup button's
// trigger with a test double of run_ozmi, SaveWPSProfile's "nvram set"
// command lines with hostile values, and a client on ra0 leasing an
// address through br0 once wlan_init has bridged it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdutils.h"
#include "svc_helpers.h"
#include "wlan_helpers.h"

using namespace qdutest;

namespace {

// run_ozmi's double: records its call and, as the session it would start,
// sets WIFIOZMIActive to the value in /tmp/run_ozmi.sets (none: unchanged).
void double_run_ozmi()
{
    // The double is a shell script: it appends "run_ozmi" and its arguments to the stub log, so
    // the trace shows the call, then stores WIFIOZMIActive only when /tmp/run_ozmi.sets holds a
    // value, and always exits 0.
    put_file("/usr/sbin/run_ozmi", std::string("#!/bin/sh\necho \"run_ozmi $*\" >>") + kStubLog +
                                       "\nv=$(cat /tmp/run_ozmi.sets 2>/dev/null)\n"
                                       "[ -z \"$v\" ] || nvram set WIFIOZMIActive=$v\nexit 0\n");
    // Without the execute bit the trigger could not run the double at all.
    sh("chmod 755 /usr/sbin/run_ozmi");
}

TEST(OzmiWpsTrigger, WithRunOzmiDouble)
{
    double_run_ozmi();
    // wsc_kick and wifi_lamp become stubs, so their calls are only recorded.
    stub("wsc_kick");
    stub("wifi_lamp");
    // sets is written to /tmp/run_ozmi.sets. result, commands, out and active are the expected
    // return value, traced command lines, stdout and final WIFIOZMIActive. In the first case the
    // double leaves 1, yet 3 is expected.
    struct Case {
        const char *what;
        std::vector<std::string> store;
        const char *sets;  // what the session leaves in WIFIOZMIActive
        int result;
        std::vector<std::string> commands;
        const char *out;
        const char *active;
    } cases[] = {
        {"a session starts: WPS beside it",
         {},
         "1",
         1,
         {"/usr/sbin/run_ozmi button_watch", "/usr/sbin/wsc_kick 2 &"},
         "-----------------wsc_kick\n",
         "3"},
        {"the settings check fails",
         {},
         "",
         0,
         {"/usr/sbin/run_ozmi button_watch"},
         "-----------------ozmi_wps_trigger exec fail!!(White space in SSID or PSK)\n",
         "0"},
        {"the session fails",
         {},
         "2",
         0,
         {"/usr/sbin/run_ozmi button_watch", "killall wifi_lamp", "/usr/sbin/wifi_lamp ozmi timeout &"},
         "-----------------ozmi_wps_trigger exec fail!!(ozmi check failed)\n",
         "2"},
        {"another session runs", {"WIFIOZMIActive=1"}, "", 0, {}, "other app(ozmi or wps) is running!!\n", "1"},
        {"WPS off, the button on", {"WPSEnable=0"}, "", 1, {"run_ozmi"}, "", "0"},
        {"WPS off, the button off", {"WPSEnable=0", "WIFIOZMIButtonEnable=0", "WIFIOZMIActive_web=0"}, "", 0, {}, "",
         "0"},
        {"both main SSIDs off, the button off",
         {"WIFISsid1Enable=0", "WIFIOZMIButtonEnable=0", "WIFIOZMIActive_web=0"},
         "",
         0,
         {},
         "",
         "0"},
        {"the button off: WPS alone", {"WIFIOZMIButtonEnable=0", "WIFIOZMIActive_web=0"}, "", 1, {"/usr/sbin/wsc_kick 2 &"}, "", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear_store();
        // Every case starts with WPS, the 2.4 GHz main SSID and the button enabled; the case's own
        // store then overrides some keys.
        load_store({"WPSEnable=1", "WIFISsid1Enable=1", "WIFISsid1Enable_5g=0", "WIFIOZMIButtonEnable=1",
                    "WIFIOZMIActive_web=1", "WIFIOZMIActive=0", "WIFICTRLFLAG=5"});
        load_store(c.store);
        put_file("/tmp/run_ozmi.sets", c.sets);
        Trace trace;
        // -9 is not a value ozmi_wps_trigger returns, so a call that never ran fails the check.
        int rc = -9;
        Output out = capture([&] { rc = ozmi_wps_trigger(); });
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(joined(trace.commands()), joined(c.commands));
        EXPECT_EQ(out.out, c.out);
        EXPECT_EQ(key("WIFIOZMIActive"), c.active);
        // Each case expects WIFIOZMIActive_web to end at 0, including those that already set it to
        // 0.
        EXPECT_EQ(key("WIFIOZMIActive_web"), "0");
    }
    // The log line of a button that does nothing.
    EXPECT_EQ(sh("/sim/bin/wait-lines /var/sim/log/syslog 1 && grep -q 'OZMI.*OZMI disabled Exit' "
                 "/var/sim/log/syslog"),
              0);

    clear_store();
    load_store({"WIFIOZMIActive=3"});
    // The trace covers both calls below, so the single expected wsc_kick line shows that the
    // refused call ran nothing.
    Trace trace;
    Output out = capture([] { EXPECT_EQ(ozmi_wps_wds_trigger(), 0); });
    EXPECT_EQ(out.out, "other app(ozmi or wps) is running!!\n");
    nvram_set("WIFIOZMIActive", "0");
    capture([] { EXPECT_EQ(ozmi_wps_wds_trigger(), 1); });
    EXPECT_EQ(joined(trace.commands()), "/usr/sbin/wsc_kick 3 &\n");
}

// The lists are rewritten by "nvram set" command lines: passphrases and
// slot values with the shell's special characters are stored exactly.
TEST(SaveWPSProfile, StoresExactly)
{
    // key24 holds quotes, a dollar sign, a backtick, a backslash and a bang; key5 holds a command
    // separator and a substitution. Any shell reading of them would alter the stored text or
    // create /tmp/pwned.
    const std::string key24 = "a\"b$c`d\\e'f!g", key5 = "x;touch /tmp/pwned;$(reboot)";
    clear_store();
    load_store({"WIFIWscConfStatus=1", "WIFISecMode=1", "WIFIOZMIActive=3", "WIFIAuthType2=OPEN",
                "WIFIAuthType3=SHARED", "WIFIAuthType0=WPA2PSK", "WIFIEncrypType3=WEP", "WIFIWPAPSK2=p2",
                "WIFIWPAPSK4=$(touch /tmp/pwned)", "WIFIWPAPSK0=p\"0"});
    nvram_set("wsc_random_key_24g", key24.c_str());
    nvram_set("wsc_random_key_5g", key5.c_str());
    // With the flash file gone, finding key24 in it later shows that SaveWPSProfile wrote the
    // store to flash.
    unlink("/var/sim/flash/nvram");
    capture([] { EXPECT_EQ(SaveWPSProfile(), 1); });
    // Each list is ordered as slots 1, 2, 3, 4, 0. For WIFIAuthType: 1 is the new WPAPSKWPA2PSK, 2
    // OPEN, 3 SHARED, 4 empty, and 0 WPA2PSK.
    EXPECT_EQ(key("WIFIWPAPSK"), key24 + ";p2;;$(touch /tmp/pwned);p\"0");
    EXPECT_EQ(key("WIFIAuthType"), "WPAPSKWPA2PSK;OPEN;SHARED;;WPA2PSK");
    // Only slots 1 (AES) and 3 (WEP) have an encryption type; the other three positions stay
    // empty.
    EXPECT_EQ(key("WIFIEncrypType"), "AES;;WEP;;");
    EXPECT_EQ(key("WIFIWPAPSK_5g"), key5 + ";;;;");
    EXPECT_EQ(key("WIFIWPAPSK1"), key24);
    EXPECT_EQ(key("WIFIWPAPSK1_5g"), key5);
    for (const char *k : {"WIFISsid1Enable", "WIFISsid1EnableMulti", "WIFISsid1Enable_5g", "WIFISsid1EnableMulti_5g"})
        EXPECT_EQ(key(k), "1") << k;
    EXPECT_EQ(key("WIFISecMode"), "2");
    EXPECT_EQ(key("WIFIWscConfStatus"), "2");
    EXPECT_EQ(key("WIFIOZMIActive"), "0");
    EXPECT_NE(read_file("/var/sim/flash/nvram").find("WIFIWPAPSK1=" + key24), std::string::npos);
    EXPECT_FALSE(exists("/tmp/pwned"));
    // Configured now: nothing more to save.
    capture([] { EXPECT_EQ(SaveWPSProfile(), 0); });
}

// A client on ra0 leases an address from a DHCP server on br0 once
// wlan_init has bridged ra0.
TEST(WlanPeers, ClientOnRa0LeasesThroughBr0)
{
    // The symlink is needed when brctl exists only in /sbin.
    sh("[ -e /bin/brctl ] || ln -s /sbin/brctl /bin/brctl");
    reset_radios();
    clear_store();
    load_store({"< wlan/radios.store", "WIFIModuleEnable_5g=0", "WIFIWscConfStatus=2", "WIFISecMode=2",
                "WIFISsid1Enable=1"});
    for (const char *p : {"radiocfg", "wifi_fwd", "wifi_lamp"})
        stub(p);
    capture([] { wlan_init(); });
    // bridged() ends each name with a space, so "ra0 " means ra0 is the only port of br0.
    ASSERT_EQ(bridged(), "ra0 ");
    put_file("/tmp/wlan-udhcpd.conf", "start 192.168.0.100\nend 192.168.0.150\ninterface br0\n"
                                      "lease_file /tmp/wlan-udhcpd.leases\npidfile /tmp/wlan-udhcpd.pid\n"
                                      "option subnet 255.255.255.0\noption router 192.168.0.1\n");
    // br0 is given its address and brought up before udhcpd starts on it.
    ASSERT_EQ(sh("ip addr add 192.168.0.1/24 dev br0; ip link set br0 up; touch /tmp/wlan-udhcpd.leases; "
                 "udhcpd /tmp/wlan-udhcpd.conf"),
              0);
    auto r = qdtest::run_reading("/sim/bin/pc sta1 ra0");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.compare(0, 17, "lease 192.168.0.1"), 0) << r.out;
    EXPECT_NE(r.out.find("/24 router 192.168.0.1"), std::string::npos) << r.out;
    // The station and the DHCP server are stopped so later tests start without them.
    sh("/sim/bin/pc down sta1; kill $(cat /tmp/wlan-udhcpd.pid)");
}

}  // namespace
