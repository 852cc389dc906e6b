// Link check sessions: the two roles exchange one request and its answer
// through the packet layer, the cipher and the sequence identifiers, and
// log what they accept.  The station broadcasts an enciphered initial
// request; the access point answers the first request it accepts with the
// reply command and a result block of code 0, and both sessions end.
//
// Results: 0 exchange done; 1 socket failure; 2 nothing usable received in
// time (access point: 180 s; station: 10 retries of 2 s).
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "attr.h"
#include "cipher.h"
#include "clock.h"
#include "dpl.h"
#include "packet.h"
#include "qd/sys.h"
#include "session.h"
#include "trace.h"

namespace ozmi {
namespace {

constexpr unsigned kSessionLimit = 180;  // seconds
constexpr unsigned kReceiveWait = 2;     // seconds
constexpr int kRetries = 10;

const char *message_file() { return (return_option() & OZMI_OPT_MSGFILE) ? OZMI_MSG_FILE : nullptr; }

Endpoint own_endpoint()
{
    Endpoint own;
    DPL_GetLanMacAddr(own.mac);
    own.ip = DPL_GetLanIpAddr();
    own.port = htons(OZMI_PORT);
    return own;
}

int open_socket(const char *ifn, const char *log, const char *prefix)
{
    bool bind_failed = false;
    int sock = open_recv_socket(ifn, &bind_failed);
    if (sock < 0)
        logf(log, "%s%s : %s\n", prefix, bind_failed ? "could not bind sock to device" : "socket call failed",
             strerror(errno));
    return sock;
}

// Version and fragment checks, then DecodePacket: true when the datagram
// can be used.
bool usable(RecvMsg &m, const char *log, const char *prefix)
{
    unsigned char *h = m.data;
    if (get16(h) == 0) {
        logf(log, "%sPktVersion(%04x) < LOWEST_VERSION\n", prefix, get16(h));
        return false;
    }
    if (h[15] != OZMI_FRAGMENT) {
        logf(log, "%sCatch Fragment Packet (%02X) :  %s\n", prefix, h[15], mac_text(m.src_mac).c_str());
        return false;
    }
    return DecodePacket(h, m.length, log) == 0;
}

void accepted(const RecvMsg &m, const char *log, const char *prefix)
{
    logf(log, "%sAccepted %04X (%u bytes) from %s\n", prefix, get16(m.data + 6), get16(m.data + 10),
         mac_text(m.src_mac).c_str());
}

void report(int result)
{
    DPL_SetError(result == 0 ? "" : qd::format("ERROR %d", result).c_str());
}

// Answers one request: the reply command with a result block of code 0,
// enciphered when the request was or asked to be.
bool answer(const char *ifn, const Endpoint &own, const RecvMsg &m)
{
    const unsigned char *h = m.data;
    unsigned cmd = get16(h + 6);
    unsigned char id[8];
    memcpy(id, h + 16, 8);
    CryptSeqNo(id, 8, DefaultWEP, 5);
    EncodeSeqID(id, 8, DefaultWEP, 5);

    unsigned char body[8];
    unsigned short size = 0;
    SetErrorPacket(body, &size, 0);
    bool encipher = (get16(h + 12) & (OZMI_CRYPT_ENCIPHERED | OZMI_CRYPT_REQUEST)) != 0;
    Message reply;
    reply.cmd = static_cast<unsigned short>(cmd + 0x10);
    reply.payload = body;
    reply.length = size;
    reply.encipher = encipher;
    reply.crypt_flags = (encipher && cmd == KVRN_CMD__SET_INIT_REQ) ? OZMI_CRYPT_REQUEST : 0;
    reply.seq_id = id;
    reply.key = SeqID;
    Endpoint peer;
    memcpy(&peer.ip, m.src_ip, 4);
    peer.port = m.src_port;
    memcpy(peer.mac, m.src_mac, 6);
    return send_message(ifn, own, peer, reply) == 0;
}

}  // namespace

int standalone_ap(const char *ifn)
{
    const char *log = message_file();
    Endpoint own = own_endpoint();
    memset(SeqID, 0, sizeof SeqID);
    int sock = open_socket(ifn, log, "");
    int result = 1;
    if (sock >= 0) {
        result = 2;
        Stopwatch clock;
        while (!clock.over(kSessionLimit)) {
            if (wait_readable(sock, kReceiveWait) <= 0)
                continue;
            RecvMsg m;
            if (read_frame(sock, &m, log) != Filter::accepted || !usable(m, log, ""))
                continue;
            unsigned cmd = get16(m.data + 6);
            if (cmd != KVRN_CMD__SET_INIT_REQ && cmd != KVRN_CMD__SET_SECURE_REQ && cmd != KVRN_CMD__RESTART_REQ)
                continue;
            accepted(m, log, "");
            DPL_Notify_OzmiPacketRecv(static_cast<int>(cmd), m.src_mac);
            if (answer(ifn, own, m)) {
                result = 0;
                break;
            }
        }
        if (result == 2)
            logf(log, "Timeout no valid request\n");
        close(sock);
    }
    report(result);
    OZMI_TRACE("server", "result = %d", result);
    return result;
}

int standalone_sta(const char *ifn)
{
    const char *log = message_file();
    Endpoint own = own_endpoint();
    int sock = open_socket(ifn, log, "STA : ");
    int result = 1;
    if (sock >= 0) {
        unsigned char ids[8];
        MakeSendSeqID(1, ids, own.mac, 6);
        memcpy(SeqID, ids, 8);
        unsigned char scrambled[8];
        memcpy(scrambled, ids, 8);
        CryptSeqNo(scrambled, 8, DefaultWEP, 5);

        // Initial request: station name and the bands it has.
        char vendor[144] = "", product[144] = "";
        DPL_GetVendorName(vendor);
        DPL_GetProductName(product);
        std::string name = std::string(vendor) + " " + product;
        unsigned char body[528];
        AttrWriter attrs(body + 4, sizeof body - 4);
        attrs.add_string(0x50, name.substr(0, 255).c_str());
        attrs.add_u32(0x60, 0x3);
        put_block_head(body, 0, static_cast<uint16_t>(attrs.size()));

        Message request;
        request.cmd = KVRN_CMD__SET_INIT_REQ;
        request.payload = body;
        request.length = 4 + attrs.size();
        request.encipher = true;
        request.crypt_flags = OZMI_CRYPT_REQUEST;
        request.seq_id = scrambled;
        request.key = SeqID;
        Endpoint broadcast;
        broadcast.ip = 0xFFFFFFFFu;
        broadcast.port = htons(OZMI_PORT);
        memset(broadcast.mac, 0xFF, 6);

        result = 2;
        for (int sent = 0; sent <= kRetries && result == 2; ++sent) {
            if (send_message(ifn, own, broadcast, request) != 0) {
                logf(log, "STA : SendMessage Internal error : %s\n", strerror(errno));
                result = 1;
                break;
            }
            while (wait_readable(sock, kReceiveWait) > 0) {
                RecvMsg m;
                if (read_frame(sock, &m, log) != Filter::accepted || !usable(m, log, "STA : "))
                    continue;
                if (get16(m.data + 6) != KVRN_CMD__SET_INIT_REPLY || CheckRecvSeqID(ids, m.data + 16) != 0)
                    continue;
                accepted(m, log, "STA : ");
                result = 0;
                break;
            }
        }
        if (result == 2)
            logf(log, "STA : Retry over (%d)\n", -1);
        close(sock);
    }
    report(result);
    OZMI_TRACE("server_sta", "result = %d", result);
    return result;
}

}  // namespace ozmi
