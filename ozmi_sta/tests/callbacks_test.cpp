// The station callbacks: where each received profile lands (section names
// as the engine builds them, and the documented markers), the end of a run
// for sta_joiner, the transmit key of a WEP profile.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "../../libqdutils/tests/svc_helpers.h"
#include "ozmi_sdk.h"
#include "profile.h"

using namespace qdutest;

namespace {

class StaCallbacks : public ::testing::Test {
protected:
    // Stubs replace wifi_lamp and sta_joiner once for the whole suite, so the commands that the
    // callbacks start are recorded in traces rather than doing real work.
    static void SetUpTestSuite()
    {
        for (const char *p : {"wifi_lamp", "sta_joiner"})
            stub(p);
    }
    // Each test, and each loop pass that calls SetUp itself, starts from an empty store.
    void SetUp() override { clear_store(); }
};

TEST_F(StaCallbacks, ProfileKeys)
{
    const struct {
        const char *section;
        std::string key;  // "" = nothing written
    } ssids[] = {
        // The engine's own names.
        {"p_wirelessSAES_11gIF_11bg", "WIFIOZMIProfileAES"},
        {"p_wirelessSTKP_11aIF_11a", "WIFIOZMIProfileTKP_5g"},
        {"p_wirelessSW104_11gIF_11bg", "WIFIOZMIProfileW128"},
        {"p_wirelessSW40_11aIF_11a", "WIFIOZMIProfileW64_5g"},
        // A 5 GHz record that did not meet the levels carries "11bg".
        {"p_wirelessSAES_11aIF_11bg", "WIFIOZMIProfileAES"},
        // The markers.
        {"p_wirelessSW104-x-11a-y", "WIFIOZMIProfileW128_5g"},
        {"p_wirelessSW40 11g", "WIFIOZMIProfileW64"},
        {"p_wirelessSW104_neither", ""},
        {"p_wireless_11gIF_11bg", ""},
        {"p_wirelessSXYZ_11gIF_11bg", ""},
    };
    for (const auto &c : ssids) {
        SetUp();
        capture([&] { PL_SetOzmiSSIDEx(c.section, 0, "net"); });
        std::vector<std::string> keys;
        // Every key now in the store is listed, so the check also proves that no other key was
        // written. joined ends each name with a newline.
        nvram_foreach(
            [](const char *k, const char *, void *arg) {
                static_cast<std::vector<std::string> *>(arg)->push_back(k);
                return 0;
            },
            &keys);
        EXPECT_EQ(joined(keys), c.key.empty() ? "" : c.key + "\n") << c.section;
    }

    // A 2.4 GHz TKIP SSID also becomes WIFIOZMISSID2; a 5 GHz one does not.
    SetUp();
    capture([] {
        PL_SetOzmiSSIDEx("p_wirelessSTKP_11gIF_11bg", 5, "tkip24");
        PL_SetOzmiSSIDEx("p_wirelessSTKP_11aIF_11a", 5, "tkip5");
    });
    EXPECT_EQ(key("WIFIOZMIProfileTKP"), "tkip24");
    EXPECT_EQ(key("WIFIOZMISSID2"), "tkip24");
    EXPECT_EQ(key("WIFIOZMIProfileTKP_5g"), "tkip5");
    EXPECT_EQ(key("WIFIOZMISSID2_5g"), "");

    capture([] {
        // Key index 3 maps to Key4. Index 4 is out of range, so Key5 stays empty and Key4 keeps
        // the first text.
        PL_SetOzmiKeyTextEx("p_wirelessSW40_11gIF_11bg", 3, 3, "0A0B0C0D0E");
        PL_SetOzmiKeyTextEx("p_wirelessSW40_11gIF_11bg", 3, 4, "FFFFFFFFFF");
        PL_SetOzmiKeyTextEx("p_wirelessSAES_11aIF_11a", 6, 0, "aespassphrase");
        // The received names are stored as they came, including the trailing space.
        PL_SetKvrnProductName(const_cast<char *>("p_wireless_11gIF_11bg"), const_cast<char *>("QXR-410TMN Ver.05 "));
        PL_SetKvrnAccessPointName(const_cast<char *>("p_wireless_11gIF_11bg"), const_cast<char *>("Wavecastle"));
        PL_SetKvrnVendorName(const_cast<char *>("p_wireless_11gIF_11bg"), const_cast<char *>(""));
    });
    EXPECT_EQ(key("WIFIOZMIProfileW64Key4"), "0A0B0C0D0E");
    EXPECT_EQ(key("WIFIOZMIProfileW64Key5"), "");
    EXPECT_EQ(key("WIFIOZMIProfileAESKey_5g"), "aespassphrase");
    EXPECT_EQ(key("WIFIOZMIProfileVersion"), "QXR-410TMN Ver.05 ");
    EXPECT_EQ(key("WIFIOZMIProfileApName"), "Wavecastle");
}

// The protocol carries no transmit key (the engine names key 1): a key 1
// that came empty gives way to the first key with text.
TEST_F(StaCallbacks, TransmitKey)
{
    // keys are the texts for engine key indices 0..3, index is the transmit key the engine names,
    // and stored is the expected WIFIOZMIProfileW64KeyIdx_5g. For example, with key 1 empty and
    // key 2 set, 2 is stored; with all four keys empty, the received 1 is kept.
    const struct {
        std::vector<std::string> keys;
        int index;
        const char *stored;
    } cases[] = {
        {{"AAAAAAAAAA", "BBBBBBBBBB", "", ""}, 1, "1"},
        {{"", "BBBBBBBBBB", "CCCCCCCCCC", ""}, 1, "2"},
        {{"", "", "", "DDDDDDDDDD"}, 1, "4"},
        {{"", "", "", ""}, 1, "1"},
        {{"AAAAAAAAAA", "", "CCCCCCCCCC", ""}, 3, "3"},
    };
    for (const auto &c : cases) {
        SetUp();
        capture([&] {
            for (int k = 0; k < 4; ++k)
                PL_SetOzmiKeyTextEx("p_wirelessSW40_11aIF_11a", 3, k, c.keys[k].c_str());
            PL_SetOzmiWepSendPrimaryKeyIndexEx("p_wirelessSW40_11aIF_11a", 3, c.index);
            // The AES call must leave no index key behind, since the WPA kinds have none.
            PL_SetOzmiWepSendPrimaryKeyIndexEx("p_wirelessSAES_11aIF_11a", 6, c.index);  // none for WPA
        });
        EXPECT_EQ(key("WIFIOZMIProfileW64KeyIdx_5g"), c.stored);
        EXPECT_EQ(key("WIFIOZMIProfileAESKeyIdx_5g"), "");
    }
}

TEST_F(StaCallbacks, EndOfRun)
{
    const std::vector<std::string> failed = {"killall wifi_lamp", "/usr/sbin/wifi_lamp ozmi timeout &",
                                             "sta_joiner start &"};
    // error and connect are the values expected in both the 2.4 GHz and the 5 GHz keys. An empty
    // connect means client mode left the connect keys unwritten.
    const struct {
        const char *text;
        const char *client_mode;
        const char *error, *connect;
        std::vector<std::string> commands;
    } cases[] = {
        {"ERROR 111", "1", "111", "", failed},
        {"ERROR 106", "0", "106", "9", failed},
        {"ERROR 107", nullptr, "107", "9", failed},
        {"ERROR 112", nullptr, "12", "9", failed},
        {"ERROR TimeOut", "1", "4", "", failed},
        {"", nullptr, "", "", {"sta_joiner ozmi_start2 &"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        // The store starts as if a session were running. WIFIWscConfStatus 1 survives a failure
        // and turns to 2 on success.
        load_store({"WIFIOZMIActive=1", "WDS_OZMI_Running=1", "WIFIWscConfStatus=1"});
        // The nullptr cases expect the non-client results, with connect state 9 and code 12 for an
        // unlisted error.
        store("WIFIOZMIClientMode", c.client_mode);
        Trace trace;
        capture([&] { PL_SetError(c.text); });
        EXPECT_EQ(joined(trace.commands()), joined(c.commands));
        EXPECT_EQ(key("WIFIOZMIActive"), "0");
        EXPECT_EQ(key("WDS_OZMI_Running"), "0");
        EXPECT_EQ(key("WIFIApCliError"), c.error);
        EXPECT_EQ(key("WIFIApCliError_5g"), c.error);
        EXPECT_EQ(key("WIFIApCliConnect"), c.connect);
        EXPECT_EQ(key("WIFIApCliConnect_5g"), c.connect);
        EXPECT_EQ(key("WIFIWscConfStatus"), c.text[0] ? "1" : "2");
        EXPECT_EQ(key("WIFIApCliMethod"), c.text[0] ? "" : "3");
    }
    // Quiet LEDs: no LED controller.
    SetUp();
    // With eco mode 2 and user-defined LED mode 1, the failure path skips both wifi_lamp commands,
    // leaving only the sta_joiner restart.
    load_store({"now_eco_mode=2", "userdefmode_led=1"});
    Trace trace;
    capture([] { PL_SetError("ERROR 103"); });
    EXPECT_EQ(joined(trace.commands()), "sta_joiner start &\n");
}

TEST_F(StaCallbacks, Samples)
{
    char buf[144];
    capture([&] {
        PL_GetWlan11gIfName(buf);
        EXPECT_STREQ(buf, "11gIF");
        PL_GetWlan11aIfName(buf);
        EXPECT_STREQ(buf, "11aIF");
        PL_GetVendorName(buf);
        EXPECT_STREQ(buf, " ");
        // Mode 4 picks the 26-character sample. Mode 9 lies outside the table and gives an empty
        // text.
        PL_GetOzmiKeyText(buf, 1, 4, 0);
        EXPECT_EQ(std::string(buf), std::string(26, '4'));
        PL_GetOzmiKeyText(buf, 1, 9, 0);
        EXPECT_STREQ(buf, "");
        PL_GetOzmiSSID(buf, 0, 6);
        EXPECT_STREQ(buf, "OzmiSSID-0-6");
        EXPECT_EQ(PL_GetOzmiSSIDlength(0, 6), 12);
        EXPECT_EQ(PL_GetMyEncryptLevel(0), 0x0F00u);
        EXPECT_EQ(PL_GetMyEncryptLevel(1), 0x000Fu);
        EXPECT_EQ(PL_GetMyEncryptLevel(2), 0u);
        EXPECT_EQ(PL_HasWirelessBand(2), 0);
        EXPECT_EQ(PL_GetOzmiSecurityUsages(3, 6), 0);
        EXPECT_EQ(PL_GetLanIpAddr(), inet_addr("192.168.250.100"));
    });
    // The two interface-name getters called above have marked the run active.
    EXPECT_EQ(key("WIFIOZMIActive"), "1");
    // PL_LightLED lights nothing; it only marks AES support on both bands.
    capture([] { PL_LightLED(12, 1); });
    EXPECT_EQ(key("WIFIOZMISupportAES"), "1");
    EXPECT_EQ(key("WIFIOZMISupportAES_5g"), "1");
}

}  // namespace
