// The hardware boundary.  Everything the device's flash, drivers and kernel
// modules provide is reached through these calls; each has a `device`
// implementation (the real requests) and a `sim` implementation (state files
// of the emulated device under /var/sim, see docs/sim.md).
#pragma once

#include <cstddef>
#include <string>
#include <sys/time.h>

namespace qd::hw {

// Flash partitions by name ("nvram": the configuration store's two image
// slots).  Bytes never written read as 0xFF, as erased flash does.  A write
// returns only once the data is durable.  Both return false with a message
// in `err` on failure.
bool flash_read(const char *part, size_t offset, void *buf, size_t len, std::string &err);
bool flash_write(const char *part, size_t offset, const void *buf, size_t len, std::string &err);

// Write a firmware image to the firmware partition.
bool firmware_write(const void *image, size_t len, std::string &err);
// Largest image the firmware partition takes.
size_t firmware_max_size();

// Front-panel LEDs, by the driver's number 0..kLedMaxId.  A blink pattern runs
// on its own until the LED is set again.  Both return false with a message in
// `err` on failure (a bad id, or the driver refusing); led_get reports a LED
// that was never set as off.
enum class LedState { off, on, blink1, blink2, blink3, blink4, blink5 };
constexpr int kLedMaxId = 63;
bool led_set(int id, LedState state, std::string &err);
bool led_get(int id, LedState &state, std::string &err);

// Switch registers: read MII register `reg` of PHY `phy` through the Ethernet
// device `ifname` (the switch's CPU port).  False with the reason in `err`
// ("socket: ..." or "ioctl: ..." and the system's error text) when the
// request cannot be made.
bool mii_read(const char *ifname, unsigned phy, unsigned reg, unsigned &value, std::string &err);

// Wall-clock time: the device's clock, which `date -s`, `hwclock` and the
// NTP client set.  Every reading of the time of day goes through here.
struct timeval clock_now();

}  // namespace qd::hw
