// libFuzzer target: everything the engine does with bytes from the air.
//
// The first input byte picks what the rest is:
//   bits 0-1  0: a frame, through the receive filter as received;
//             1: a frame whose IPv4 and UDP checksums are made valid first,
//                so that the filter lets it through to the decoding;
//             2: a protocol header and payload, straight to DecodePacket;
//             3: a payload, through the attribute, block and result-block
//                readers.
//   bit 4     the session already has a client (SeqID set) or not.
// Accepted datagrams go on to DecodePacket and the payload readers.  Every
// buffer is a heap copy of exactly the input's size, so that a read past
// what was received is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "attr.h"
#include "cipher.h"
#include "packet.h"

namespace {

const unsigned char kClient[8] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x12, 0x34};

void walk_payload(const unsigned char *p, size_t n)
{
    ozmi::AttrReader attrs(p, n);
    ozmi::Attr a;
    size_t sum = 0;
    while (attrs.next(&a))
        for (size_t i = 0; i < a.length; ++i)
            sum += a.value[i];
    ozmi::BlockReader blocks(p, n);
    ozmi::Block b;
    while (blocks.next(&b)) {
        ozmi::AttrReader inner(b.contents, b.length);
        while (inner.next(&a))
            sum += a.length;
    }
    int32_t code;
    ozmi::read_result_block(p, n, &code);
    (void)sum;
}

void decode(std::vector<unsigned char> packet)
{
    int r = DecodePacket(packet.data(), static_cast<int>(packet.size()), nullptr);
    if (r == 0 && packet.size() >= OZMI_HEADER_LEN) {
        size_t size = ozmi::get16(packet.data() + 10);
        size_t avail = packet.size() - OZMI_HEADER_LEN;
        walk_payload(packet.data() + OZMI_HEADER_LEN, size < avail ? size : avail);
    }
}

void fix_checksums(std::vector<unsigned char> &f)
{
    if (f.size() < 34)
        return;
    unsigned char *ip = f.data() + 14;
    size_t ip_avail = f.size() - 14;
    size_t ihl = (ip[0] & 0x0F) * 4u;
    if (ihl < 20 || ihl > ip_avail)
        return;
    // The datagram: all that follows the header, as the total length says.
    size_t udp_len = ip_avail - ihl;
    ozmi::put16(ip + 2, static_cast<unsigned>(ihl + udp_len));
    ip[10] = ip[11] = 0;
    unsigned short sum = in_chksum(ip, static_cast<int>(ihl));
    memcpy(ip + 10, &sum, 2);
    if (udp_len < 8)
        return;
    unsigned char *udp = ip + ihl;
    ozmi::put16(udp + 4, static_cast<unsigned>(udp_len));
    udp[6] = udp[7] = 0;
    std::vector<unsigned char> pseudo(20 + udp_len, 0);
    pseudo[9] = 17;
    ozmi::put16(pseudo.data() + 10, static_cast<unsigned>(udp_len));
    memcpy(pseudo.data() + 12, ip + 12, 8);
    memcpy(pseudo.data() + 20, udp, udp_len);
    sum = in_chksum(pseudo.data(), static_cast<int>(pseudo.size()));
    if (sum == 0)
        sum = 0xFFFF;
    memcpy(udp + 6, &sum, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned mode = data[0];
    std::vector<unsigned char> in(data + 1, data + size);
    if (mode & 0x10)
        memcpy(SeqID, kClient, 8);
    else
        memset(SeqID, 0, 8);

    switch (mode & 0x03) {
    case 0:
    case 1: {
        if (mode & 0x01)
            fix_checksums(in);
        ozmi::RecvMsg m;
        const unsigned char *frame = in.empty() ? nullptr : in.data();
        if (ozmi::filter_frame(frame, static_cast<int>(in.size()), &m, nullptr) == ozmi::Filter::accepted)
            decode(std::vector<unsigned char>(m.data, m.data + m.length));
        break;
    }
    case 2:
        decode(in);
        break;
    case 3:
        walk_payload(in.empty() ? nullptr : in.data(), in.size());
        break;
    }
    return 0;
}
