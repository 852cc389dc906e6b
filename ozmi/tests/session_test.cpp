// Whole sessions of the access-point platform layer, driven in the engine's
// order with the engine's code (engine.h): golden command lines, store
// changes and system log lines for each fixture (tests/golden).
#include <gtest/gtest.h>

#include "engine.h"

using namespace ozmitest;

namespace {

const Station kStation = {{0x02, 0x05, 0x00, 0x00, 0x00, 0x01}, "Station-1", 0x0F0F};
const Station kNoAes = {{0x02, 0x05, 0x00, 0x00, 0x00, 0x02}, "Station-2", 0x0707};

class Session : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // What the session starts in the background is recorded, not run.
        for (const char *p : {"wifi_lamp", "radio_apply"})
            stub(p);
        sh("[ -e /bin/brctl ] || ln -s /sbin/brctl /bin/brctl");
        sh("ip link set br0 up; for i in ra1 rai1; do brctl addif br0 $i; done");
    }
    void SetUp() override { unlink("/tmp/pwned"); }
};

TEST_F(Session, Goldens)
{
    const struct {
        const char *golden;
        std::vector<Station> stations;
        const char *result;
    } cases[] = {
        {"first_wpa", {kStation}, ""},
        {"first_wep_slot3", {kNoAes}, ""},
        {"default_names", {kStation}, ""},
        {"configured_filter_jp", {kStation}, ""},
        {"ozmi_off", {kStation}, "ERROR 15"},
        {"hostile", {kStation}, ""},
        {"hostile_key", {kStation}, "ERROR 15"},
    };
    for (const auto &c : cases) {
        std::string result;
        session_golden(c.golden, [&] { result = engine_session(c.stations); });
        EXPECT_EQ(result, c.result) << c.golden;
        EXPECT_FALSE(exists("/tmp/pwned")) << c.golden;
    }
}

// The push-button trigger marks a combined WPS run (WIFIOZMIActive 3) once
// the session has started.
TEST_F(Session, CombinedWithWps)
{
    auto wps = [] { nvram_set("WIFIOZMIActive", "3"); };
    std::string result;
    session_golden("timeout_wps", [&] { result = engine_session({}, wps); });
    EXPECT_EQ(result, "ERROR TimeOut");
    session_golden("wps_saving", [&] { result = engine_session({kStation}, wps); });
    EXPECT_EQ(result, "");
}

}  // namespace

namespace {

// A second session on what the first one stored: the stored transmit key
// (1-based in the store, 1..4 for the engine) passes the engine's record
// check, and the outcome is the same settings again.
TEST_F(Session, SecondSessionKeepsTheSettings)
{
    clear_store();
    load_store(golden_lines("router.store"));
    load_store({"WIFISsid3Enable=1", "WIFISsid3=wep64", "WIFIWEPKeyIndex3=3", "WIFIWEPKey3_S3=0123456789"});
    std::string result;
    capture([&] { result = engine_session({kStation}); });
    ASSERT_EQ(result, "");
    auto first = store_now();
    EXPECT_EQ(first["WIFIOZMIEncryptionType"], "1");
    EXPECT_EQ(first["WIFIOZMIWEPKeyIndex4"], "1");
    capture([&] { result = engine_session({kStation}); });
    EXPECT_EQ(result, "");
    auto second = store_now();
    for (const char *k : {"WIFIOZMISSID1", "WIFIOZMISSID2", "WIFIOZMISSID3", "WIFIOZMISSID4", "WIFIOZMIWPAPSK1",
                          "WIFIOZMIWPAPSK2", "WIFIOZMIWEPKey1_S4", "WIFIOZMIWEPKey3_S4", "WIFIOZMIWEPKey2_S3",
                          "WIFIOZMIWEPKeyIndex3", "WIFIOZMIWEPKeyIndex4", "WIFIOZMIEncryptionType", "WIFIOZMIStaCount",
                          "WIFIOZMISSID4_Key1", "WIFIOZMIWEPKeyIndex4_5g", "resetOZMIKeyTrigger"})
        EXPECT_EQ(second[k], first[k]) << k;
    EXPECT_EQ(second["WIFIOZMIWEPKey1_S4"], "0123456789");
    EXPECT_EQ(second["WIFIOZMIWEPKeyIndex3"], second["WIFIOZMIWEPKeyIndex4"]);
    // The manual keys of slot 3 are back as they were.
    EXPECT_EQ(second["WIFIWEPKeyIndex3"], "3");
    EXPECT_EQ(second["WIFIWEPKey3_S3"], "0123456789");
}

// Two stations press at once: the engine ends busy (4); nothing of the
// outcome is written and the trigger is cleared.
TEST_F(Session, TwoStations)
{
    clear_store();
    load_store(golden_lines("router.store"));
    std::string result;
    capture([&] { result = engine_session({kStation, kNoAes}); });
    EXPECT_EQ(result, "ERROR 4");
    EXPECT_EQ(key("WIFIOZMIMode"), "0");
    EXPECT_EQ(key("WIFIOZMISSID1"), "");
    EXPECT_EQ(key("WIFIOZMIStaCount"), "");
    EXPECT_EQ(key("resetOZMIKeyTrigger"), "0");
    EXPECT_EQ(key("WIFIOZMIActive"), "0");
}

}  // namespace

namespace {

// Store values longer than their fields, counts out of range, odd MACs,
// texts a shell would run: every copy is bounded (a sanitizer build finds
// any write past a field), the engine's record check refuses what it
// cannot hand out, nothing injected runs.
TEST_F(Session, BadInput)
{
    const std::string l100(100, 'L'), l300(300, 'x');
    const struct {
        const char *what;
        std::vector<std::string> store;
        const char *result;
    } cases[] = {
        {"overlong names and version",
         {"DeviceName=" + l300, "FirmwareVersion=1." + l300 + "(", "LanMacAddr=00:11"}, ""},
        {"overlong manual SSID and keys",
         {"WIFISsid1=" + l100, "WIFIWPAPSK1=" + l300, "WIFISsid3Enable=1", "WIFISsid3=" + l100,
          "WIFIWEPKey1_S3=" + l300, "WIFIWEPKeyIndex3=" + l100}, "ERROR 15"},
        {"overlong Ozmi set",
         {"< configured.store", "WIFIOZMISSID1=" + l100, "WIFIOZMIWPAPSK2=" + l300, "WIFIOZMIWEPKey2_S3=" + l300,
          "WIFIOZMIWEPKeyIndex3=" + l100, "WIFIOZMIEncryptionType=" + l100}, "ERROR 15"},
        {"99 stations, odd MACs and names",
         {"WIFIOZMIStaCount=99", "WIFIOZMIStaMac_1=zz:zz:zz:zz:zz:zz", "WIFIOZMIStaMac_2=0011", "WIFIOZMIStaName_2=" + l300,
          "WIFIOZMIStaMac_24=00:11:22:33:44:55:66", "WIFIOZMIStaWirelessMode_3=" + l100, "WIFIOZMIStaSecLevel_4=99999",
          "WIFIOZMIStaAllow_5=-1"}, ""},
        {"a count of -1", {"WIFIOZMIStaCount=-1", "WIFIOZMIStaCount_5g=-1"}, ""},
        {"shell texts in SSIDs and keys",
         {"WIFISsid1=x;touch /tmp/pwned", "WIFIWPAPSK1='$(touch /tmp/pwned)'", "WIFISsid3Enable=1",
          "WIFISsid3=`touch /tmp/pwned`", "WIFIWEPKey1_S3=ab'cd", "WIFIOZMIIPAddr_5g=$(touch /tmp/pwned)"},
         "ERROR 15"},  // a WEP key of 5 characters taken as hexadecimal digits: not a key
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear_store();
        load_store(golden_lines("router.store"));
        load_store(c.store);
        std::string result;
        capture([&] { result = engine_session({kStation}); });
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(exists("/tmp/pwned"));
        int count = atoi(key("WIFIOZMIStaCount").c_str());
        EXPECT_GE(count, 0);
        EXPECT_LE(count, 24);
    }
}

}  // namespace

namespace {

// A station that sent no name is a station all the same: counted and kept
// by the next session.  WIFIOZMIMode absent reads as 0 (never configured).
TEST_F(Session, NamelessStationKept)
{
    clear_store();
    load_store(golden_lines("router.store"));
    nvram_unset("WIFIOZMIMode");
    const Station nameless = {{0x02, 0x05, 0x00, 0x00, 0x00, 0x03}, "", 0x0F0F};
    std::string result;
    capture([&] { result = engine_session({nameless}); });
    ASSERT_EQ(result, "");
    EXPECT_EQ(key("WIFIOZMIWPAPSK1"), "homepassphrase");  // first configuration's own keys
    EXPECT_EQ(key("WIFIOZMIStaCount"), "1");
    EXPECT_EQ(key("WIFIOZMIStaMac_1"), "02:05:00:00:00:03");
    EXPECT_EQ(key("WIFIOZMIStaName_1"), "");
    capture([&] { result = engine_session({kStation}); });
    ASSERT_EQ(result, "");
    EXPECT_EQ(key("WIFIOZMIStaCount"), "2");
    EXPECT_EQ(key("WIFIOZMIStaMac_1"), "02:05:00:00:00:03");
    EXPECT_EQ(key("WIFIOZMIStaMac_2"), "02:05:00:00:00:01");
    EXPECT_EQ(key("WIFIOZMIStaCount_5g"), "2");
}

}  // namespace

namespace {

// A station named in WIFIOZMIAccessControlList_temp1 (in upper case here)
// is written denied though the engine allowed it; an end text of one
// character is a success.
TEST_F(Session, DenyListAndOneCharacterEnd)
{
    clear_store();
    load_store(golden_lines("router.store"));
    nvram_set("WIFIOZMIAccessControlList_temp1", "00:11:22:33:44:55;02:0A:BC:00:00:01;");
    const Station lettered = {{0x02, 0x0A, 0xBC, 0x00, 0x00, 0x01}, "Lettered", 0x0F0F};
    std::string result;
    capture([&] { result = engine_session({lettered}); });
    ASSERT_EQ(result, "");
    EXPECT_EQ(key("WIFIOZMIStaAllow_1"), "0");
    EXPECT_EQ(key("WIFIOZMIStaAllow_1_5g"), "0");

    clear_store();
    load_store(golden_lines("router.store"));
    capture([] {
        PL_Notify_OzmiServerStart();
        PL_Notify_OzmiServerEnd("X");
    });
    EXPECT_EQ(key("WIFIOZMIMode"), "1");
    EXPECT_EQ(key("WIFIWscConfStatus"), "2");
    EXPECT_EQ(key("WIFIOZMISSID1"), "");  // no usages reported: no outcome
}

}  // namespace

namespace {

// The power-saving schedule keeps the LEDs dark: no LED controller at the
// start or at either end.
TEST_F(Session, QuietLeds)
{
    for (bool complete : {true, false}) {
        clear_store();
        load_store(golden_lines("router.store"));
        load_store({"now_eco_mode=2", "userdefmode_led=1"});
        Trace trace;
        capture([&] { engine_session(complete ? std::vector<Station>{kStation} : std::vector<Station>{}); });
        for (const auto &c : trace.commands())
            EXPECT_EQ(c.find("wifi_lamp"), std::string::npos) << c;
    }
}

}  // namespace
