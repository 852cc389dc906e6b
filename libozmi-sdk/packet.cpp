// Packet layer: Ethernet/IPv4/UDP framing with its checksums, the receive
// filter, the 24-byte protocol header and the payload wrapper.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cipher.h"
#include "packet.h"
#include "trace.h"

namespace ozmi {
namespace {

// One's-complement sum of native 16-bit words; an odd last byte counts as
// the first byte of a word whose second byte is 0.
uint32_t sum_words(uint32_t sum, const unsigned char *p, size_t n)
{
    // Words are read with memcpy, so p need not be aligned; the sum is kept in 32 bits and only
    // folded later by fold().
    while (n > 1) {
        uint16_t w;
        memcpy(&w, p, 2);
        sum += w;
        p += 2;
        n -= 2;
    }
    if (n == 1) {
        uint16_t w = 0;
        memcpy(&w, p, 1);
        sum += w;
    }
    return sum;
}

// Adds the carries back into the low 16 bits until none remain, then complements; bytes that
// include a correct checksum field fold to 0, which is the test udpippktchk() makes.
unsigned short fold(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<unsigned short>(~sum & 0xFFFF);
}

// The IHL field counts 32-bit words in the low nibble of the first byte, so 0x45 gives 20 bytes.
int ip_header_length(const unsigned char *ip) { return (ip[0] & 0x0F) * 4; }

}  // namespace

Filter filter_frame(const unsigned char *frame, int length, RecvMsg *msg, const char *log_file)
{
    if (length < 1)
        return Filter::empty;
    // At least 34 bytes, the Ethernet header plus a minimal IPv4 header, are needed before any
    // header field is read.
    if (length < kEthLen + kIpLen)
        return Filter::truncated;
    const unsigned char *ip = frame + kEthLen;
    int ip_avail = length - kEthLen;

    unsigned frag = get16(ip + 6);
    // 0x3FFF covers the more-fragments flag and the 13-bit offset, so the first fragment and later
    // ones are all dropped, while the don't-fragment flag 0x4000 passes.
    if (frag & 0x3FFF) {
        OZMI_TRACE("protocol", "Fragmented(num %u) dropped", frag & 0x1FFF);
        return Filter::fragment;
    }
    if (ip[9] != IPPROTO_UDP)
        return Filter::not_udp;
    if (udpippktchk(ip, ip_avail) != 0) {
        Ozmilog(log_file, "recv packet error(udpippktchk)\n");
        return Filter::bad_checksum;
    }
    // udpippktchk has checked that the header and the whole datagram are
    // within what was received.
    const unsigned char *udp = ip + ip_header_length(ip);
    if (get16(udp + 2) != OZMI_PORT)
        return Filter::wrong_port;
    // The UDP length field less its own 8-byte header; a datagram longer than the buffer is then
    // cut to OZMI_PAYLOAD_MAX.
    int payload = static_cast<int>(get16(udp + 4)) - kUdpLen;
    if (payload < OZMI_HEADER_LEN) {
        OZMI_TRACE("protocol", "Short packet(%d) dropped", payload);
        return Filter::too_short;
    }
    if (payload > OZMI_PAYLOAD_MAX)
        payload = OZMI_PAYLOAD_MAX;
    // src_ip and src_port keep the network byte order of the packet, as Endpoint holds its
    // addresses.
    msg->length = payload;
    memcpy(msg->src_ip, ip + 12, 4);
    memcpy(msg->data, udp + kUdpLen, static_cast<size_t>(payload));
    memcpy(&msg->src_port, udp, 2);
    memcpy(msg->src_mac, frame + 6, 6);
    return Filter::accepted;
}

int open_recv_socket(const char *name, bool *bind_failed)
{
    *bind_failed = false;
    // Protocol 0: no frames until bind() names the protocol and the
    // interface (a socket made for IPv4 would take every interface's frames
    // until then, and bind() would wait for the kernel to unhook it).
    int sock = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(ETH_P_IP);
    addr.sll_ifindex = static_cast<int>(if_nametoindex(name));
    // An unknown interface name is reported as ENODEV, and errno is saved before close() can
    // change it.
    if (addr.sll_ifindex == 0 || bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        int e = addr.sll_ifindex == 0 ? ENODEV : errno;
        close(sock);
        *bind_failed = true;
        errno = e;
        return -1;
    }
    return sock;
}

Filter read_frame(int sock, RecvMsg *msg, const char *log_file)
{
    unsigned char frame[OZMI_FRAME_MAX];
    sockaddr_ll from{};
    socklen_t from_len = sizeof from;
    // A frame longer than OZMI_FRAME_MAX arrives cut; its UDP length then exceeds what was
    // received, so filter_frame() rejects it as bad_checksum.
    ssize_t n = recvfrom(sock, frame, sizeof frame, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
    if (n < 0)
        return Filter::error;
    // A packet socket also sees the frames this host sends.
    if (from.sll_pkttype == PACKET_OUTGOING)
        return Filter::outgoing;
    Filter f = filter_frame(frame, static_cast<int>(n), msg, log_file);
    // Only an accepted message records the socket, so the reply can leave through it with the
    // socket overload of send_message().
    if (f == Filter::accepted)
        msg->sock = sock;
    return f;
}

int build_frame(unsigned char *frame, const Endpoint &own, const Endpoint &peer, const Message &msg)
{
    // Zeroing the whole frame leaves every header field that SetPacketHeader() does not write at
    // 0.
    memset(frame, 0, OZMI_FRAME_MAX);
    // Enciphering adds a 4-byte prefix, so the plain payload may be 1448 bytes, or 1444 when
    // enciphered; a null seq_id, a missing key when enciphering, or a non-empty payload without a
    // pointer is refused.
    size_t room = static_cast<size_t>(kMaxPayload) - (msg.encipher ? 4 : 0);
    if (msg.length > room || (msg.length > 0 && !msg.payload) || !msg.seq_id || (msg.encipher && !msg.key))
        return -1;
    unsigned short size = static_cast<unsigned short>(msg.length);
    unsigned short crypt = 0;
    unsigned char crc8 = 0;
    // The payload is written at offset 66 first, because its final size and CRC byte are needed
    // for the protocol header.
    if (PacketDataSet(msg.encipher ? 1 : 0, frame + kPayloadOffset, msg.payload, &size, &crypt, &crc8, msg.key, 8) != 0)
        return -1;
    crypt = static_cast<unsigned short>(crypt | msg.crypt_flags);
    SetPacketHeader(frame + kHeaderOffset, msg.cmd, size, crypt, crc8, OZMI_FRAGMENT, msg.seq_id);
    // Example: 100 plain bytes keep size 100, the UDP payload is 124 with the 24-byte header, the
    // IP datagram 152 and the frame 166 bytes.
    int len = udpiphdrgen(frame + kEthLen, own.ip, peer.ip, htons(OZMI_PORT), peer.port, size + OZMI_HEADER_LEN);
    memcpy(frame, peer.mac, 6);
    memcpy(frame + 6, own.mac, 6);
    // EtherType 0x0800, IPv4.
    frame[12] = 0x08;
    frame[13] = 0x00;
    return len + kEthLen;
}

int send_message(const char *name, const Endpoint &own, const Endpoint &peer, const Message &msg)
{
    unsigned char frame[OZMI_FRAME_MAX];
    int len = build_frame(frame, own, peer, msg);
    if (len < 0)
        return -3;
    return SendPacket(frame, len, peer.mac, name);
}

int send_message(int sock, const char *name, const Endpoint &own, const Endpoint &peer, const Message &msg)
{
    unsigned char frame[OZMI_FRAME_MAX];
    int len = build_frame(frame, own, peer, msg);
    if (len < 0)
        return -3;
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_IP);
    to.sll_ifindex = static_cast<int>(if_nametoindex(name));
    to.sll_halen = 6;
    memcpy(to.sll_addr, peer.mac, 6);
    ssize_t n = -1;
    if (to.sll_ifindex != 0)
        n = sendto(sock, frame, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    else
        errno = ENODEV;
    // A short write sets no errno, so it is reported as EMSGSIZE.
    if (n != len) {
        OZMI_TRACE("protocol", "could not send packet: %s", strerror(n < 0 ? errno : EMSGSIZE));
        return -2;
    }
    OZMI_TRACE("protocol", "SendPacket(%d) END", static_cast<int>(n));
    return 0;
}

}  // namespace ozmi

using ozmi::get16;
using ozmi::put16;

extern "C" {

unsigned short in_chksum(const unsigned char *data, int length)
{
    // No data folds a zero sum, giving 0xFFFF.
    if (!data || length <= 0)
        return ozmi::fold(0);
    return ozmi::fold(ozmi::sum_words(0, data, static_cast<size_t>(length)));
}

// The same sum taken over big-endian words, returned in storage order: the
// two functions agree on every host.
unsigned short in_chksum_with_swap(const unsigned char *data, int length)
{
    // get16 reads each pair big-endian and an odd last byte becomes the high byte, so this is the
    // network-order sum; htons turns the folded result back into storage order.
    uint32_t sum = 0;
    int i = 0;
    for (; data && i + 1 < length; i += 2)
        sum += get16(data + i);
    if (data && i < length)
        sum += static_cast<uint32_t>(data[i]) << 8;
    return htons(ozmi::fold(sum));
}

int udpiphdrgen(unsigned char *h, unsigned int source_ip, unsigned int destination_ip, unsigned short source_port,
                unsigned short destination_port, int length)
{
    // The first 20 bytes are filled as a pseudo-header: protocol at byte 9, UDP length at 10,
    // addresses at 12 to 19, the rest 0 so they add nothing; summed with the UDP header and
    // payload that follow, they give the UDP checksum.
    int udp_len = length + ozmi::kUdpLen;
    // The first 20 bytes serve as the UDP pseudo-header first.
    memset(h, 0, ozmi::kIpLen);
    h[9] = IPPROTO_UDP;
    put16(h + 10, static_cast<unsigned>(udp_len));
    memcpy(h + 12, &source_ip, 4);
    memcpy(h + 16, &destination_ip, 4);
    unsigned char *udp = h + ozmi::kIpLen;
    memcpy(udp, &source_port, 2);
    memcpy(udp + 2, &destination_port, 2);
    put16(udp + 4, static_cast<unsigned>(udp_len));
    udp[6] = udp[7] = 0;
    unsigned short sum = in_chksum(h, length + ozmi::kIpLen + ozmi::kUdpLen);
    // A computed 0 is sent as 0xFFFF, because a UDP checksum of 0 means none was computed; both
    // are the same value in one's complement.
    if (sum == 0)
        sum = 0xFFFF;
    memcpy(udp + 6, &sum, 2);

    // The pseudo-header is then overwritten by the real IPv4 header: version 4 with 5 words, total
    // length, ip_id advanced by one per datagram, don't-fragment flag, TTL 64, and a checksum over
    // these 20 bytes only.
    h[0] = 0x45;
    h[1] = 0;
    put16(h + 2, static_cast<unsigned>(length + ozmi::kIpLen + ozmi::kUdpLen));
    put16(h + 4, ip_id);
    ip_id = static_cast<unsigned short>(ip_id + 1);
    put16(h + 6, 0x4000);
    h[8] = 64;
    h[9] = IPPROTO_UDP;
    h[10] = h[11] = 0;
    sum = in_chksum(h, ozmi::kIpLen);
    memcpy(h + 10, &sum, 2);
    return length + ozmi::kIpLen + ozmi::kUdpLen;
}

int udpippktchk(const unsigned char *ip, int length)
{
    if (!ip || length < ozmi::kIpLen)
        return -1;
    // -1 means the IPv4 header is short, has a bad length field or a bad checksum; -2 means the
    // UDP part is short or its checksum fails.
    int ihl = ozmi::ip_header_length(ip);
    if (ihl < ozmi::kIpLen || ihl > length)
        return -1;
    if (in_chksum(ip, ihl) != 0)
        return -1;
    // The datagram ends at the IPv4 total length (Ethernet pads short
    // frames) or at the last byte received, whichever comes first.
    int total = static_cast<int>(get16(ip + 2));
    if (total < ihl)
        return -1;
    // Example: a 28-byte datagram in a padded 60-byte frame arrives with length 46 here, so only
    // the 8 bytes after its 20-byte header count.
    int avail = (total < length ? total : length) - ihl;
    if (avail < ozmi::kUdpLen)
        return -2;
    const unsigned char *udp = ip + ihl;
    int udp_len = static_cast<int>(get16(udp + 4));
    if (udp_len < ozmi::kUdpLen || udp_len > avail)
        return -2;
    // The same pseudo-header layout that udpiphdrgen() builds, so the sum over it and the UDP
    // bytes, stored checksum included, folds to 0 when intact.
    unsigned char pseudo[ozmi::kIpLen] = {0};
    pseudo[9] = IPPROTO_UDP;
    put16(pseudo + 10, static_cast<unsigned>(udp_len));
    memcpy(pseudo + 12, ip + 12, 8);
    uint32_t sum = ozmi::sum_words(0, pseudo, sizeof pseudo);
    sum = ozmi::sum_words(sum, udp, static_cast<size_t>(udp_len));
    return ozmi::fold(sum) == 0 ? 0 : -2;
}

int SendPacket(const unsigned char *frame, int frame_length, const unsigned char *destination_mac,
               const char *interface_name)
{
    if (!frame || frame_length < ozmi::kEthLen || frame_length > OZMI_FRAME_MAX || !destination_mac ||
        !interface_name) {
        OZMI_TRACE("protocol", "could not send packet: %s", strerror(EINVAL));
        return -2;
    }
    // A socket is opened and closed for each frame; errno from sendto() is kept in e because
    // close() may overwrite it.
    int sock = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (sock < 0) {
        OZMI_TRACE("protocol", "could not send packet: %s", strerror(errno));
        return -1;
    }
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_IP);
    to.sll_ifindex = static_cast<int>(if_nametoindex(interface_name));
    to.sll_halen = 6;
    memcpy(to.sll_addr, destination_mac, 6);
    ssize_t n = -1;
    if (to.sll_ifindex != 0)
        n = sendto(sock, frame, static_cast<size_t>(frame_length), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    else
        errno = ENODEV;
    int e = errno;
    close(sock);
    if (n != frame_length) {
        OZMI_TRACE("protocol", "could not send packet: %s", strerror(n < 0 ? e : EMSGSIZE));
        return -2;
    }
    OZMI_TRACE("protocol", "SendPacket(%d) END", static_cast<int>(n));
    return 0;
}

void SetPacketHeader(unsigned char *header, unsigned short cmd, unsigned short size, unsigned short crypt_type,
                     unsigned char crc8, unsigned char fragment, const unsigned char *seq_id)
{
    // Bytes 2-5 and 8-9, and bytes 16-23 when seq_id is null, are not written; build_frame() has
    // zeroed them beforehand.
    put16(header + 0, OZMI_PKT_VERSION);
    put16(header + 6, cmd);
    put16(header + 10, size);
    put16(header + 12, crypt_type);
    header[14] = crc8;
    header[15] = fragment;
    if (seq_id)
        memcpy(header + 16, seq_id, 8);
}

int PacketDataSet(int encipher, unsigned char *destination, const unsigned char *plain, unsigned short *size,
                  unsigned short *crypt_type, unsigned char *crc8, const unsigned char *key, int key_length)
{
    // *size is the plain length on entry and the written length on return.
    if (!destination || !size || !crypt_type || !crc8 || (*size > 0 && !plain))
        return -1;
    if (encipher == 1) {
        // Refused when the 4-byte prefix would push the size past 16 bits.
        if (*size > 0xFFFF - 4)
            return -1;
        int n = *size;
        // The cipher text goes at offset 4, the salt at 2 and the plain length at 0, so 100 plain
        // bytes leave *size at 104.
        if (EncodeRC4(plain, destination + 4, n, crc8, destination + 2, key, key_length) != 0)
            return -1;
        *crypt_type = OZMI_CRYPT_ENCIPHERED;
        put16(destination, static_cast<unsigned>(n));
        *size = static_cast<unsigned short>(n + 4);
        return 0;
    }
    // A plain payload is copied unchanged, memmove allowing overlap; crypt_type and crc8 keep what
    // the caller set.
    if (*size > 0)
        memmove(destination, plain, *size);
    return 0;
}

// Bit 4 of CryptType, the 0x0010 flag that Message::crypt_flags can OR in.
int GetSecurityType(unsigned short crypt_type) { return (crypt_type >> 4) & 1; }

// Writes the 8-byte result block {7, 0, 4, code} at the start of buffer and adds 8 to *size;
// buffer must hold 8 bytes.
void SetErrorPacket(unsigned char *buffer, unsigned short *size, int code)
{
    buffer[0] = 0x07;
    buffer[1] = 0x00;
    put16(buffer + 2, 4);
    ozmi::put32(buffer + 4, static_cast<uint32_t>(code));
    *size = static_cast<unsigned short>(*size + 8);
}

}  // extern "C"
