// A platform layer that defines only some callbacks, as the access-point
// daemon does: the engine skips the others instead of calling through a
// null address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dpl.h"

namespace {
std::vector<std::string> g_calls;
}

extern "C" void PL_GetVendorName(char *a_pBuff)
{
    g_calls.push_back("PL_GetVendorName");
    strcpy(a_pBuff, "Vendor");
}

namespace {

TEST(AbsentCallbacks, AreSkippedWithEmptyResults)
{
    char buf[16];
    DPL_GetVendorName(buf);
    EXPECT_STREQ(buf, "Vendor");

    memset(buf, 'x', sizeof buf);
    DPL_GetProductName(buf);
    EXPECT_STREQ(buf, "");
    unsigned char mac[6];
    memset(mac, 0xEE, sizeof mac);
    DPL_GetLanMacAddr(mac);
    EXPECT_EQ(std::vector<unsigned char>(mac, mac + 6), std::vector<unsigned char>(6, 0));
    EXPECT_EQ(DPL_GetMyEncryptLevel(1), 0u);
    EXPECT_EQ(DPL_HasWirelessBand(1), 0);
    EXPECT_EQ(DPL_GetIndexBySSID("ra0", "NET"), -1);  // never "found at 0"
    DPL_SetError("");
    DPL_LightLED(2, 1);
    DPL_EndOzmiMain(const_cast<char *>("ra1"));
    ozmi::get_access_point_name(buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(g_calls, std::vector<std::string>{"PL_GetVendorName"});
}

}  // namespace
