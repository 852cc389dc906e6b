// The button daemon's poll decision: hold times, one action per press,
// the switch settling, read failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "poll.h"

namespace {

using namespace qd::panel;

// One bit of the input word for line `n`; the constants below build whole words from it.
constexpr uint32_t bit(unsigned n) { return 1u << n; }
// Released buttons, switch at router, power switch not set.
constexpr uint32_t kIdle = bit(kResetLine) | bit(kSetupLine) | bit(kModeLineB);
// Every contact of the mode switch, so that `at` can clear them before setting the contacts of one
// position.
constexpr uint32_t kSwitch = bit(kModeLineA) | bit(kModeLineB) | bit(kModeLineC);
// Idle word with the switch at `position`; 0 (or any other number) sets no contact at all, as when
// the switch is between two positions.
constexpr uint32_t at(int position)
{
    uint32_t contacts = position == 1   ? bit(kModeLineB)
                        : position == 2 ? bit(kModeLineA)
                        : position == 3 ? bit(kModeLineC)
                        : position == 4 ? bit(kModeLineA) | bit(kModeLineB)
                                        : 0;
    return (kIdle & ~kSwitch) | contacts;
}
// A pressed button clears its line: kReset and kSetup are kIdle with just that bit cleared.
constexpr uint32_t kReset = kIdle & ~bit(kResetLine);
constexpr uint32_t kSetup = kIdle & ~bit(kSetupLine);

// Both are passed to `poll_step` as the boot check; `booting` keeps it from counting a held setup
// button.
bool booted() { return true; }
bool booting() { return false; }

// Polls given as runs of the same word (nullopt: a failed read), with the
// polls on which each action happened, 1-based, as "setup@5".
struct Polls {
    // nullopt stands for a failed read of the GPIO driver.
    std::optional<uint32_t> word;
    int polls;
};

// Feeds the runs to one fresh PollState, poll after poll. `n` runs on across runs, so with
// {kIdle,1},{kReset,15} the 15th reset poll is poll 16 and gives "factory@16".
std::vector<std::string> drive(const std::vector<Polls> &runs, bool (*boot_ok)() = booted)
{
    PollState s;
    std::vector<std::string> got;
    int n = 0;
    for (const Polls &r : runs)
        for (int i = 0; i < r.polls; ++i) {
            PollActions a = poll_step(s, r.word, boot_ok);
            ++n;
            auto at = [&](const std::string &what) { got.push_back(what + "@" + std::to_string(n)); };
            if (a.read_failed)
                at("read_failed");
            if (a.switch_changed)
                at("changed");
            // `settled` holds the position the switch settled at, so 0 means no settling on this
            // poll.
            if (a.settled)
                at("settled" + std::to_string(a.settled));
            if (a.factory_reset)
                at("factory");
            if (a.setup)
                at("setup");
            if (a.power_off)
                at("power");
        }
    return got;
}

using V = std::vector<std::string>;

// The released reset and setup lines are added to each case, so only the switch contacts differ.
// No contact keeps `previous` ({0,3,3}); with several contacts, the cases expect 4 over 3 and 3
// over 1.
TEST(PollStep, SwitchPositions)
{
    struct Case {
        uint32_t contacts;
        int previous, want;
    } cases[] = {
        {bit(10) | bit(6), 1, 4}, {bit(10) | bit(6) | bit(7), 1, 4}, {bit(7), 1, 3}, {bit(7) | bit(6), 1, 3},
        {bit(6), 2, 1},           {bit(10), 1, 2},                   {0, 3, 3},      {0, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(switch_position(c.contacts | bit(kResetLine) | bit(kSetupLine), c.previous), c.want)
            << std::hex << c.contacts;
}

// Counts in these cases come from `drive`. The last case shows that failed reads pause the
// settling and do not restart it: the change at poll 2 counts polls 3..11 (9), then 52..66 (15),
// 24 in all, the same as "changed@4, settled3@28".
TEST(PollStep, Sequences)
{
    struct Case {
        const char *what;
        std::vector<Polls> runs;
        V want;
    } cases[] = {
        {"idle", {{kIdle, 100}}, {}},
        {"reset held 14 polls does nothing", {{kIdle, 2}, {kReset, 14}, {kIdle, 2}}, {}},
        {"reset: the 15th poll in a row", {{kIdle, 1}, {kReset, 15}}, {"factory@16"}},
        {"reset held on: once per press", {{kReset, 40}, {kIdle, 1}, {kReset, 15}}, {"factory@15", "factory@56"}},
        {"reset released in between starts again", {{kReset, 10}, {kIdle, 1}, {kReset, 14}}, {}},
        {"setup held 10 s: one trigger", {{kIdle, 1}, {kSetup, 50}}, {"setup@6"}},
        {"setup: a second press acts again", {{kSetup, 5}, {kIdle, 1}, {kSetup, 4}, {kIdle, 1}, {kSetup, 5}},
         {"setup@5", "setup@16"}},
        {"switch 1 -> 3 settles after 24 more polls", {{at(1), 3}, {at(3), 30}}, {"changed@4", "settled3@28"}},
        {"switch 2 -> 3 -> 2 within 5 s: once, the final position",
         {{at(2), 2}, {at(3), 10}, {at(2), 30}},
         {"changed@3", "changed@13", "settled2@37"}},
        {"between contacts: the previous position", {{at(1), 2}, {at(0), 10}, {at(1), 30}}, {}},
        {"the switch at power-on is no change", {{at(4), 40}}, {}},
        {"power switch", {{kIdle, 1}, {kIdle | bit(kPowerLine), 1}}, {"power@2"}},
        // A driver that cannot be read is no input: no reset, no setup, no
        // power-off; one message per spell of failures.
        {"failed reads", {{std::nullopt, 30}, {kIdle, 1}, {std::nullopt, 2}}, {"read_failed@1", "read_failed@32"}},
        {"a failed read breaks a reset hold",
         {{kReset, 10}, {std::nullopt, 1}, {kReset, 14}},
         {"read_failed@11"}},
        {"a failed read does not re-arm the setup button",
         {{kSetup, 6}, {std::nullopt, 1}, {kSetup, 10}},
         {"setup@5", "read_failed@7"}},
        {"a failed read holds the settling", {{at(1), 1}, {at(3), 10}, {std::nullopt, 40}, {at(3), 15}},
         {"changed@2", "read_failed@12", "settled3@66"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(drive(c.runs), c.want) << c.what;
}

TEST(PollStep, SetupCountsOnlyOnceBooted)
{
    EXPECT_EQ(drive({{kSetup, 50}}, booting), V{});
    // Static, so the lambda below captures nothing and converts to the function pointer that
    // `poll_step` takes.
    static bool ok;
    ok = false;
    PollState s;
    auto boot_flag = [] { return ok; };
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(poll_step(s, kSetup, boot_flag).setup);
    ok = true;
    int acted = 0;
    for (int i = 1; i <= 20; ++i)
        if (poll_step(s, kSetup, boot_flag).setup)
            acted = i;
    // The 20 polls held while booting are not kept: the setup button acts on the 5th poll after
    // the flag turns true.
    EXPECT_EQ(acted, 5) << "counting starts when the boot is done";
}

}  // namespace
