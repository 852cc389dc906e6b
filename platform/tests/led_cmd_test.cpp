// The `led` command as scripts and programs run it, inside the device
// sandbox: its forms, what it leaves in the emulated LEDs' state files and
// how it refuses what it does not understand.
#include <gtest/gtest.h>

#include <string>

#include "testio.h"

namespace {

using qdtest::sh;
using Result = qdtest::ShResult;

std::string led_file(int id)
{
    // LEDs are named by decimal id without leading zeros, so "led 09" is checked in file 9.
    return qdtest::read_file("/var/sim/hw/led/" + std::to_string(id));
}

// Printed after any unknown-command line, and alone when the command word is missing.
const char kUsage[] =
    "usage (<id> is 0..63):\n"
    "  led <id> on\n"
    "  led <id> off\n"
    "  led <id> blink_mode1\n"
    "  led <id> blink_mode2\n"
    "  led <id> blink_mode3\n"
    "  led <id> blink_mode4\n"
    "  led <id> blink_mode5\n"
    "  led <id> blink_exit\n"
    "  led <id> state\n";

class LedCommand : public ::testing::Test {
protected:
    // Each test starts with no LED state files, so an LED never set reports off through state
    // while its file stays absent.
    void SetUp() override { ASSERT_EQ(sh("rm -rf /var/sim/hw/led").status, 0); }
};

TEST_F(LedCommand, FormsAndResults)
{
    struct Case {
        std::string cmd;
        int status;
        std::string out;   // stdout and stderr
        int id;            // the LED whose state file is checked afterwards
        std::string file;  // its contents then
    } cases[] = {
        {"led 45 state", 0, "off\n", 45, "<absent>"},
        {"/usr/sbin/led 46 on", 0, "", 46, "on\n"},
        {"led 46 state", 0, "on\n", 46, "on\n"},
        {"led 48 on", 0, "", 48, "on\n"},
        {"led 48 off", 0, "", 48, "off\n"},
        {"led 42 blink_mode1", 0, "", 42, "blink1\n"},
        {"led 42 state", 0, "blink_mode1\n", 42, "blink1\n"},
        {"led 42 blink_mode2", 0, "", 42, "blink2\n"},
        {"led 42 blink_mode3", 0, "", 42, "blink3\n"},
        {"led 42 blink_mode4", 0, "", 42, "blink4\n"},
        {"/usr/sbin/led 42 blink_mode5", 0, "", 42, "blink5\n"},
        {"led 42 state", 0, "blink_mode5\n", 42, "blink5\n"},
        {"led 42 blink_exit", 0, "", 42, "off\n"},
        {"led 0 on", 0, "", 0, "on\n"},
        {"led 63 blink_mode3", 0, "", 63, "blink3\n"},
        {"led 09 on", 0, "", 9, "on\n"},
        // Refused ids leave the LED as it was.
        {"led 64 on", 2, "led: bad LED id 64 (0..63)\n", 64, "<absent>"},
        {"led -1 on", 2, "led: bad LED id -1 (0..63)\n", 0, "on\n"},
        {"led 4x on", 2, "led: bad LED id 4x (0..63)\n", 4, "<absent>"},
        {"led ' 4' on", 2, "led: bad LED id  4 (0..63)\n", 4, "<absent>"},
        {"led '' on", 2, "led: bad LED id  (0..63)\n", 0, "on\n"},
        {"led 99999999999999999999 off", 2, "led: bad LED id 99999999999999999999 (0..63)\n", 0, "on\n"},
        {"led 44 state extra", 2, "usage: led <id> state\n", 44, "<absent>"},
        {"led 44 on off", 2, "usage: led <id> on\n", 44, "<absent>"},
        {"led 44 blink_mode6", 2, std::string("led: unknown command blink_mode6\n") + kUsage, 44, "<absent>"},
        {"led 44 ON", 2, std::string("led: unknown command ON\n") + kUsage, 44, "<absent>"},
        {"led on 44", 2, std::string("led: unknown command 44\n") + kUsage, 44, "<absent>"},
        {"led 44", 2, kUsage, 44, "<absent>"},
        {"led", 2, kUsage, 44, "<absent>"},
    };
    // The cases run in order and share state. LED 0 is turned on early, so the refused ids -1, ''
    // and the overflowing one are checked against LED 0 and show that nothing changed it. "state"
    // reports file contents blinkN as blink_modeN, and blink_exit writes off. Every refused
    // argument exits 2.
    for (const auto &c : cases) {
        // sh gathers stdout and stderr together in out, so a case's expected text includes error
        // messages.
        Result r = sh(c.cmd);
        EXPECT_EQ(r.status, c.status) << c.cmd;
        EXPECT_EQ(r.out, c.out) << c.cmd;
        EXPECT_EQ(led_file(c.id), c.file) << c.cmd;
    }
}

// The forms the system's programs use, for every LED they drive.
TEST_F(LedCommand, SystemLeds)
{
    // Each LED the system's programs drive goes through on, blink_mode2 and off, by both the bare
    // name and the full path.
    for (int id : {9, 12, 13, 14, 41, 42, 43, 44, 45, 46, 48}) {
        std::string n = std::to_string(id);
        EXPECT_EQ(sh("led " + n + " on").status, 0);
        EXPECT_EQ(led_file(id), "on\n") << id;
        EXPECT_EQ(sh("/usr/sbin/led " + n + " blink_mode2").status, 0);
        EXPECT_EQ(led_file(id), "blink2\n") << id;
        EXPECT_EQ(sh("led " + n + " off").status, 0);
        EXPECT_EQ(led_file(id), "off\n") << id;
    }
}

TEST_F(LedCommand, DriverFailureIsAFailure)
{
    // A plain file where the LED directory belongs makes both setting and reading state fail. The
    // command then exits 1, not the 2 of a refused argument, with a message beginning with the
    // path.
    ASSERT_EQ(sh("mkdir -p /var/sim/hw && touch /var/sim/hw/led").status, 0);
    Result r = sh("led 44 on");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("led: /var/sim/hw/led", 0), 0u) << r.out;
    r = sh("led 44 state");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("led: /var/sim/hw/led/44: ", 0), 0u) << r.out;
    ASSERT_EQ(sh("rm -f /var/sim/hw/led").status, 0);
}

}  // namespace
