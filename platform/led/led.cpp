// libled: the LED calls of the system, on the hardware boundary.
#include <cstdio>

#include "led.h"
#include "qd/hw.h"

namespace {

using qd::hw::LedState;

// These checks let led_state return static_cast<int> of a LedState as the matching LED_STATE_*
// value, and keep the C id range equal to the hardware one.
static_assert(LED_ID_MAX == qd::hw::kLedMaxId);
static_assert(LED_STATE_OFF == static_cast<int>(LedState::off) &&
              LED_STATE_ON == static_cast<int>(LedState::on));
static_assert(LED_STATE_BLINK1 == static_cast<int>(LedState::blink1) &&
              LED_STATE_BLINK5 == static_cast<int>(LedState::blink5));

// Shared by every setter: 0 on success; otherwise it prints the boundary's message on standard
// error after the prefix "led: " and returns -1.
int set(int id, LedState state)
{
    std::string err;
    if (qd::hw::led_set(id, state, err))
        return 0;
    fprintf(stderr, "led: %s\n", err.c_str());
    return -1;
}

}  // namespace

extern "C" {

int led_on(int id) { return set(id, LedState::on); }
int led_off(int id) { return set(id, LedState::off); }
int led_blink_mode1(int id) { return set(id, LedState::blink1); }
int led_blink_mode2(int id) { return set(id, LedState::blink2); }
int led_blink_mode3(int id) { return set(id, LedState::blink3); }
int led_blink_mode4(int id) { return set(id, LedState::blink4); }
int led_blink_mode5(int id) { return set(id, LedState::blink5); }
// Ending a pattern means setting the LED off, so the call also succeeds on an LED that was not
// blinking.
int led_blink_exit(int id) { return set(id, LedState::off); }

int led_state(int id)
{
    LedState state;
    std::string err;
    if (qd::hw::led_get(id, state, err))
        return static_cast<int>(state);
    fprintf(stderr, "led: %s\n", err.c_str());
    return -1;
}

}  // extern "C"
