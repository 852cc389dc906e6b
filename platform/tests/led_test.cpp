// libled on the emulated device's LEDs: the state files it leaves under
// /var/sim/hw/led and what it reads back from them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <iterator>
#include <sys/wait.h>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "child.h"
#include "led.h"
#include "testio.h"

namespace {

using qdtest::read_file;

const std::string kDir = "/var/sim/hw/led";

std::vector<std::string> dir_entries()
{
    std::vector<std::string> names;
    DIR *d = opendir(kDir.c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    return names;
}

std::string led_file(int id)
{
    return kDir + "/" + std::to_string(id);
}

class Led : public ::testing::Test {
protected:
    // Every test starts from LEDs never set, without the state directory.
    void SetUp() override { ASSERT_EQ(system("rm -rf /var/sim/hw/led"), 0); }
};

TEST_F(Led, EachCallLeavesItsStateAndReadsItBack)
{
    struct Case {
        int (*call)(int id);
        const char *file;
        int state;
    } cases[] = {
        {led_on, "on\n", LED_STATE_ON},
        {led_blink_mode1, "blink1\n", LED_STATE_BLINK1},
        {led_blink_mode2, "blink2\n", LED_STATE_BLINK1 + 1},
        {led_blink_mode3, "blink3\n", LED_STATE_BLINK1 + 2},
        {led_blink_mode4, "blink4\n", LED_STATE_BLINK1 + 3},
        {led_blink_mode5, "blink5\n", LED_STATE_BLINK5},
        {led_blink_exit, "off\n", LED_STATE_OFF},
        {led_on, "on\n", LED_STATE_ON},
        {led_off, "off\n", LED_STATE_OFF},
        {led_blink_mode4, "blink4\n", LED_STATE_BLINK1 + 3},
        {led_on, "on\n", LED_STATE_ON},
        {led_blink_exit, "off\n", LED_STATE_OFF},  // also ends a steady light
    };
    // The ids the system drives, and both ends of the range.
    for (int id : {0, 9, 12, 13, 14, 41, 42, 43, 44, 45, 46, 48, 63}) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE("LED " + std::to_string(id) + ", step " + std::to_string(i));
            ASSERT_EQ(cases[i].call(id), 0);
            EXPECT_EQ(read_file(led_file(id)), cases[i].file);
            EXPECT_EQ(led_state(id), cases[i].state);
        }
    }
    // Nothing but one file per LED: no temporary files left behind.
    EXPECT_EQ(dir_entries().size(), 13u);
}

TEST_F(Led, NeverSetIsOff)
{
    EXPECT_EQ(led_state(44), LED_STATE_OFF);
    EXPECT_EQ(read_file(led_file(44)), "<absent>");
}

TEST_F(Led, BadIdsAreRefusedAndChangeNothing)
{
    int (*calls[])(int) = {led_on,          led_off,         led_blink_mode1, led_blink_mode2, led_blink_mode3,
                           led_blink_mode4, led_blink_mode5, led_blink_exit,  led_state};
    for (int id : {-1, 64, 100, INT_MIN, INT_MAX}) {
        for (auto call : calls) {
            std::string err;
            std::string out = qdtest::child_output(
                [&](int out) { qdtest::put(out, std::to_string(call(id))); }, &err);
            EXPECT_EQ(out, "-1") << "id " << id;
            EXPECT_EQ(err, "led: bad LED id " + std::to_string(id) + " (0..63)\n");
        }
    }
    EXPECT_TRUE(dir_entries().empty());
}

// What the emulated device (or a person) may have put in a state file.
TEST_F(Led, ReadsStateFilesAsWritten)
{
    ASSERT_EQ(system("mkdir -p /var/sim/hw/led"), 0);
    struct Case {
        const char *text;
        int state;
    } cases[] = {
        {"on\n", LED_STATE_ON},     {"on", LED_STATE_ON},          {"off\n", LED_STATE_OFF},
        {"blink3\n", LED_STATE_BLINK1 + 2}, {"blink5 \n", LED_STATE_BLINK5},
        {"", -1},                   {"purple\n", -1},              {"blink6\n", -1},
        {"on\noff\n", -1},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(qdtest::write_file(led_file(12), c.text));
        std::string err;
        std::string out = qdtest::child_output([](int out) { qdtest::put(out, std::to_string(led_state(12))); }, &err);
        EXPECT_EQ(out, std::to_string(c.state)) << '"' << c.text << '"';
        if (c.state < 0) {
            EXPECT_EQ(err.rfind("led: /var/sim/hw/led/12: unknown LED state", 0), 0u) << err;
        }
    }
}

TEST_F(Led, DriverFailureIsReported)
{
    // The state directory cannot be made: a file is in its way.
    ASSERT_EQ(system("mkdir -p /var/sim/hw && touch /var/sim/hw/led"), 0);
    std::string err;
    std::string out = qdtest::child_output([](int out) { qdtest::put(out, std::to_string(led_on(44))); }, &err);
    EXPECT_EQ(out, "-1");
    EXPECT_EQ(err.rfind("led: /var/sim/hw/led", 0), 0u) << err;
}

// A reader never sees a half-written state, whatever the writer is doing.
TEST_F(Led, ReadersSeeWholeStates)
{
    ASSERT_EQ(led_on(44), 0);
    pid_t writer = fork();
    if (writer == 0) {
        for (int i = 0; i < 5000; ++i)
            (i % 2 ? led_blink_mode5 : led_on)(44);
        _exit(0);
    }
    int bad = 0;
    int status = 0;
    while (waitpid(writer, &status, WNOHANG) == 0) {
        int s = led_state(44);
        bad += s != LED_STATE_ON && s != LED_STATE_BLINK5;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"44"});
}

}  // namespace
