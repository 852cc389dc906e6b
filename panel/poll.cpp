#include "poll.h"

namespace qd::panel {
namespace {

constexpr bool line(uint32_t word, unsigned n) { return (word >> n) & 1u; }

}  // namespace

int switch_position(uint32_t word, int otherwise)
{
    if (line(word, kModeLineA) && line(word, kModeLineB))
        return 4;
    if (line(word, kModeLineC))
        return 3;
    if (line(word, kModeLineB))
        return 1;
    if (line(word, kModeLineA))
        return 2;
    return otherwise;
}

PollActions poll_step(PollState &s, std::optional<uint32_t> word, bool (*boot_ok)())
{
    PollActions a;
    if (!word) {
        a.read_failed = !s.read_failing;
        s.read_failing = true;
        s.reset_polls = 0;
        s.reset_done = false;
        s.setup_polls = 0;
        return a;
    }
    s.read_failing = false;
    const uint32_t w = *word;

    // Switch: a move starts the settle count at 1, every further poll adds
    // one; past kSettlePolls the position has been held about 5 s.
    int p = switch_position(w, s.position);
    if (s.position != 0 && p != s.position) {
        a.switch_changed = true;
        s.settle = 1;
    } else if (s.settle > 0 && ++s.settle > kSettlePolls) {
        a.settled = p;
        s.settle = 0;
    }
    s.position = p;

    // Reset: from the kResetPolls-th poll in a row, once per press.
    if (!line(w, kResetLine)) {
        a.reset_polls = ++s.reset_polls;
        if (s.reset_polls >= kResetPolls && !s.reset_done) {
            a.factory_reset = true;
            s.reset_done = true;
        }
    } else {
        s.reset_polls = 0;
        s.reset_done = false;
    }

    // Setup: counted while the boot is done; acts once per press.
    if (!line(w, kSetupLine)) {
        if (boot_ok && boot_ok() && s.setup_polls < kSetupPolls)
            ++s.setup_polls;
        if (s.setup_polls >= kSetupPolls && s.armed) {
            a.setup = true;
            s.armed = false;
        }
    } else {
        s.setup_polls = 0;
        s.armed = true;
    }

    a.power_off = line(w, kPowerLine);
    return a;
}

}  // namespace qd::panel
