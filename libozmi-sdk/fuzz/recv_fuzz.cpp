// libFuzzer target: everything the engine does with bytes from the air.
//
// The first input byte picks what the rest is:
//   bits 0-1  0: a frame, through the receive filter as received;
//             1: a frame whose IPv4 and UDP checksums are made valid first,
//                so that the filter lets it through to the decoding;
//             2: a protocol header and payload, straight to DecodePacket;
//             3: a payload, through the attribute, block and result-block
//                readers and every message reader.
//   bit 4     the session already has a client (SeqID set) or not.
//   bits 5-6  the bands the reading station has (0x20 5 GHz, 0x40
//             2.4 GHz), for the product information and the secure reply.
// Accepted datagrams go on to DecodePacket and the payload readers.  Every
// buffer is a heap copy of exactly the input's size, so that a read past
// what was received is caught.  What a message reader accepts is encoded
// again and must read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "attr.h"
#include "cipher.h"
#include "messages.h"
#include "packet.h"

namespace {

const unsigned char kClient[8] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x12, 0x34};

bool g_has_11a = false, g_has_11g = false;

void check(bool ok)
{
    if (!ok)
        abort();
}

// Exactly `n` bytes on the heap.
std::vector<unsigned char> exact(const unsigned char *p, size_t n) { return std::vector<unsigned char>(p, p + n); }

struct Texts {
    char buf[4][OZMI_NAME_SIZE];
    PRODUCT_DATA d[3];
    PRODUCT_INFO product;
    STATION_DATA station;
    Texts()
    {
        memset(buf, 0, sizeof buf);
        memset(&product, 0, sizeof product);
        for (int i = 0; i < 3; ++i)
            d[i] = PRODUCT_DATA{0, buf[i]};
        product.ApVersion = &d[0];
        product.ApName = &d[1];
        product.VenderName = &d[2];
        station = STATION_DATA{0, 0, buf[3]};
    }
};

bool same_wep(const OZMI_DATA_WEP &a, const OZMI_DATA_WEP &b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

bool same_wpa(const OZMI_DATA_WPAPSK &a, const OZMI_DATA_WPAPSK &b)
{
    return a.KeyLen == b.KeyLen && strcmp(a.SSID, b.SSID) == 0 && strcmp(a.PSK, b.PSK) == 0;
}

void read_messages(const unsigned char *data, size_t n)
{
    std::vector<unsigned char> copy = exact(data, n);
    const unsigned char *p = copy.empty() ? nullptr : copy.data();
    unsigned char out[4096];
    ozmi::Head head;
    if (ozmi::read_head(p, n, &head)) {
        std::vector<unsigned char> body = exact(head.body, head.length);
        const unsigned char *b = body.empty() ? nullptr : body.data();
        int32_t code;
        ozmi::result_code(head, &code);

        Texts t, again;
        uint32_t options = 0, options_again = 0;
        if (ozmi::parse_station_info(b, body.size(), &t.station, &options) == 0) {
            int len = ozmi::build_init_request(out, sizeof out, t.station, options);
            check(len >= 4);
            check(ozmi::parse_station_info(out + 4, static_cast<size_t>(len) - 4, &again.station, &options_again) == 0);
            check(options_again == options && strcmp(t.station.String, again.station.String) == 0);
        }
        if (ozmi::parse_product_info(b, body.size(), g_has_11a, g_has_11g, &t.product) == 0) {
            uint32_t asked = (g_has_11a ? ozmi::kOptHas11a : 0) | (g_has_11g ? ozmi::kOptHas11g : 0);
            int len = ozmi::build_init_reply(out, sizeof out, t.product, asked);
            check(len >= 4);
            check(ozmi::parse_product_info(out + 4, static_cast<size_t>(len) - 4, g_has_11a, g_has_11g,
                                           &again.product) == 0);
            for (int i = 0; i < 3; ++i)
                check(strcmp(t.d[i].String, again.d[i].String) == 0);
            check(t.product.InterFace_11a == again.product.InterFace_11a &&
                  t.product.InterFace_11g == again.product.InterFace_11g);
        }
    }
    uint32_t level;
    ozmi::parse_secure_request(p, n, &level);
    int32_t code;
    ozmi::parse_restart_reply(p, n, &code);

    OZMI_DATA_INFO a, g, a2, g2;
    unsigned char ma[6], mg[6], ma2[6], mg2[6];
    OZMI_DATA_INFO *pa = g_has_11a ? &a : nullptr, *pg = g_has_11g ? &g : nullptr;
    if (ozmi::parse_secure_reply(p, n, pa, ma, pg, mg) == 0) {
        int len = ozmi::build_secure_reply(out, sizeof out, pa, ma, pg, mg);
        check(len > 0);
        check(ozmi::parse_secure_reply(out, static_cast<size_t>(len), pa ? &a2 : nullptr, ma2, pg ? &g2 : nullptr,
                                       mg2) == 0);
        const OZMI_DATA_INFO *pairs[2][2] = {{pa, &a2}, {pg, &g2}};
        for (auto &pr : pairs) {
            if (!pr[0])
                continue;
            check(pr[0]->EncryptLevel == pr[1]->EncryptLevel);
            check(same_wep(pr[0]->DataWEP64, pr[1]->DataWEP64) && same_wep(pr[0]->DataWEP128, pr[1]->DataWEP128));
            check(same_wpa(pr[0]->DataTKIP, pr[1]->DataTKIP) && same_wpa(pr[0]->DataAES, pr[1]->DataAES));
        }
        check(!pa || memcmp(ma, ma2, 6) == 0);
        check(!pg || memcmp(mg, mg2, 6) == 0);
    }
}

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
    read_messages(p, n);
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
    g_has_11a = (mode & 0x20) != 0;
    g_has_11g = (mode & 0x40) != 0;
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
