// What the parts of the engine share, inside the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

#include "cfgbeacon_sdk.h"

// The platform layer is optional, function by function: every PL_
// function and wireless query is a weak reference, null when the
// executable does not define it.
#pragma weak PL_GetLanIpAddrTextR
#pragma weak PL_GetLanMacAddrTextR
#pragma weak PL_GetHttpdRootPasswdR
#pragma weak PL_Get11aIfNameR
#pragma weak PL_Get11gIfNameR
#pragma weak PL_GetProductNameR
#pragma weak PL_GetVersionNameR
#pragma weak PL_GetAccessPointNameR
#pragma weak PL_GetWirelessVersionNameR
#pragma weak PL_GetDhcpdExcludeSetR
#pragma weak PL_GetAttackReceiverIpAddrTextR
#pragma weak PL_FindIpAddrInDhcpLeaseInfo
#pragma weak PL_GetLanIpAddrBinary
#pragma weak PL_GetLanNetMaskBinary
#pragma weak PL_IsLogin
#pragma weak PL_IsBridgeMode
#pragma weak PL_IsRouterMode
#pragma weak PL_IsRepeterMode
#pragma weak PL_SetBridgeLanIsDhcp
#pragma weak PL_SetBridgeLanIsManual
#pragma weak PL_SetRouterLanIsManual
#pragma weak PL_GetIfLinkState
#pragma weak PL_GetWanIfStat
#pragma weak PL_GetHwSwitchMode
#pragma weak PL_GetSwSwitchMode
#pragma weak PL_GetBridgeLanIsDhcp
#pragma weak PL_GetBridgeLanDhcpStatus
#pragma weak PL_GetStaIsConnected
#pragma weak PL_CommitRestart
#pragma weak PL_BlockAccess
#pragma weak IsWlanUseful
#pragma weak Get_d11_Channel
#pragma weak Get_d11_ESSID
#pragma weak Get_d11_BSSID
#pragma weak Get_d11g_Mode
#pragma weak GetStations

namespace cfgbeacon {

// -o: every platform call traced on standard output.
extern int s_odm_cfgbeacon_debug;
// The option word (-d, -n, --nofork).
extern unsigned int cfgbeacon_app_options;

// The device ID (LAN MAC address), all zero until set.
extern unsigned char device_id[6];
// The IPv4 identification of the next udpiphdrgen() header.
extern uint16_t ip_id;

// Little-endian fields, byte by byte.
inline void put16(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline unsigned get16(const unsigned char *p) { return p[0] | (p[1] << 8); }
inline uint32_t get32(const unsigned char *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The header fields' offsets.
enum : size_t {
    kOffHeaderSize = 0,
    kOffReplyMode = 2,
    kOffVersion = 4,
    kOffCommand = 8,
    kOffOptionSize = 10,
    kOffSequence = 12,
    kOffSource = 16,
    kOffDest = 22,
    kOffResult = 28,
    kMinDatagram = 30,
};

// Seconds of the steady clock (key ages).
long now_seconds();

// Where replies go.  By default SendPacket(); tests and the fuzz target put
// a catcher here: (bytes, length, address, port) -> bytes sent or -1.
using SendHook = std::function<int(const unsigned char *, int, uint32_t, uint16_t)>;
void set_send_hook(SendHook hook);
int send_reply(int sock, const unsigned char *buf, int len, uint32_t addr, uint16_t port);

// The key table back to empty (tests, fuzzing).
void clear_keys();
size_t key_count();

// 4 bytes of the kernel's random source, never 0.
uint32_t new_key();

// The full product text "<product> Ver. <version>".
std::string product_text();

// Answers a discovery `request` (its header, 32 bytes, missing bytes 0)
// from addr:port; false when nothing was sent.
bool discovery_reply(int sock, const unsigned char *request, uint32_t addr, uint16_t port);

// A manual LAN address the device is reachable at (see messages.cpp).
bool usable_lan_address(uint32_t addr, uint32_t mask);

// Pid files: "/var/run/cfgbeacond-<interface>-child-<n>.pid", one per
// listener, removed when it ends.  The path of this process's own (empty
// in a process that is no listener), for the signal handlers.
extern char g_listener_pid_file[128];
std::string pid_file(const char *ifname, int child);
bool write_pid_file(const std::string &path, pid_t pid);

}  // namespace cfgbeacon
