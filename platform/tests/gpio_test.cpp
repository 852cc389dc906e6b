// The front-panel controls as the programs read them through the GPIO
// driver, set by the emulated device's panel tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qd/hw.h"
#include "testio.h"

using qdtest::sh;
using qdtest::write_file;

namespace {

uint32_t word()
{
    // w starts at 0, so a failed read yields an all-zero word after the error is reported.
    uint32_t w = 0;
    std::string err;
    EXPECT_TRUE(qd::hw::gpio_read(w, err)) << err;
    return w;
}

// Bit n of the word is line n.
bool line(uint32_t w, int n) { return (w >> n) & 1; }

TEST(Gpio, PanelToolsSetTheLines)
{
    // With the emulated state file removed, the panel reads with every control at rest.
    unlink("/var/sim/hw/gpio");
    uint32_t idle = word();
    EXPECT_TRUE(line(idle, 11) && line(idle, 18)) << "buttons released read 1";
    EXPECT_TRUE(line(idle, 6) && !line(idle, 10) && !line(idle, 7)) << "the switch at router";
    EXPECT_FALSE(line(idle, 8)) << "the power switch not set";

    struct Case {
        const char *cmd;
        int lines[4];  // lines that read 1 of 18, 11, 10, 6, 7, 8 (-1: none more)
    } cases[] = {
        {"/sim/bin/button setup press", {11, 6, -1, -1}},
        {"/sim/bin/button setup release; /sim/bin/button reset press", {18, 6, -1, -1}},
        {"/sim/bin/button reset release; /sim/bin/slider wbridge", {18, 11, 10, 6}},
        {"/sim/bin/slider auto; /sim/bin/power off", {18, 11, 7, 8}},
        {"/sim/bin/power on; /sim/bin/slider bridge", {18, 11, 10, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        ASSERT_EQ(sh(c.cmd).status, 0);
        uint32_t w = word();
        uint32_t want = 0;
        for (int l : c.lines)
            if (l >= 0)
                want |= 1u << l;
        // Only the six panel lines are compared, so the other bits of the word do not matter.
        uint32_t panel = (1u << 18) | (1u << 11) | (1u << 10) | (1u << 6) | (1u << 7) | (1u << 8);
        EXPECT_EQ(w & panel, want);
    }
    // Given no argument, the tools print their current setting, left here by the last case.
    EXPECT_EQ(sh("/sim/bin/slider; /sim/bin/power").out, "bridge\non\n");
}

TEST(Gpio, UnreadableWordFailsWithAMessage)
{
    // An empty file, text that is not a number and a value wider than 32 bits each make the read
    // fail, with the file's path in the message.
    for (const char *bad : {"", "garbage\n", "0x1ffffffff\n"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(write_file("/var/sim/hw/gpio", bad));
        uint32_t w = 0;
        std::string err;
        EXPECT_FALSE(qd::hw::gpio_read(w, err));
        EXPECT_NE(err.find("/var/sim/hw/gpio"), std::string::npos) << err;
    }
    unlink("/var/sim/hw/gpio");
    std::string err;
    EXPECT_TRUE(qd::hw::gpio_set_input(18, err));
    EXPECT_FALSE(qd::hw::gpio_set_input(32, err));
}

TEST(Leds, ChangesAreLoggedWithTheirTime)
{
    unlink("/var/sim/log/leds");
    std::string err;
    ASSERT_TRUE(qd::hw::led_set(44, qd::hw::LedState::blink4, err)) << err;
    ASSERT_TRUE(qd::hw::led_set(44, qd::hw::LedState::on, err)) << err;
    // The first awk prints the id and state of each record. The second prints any record whose
    // first field is not seconds with six decimals, and such a line would make the output differ.
    auto r = sh("awk '{ print $2, $3 }' /var/sim/log/leds; awk '$1 !~ /^[0-9]+\\.[0-9][0-9][0-9][0-9][0-9][0-9]$/' /var/sim/log/leds");
    EXPECT_EQ(r.out, "44 blink4\n44 on\n");
}

}  // namespace
