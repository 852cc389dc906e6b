// The device backend's LEDs on a stand-in /sys/class/leds: the attributes
// each state writes and the states read back from what the kernel shows.
// The test makes its own mount namespace, so the stand-in is seen by nobody
// else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qd/hw.h"
#include "testio.h"

namespace {

using qd::hw::LedState;
using qdtest::read_file;

// A fatal assertion here ends only this helper, not the test that called it; the path is streamed
// so a failure names the file.
void write_file(const std::string &path, const std::string &text)
{
    ASSERT_TRUE(qdtest::write_file(path, text)) << path;
}

// Ends in a slash so attribute names append directly, as in kLed + "trigger".
const std::string kLed = "/sys/class/leds/led44/";

// LED 44 as the kernel shows it at first: off, no trigger, 0..255.
void fresh_led()
{
    // mkdir fails harmlessly when the directory is left from an earlier case, so this can run
    // before every case.
    mkdir(kLed.c_str(), 0755);
    for (const auto &[attr, text] : std::map<std::string, std::string>{{"trigger", "[none] timer heartbeat\n"},
                                                                      {"brightness", "0\n"},
                                                                      {"max_brightness", "255\n"},
                                                                      {"delay_on", "<absent>"},
                                                                      {"delay_off", "<absent>"}}) {
        // "<absent>" marks attributes that must not exist: they are removed so delay files left by
        // a previous case cannot leak into the next. read_file gives the same text back for a
        // missing file, which the cases below compare against.
        if (text == "<absent>")
            unlink((kLed + attr).c_str());
        else
            write_file(kLed + attr, text);
    }
}

class DeviceLed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // unshare fails unless the process may create a mount namespace, so the suite stops at
        // once instead of writing into the real sysfs.
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        // Making every mount private first keeps the tmpfs below from propagating back to the
        // namespace the test was started in.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        // The tmpfs hides the real /sys/class for this process only; mode 0755 lets the leds
        // directory be made inside it.
        ASSERT_EQ(mount("leds", "/sys/class", "tmpfs", 0, "mode=0755"), 0);
        ASSERT_EQ(mkdir("/sys/class/leds", 0755), 0);
    }
    void SetUp() override { fresh_led(); }
};

TEST_F(DeviceLed, EachStateWritesItsAttributes)
{
    // Steady states write brightness as the max_brightness value 255 with no newline. Blink states
    // leave brightness as fresh_led wrote it ("0\n") and write only the timer delays in ms; for
    // example, blink5 gives 100 on and 900 off.
    struct Case {
        LedState state;
        std::string trigger, brightness, delay_on, delay_off;
    } cases[] = {
        {LedState::on, "none", "255", "<absent>", "<absent>"},
        {LedState::off, "none", "0", "<absent>", "<absent>"},
        {LedState::blink1, "timer", "0\n", "500", "500"},
        {LedState::blink2, "timer", "0\n", "250", "250"},
        {LedState::blink3, "timer", "0\n", "100", "100"},
        {LedState::blink4, "timer", "0\n", "1000", "1000"},
        {LedState::blink5, "timer", "0\n", "100", "900"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        fresh_led();
        // Writing "timer" on tmpfs creates no delay files, so they are put there first with a
        // placeholder that led_set must overwrite.
        if (c.trigger == "timer") {
            // What the kernel adds when the timer trigger is selected.
            write_file(kLed + "delay_on", "1\n");
            write_file(kLed + "delay_off", "1\n");
        }
        std::string err;
        ASSERT_TRUE(qd::hw::led_set(44, c.state, err)) << err;
        EXPECT_EQ(read_file(kLed + "trigger"), c.trigger);
        EXPECT_EQ(read_file(kLed + "brightness"), c.brightness);
        EXPECT_EQ(read_file(kLed + "delay_on"), c.delay_on);
        EXPECT_EQ(read_file(kLed + "delay_off"), c.delay_off);
    }
}

TEST_F(DeviceLed, ReadsWhatTheKernelShows)
{
    // Texts as a kernel shows them, the selected trigger in brackets; a null delay_on leaves both
    // delay files absent.
    struct Case {
        const char *trigger, *brightness, *delay_on, *delay_off;
        bool ok;
        LedState state;
    } cases[] = {
        {"[none] timer heartbeat\n", "0\n", nullptr, nullptr, true, LedState::off},
        {"[none] timer heartbeat\n", "255\n", nullptr, nullptr, true, LedState::on},
        {"[none] timer heartbeat\n", "1\n", nullptr, nullptr, true, LedState::on},
        {"none [timer] heartbeat\n", "0\n", "500\n", "500\n", true, LedState::blink1},
        {"none [timer] heartbeat\n", "255\n", "1000\n", "1000\n", true, LedState::blink4},
        {"none [timer] heartbeat\n", "0\n", "100\n", "900\n", true, LedState::blink5},
        {"none [timer] heartbeat\n", "0\n", "900\n", "100\n", false, LedState::off},
        {"none timer [heartbeat]\n", "255\n", nullptr, nullptr, true, LedState::on},
    };
    // Trigger none reads as off only at brightness 0, and any nonzero brightness such as 1 is on.
    // Timer is read by its delays alone, so 1000/1000 is blink4 even at 255. Heartbeat at 255
    // reads as on, and 900/100 matches no pattern and fails.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.trigger) + c.brightness);
        fresh_led();
        write_file(kLed + "trigger", c.trigger);
        write_file(kLed + "brightness", c.brightness);
        if (c.delay_on) {
            write_file(kLed + "delay_on", c.delay_on);
            write_file(kLed + "delay_off", c.delay_off);
        }
        // Preset to blink3, which no successful case expects, so a led_get that reports success
        // without storing a state fails the comparison.
        LedState state = LedState::blink3;
        std::string err;
        EXPECT_EQ(qd::hw::led_get(44, state, err), c.ok) << err;
        if (c.ok) {
            EXPECT_EQ(state, c.state);
        } else {
            EXPECT_EQ(err, "led44 blinks 900/100 ms, none of our patterns");
        }
    }
}

TEST_F(DeviceLed, MissingLedAndBadIdsFail)
{
    LedState state;
    std::string err;
    // led7 has no directory: led_set's error names max_brightness, led_get's names trigger.
    EXPECT_FALSE(qd::hw::led_set(7, LedState::on, err));
    EXPECT_EQ(err, "/sys/class/leds/led7/max_brightness: No such file or directory");
    EXPECT_FALSE(qd::hw::led_get(7, state, err));
    EXPECT_EQ(err, "/sys/class/leds/led7/trigger: No such file or directory");
    // Ids outside 0..63 give a range message rather than a file error.
    EXPECT_FALSE(qd::hw::led_set(64, LedState::off, err));
    EXPECT_EQ(err, "bad LED id 64 (0..63)");
    EXPECT_FALSE(qd::hw::led_get(-1, state, err));
    EXPECT_EQ(err, "bad LED id -1 (0..63)");
}

}  // namespace
