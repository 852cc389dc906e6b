// The DPL_ wrappers: each call reaches the platform layer with its
// arguments, and is traced as the platform-layer developers read it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "capture.h"
#include "dpl.h"
#include "test_pl.h"

namespace {

using testpl::stdout_of;

// The ODM trace flag is on only while fn runs, so its traces reach the captured stdout and later
// tests stay quiet.
std::string traced(const std::function<void()> &fn)
{
    s_odm_debug = 1;
    std::string out = stdout_of(fn);
    s_odm_debug = 0;
    return out;
}

TEST(PlatformCalls, TraceFormats)
{
    // reset() puts back the default answers that the expected traces below contain (vendor text,
    // MAC, address, levels).
    testpl::reset();
    // Each case gives one call and the full trace text it must print, with the header line, one
    // line per argument and the return line.
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *trace;
    } cases[] = {
        {"buffer getter",
         [] {
             // The vendor name is written into this buffer, so it has to hold the whole default
             // text.
             char buf[144];
             DPL_GetVendorName(buf);
         },
         "\nCall ***** void PL_GetVendorName(char * a_pBuff) ****\n\treturn *a_pBuff = Vendor\n"},
        {"MAC getter",
         [] {
             unsigned char mac[6];
             DPL_GetLanMacAddr(mac);
         },
         "\nCall ***** void PL_GetLanMacAddr(unsigned char *macLAN) ****\n\treturn *macLAN = 0x02 00 00 00 00 01\n"},
        {"address", [] { DPL_GetLanIpAddr(); },
         "\nCall ***** unsigned int PL_GetLanIpAddr(void) ****\n\treturn (unsigned int) = 0x010BA8C0\n"},
        {"band level", [] { DPL_GetMyEncryptLevel(1); },
         "\nCall ***** uInt32 PL_GetMyEncryptLevel(int a_iBand) ****\n\targ1 a_iBand = 11G\n"
         "\treturn (unsigned int) = 0x0000000F\n"},
        {"band level, auto band", [] { DPL_GetMyEncryptLevel(2); },
         "\nCall ***** uInt32 PL_GetMyEncryptLevel(int a_iBand) ****\n\targ1 a_iBand = 11A(auto)\n"
         "\treturn (unsigned int) = 0x00000000\n"},
        {"band level, unknown band", [] { DPL_GetMyEncryptLevel(7); },
         "\nCall ***** uInt32 PL_GetMyEncryptLevel(int a_iBand) ****\n\targ1 a_iBand = unknown(7)\n"
         "\treturn (unsigned int) = 0x00000000\n"},
        {"boolean", [] { DPL_HasWirelessBand(0); },
         "\nCall ***** PL_BOOL PL_HasWirelessBand(int a_iBand) ****\n\targ1 a_iBand = 0x00\n"
         "\treturn (PL_BOOL) = 0x01\n"},
        {"traced under its own prototype", [] { DPL_IsOzmiMode(); },
         "\nCall ***** void PL_IsOzmiMode(void) ****\n\treturn (PL_BOOL) = 0x01\n"},
        {"text argument", [] { DPL_SetError("ERROR 2"); },
         "\nCall ***** void PL_SetError(const char * a_pErrorMessage) ****\n\targ1 *a_pErrorMessage = ERROR 2\n"},
        {"output buffer after input arguments",
         [] {
             char buf[64];
             DPL_GetOzmiKeyText(buf, 1, 5, 0);
         },
         "\nCall ***** void PL_GetOzmiKeyText(char * a_pOzmiKeyText, int a_iBand, int a_iSecurityMode, "
         "int a_iWepKeyNumber) ****\n\targ2 a_iBand = 0x01\n\targ3 a_iSecurityMode = 0x05\n"
         "\targ4 a_iWepKeyNumber = 0x00\n\treturn *a_pOzmiKeyText = \n"},
        {"MAC argument",
         [] {
             unsigned char mac[6] = {0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
             DPL_Notify_OzmiPacketRecv(0x1000, mac);
         },
         "\nCall ***** void PL_Notify_OzmiPacketRecv(int a_iPktType, unsigned char *a_pMac) ****\n"
         "\targ1 a_iPktType = 0x1000\n\targ2 a_pMac = 0xAA BB CC 01 02 03\n"},
    };
    // The whole trace is compared, so any change to spacing, argument order or number format fails
    // its case.
    for (const Case &c : cases)
        EXPECT_EQ(traced(c.call), c.trace) << c.what;
}

TEST(PlatformCalls, ReachThePlatformLayerWithTheirArguments)
{
    testpl::reset();
    // With the trace flag off, nothing is printed, but the platform layer still records each call
    // in order in a compact form. The four usages, for example, appear as "1011".
    std::string quiet = stdout_of([] {
        PL_BOOL usages[4] = {1, 0, 1, 1};
        DPL_SetOzmiSecurityUsages(0, usages);
        DPL_SetOzmiSSIDEx("p_wirelessSAES_ra1_11bg", 6, "NET");
        DPL_LightLED(12, 4);
        // DPL_EndOzmiMain takes a non-const char *, so the literal is cast; the interface name for
        // DPL_SetJoinPid is put in a writable array instead.
        DPL_EndOzmiMain(const_cast<char *>("ra1"));
        char wlan[] = "rai0";
        DPL_SetJoinPid(0, wlan);
    });
    EXPECT_EQ(quiet, "");  // s_odm_debug off
    EXPECT_EQ(testpl::pl().calls,
              (std::vector<std::string>{"PL_SetOzmiSecurityUsages(0,1011)", "PL_SetOzmiSSIDEx(p_wirelessSAES_ra1_11bg,6,NET)",
                                        "PL_LightLED(12,4)", "PL_EndOzmiMain(ra1)", "PL_SetJoinPid(0,rai0)"}));
    // The four usages stand for modes 3 to 6, so mode 5 reads the third entry (1) and mode 4 the
    // second (0).
    EXPECT_EQ(DPL_GetOzmiSecurityUsages(0, 5), 1);
    EXPECT_EQ(DPL_GetOzmiSecurityUsages(0, 4), 0);
}

TEST(MessageFile, OzmilogAppendsTheTextUnchanged)
{
    // The file is relative to the working directory; unlinking it first means the read below sees
    // only this test's text.
    const char *path = "platform_calls_test.msg";
    unlink(path);
    EXPECT_EQ(Ozmilog(path, "one\n"), 0);
    // The "%s" reaches the file unchanged: the text is appended as it is and is not used as a
    // format.
    EXPECT_EQ(Ozmilog(path, "two %s\n"), 0);
    // A null path writes no file and still returns 0, while a directory that does not exist gives
    // -1.
    EXPECT_EQ(Ozmilog(nullptr, "nowhere\n"), 0);
    EXPECT_EQ(Ozmilog("no-such-dir/x.msg", "x\n"), -1);
    std::string s = stdout_of([] {});
    // The buffer is zero-filled and read takes at most 63 bytes, so buf stays a terminated string
    // for EXPECT_STREQ.
    char buf[64] = {0};
    int fd = open(path, O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_GT(read(fd, buf, sizeof buf - 1), 0);
    close(fd);
    EXPECT_STREQ(buf, "one\ntwo %s\n");

    // With the protocol traces on, the message is also a trace line.
    s_talveno_debug = 1;
    // With the protocol trace flag on, even a message without a file is printed, prefixed as a
    // trace line that begins with "ozmi(".
    std::string out = stdout_of([] { Ozmilog(nullptr, "Timeout no valid request\n"); });
    s_talveno_debug = 0;
    EXPECT_NE(out.find(" Ozmilog: Timeout no valid request\n"), std::string::npos) << out;
    EXPECT_EQ(out.rfind("ozmi(", 0), 0u) << out;
}

}  // namespace
