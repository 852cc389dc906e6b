// Packet layer internals: the receive filter, the raw sockets and the
// building of outgoing frames.
#pragma once

#include <cstddef>

#include "ozmi_sdk.h"

namespace ozmi {

constexpr int kEthLen = 14;
constexpr int kIpLen = 20;
constexpr int kUdpLen = 8;
constexpr int kHeaderOffset = kEthLen + kIpLen + kUdpLen;             // 42
constexpr int kPayloadOffset = kHeaderOffset + OZMI_HEADER_LEN;       // 66
constexpr int kMaxPayload = OZMI_FRAME_MAX - kPayloadOffset;          // 1448

// What the receive loop hands to the protocol code for an accepted datagram.
struct RecvMsg {
    int sock = -1;
    int length = 0;                           // UDP length - 8: bytes in data
    unsigned char src_ip[4] = {0, 0, 0, 0};   // as in the packet
    unsigned char data[OZMI_PAYLOAD_MAX] = {}; // protocol header and payload
    unsigned short src_port = 0;              // network order, as in the packet
    unsigned char src_mac[6] = {0, 0, 0, 0, 0, 0};
};

enum class Filter {
    accepted,
    empty,        // nothing read
    truncated,    // too short to hold the IPv4 header
    fragment,     // IPv4 fragment, first or later
    not_udp,
    bad_checksum, // udpippktchk failed (logged to the message file)
    wrong_port,
    too_short,    // datagram shorter than the protocol header
    outgoing,     // a frame this host sent (seen on a packet socket)
    error,        // the read failed
};

// The receive filter over one frame of `length` bytes (Ethernet header
// first).  Fills *msg only for an accepted datagram.  `log_file` may be null.
Filter filter_frame(const unsigned char *frame, int length, RecvMsg *msg, const char *log_file);

// A raw packet socket for IPv4 frames bound to `ifname`; -1 on failure, with
// errno set and *bind_failed telling whether socket() or bind() failed.
// It takes frames only once it is bound, so none from another interface
// wait in it.
int open_recv_socket(const char *ifname, bool *bind_failed);

// Reads one frame from the socket and applies the receive filter.
Filter read_frame(int sock, RecvMsg *msg, const char *log_file);

// The addresses of one end of an exchange, all as on the wire.
struct Endpoint {
    unsigned int ip = 0;
    unsigned short port = 0;
    unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
};

// An outgoing message: everything that goes into the protocol header.
struct Message {
    unsigned short cmd = 0;
    const unsigned char *payload = nullptr;
    size_t length = 0;
    bool encipher = false;                // payload enciphered with `key`
    unsigned short crypt_flags = 0;       // ORed into CryptType (0x0010)
    const unsigned char *seq_id = nullptr; // 8 bytes, already scrambled
    const unsigned char *key = nullptr;   // 8 bytes of key material
};

// Builds the whole frame into `frame` (OZMI_FRAME_MAX bytes): payload,
// protocol header, IPv4/UDP headers from port 22416, Ethernet header.
// Returns the frame length, or -1 when the payload does not fit or cannot
// be enciphered.
int build_frame(unsigned char *frame, const Endpoint &own, const Endpoint &peer, const Message &msg);

// build_frame() and SendPacket() on `ifname`: 0, -1 (no socket), -2 (send
// failed), -3 (not built).
int send_message(const char *ifname, const Endpoint &own, const Endpoint &peer, const Message &msg);

// The same on a session's socket from open_recv_socket() (bound to
// `ifname`, so the frame leaves there only), instead of a socket of its
// own: closing a packet socket waits for the kernel to quiesce, which
// costs milliseconds per frame.  0, -2 (send failed), -3 (not built).
int send_message(int sock, const char *ifname, const Endpoint &own, const Endpoint &peer, const Message &msg);

}  // namespace ozmi
