// The hardware boundary.  Everything the device's flash, drivers and kernel
// modules provide is reached through these calls; each has a `device`
// implementation (the real requests) and a `sim` implementation (state files
// of the emulated device under /var/sim, see docs/sim.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/time.h>
#include <vector>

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

// Wi-Fi driver requests on the radio interfaces (ra0..ra3, rai0..rai3).
// Each returns false with the reason in `err` ("socket: ...", "ioctl: ...",
// or what is wrong with the driver's answer) when the request fails; an
// answer whose lengths do not fit its record is refused that way, never cut.

// A WPS credential as the driver hands it over.
struct WscCredential {
    std::string ssid;         // 1 to 32 bytes
    unsigned auth = 0;        // authentication: 1 OPEN, 2 WPAPSK, 4 SHARED, 8 WPA, 16 WPA2, 32 WPA2PSK, 34 both PSKs
    unsigned encryption = 0;  // 1 NONE, 2 WEP, 4 TKIP, 8 AES, 12 TKIP and AES
    unsigned key_index = 0;   // WEP key number, 1 to 4 (0 when the driver gives none)
    std::string key;          // up to 64 bytes: passphrase, PSK or WEP key
};
constexpr size_t kWscSsidMax = 32;
constexpr size_t kWscKeyMax = 64;

// One entry of the driver's associated-station table (32 entries).
struct WifiStation {
    uint8_t mac[6] = {};
    uint8_t state = 0;     // 3 while associated
    uint8_t phy_mode = 0;  // the station's PHY mode, as the driver numbers them
};
constexpr size_t kWifiStationsMax = 32;

// The interface's WPS state word (34: an external registrar has configured
// the access point).
bool wifi_wps_status(const char *ifname, unsigned &status, std::string &err);
// The credential the last WPS exchange left in the driver; `cred` empty when
// it holds none.
bool wifi_wps_credential(const char *ifname, std::optional<WscCredential> &cred, std::string &err);
// The credential of the driver's own registrar; `cred` empty when none.
bool wifi_registrar_credential(const char *ifname, std::optional<WscCredential> &cred, std::string &err);
// The associated-station table: the entries in use (MAC not all zero), in
// the driver's order, at most kWifiStationsMax.
bool wifi_stations(const char *ifname, std::vector<WifiStation> &stations, std::string &err);
// Tell the Wi-Fi driver (through `ifname`) or the Ethernet driver (through
// the Ethernet or VLAN interface `ifname`) the LAN bridge's MAC address.
bool wifi_set_bridge_mac(const char *ifname, const uint8_t mac[6], std::string &err);
bool eth_set_bridge_mac(const char *ifname, const uint8_t mac[6], std::string &err);

// Front-panel controls through the GPIO driver: make `line` (0..31) an
// input, and read the 32-bit input word (a line reads as its bit).  False
// with a message in `err` when the driver cannot be reached or refuses.
bool gpio_set_input(unsigned line, std::string &err);
bool gpio_read(uint32_t &word, std::string &err);

// The power switch's shutdown: send `sig` to every process but the caller
// and init, as kill(-1, sig) does.  The emulated device also spares the
// sandbox's own processes (the ones /sim/bin/device-reboot keeps).  False
// with a message in `err` when no signal could be sent.
bool signal_all_processes(int sig, std::string &err);

// Wall-clock time: the device's clock, which `date -s`, `hwclock` and the
// NTP client set.  Every reading of the time of day goes through here.
struct timeval clock_now();

}  // namespace qd::hw
