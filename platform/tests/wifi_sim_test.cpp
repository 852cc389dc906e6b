// The emulated Wi-Fi driver: answers from /var/sim/hw/wifi/<iface>/ in the
// formats of docs/platform.md, answers that do not fit the driver's records
// refused, and the bridge MACs it is given kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qd/hw.h"
#include "testio.h"

namespace {

using namespace qd::hw;

// Writes one file into ra0's simulated directory, creating the directory first because SetUp
// removes the whole wifi tree. An ASSERT failing here ends only this helper, and the calling test
// goes on.
void put(const std::string &name, const std::string &text)
{
    ASSERT_EQ(system("mkdir -p /var/sim/hw/wifi/ra0"), 0);
    FILE *f = fopen(("/var/sim/hw/wifi/ra0/" + name).c_str(), "w");
    ASSERT_TRUE(f);
    fputs(text.c_str(), f);
    fclose(f);
}

class WifiSim : public ::testing::Test {
protected:
    // Each test starts from an empty tree, so its first call finds no files. The eth tree is
    // cleared too because BridgeMacKept reads a file under it.
    void SetUp() override { ASSERT_EQ(system("rm -rf /var/sim/hw/wifi /var/sim/hw/eth"), 0); }
};

TEST_F(WifiSim, WpsStatus)
{
    // Starts at 7 so that the next check shows a missing file makes the call set the status to 0
    // rather than leave it unchanged.
    unsigned status = 7;
    std::string err;
    ASSERT_TRUE(wifi_wps_status("ra0", status, err)) << err;
    EXPECT_EQ(status, 0u);  // no file
    put("wps_status", "34\n");
    ASSERT_TRUE(wifi_wps_status("ra0", status, err)) << err;
    EXPECT_EQ(status, 34u);
    // Rejected texts are a word, two numbers on one line, two lines, and a negative number. Each
    // failure's message names the wps_status file.
    for (const char *bad : {"thirty\n", "34 35\n", "34\n35\n", "-1\n"}) {
        put("wps_status", bad);
        EXPECT_FALSE(wifi_wps_status("ra0", status, err)) << bad;
        EXPECT_NE(err.find("wps_status"), std::string::npos) << err;
    }
    // Unlike a missing file under ra0, an interface with no directory at all makes the call fail,
    // with an ioctl-style message.
    EXPECT_FALSE(wifi_wps_status("ra9", status, err));
    EXPECT_EQ(err, "ioctl: No such device");
}

TEST_F(WifiSim, Credentials)
{
    std::optional<WscCredential> c;
    std::string err;
    ASSERT_TRUE(wifi_wps_credential("ra0", c, err)) << err;
    EXPECT_FALSE(c);
    // The ssid and key values are kept as written after "name=", including an inner space and a
    // '$'.
    put("wps_credential", "ssid=My Net\nauth=32\nencryption=8\nkey_index=1\nkey=pass $word\n");
    ASSERT_TRUE(wifi_wps_credential("ra0", c, err)) << err;
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ssid, "My Net");
    EXPECT_EQ(c->key, "pass $word");
    EXPECT_EQ(c->auth, 32u);
    EXPECT_EQ(c->encryption, 8u);
    EXPECT_EQ(c->key_index, 1u);
    // A credential with no key line is accepted and yields an empty key, while a missing
    // encryption line is refused below.
    put("registrar_credential", "ssid=Reg\nauth=1\nencryption=1\n");
    ASSERT_TRUE(wifi_registrar_credential("ra0", c, err)) << err;
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ssid, "Reg");
    EXPECT_EQ(c->key, "");

    // Refused inputs are a 33-character SSID, a 65-character key, no encryption line, an empty
    // SSID, an unknown "mode" field, a non-numeric auth and 5000 bytes with no newline.
    const std::string ssid33(33, 's'), key65(65, 'k');
    for (std::string bad : {"ssid=" + ssid33 + "\nauth=1\nencryption=1\n",
                            "ssid=x\nauth=32\nencryption=8\nkey=" + key65 + "\n", std::string("ssid=x\nauth=1\n"),
                            std::string("ssid=\nauth=1\nencryption=1\n"), std::string("ssid=x\nauth=1\nencryption=1\nmode=2\n"),
                            std::string("ssid=x\nauth=one\nencryption=1\n"), std::string(5000, 'x')}) {
        put("wps_credential", bad);
        // c is filled before each call, so the next check proves that a refused file resets it to
        // empty.
        c = WscCredential{};
        EXPECT_FALSE(wifi_wps_credential("ra0", c, err)) << bad;
        EXPECT_FALSE(c);
        EXPECT_NE(err.find("/var/sim/hw/wifi/ra0/wps_credential"), std::string::npos) << err;
    }
}

TEST_F(WifiSim, Stations)
{
    std::vector<WifiStation> s;
    std::string err;
    ASSERT_TRUE(wifi_stations("ra0", s, err)) << err;
    EXPECT_TRUE(s.empty());
    // Five lines give three stations. A bare MAC gets state 3, a second field is phy_mode and a
    // third is state. The blank line and the all-zero address add no entry.
    put("stations", "02:00:00:00:00:01\n02:00:00:00:00:02 9\n\n00:00:00:00:00:00\n02:00:00:00:00:03 5 1\n");
    ASSERT_TRUE(wifi_stations("ra0", s, err)) << err;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].mac[5], 1);
    EXPECT_EQ(s[0].state, 3);
    EXPECT_EQ(s[1].phy_mode, 9);
    EXPECT_EQ(s[2].state, 1);

    std::string full;
    // Builds 33 distinct station lines, a count the driver refuses. The other bad inputs are a
    // one-digit group, a non-numeric field, 300, and four fields.
    for (int i = 0; i < 33; ++i) {
        char line[32];
        snprintf(line, sizeof line, "02:00:00:00:01:%02x\n", i);
        full += line;
    }
    for (const std::string &bad : {full, std::string("02:00:00:00:00:1\n"), std::string("02:00:00:00:00:01 x\n"),
                                   std::string("02:00:00:00:00:01 300\n"), std::string("02:00:00:00:00:01 1 2 3\n")}) {
        put("stations", bad);
        EXPECT_FALSE(wifi_stations("ra0", s, err)) << bad;
        // A refused file empties the vector instead of leaving the three stations from the earlier
        // call.
        EXPECT_TRUE(s.empty());
    }
}

TEST_F(WifiSim, BridgeMacKept)
{
    // The same bytes go to both drivers. Each writes them lowercase, two digits per byte, with a
    // newline.
    const uint8_t mac[6] = {0x02, 0xAB, 0, 0, 0, 0x10};
    std::string err;
    ASSERT_TRUE(wifi_set_bridge_mac("ra0", mac, err)) << err;
    ASSERT_TRUE(eth_set_bridge_mac("vlan0002", mac, err)) << err;
    EXPECT_EQ(qdtest::read_file("/var/sim/hw/wifi/ra0/bridge_mac"), "02:ab:00:00:00:10\n");
    EXPECT_EQ(qdtest::read_file("/var/sim/hw/eth/vlan0002/bridge_mac"), "02:ab:00:00:00:10\n");
    // eth9 is refused, although vlan0002 was accepted with the eth tree freshly removed.
    EXPECT_FALSE(eth_set_bridge_mac("eth9", mac, err));
}

}  // namespace
