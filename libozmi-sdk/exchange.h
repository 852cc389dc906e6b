// What both sessions do around one exchange: the protocol log, the session
// socket, the addresses and payload of a received datagram, platform texts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "packet.h"

namespace ozmi {

// The protocol log file of the session: the message file (option bit 0x01,
// always set by main()), or none.
const char *message_file();

// The receive socket bound to `ifname`; on failure -1, with "<prefix>socket
// call failed : <error>" or "<prefix>could not bind sock to device :
// <error>" logged.
int open_session_socket(const char *ifname, const char *log, const char *prefix);

// Where a datagram came from: its source address, port and Ethernet MAC.
Endpoint sender_of(const RecvMsg &m);

// The payload behind the protocol header of an accepted datagram: the
// header's `size` (the plaintext length once deciphered), but never more
// than arrived.
const unsigned char *payload_of(const RecvMsg &m);
size_t payload_length(const RecvMsg &m);

// A text from a platform getter into `buf` of `size` bytes: cleared first
// and always terminated, whatever the callback leaves.
template <class F>
void get_text(char *buf, size_t size, F getter)
{
    memset(buf, 0, size);
    getter(buf);
    buf[size - 1] = '\0';
}

// "%02X:%02X:%02X:%02X:%02X:%02X %02X%02X" of an 8-byte identifier.
std::string seq_text(const unsigned char *id);

}  // namespace ozmi
