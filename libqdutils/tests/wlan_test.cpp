// The radios' bring-up and WPS on the emulated device: golden command
// sequences of wlan_init (tests/golden/wlan), the interfaces it bridges and
// what the iwpriv stand-in keeps; WPS_Control; the per-SSID lists; the
// external-registrar detectors and the registrar's credential over the
// emulated driver's states; the wireless client history.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "qd/sys.h"
#include "qdutils.h"
#include "svc_helpers.h"
#include "wlan_helpers.h"

using namespace qdutest;

namespace {

// Fixture shared by every test here, with Detect and History deriving from it. The suite hook
// prepares the host once. reset_radios runs before and after each test, so the emulated radios'
// bridged interfaces and kept driver files start and end clean.
class Wlan : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The device's busybox has brctl in /bin; the PC's is in /sbin.
        sh("[ -e /bin/brctl ] || ln -s /sbin/brctl /bin/brctl");
        // Gives ra0 and rai0 the same addresses on every run, and brings br0 up before wlan_init
        // adds interfaces to it.
        sh("ip link set ra0 address 02:00:00:00:0a:00; ip link set rai0 address 02:00:00:00:0b:00; "
           "ip link set br0 up");
        // The re-apply the detectors start in the background would run on
        // into the next test's trace: a stub records it instead.  The
        // service tool's commands (reset_channel's survey) are its own,
        // tested with it; here only that wlan_init runs them.
        stub("radio_apply");
        stub("qd_utils");
    }
    // Resetting at both ends means a failing test cannot leave bridged interfaces or driver files
    // behind for the next one.
    void SetUp() override { reset_radios(); }
    void TearDown() override { reset_radios(); }
};

// Returns "" only when k is exactly 63 characters, all from the listed set; otherwise it returns
// the reason, so an EXPECT_EQ against "" prints why it failed. Characters are checked before
// length: a 10-character key containing '0' reports the bad character, not "length 10".
std::string random_key_alphabet_only(const std::string &k)
{
    for (char c : k)
        if (!strchr("345678abcdefghijkmnprstuvwxy", c))
            return "bad character in " + k;
    return k.size() == 63 ? "" : "length " + std::to_string(k.size());
}

// Each golden of wlan_init with the interfaces it leaves in br0, and what
// the iwpriv stand-in keeps of ra0's WPS state.
TEST_F(Wlan, Goldens)
{
    // golden names a command sequence under tests/golden/wlan. bridged is br0's members as
    // bridged() returns them, each followed by a space, or "" for none. ra0_set is the exact text
    // kept for ra0's iwpriv settings.
    struct Case {
        const char *golden, *bridged, *ra0_set;
        bool dual_a;  // the 5 GHz radio is on
    } cases[] = {
        {"unconfigured_layout1", "ra2 ", "WscConfMode=7\nWscConfStatus=1\n", true},
        {"unconfigured_layout2", "ra0 ra1 ra2 rai1 ", "WscConfMode=7\nWscConfStatus=1\n", true},
        {"configured_k0", "ra0 ", "WscConfMode=7\nWscConfStatus=2\n", false},
        {"configured_k1", "ra0 ra2 rai0 ", "WscConfMode=0\n", true},
        {"configured_k2", "ra0 ra1 ra2 rai0 ", "WscConfMode=7\nWscConfStatus=2\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.golden);
        // SetUp ran once for the whole test, so each case resets the radios itself; otherwise one
        // case's bridged interfaces and kept settings would show up in the next.
        reset_radios();
        wlan_golden(c.golden, [] { wlan_init(); });
        EXPECT_EQ(bridged(), c.bridged);
        EXPECT_EQ(read_file("/var/sim/hw/wifi/ra0/set"), c.ra0_set);
        // /tmp/wsc_dual_a is expected exactly when the case's 5 GHz radio is on.
        EXPECT_EQ(exists("/tmp/wsc_dual_a"), c.dual_a);
        // 12 is the length of "unconfigured", so only those goldens are checked for generated
        // keys. Each band's key must pass the alphabet check, and the two keys must differ.
        if (strncmp(c.golden, "unconfigured", 12) == 0) {
            EXPECT_EQ(random_key_alphabet_only(key("wsc_random_key_24g")), "");
            EXPECT_EQ(random_key_alphabet_only(key("wsc_random_key_5g")), "");
            EXPECT_NE(key("wsc_random_key_24g"), key("wsc_random_key_5g"));
        }
    }
}

TEST_F(Wlan, OzmiWithMacFilterAndExclusiveSsid)
{
    wlan_golden("ozmi_filter", [] { wlan_init(); });
    EXPECT_EQ(bridged(), "ra0 ra1 ra2 ");
    const std::string filter = "00:11:22:33:44:55\n00:11:22:33:44:56\n0A:0B:0C:0D:0E:0F\n";
    // ra0 and ra2 get the same filter list while ra1 gets its own two addresses, so the lists are
    // kept per SSID.
    EXPECT_EQ(read_file("/var/sim/hw/wifi/ra0/acl"), filter);
    EXPECT_EQ(read_file("/var/sim/hw/wifi/ra2/acl"), filter);
    EXPECT_EQ(read_file("/var/sim/hw/wifi/ra1/acl"), "02:00:00:00:00:01\n02:00:00:00:00:03\n");
}

TEST_F(Wlan, ExternalRegistrarAndStationLink)
{
    wlan_golden("registrar", [] { wlan_init(); });
    // Under the registrar golden, only rai0 ends up in br0.
    EXPECT_EQ(bridged(), "rai0 ");
    // The registrar runs (the stand-in keeps its pid file); WPS_Control
    // leaves a running one alone and WPS_Control(0) stops it.
    for (int i = 0; i < 100 && !exists("/var/run/upnp_wps.pid"); ++i)
        usleep(20000);
    // The registrar starts in the background, so the pid file is polled for up to 100 × 20 ms = 2
    // s. ASSERT ends the test if it never appears, since every later step needs a running
    // registrar.
    ASSERT_TRUE(exists("/var/run/upnp_wps.pid"));
    Trace trace;
    capture([] { EXPECT_EQ(WPS_Control(1), 1); });
    // With the registrar already running, WPS_Control(1) still returns 1 but issues no upnp_wps -m
    // start command.
    for (const auto &c : trace.commands())
        EXPECT_EQ(c.find("upnp_wps -m"), std::string::npos) << c;
    capture([] { EXPECT_EQ(WPS_Control(0), 1); });
    EXPECT_FALSE(exists("/var/run/upnp_wps.pid"));
    EXPECT_EQ(read_file("/var/sim/hw/wifi/rai0/set"), "WscConfMode=0\nWscConfStatus=2\nWscMultiByteCheck=1\n");
}

// A radio that is off, or that the power-saving schedule switched off, is
// neither configured nor brought up.
TEST_F(Wlan, RadiosOff)
{
    // Two ways a radio stays down. With now_eco_mode 0, both modules are disabled in the store.
    // With 2, the 5 GHz module is enabled (the last key becomes WIFIModuleEnable_5g=1), so the
    // power-saving settings alone must keep it off. Either way, no command may mention radiocfg or
    // ifconfig, nothing is bridged and neither dual marker file is created.
    for (const char *eco : {"0", "2"}) {
        SCOPED_TRACE(std::string("now_eco_mode ") + eco);
        clear_store();
        load_store({"< wlan/radios.store", "WIFIWscConfStatus=2", "WIFISecMode=1", std::string("now_eco_mode=") + eco,
                    "userdefmode_wlan=1", "WIFIModuleEnable=0", "WIFIModuleEnable_5g=" + std::string(eco[0] == '0' ? "0" : "1")});
        Trace trace;
        capture([] { wlan_init(); });
        for (const auto &c : trace.commands()) {
            EXPECT_EQ(c.find("radiocfg"), std::string::npos) << c;
            EXPECT_EQ(c.find("ifconfig"), std::string::npos) << c;
        }
        EXPECT_EQ(bridged(), "");
        EXPECT_FALSE(exists("/tmp/wsc_dual_g"));
        EXPECT_FALSE(exists("/tmp/wsc_dual_a"));
    }
}

TEST_F(Wlan, WpsControl)
{
    // store adds keys over the base loaded in the loop. on is WPS_Control's argument and result
    // its expected return. commands is the trace after wlan_commands filters it, and out is the
    // exact printed text.
    struct Case {
        const char *what;
        std::vector<std::string> store;
        int on, result;
        std::vector<std::string> commands;
        const char *out;
    } cases[] = {
        {"registrar, router mode",
         {"WIFIModuleEnable=1", "RouterMode=1", "LanIPAddr=192.168.0.1", "WanIPAssignment=1"},
         1,
         1,
         {"iwpriv ra0 set WscConfMode=7", "iwpriv rai0 set WscConfMode=7", "iwpriv ra0 set WscConfStatus=1",
          "iwpriv rai0 set WscConfStatus=1", "cat /proc/meminfo > /tmp/meminfo_wps",
          "route add -net 239.255.255.0 netmask 255.255.255.0 dev br0",
          "upnp_wps -m 1 -I ra0 -P /var/run/upnp_wps.pid -i vlan0002 -a 192.168.0.1 -n PORT &"},
         ""},
        {"registrar, DHCP bridge on 5 GHz only",
         {"WIFIModuleEnable_5g=1", "RouterMode=0", "BrMethod=0", "WanCurrentIP=10.1.2.3", "WanIPAssignment=0"},
         1,
         1,
         {"iwpriv ra0 set WscConfMode=7", "iwpriv rai0 set WscConfMode=7", "iwpriv ra0 set WscConfStatus=1",
          "iwpriv rai0 set WscConfStatus=1", "cat /proc/meminfo > /tmp/meminfo_wps",
          "route add -net 239.255.255.0 netmask 255.255.255.0 dev br0",
          "upnp_wps -m 1 -I rai0 -P /var/run/upnp_wps.pid -i vlan0002 -a 10.1.2.3 -n PORT &"},
         ""},
        {"registrar, DHCP bridge without an address",
         {"WIFIModuleEnable=1", "RouterMode=0", "BrMethod=0", "WanIPAssignment=0"},
         1,
         1,
         {"iwpriv ra0 set WscConfMode=7", "iwpriv rai0 set WscConfMode=7", "iwpriv ra0 set WscConfStatus=1",
          "iwpriv rai0 set WscConfStatus=1"},
         "upnp_wps not started: no LAN address (\"\") or WAN interface\n"},
        {"registrar, hostile address",
         {"WIFIModuleEnable=1", "RouterMode=1", "LanIPAddr=1.2.3.4;touch /tmp/pwned", "WanIPAssignment=1"},
         1,
         1,
         {"iwpriv ra0 set WscConfMode=7", "iwpriv rai0 set WscConfMode=7", "iwpriv ra0 set WscConfStatus=1",
          "iwpriv rai0 set WscConfStatus=1"},
         "upnp_wps not started: no LAN address (\"1.2.3.4;touch /tmp/pwned\") or WAN interface\n"},
        {"registrar, no radio on",
         {"RouterMode=1", "LanIPAddr=192.168.0.1"},
         1,
         1,
         {"iwpriv ra0 set WscConfMode=7", "iwpriv rai0 set WscConfMode=7", "iwpriv ra0 set WscConfStatus=1",
          "iwpriv rai0 set WscConfStatus=1"},
         ""},
        {"WPS disabled", {"WPSEnable=0"}, 1, 0, {}, ""},
        {"off",
         {},
         0,
         1,
         {"iwpriv ra0 set WscConfMode=0", "killall -q -TERM upnp_wps", "rm -f /var/run/upnp_wps.pid",
          "iwpriv rai0 set WscConfMode=0"},
         ""},
        {"undefined", {}, 2, 0, {}, "undefine parameter in WPS_Control\n"},
    };
    // Every case starts from WPS enabled, WIFIWscConfStatus 1 and an external registrar, so each
    // row states only what differs. Traced: the router row sets mode 7 and status 1 on both
    // radios, then starts upnp_wps on ra0 with LanIPAddr. The 5 GHz-only row starts it on rai0
    // with WanCurrentIP. A bridge with no address, or a LanIPAddr holding shell syntax, prints the
    // "not started" message and still returns 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_radios();
        clear_store();
        load_store({"WPSEnable=1", "WIFIWscConfStatus=1", "WIFIWscExternalRegistrar=1"});
        load_store(c.store);
        Trace trace;
        // -9 is not a value any case expects from WPS_Control, so a lambda that never assigned rc
        // fails the check.
        int rc = -9;
        Output out = capture([&] { rc = WPS_Control(c.on); });
        EXPECT_EQ(rc, c.result);
        // Joining both lists compares them as one text, so a mismatch prints the whole sequence.
        EXPECT_EQ(joined(wlan_commands(trace.commands())), joined(c.commands));
        EXPECT_EQ(out.out, c.out);
    }
    // Checked once after every case: the file named after the semicolon in the LanIPAddr row must
    // not exist, so that value never ran as a shell command.
    EXPECT_FALSE(exists("/tmp/pwned"));
}

// Rows read: OZMI mode 1, or WIFIWscConfStatus 1, gives index 1. SecMode 1 gives 0 even with all
// three SSIDs on. Otherwise the first enabled of SSIDs 1 to 3 gives its number, and none gives 0;
// for example, enables 0/1/1 give 2.
TEST(WlanLists, GetRa0SSIDIdx)
{
    struct Case {
        const char *ozmi, *conf, *sec, *s1, *s2, *s3;
        int idx;
    } cases[] = {
        {"1", "2", "2", "0", "0", "0", 1}, {"0", "1", "2", "0", "0", "0", 1}, {"0", "2", "1", "1", "1", "1", 0},
        {"0", "2", "2", "0", "0", "0", 0}, {"0", "2", "2", "1", "1", "1", 1}, {"0", "2", "2", "0", "1", "1", 2},
        {"0", "2", "2", "0", "0", "1", 3},
    };
    for (const auto &c : cases) {
        // Each row runs for both bands. Only the SSID enable keys take the _5g suffix, so the mode
        // and status keys are shared by GetRa0SSIDIdx and GetRa0SSIDIdx_5g.
        for (const char *sfx : {"", "_5g"}) {
            SCOPED_TRACE(std::string(c.conf) + c.sec + c.s1 + c.s2 + c.s3 + sfx);
            clear_store();
            std::string s = sfx;
            load_store({std::string("WIFIOZMIMode=") + c.ozmi, std::string("WIFIWscConfStatus=") + c.conf,
                        std::string("WIFISecMode=") + c.sec, "WIFISsid1Enable" + s + "=" + c.s1,
                        "WIFISsid2Enable" + s + "=" + c.s2, "WIFISsid3Enable" + s + "=" + c.s3});
            EXPECT_EQ(s.empty() ? GetRa0SSIDIdx() : GetRa0SSIDIdx_5g(), c.idx);
        }
    }
}

TEST(WlanLists, MergeWifiNvram)
{
    // Which slot's value ra0's entry takes; the others are fixed: slot 3,
    // slot 0, slot 4 and slot 0 three times.
    struct Case {
        // From the rows: WIFIWscConfStatus 1 picks slot 1 and SecMode 1 picks slot 0, whatever is
        // enabled. Otherwise the pick is slot 1 if enabled, else slot 3 if enabled, else slot 0;
        // for example, slots 0 and 3 on with 1 off gives "s3;...".
        const char *conf, *sec, *s0, *s1, *s3;
        const char *ssid;
    } cases[] = {
        {"1", "2", "1", "0", "1", "s1;s3;s0;s4;s0;s0;s0;"}, {"2", "1", "1", "1", "1", "s0;s3;s0;s4;s0;s0;s0;"},
        {"2", "2", "1", "0", "0", "s0;s3;s0;s4;s0;s0;s0;"}, {"2", "2", "0", "0", "1", "s3;s3;s0;s4;s0;s0;s0;"},
        {"2", "2", "1", "0", "1", "s3;s3;s0;s4;s0;s0;s0;"}, {"2", "2", "1", "1", "1", "s1;s3;s0;s4;s0;s0;s0;"},
        {"2", "2", "0", "1", "0", "s1;s3;s0;s4;s0;s0;s0;"},
    };
    for (const auto &c : cases) {
        for (const char *sfx : {"", "_5g"}) {
            SCOPED_TRACE(std::string(c.conf) + c.sec + c.s0 + c.s1 + c.s3 + sfx);
            std::string s = sfx;
            clear_store();
            load_store({std::string("WIFIWscConfStatus=") + c.conf, std::string("WIFISecMode=") + c.sec,
                        "WIFISsid0Enable" + s + "=" + c.s0, "WIFISsid1Enable" + s + "=" + c.s1,
                        "WIFISsid3Enable" + s + "=" + c.s3, "WIFISsid1" + s + "=s1", "WIFISsid3" + s + "=s3",
                        "WIFISsid4" + s + "=s4", "WIFISsid0" + s + "=s0", "WIFIWEPKey2Type_S3" + s + "=1",
                        "WIFIHideSSID1" + s + "=0"});
            // The merge returns 0 and replaces the band's list key with seven ';'-terminated
            // entries taken from the per-slot keys.
            EXPECT_EQ(s.empty() ? mergeWIFINvram() : mergeWIFINvram_5g(), 0);
            EXPECT_EQ(key(("WIFISsid" + s).c_str()), c.ssid);
            EXPECT_EQ(key(("WIFIHideSSID" + s).c_str()), "0;0;0;0;0;0;0;");
            // Empty per-slot keys read "NULL" afterwards, the unused slot 2
            // included.
            EXPECT_EQ(key(("WIFISsid2" + s).c_str()), "NULL");
            EXPECT_EQ(key(("WIFIWPAPSK1" + s).c_str()), "NULL");
            std::string type2 = key(("WIFIWEPKey2Type" + s).c_str());
            // The first entry follows the row's chosen slot, so only the rest is compared. Entry
            // one comes from slot 3, whose WEP key 2 type was loaded as 1. The later entries come
            // from slots 0 and 4, which have no value and read NULL.
            EXPECT_EQ(type2.substr(type2.find(';')), ";1;NULL;NULL;NULL;NULL;NULL;");
            // The other band's keys are left alone.
            EXPECT_EQ(key(s.empty() ? "WIFISsid_5g" : "WIFISsid"), "");
        }
    }
}

TEST(WlanLists, ConvertAscii)
{
    // ConvertASCII rewrites the first len bytes in place as two lowercase hex digits each and
    // returns 2*len. "xyz" with len 2 becomes "7879", dropping the 'z'. 0xff gives "ff", so bytes
    // are read as unsigned. A null buffer returns -1.
    struct Case {
        const char *in;
        int len;
        const char *out;
    } cases[] = {{"abcde", 5, "6162636465"}, {"A\x01\xff", 3, "4101ff"}, {"", 0, ""}, {"xyz", 2, "7879"}};
    for (const auto &c : cases) {
        // 64 bytes hold the longest result here: 10 digits plus the terminator.
        char buf[64] = "";
        strcpy(buf, c.in);
        EXPECT_EQ(ConvertASCII(buf, c.len), 2 * c.len);
        EXPECT_STREQ(buf, c.out);
    }
    EXPECT_EQ(ConvertASCII(nullptr, 3), -1);
}

// ---------------------------------------------------------------------
// External registrar: the detectors over the emulated driver's states.

bool committed(const std::string &record)
{
    // Flash records end in a NUL, so matching the record together with its terminator rejects a
    // stored value that merely begins with the wanted one, such as =20 for =2.
    return read_file("/var/sim/flash/nvram").find(record + '\0') != std::string::npos;
}

// Each "key=value" is what the store holds ("key=" for an absent key).
void expect_keys(const std::vector<std::string> &keys)
{
    // Comparing whole "key=value" strings makes a failure name its key. An absent key reads "",
    // which is what the "key=" form expects.
    for (const auto &kv : keys) {
        std::string k = kv.substr(0, kv.find('='));
        EXPECT_EQ(k + "=" + key(k.c_str()), kv);
    }
}

class Detect : public Wlan {
protected:
    // Every Detect test gets a store with no OZMI session, WPS unconfigured, no trigger and
    // factory SSIDs on both bands. The flash file is deleted so committed() sees only what the
    // test itself writes.
    void SetUp() override
    {
        Wlan::SetUp();
        clear_store();
        load_store({"WIFIOZMIActive=0", "WIFIWscConfStatus=1", "WscTrigger=0", "WIFISsid1=Factory",
                    "WIFISsid1_5g=Factory-5G", "WIFIWEPKey1Type_S1=1"});
        unlink("/var/sim/flash/nvram");
    }
};

TEST_F(Detect, OverDriverStates)
{
    // The key holds a double quote, a $, a backtick and a trailing backslash; the both-radios row
    // expects it stored unchanged.
    const std::string aes = "ssid=Home Net\nauth=34\nencryption=8\nkey_index=1\nkey=pass \"$word`\\\n";
    const std::string aes5 = "ssid=Home-5G\nauth=32\nencryption=8\nkey=five ghz pass\n";
    struct Case {
        const char *what;
        const char *store;  // one more key=value
        const char *status;
        std::string ra0, rai0;  // credential files ("" none)
        int result;
        std::vector<std::string> keys;  // after
        std::vector<std::string> commands;
    } cases[] = {
        {"idle", "", "0", aes, aes5, 0, {"WIFISsid1=Factory", "WIFIWscConfStatus=1"}, {}},
        {"a WPS run of ours", "WscTrigger=1", "34", aes, aes5, 0, {"WIFISsid1=Factory"}, {}},
        {"an Ozmi session", "WIFIOZMIActive=1", "34", aes, aes5, 0, {"WIFISsid1=Factory"}, {}},
        {"configured already", "WIFIWscConfStatus=2", "34", aes, aes5, 0, {"WIFISsid1=Factory"}, {}},
        {"both radios",
         "",
         "34",
         aes,
         aes5,
         1,
         {"WIFISsid1=Home Net", "WIFIAuthType1=WPAPSKWPA2PSK", "WIFIEncrypType1=AES", "WIFIWPAPSK1=pass \"$word`\\",
          "WIFISsid1_5g=Home-5G", "WIFIAuthType1_5g=WPA2PSK", "WIFIWPAPSK1_5g=five ghz pass", "WIFIWscConfStatus=2"},
         {"iwpriv ra0 set WscConfStatus=2", "iwpriv rai0 set WscConfStatus=2", "radio_apply &"}},
        {"WEP text key, number 2; no 5 GHz credential",
         "",
         "34",
         "ssid=Old\nauth=1\nencryption=2\nkey_index=2\nkey=abcde\n",
         "",
         1,
         {"WIFISsid1=Old", "WIFIAuthType1=OPEN", "WIFIEncrypType1=WEP", "WIFIWEPKey2_S1=6162636465",
          "WIFIWEPKey2Type_S1=0", "WIFIWEPKeyIndex1=2", "WIFIWEPKey1Type_S1=1", "WIFISsid1_5g=Factory-5G",
          "WIFIWscConfStatus=2"},
         {"iwpriv ra0 set WscConfStatus=2", "radio_apply &"}},
        {"TKIP alone skips its radio only",
         "",
         "34",
         "ssid=T\nauth=2\nencryption=4\nkey=tkiponly\n",
         aes5,
         1,
         {"WIFISsid1=Factory", "WIFISsid1_5g=Home-5G", "WIFIWscConfStatus=2"},
         {"iwpriv rai0 set WscConfStatus=2", "radio_apply &"}},
        {"no credential to read: an open network never",
         "",
         "34",
         "ssid=" + std::string(33, 'x') + "\nauth=1\nencryption=1\n",
         "",
         0,
         {"WIFISsid1=Factory", "WIFIAuthType1=", "WIFIEncrypType1=", "WIFIWscConfStatus=1"},
         {}},
        {"unknown cipher, no key",
         "",
         "34",
         "ssid=U\nauth=32\nencryption=6\nkey=x\n",
         "ssid=K\nauth=32\nencryption=8\n",
         0,
         {"WIFISsid1=Factory", "WIFISsid1_5g=Factory-5G", "WIFIWscConfStatus=1"},
         {}},
    };
    // Rows show the gates: status 0, WscTrigger 1, an active OZMI session or WIFIWscConfStatus 2
    // each return 0 and leave the store untouched. A credential that cannot be stored (TKIP alone,
    // an unknown cipher or a missing key) skips only its own radio. When neither radio is stored,
    // the result is 0 and WIFIWscConfStatus stays 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp is called again for each case to restore the baseline store and flash, which the
        // fixture set up only once.
        SetUp();
        if (*c.store)
            load_store({c.store});
        driver_file("ra0", "wps_status", std::string(c.status) + "\n");
        // rai0's status stays 0 in every row. DetectWpsForWin7 acts on ra0's status, yet the
        // both-radios row still stores rai0's credential, while a row without a rai0 file leaves
        // WIFISsid1_5g at Factory-5G.
        driver_file("rai0", "wps_status", "0\n");
        if (!c.ra0.empty())
            driver_file("ra0", "wps_credential", c.ra0);
        if (!c.rai0.empty())
            driver_file("rai0", "wps_credential", c.rai0);
        Trace trace;
        int rc = -9;
        capture([&] { rc = DetectWpsForWin7(); });
        EXPECT_EQ(rc, c.result);
        expect_keys(c.keys);
        EXPECT_EQ(joined(trace.commands()), joined(c.commands));
        // What was stored survives a reboot.
        EXPECT_EQ(committed("WIFIWscConfStatus=2"), c.result == 1);
    }
}

TEST_F(Detect, FiveGhzDetectorReadsRai0)
{
    driver_file("ra0", "wps_status", "34\n");
    driver_file("ra0", "wps_credential", "ssid=Two\nauth=32\nencryption=8\nkey=twotwotwo\n");
    driver_file("rai0", "wps_status", "0\n");
    driver_file("rai0", "wps_credential", "ssid=Five\nauth=32\nencryption=8\nkey=fivefive\n");
    // The 5 GHz detector returns 0 while rai0's status is 0, even though ra0 reports 34 and rai0
    // holds a credential.
    capture([] { EXPECT_EQ(DetectWpsForWin7_5g(), 0); });  // rai0's event only
    driver_file("rai0", "wps_status", "34\n");
    Trace trace;
    // Once rai0's status is set, it stores only the 5 GHz keys, sets the status on rai0 alone, and
    // prints the stored values.
    Output out = capture([] { EXPECT_EQ(DetectWpsForWin7_5g(), 1); });
    EXPECT_EQ(key("WIFISsid1_5g"), "Five");
    EXPECT_EQ(key("WIFIWPAPSK1_5g"), "fivefive");
    EXPECT_EQ(key("WIFISsid1"), "Factory");
    EXPECT_EQ(joined(trace.commands()), "iwpriv rai0 set WscConfStatus=2\nradio_apply &\n");
    EXPECT_NE(out.out.find("[SSID] Five\n[AuthMode] WPA2PSK\n[EncrypType] AES\n[WPAPSK1] fivefive\n"),
              std::string::npos)
        << out.out;
}

// Both detectors in the button daemon's threads, one event on both radios:
// it is taken once.
TEST_F(Detect, OneEventTakenOnce)
{
    driver_file("ra0", "wps_status", "34\n");
    driver_file("rai0", "wps_status", "34\n");
    driver_file("ra0", "wps_credential", "ssid=Two\nauth=32\nencryption=8\nkey=twotwotwo\n");
    driver_file("rai0", "wps_credential", "ssid=Five\nauth=32\nencryption=8\nkey=fivefive\n");
    // Ten rounds give the two threads several interleavings. Each round puts WIFIWscConfStatus
    // back to 1, because a stored event leaves it at 2 and the detectors then take nothing.
    for (int round = 0; round < 10; ++round) {
        nvram_set("WIFIWscConfStatus", "1");
        // Both workers add to it, so it is atomic.
        std::atomic<int> stored{0};
        Trace trace;
        capture([&] {
            run_in_workers({[&] { stored += DetectWpsForWin7(); }, [&] { stored += DetectWpsForWin7_5g(); }});
        });
        EXPECT_EQ(stored.load(), 1) << "round " << round;
        int applies = 0;
        for (const auto &c : trace.commands())
            applies += c == "radio_apply &";
        // One event must also mean one radio_apply, the re-apply the stub records.
        EXPECT_EQ(applies, 1) << "round " << round;
    }
}

TEST_F(Detect, RegistrarCredential)
{
    struct Case {
        const char *what, *file, *ssid1_enable;
        int result;
        std::vector<std::string> keys, commands;
    } cases[] = {
        {"WEP text key, main SSID off",
         "ssid=Reg\nauth=1\nencryption=2\nkey_index=3\nkey=1234567890abc\n",
         "0",
         1,
         {"WIFISsid1=Reg", "WIFIWEPKey3_S1=1234567890abc", "WIFIWEPKey3Type_S1=1", "WIFIWEPKeyIndex1=3",
          "WIFIWEPKey1Type_S1=1", "WIFISsid1Enable=1", "WIFIWscConfStatus=2"},
         {"ifconfig ra0 up", "brctl addif br0 ra0", "iwpriv ra0 set WscConfStatus=2", "killall wifi_lamp",
          "/usr/sbin/wifi_lamp check security &"}},
        {"WPA2, main SSID on",
         "ssid=Reg2\nauth=32\nencryption=8\nkey=regpass1\n",
         "1",
         1,
         {"WIFISsid1=Reg2", "WIFIWPAPSK1=regpass1", "WIFIWscConfStatus=2"},
         {"iwpriv ra0 set WscConfStatus=2", "killall wifi_lamp", "/usr/sbin/wifi_lamp check security &"}},
        {"none held", nullptr, "1", 1, {"WIFISsid1=Factory", "WIFIWscConfStatus=1"}, {}},
        {"an answer that does not fit", "ssid=x\nauth=1\n", "1", -1, {"WIFIWscConfStatus=1"}, {}},
    };
    // Rows: a WEP credential with SSID 1 off stores key 3 and its index, turns SSID 1 on, and
    // brings ra0 up into br0 before setting the status. With SSID 1 on, only the status and lamp
    // commands run. No credential file returns 1 and changes nothing. A file missing fields
    // returns -1 and leaves WIFIWscConfStatus at 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // WIFIModuleEnable is on in every row; only the SSID 1 switch varies by row.
        load_store({"WIFIModuleEnable=1", std::string("WIFISsid1Enable=") + c.ssid1_enable});
        if (c.file)
            driver_file("ra0", "registrar_credential", c.file);
        Trace trace;
        int rc = -9;
        capture([&] { rc = SaveRegistrarConfig(); });
        EXPECT_EQ(rc, c.result);
        expect_keys(c.keys);
        EXPECT_EQ(joined(trace.commands()), joined(c.commands));
        // The main SSID turned on is in what was committed.
        EXPECT_EQ(committed("WIFISsid1Enable=1"), c.result == 1 && c.file);
    }
}

// ---------------------------------------------------------------------
// The wireless client history.

class History : public Wlan {};

TEST_F(History, Passes)
{
    // Lines read "MAC 0 flag count". In a pass, an unknown station is added as N 0, listed entries
    // become T, a present station's count resets to 0 and an absent one's gains 1. An entry whose
    // count would pass 60 is dropped, so 59 becomes 60 and stays, but 60 goes. Stations match
    // regardless of letter case, the zero MAC is skipped, and a duplicate station is added once,
    // ahead of the known entries.
    struct Case {
        const char *what;
        std::string before;  // "" no file
        std::string stations;
        std::string after;
    } cases[] = {
        {"new clients, the zero MAC none", "",
         "02:00:00:00:00:01\n00:00:00:00:00:00\n02:00:00:00:00:02 9\n",
         "02:00:00:00:00:01 0 N 0\n02:00:00:00:00:02 0 N 0\n"},
        {"kept and counting", "02:00:00:00:00:01 0 N 0\n02:00:00:00:00:02 0 N 0\n", "02:00:00:00:00:01\n",
         "02:00:00:00:00:01 0 T 0\n02:00:00:00:00:02 0 T 1\n"},
        {"back again, in any case", "02:00:00:00:00:AA 0 T 7\n", "02:00:00:00:00:aa\n",
         "02:00:00:00:00:AA 0 T 0\n"},
        {"aged out after 60 passes", "02:00:00:00:00:01 0 T 59\n02:00:00:00:00:02 0 T 60\n", "",
         "02:00:00:00:00:01 0 T 60\n"},
        {"new first, then the known", "02:00:00:00:00:01 0 T 3\n", "02:00:00:00:00:09\n02:00:00:00:00:09\n",
         "02:00:00:00:00:09 0 N 0\n02:00:00:00:00:01 0 T 4\n"},
        {"garbage dropped, the rest kept",
         "garbage\n02:00:00:00:00:01 0 T 3\n\n02:00:00:00:00:02 0 T x\n02:00:00:00:00:03 0 T -4\n" + std::string(3000, 'z') +
             "\n02:00:00:00:00:04 0 N 0\n02:00:00:00:00:05 0 T 99999999999\nzz:00:00:00:00:06 0 T 1\n"
             "02:00:00:00:00:01 0 T 1\n02:00:00:00:00:07 0 T 2",
         "", "02:00:00:00:00:01 0 T 4\n02:00:00:00:00:04 0 T 1\n02:00:00:00:00:07 0 T 3\n"},
    };
    // Unlinking first lets an empty before mean no history file. In the garbage row, lines that
    // are not a MAC with a valid count are dropped, a second entry for 01 is dropped after the
    // first, and the last line is kept even though it lacks a newline.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink("/tmp/wMACtmp");
        if (!c.before.empty())
            put_file("/tmp/wMACtmp", c.before);
        driver_file("ra0", "stations", c.stations);
        int rc = -9;
        capture([&] { rc = SavewMACConfig(); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(read_file("/tmp/wMACtmp"), c.after);
    }
}

TEST_F(History, FiveGhzAndFailures)
{
    driver_file("rai0", "stations", "02:00:00:00:05:01\n");
    // The 5 GHz pass reads rai0 and keeps its own file, leaving ra0's history absent.
    capture([] { EXPECT_EQ(SavewMACConfig_5g(), 0); });
    EXPECT_EQ(read_file("/tmp/wMACtmp_5g"), "02:00:00:00:05:01 0 N 0\n");
    EXPECT_FALSE(exists("/tmp/wMACtmp"));

    // A table the driver cannot give leaves the history as it was.
    std::string too_many;
    // 33 stations, one more than the 32-entry table that succeeds in the next test, make the
    // driver's request fail.
    for (int i = 0; i < 33; ++i)
        too_many += qd::format("02:00:00:00:01:%02x\n", i);
    driver_file("rai0", "stations", too_many);
    Output out = capture([] { EXPECT_EQ(SavewMACConfig_5g(), -1); });
    EXPECT_EQ(out.out, "ioctl error\nGet mac list fail\n");
    // After the failure, the 5 GHz history is unchanged.
    EXPECT_EQ(read_file("/tmp/wMACtmp_5g"), "02:00:00:00:05:01 0 N 0\n");
}

// One pass with a full table in the button daemon's thread, beside the
// detectors.
TEST_F(History, InTheButtonDaemonsThreads)
{
    std::string stations, history;
    // 32 new stations plus 32 known entries, none of them listed. The known counts 0 to 31 rise to
    // at most 32, well below 60, so none ages out and the file ends with 64 lines.
    for (int i = 0; i < 32; ++i) {
        stations += qd::format("02:00:00:00:02:%02x\n", i);
        history += qd::format("02:00:00:00:03:%02x 0 T %d\n", i, i);
    }
    driver_file("ra0", "stations", stations);
    driver_file("ra0", "wps_status", "0\n");
    put_file("/tmp/wMACtmp", history);
    clear_store();
    // ra0's status 0 gives the ra0 detector no event; the threads only check that the pass still
    // completes beside the detectors.
    load_store({"WIFIOZMIActive=0", "WIFIWscConfStatus=1", "WscTrigger=0"});
    int rc = -9;
    capture([&] {
        run_in_workers({[&] { rc = SavewMACConfig(); }, [] { DetectWpsForWin7(); }, [] { DetectWpsForWin7_5g(); }});
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(lines_of(read_file("/tmp/wMACtmp")).size(), 64u);
}

TEST_F(Wlan, WirelessMacList)
{
    driver_file("ra0", "stations", "02:00:00:00:00:0a\n02:00:00:00:00:0b\n");
    driver_file("rai0", "stations", "02:00:00:00:00:0c\n");
    capture([] { EXPECT_EQ(get_wireless_mac(), 0); });
    // The list holds ra0's stations, then rai0's, upper-cased. A radio whose table cannot be read
    // is left out, and -1 comes only when neither can be read.
    EXPECT_EQ(read_file("/tmp/wMAC"), "02:00:00:00:00:0A\n02:00:00:00:00:0B\n02:00:00:00:00:0C\n");
    driver_file("ra0", "stations", "bad\n");
    capture([] { EXPECT_EQ(get_wireless_mac(), 0); });
    EXPECT_EQ(read_file("/tmp/wMAC"), "02:00:00:00:00:0C\n");
    driver_file("rai0", "stations", "bad\n");
    capture([] { EXPECT_EQ(get_wireless_mac(), -1); });
}

TEST_F(Wlan, BridgeMacToTheDrivers)
{
    quiet("ip link set br0 address 02:00:00:00:0b:0e");
    // 17 characters plus the terminator.
    char mac[18] = "";
    ASSERT_EQ(getBridgeMAC(mac), 0);
    EXPECT_STREQ(mac, "02:00:00:00:0b:0e");
    // Reading the address creates no /tmp/interface.dat.
    EXPECT_FALSE(exists("/tmp/interface.dat"));
    nvram_set("WanAddToBridge", "1");
    // With WanAddToBridge 1, the address goes to both ra0 and vlan0002.
    capture([] { EXPECT_EQ(WLAN_LAN_CONNECT_To_ETHERNET(), 0); });
    EXPECT_EQ(read_file("/var/sim/hw/wifi/ra0/bridge_mac"), "02:00:00:00:0b:0e\n");
    EXPECT_EQ(read_file("/var/sim/hw/eth/vlan0002/bridge_mac"), "02:00:00:00:0b:0e\n");
    // The device's eth0 does not exist here: the request fails.
    nvram_set("WanAddToBridge", "0");
    Output out = capture([] { EXPECT_EQ(Send_BridgeMAC_To_ETHERNET(), -1); });
    EXPECT_EQ(out.out, "ioctl error\n");
}

TEST_F(Wlan, SnoopingAndTriggersQuoted)
{
    clear_store();
    load_store({"WIFIIGMPSnoopEnable=1", "WIFIIGMPAgingTime=260"});
    Trace trace;
    capture([] { EXPECT_EQ(snooping_restart(), 0); });
    // Enabled snooping writes "enable,aging" to both proc files. An aging time with non-numeric
    // text returns -1 before any command runs. Disabled snooping writes 0 without checking the
    // aging time, which still holds the bad value.
    EXPECT_EQ(joined(trace.commands()), "echo 1,260 > /proc/mld_snoop\necho 1,260 > /proc/igmp_snoop\n");
    trace.clear();
    nvram_set("WIFIIGMPAgingTime", "1;touch /tmp/pwned");
    capture([] { EXPECT_EQ(snooping_restart(), -1); });
    EXPECT_TRUE(trace.commands().empty());
    nvram_set("WIFIIGMPSnoopEnable", "0");
    capture([] { EXPECT_EQ(snooping_restart(), 0); });
    EXPECT_EQ(joined(trace.commands()), "echo 0 > /proc/mld_snoop\necho 0 > /proc/igmp_snoop\n");
    trace.clear();
    stub("wsc_kick");
    capture([] { wifi_WPS_start("1234;touch /tmp/pwned"); });
    // The PIN reaches wsc_kick in single quotes, so its ';' stays part of the argument.
    EXPECT_EQ(joined(trace.commands()), "wsc_kick 1 '1234;touch /tmp/pwned' &\n");
    EXPECT_FALSE(exists("/tmp/pwned"));
}

}  // namespace
