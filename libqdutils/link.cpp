// Link state of the switch ports, from the switch's port status registers.
#include <cstdio>
#include <string>

#include "qd/hw.h"
#include "qdutils.h"

namespace {

constexpr const char *kSwitchIf = "eth2";  // the switch's CPU port
constexpr unsigned kSwitchPhy = 31;
constexpr int kWanPort = 4;
constexpr int kLanPorts = 4;  // ports 0 to 3

// Port status register bits.
constexpr unsigned kLinkUp = 1u << 0;
constexpr unsigned kFullDuplex = 1u << 1;
constexpr unsigned kSpeedShift = 2;  // 2 bits: 0 = 10, 1 = 100, 2 = 1000 Mbit/s

// Reads the port's status register into `value`.  When it cannot be read
// the reason is printed, `value` is 0 (no link) and the result is false: a
// library call never ends its caller's process.
bool port_status(int port, unsigned &value)
{
    value = 0;
    std::string err;
    if (!qd::hw::mii_read(kSwitchIf, kSwitchPhy, 0x3008 + 0x100 * static_cast<unsigned>(port), value, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        value = 0;
        return false;
    }
    return true;
}

unsigned wan_status()
{
    unsigned value;
    port_status(kWanPort, value);
    return value;
}

}  // namespace

extern "C" {

int getWanLinkStatus(void)
{
    return wan_status() & kLinkUp ? 1 : 0;
}

int getLanLinkStatus(void)
{
    // The first port with link ends the scan; so does a failed read.
    for (int port = 0; port < kLanPorts; ++port) {
        unsigned value;
        if (!port_status(port, value))
            return 0;
        if (value & kLinkUp)
            return 1;
    }
    return 0;
}

int getWanLinkSpeed(void)
{
    return static_cast<int>((wan_status() >> kSpeedShift) & 3u);
}

int getWanLinkMultiplexing(void)
{
    return wan_status() & kFullDuplex ? 1 : 0;
}

}  // extern "C"
