// The front panel as the button daemon sees it: one poll of the GPIO input
// word turned into what to do.  No store, no commands: poll_step() is a
// plain function of the daemon's state and the word, so that hold times,
// settling and read failures are tested without waiting.
#pragma once

#include <cstdint>
#include <optional>

namespace qd::panel {

// GPIO lines (a line reads as its bit of the input word).
constexpr unsigned kResetLine = 11;  // reset button, pressed reads 0
constexpr unsigned kSetupLine = 18;  // setup (Ozmi/WPS) button, pressed reads 0
constexpr unsigned kModeLineA = 10;  // mode switch contacts 10, 6, 7
constexpr unsigned kModeLineB = 6;
constexpr unsigned kModeLineC = 7;
constexpr unsigned kPowerLine = 8;  // power switch, set reads 1
constexpr unsigned kPanelLines[] = {kResetLine, kSetupLine, kModeLineA, kModeLineB, kModeLineC, kPowerLine};

constexpr unsigned kPollMs = 200;    // one poll every 200 ms
constexpr int kResetPolls = 15;      // reset held 3 s: factory defaults
constexpr int kSetupPolls = 5;       // setup held 1 s: the button acts
constexpr int kSettlePolls = 24;     // switch still for about 5 s: settled

// Switch position (the AutoSwitch values 1 router, 2 bridge, 3 automatic,
// 4 wireless bridge) from lines 10, 6 and 7; no contact gives `otherwise`.
int switch_position(uint32_t word, int otherwise);

struct PollState {
    int position = 0;       // switch position of the last poll, 0 at start
    int settle = 0;         // polls since the switch last moved, 0 when still
    int reset_polls = 0;    // polls in a row with the reset button down
    int setup_polls = 0;    // counted polls with the setup button down
    bool armed = true;      // the setup button may act (released since it last did)
    bool reset_done = false;  // this press of the reset button has acted
    bool read_failing = false;  // the last read failed
};

struct PollActions {
    bool read_failed = false;     // the first failed read of a spell: say so
    bool switch_changed = false;  // the switch moved ("swtich changed trigger")
    int settled = 0;              // the switch came to rest at this position
    int reset_polls = 0;          // the reset button is down for this many polls
    bool factory_reset = false;   // reset held long enough: factory defaults
    bool setup = false;           // the setup button acts
    bool power_off = false;       // the power switch is set
};

// One poll.  `word` is the input word, or nothing when the read failed: a
// failed read is no input (the buttons count as released for their hold
// counts, without re-arming the setup button; the switches keep their last
// state).  `boot_ok` says whether the boot is done (the setup button counts
// only then); it is asked only while that button is down.
PollActions poll_step(PollState &s, std::optional<uint32_t> word, bool (*boot_ok)());

}  // namespace qd::panel
