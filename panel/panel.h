// What the panel's programs (button_watch, slider_read, wifi_lamp) share:
// the quiet-LED rule, LED changes under it, the GPIO input word, and the
// button daemon's actions on what a poll found (poll.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qd::panel {

// LEDs are left alone in the user-defined power-saving mode with quiet
// LEDs (now_eco_mode "2", userdefmode_led "1").
bool leds_dimmed();

// LED changes through the LED library, each unless the LEDs are dimmed.
void led_set_on(int id);
void led_set_off(int id);
void led_blink(int id, int pattern);  // pattern 1..5
void led_stop_blink(int id);

// Sets lines `lines` to input; false with the driver's message in `err`
// when one could not be set.
bool gpio_inputs(const unsigned *lines, unsigned n, std::string &err);
// The input word, or nothing (with the message in `err`) when the read
// failed.
std::optional<uint32_t> gpio_word(std::string &err);

// Waits `ms` nominal milliseconds through the sleep seam.  At a time scale
// of 0 (waits not waited, as in tests and the emulated device) a polling
// loop still waits a tenth of its period in real time, so that it does not
// spin.
void poll_wait_ms(unsigned ms);

struct PollState;

// One poll of the button daemon: read the panel (poll.h), act on it.
void poll_once(PollState &s);

// The button daemon's actions.
// The switch came to rest at `position`: "/usr/sbin/slider_read OLD NEW &",
// AutoSwitch, and at automatic LED 46 on and 45 off.
void switch_settled(int position);
// Reset held 3 s: factory defaults.
void factory_reset();
// The setup button: the power-saving schedule's exception, an Ozmi/WPS
// session of the access point or of the station link, or the log line
// when both radios are off.
void setup_button();
// The power switch is set: the device goes down; back on, it reboots.
// Returns only after "reboot" was run.
void power_off();

}  // namespace qd::panel
