/*
 * Helpers shared by the sessions around one exchange. They pick the log file from the option word
 * and open the receive socket, logging which step failed. They also pull the sender, the payload
 * and a printable identifier out of a received datagram.
 */
#include <cerrno>
#include <cstring>

#include "cipher.h"
#include "exchange.h"
#include "qd/sys.h"
#include "trace.h"

namespace ozmi {

const char *message_file() { return (return_option() & OZMI_OPT_MSGFILE) ? OZMI_MSG_FILE : nullptr; }

int open_session_socket(const char *ifname, const char *log, const char *prefix)
{
    bool bind_failed = false;
    int sock = open_recv_socket(ifname, &bind_failed);
    if (sock < 0)
        logf(log, "%s%s : %s\n", prefix, bind_failed ? "could not bind sock to device" : "socket call failed",
             strerror(errno));
    return sock;
}

Endpoint sender_of(const RecvMsg &m)
{
    Endpoint e;
    memcpy(&e.ip, m.src_ip, 4);
    e.port = m.src_port;
    memcpy(e.mac, m.src_mac, 6);
    return e;
}

const unsigned char *payload_of(const RecvMsg &m) { return m.data + OZMI_HEADER_LEN; }

size_t payload_length(const RecvMsg &m)
{
    if (m.length <= OZMI_HEADER_LEN)
        return 0;
    size_t avail = static_cast<size_t>(m.length - OZMI_HEADER_LEN);
    // Bytes 10-11 of the header give the payload size, which is clamped to what arrived. For
    // example, size 100 with 60 bytes past the 24-byte header yields 60.
    size_t size = get16(m.data + 10);
    return size < avail ? size : avail;
}

std::string seq_text(const unsigned char *id)
{
    return qd::format("%02X:%02X:%02X:%02X:%02X:%02X %02X%02X", id[0], id[1], id[2], id[3], id[4], id[5], id[6],
                      id[7]);
}

}  // namespace ozmi
