// Writes the seed corpus of recv_fuzz into the directory given: frames and
// datagrams as the two roles send them, and the payloads of every message.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "attr.h"
#include "cipher.h"
#include "messages.h"
#include "packet.h"

namespace {

std::string g_dir;

// Each seed file is the mode byte that recv_fuzz reads first, then the bytes; a file that cannot
// be opened is skipped without notice.
void put(const std::string &name, unsigned char mode, const unsigned char *p, size_t n)
{
    std::string path = g_dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fputc(mode, f);
    fwrite(p, 1, n, f);
    fclose(f);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    g_dir = argv[1];
    const unsigned char client[8] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x12, 0x34};
    unsigned char id[8], answer_id[8];
    memcpy(id, client, 8);
    // The request identifier is the client bytes scrambled with 5 bytes of DefaultWEP. The answer
    // identifier first has its counter in bytes 6-7 raised, 0x1234 to 0x1235, and is then
    // scrambled, as a reply carries it.
    CryptSeqNo(id, 8, DefaultWEP, 5);
    memcpy(answer_id, client, 8);
    EncodeSeqID(answer_id, 8, DefaultWEP, 5);

    ozmi::Endpoint sta, ap, broadcast;
    sta.ip = htonl(0xC0A80B02);
    sta.port = htons(OZMI_PORT);
    memcpy(sta.mac, client, 6);
    ap.ip = htonl(0xC0A80B01);
    memcpy(ap.mac, "\x02\x00\x00\x00\x00\x01", 6);
    broadcast.ip = 0xFFFFFFFFu;
    broadcast.port = htons(OZMI_PORT);
    memset(broadcast.mac, 0xFF, 6);

    // Initial request: station name and option attributes.
    unsigned char body[64];
    // Attributes start 4 bytes in; the block head is written over those 4 bytes afterwards, once
    // attrs.size() is known.
    ozmi::AttrWriter attrs(body + 4, sizeof body - 4);
    attrs.add_string(0x50, "Vendor Station");
    attrs.add_u32(0x60, 0x3);
    ozmi::put_block_head(body, 0, static_cast<uint16_t>(attrs.size()));
    ozmi::Message m;
    m.cmd = KVRN_CMD__SET_INIT_REQ;
    m.payload = body;
    m.length = 4 + attrs.size();
    m.encipher = true;
    m.crypt_flags = OZMI_CRYPT_REQUEST;
    m.seq_id = id;
    m.key = client;
    unsigned char frame[OZMI_FRAME_MAX];
    int len = ozmi::build_frame(frame, sta, broadcast, m);
    put("init-request-enciphered", 0x00, frame, static_cast<size_t>(len));
    // Skipping the 42 bytes of Ethernet, IPv4 and UDP headers leaves the protocol header and
    // payload, which mode 2 hands straight to DecodePacket.
    put("init-request-enciphered-datagram", 0x02, frame + 42, static_cast<size_t>(len - 42));
    m.encipher = false;
    m.crypt_flags = 0;
    len = ozmi::build_frame(frame, sta, broadcast, m);
    put("init-request-plain", 0x00, frame, static_cast<size_t>(len));
    put("station-attributes", 0x03, body, 4 + attrs.size());

    // Secure request and the answers, to a bound session.
    unsigned char level[8] = {0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0x0F, 0x0F};
    m.cmd = KVRN_CMD__SET_SECURE_REQ;
    m.payload = level;
    m.length = sizeof level;
    m.encipher = true;
    m.crypt_flags = 0;
    len = ozmi::build_frame(frame, sta, ap, m);
    // Mode 0x10 makes recv_fuzz load the client bytes into SeqID, so these frames meet a session
    // that already has a client.
    put("secure-request-bound", 0x10, frame, static_cast<size_t>(len));
    put("secure-request-bound-datagram", 0x12, frame + 42, static_cast<size_t>(len - 42));

    unsigned char result[8];
    unsigned short size = 0;
    // SetErrorPacket adds its 8 bytes to size, so size goes from 0 to 8 and the block fills result
    // exactly.
    SetErrorPacket(result, &size, -2);
    m.cmd = KVRN_CMD__SET_INIT_REPLY;
    m.payload = result;
    m.length = size;
    m.seq_id = answer_id;
    len = ozmi::build_frame(frame, ap, sta, m);
    put("busy-reply-bound", 0x10, frame, static_cast<size_t>(len));
    put("result-block", 0x03, result, size);

    // A secure reply's band block with a WEP sub-block.
    unsigned char band[128];
    unsigned char *sub = band + 4;
    ozmi::AttrWriter wep(sub + 6, 100);
    wep.add(0x10, 0, "\x01\x02\x03\x04\x05", 5);
    wep.add(0x11, 0, nullptr, 0);
    wep.add(0x12, 0, nullptr, 0);
    wep.add(0x13, 0, nullptr, 0);
    wep.add_string(0x15, "0123456789ABCDEF0123456789ABCDEF");
    // The sub-block is a 6-byte head plus the attributes. l rounds a + 2 up to a multiple of 4, so
    // a = 50 gives l = 52, and the band block length l + 4 covers the head and the padding.
    size_t a = wep.size(), l = (a + 2 + 3) / 4 * 4;
    sub[0] = 0x03;
    sub[1] = 0;
    ozmi::put16(sub + 2, static_cast<unsigned>(l));
    ozmi::put16(sub + 4, static_cast<unsigned>(a));
    ozmi::put_block_head(band, 0x09, static_cast<uint16_t>(l + 4));
    put("secure-reply-band", 0x03, band, 4 + l + 4);

    // Payloads of every message, for the message readers (mode 3 with both
    // bands, 0x63).
    char name_buf[OZMI_NAME_SIZE] = "Vendor Station";
    // dataLen is the string length plus 1: the 14 characters of "Vendor Station" give 15.
    STATION_DATA station = {15, 0, name_buf};
    unsigned char payload[1564];
    int n = ozmi::build_init_request(payload, sizeof payload, station, 0x3);
    put("msg-init-request", 0x63, payload, static_cast<size_t>(n));
    char texts[3][OZMI_NAME_SIZE] = {"Router Ver.1.00", "AP", "Vendor"};
    // Same rule: 15, 2 and 6 characters give 16, 3 and 7.
    PRODUCT_DATA d[3] = {{16, texts[0]}, {3, texts[1]}, {7, texts[2]}};
    PRODUCT_INFO product;
    memset(&product, 0, sizeof product);
    product.ApVersion = &d[0];
    product.ApName = &d[1];
    product.VenderName = &d[2];
    product.InterFace_11a = product.InterFace_11g = 1;
    n = ozmi::build_init_reply(payload, sizeof payload, product, 0x3);
    put("msg-init-reply", 0x63, payload, static_cast<size_t>(n));
    put("msg-init-reply-2.4", 0x43, payload, static_cast<size_t>(n));
    n = ozmi::build_result(payload, sizeof payload, -3);
    put("msg-init-reply-full", 0x63, payload, static_cast<size_t>(n));
    n = ozmi::build_secure_request(payload, sizeof payload, 0x0F0F);
    put("msg-secure-request", 0x63, payload, static_cast<size_t>(n));
    OZMI_DATA_INFO rec_a, rec_g;
    MakeSecurityInfo(0x0F00, &rec_a);
    MakeSecurityInfo(0x000F, &rec_g);
    // An empty fourth WEP 64-bit key slot and a 64-digit passphrase, so the reply covers both
    // cases.
    rec_g.DataWEP64.WepKeyLen[3] = 0;
    memset(rec_g.DataAES.PSK, '7', 64);  // a 64-digit key
    const unsigned char mac_a[6] = {0x02, 0, 0, 0, 0x0A, 0x01}, mac_g[6] = {0x02, 0, 0, 0, 0x0B, 0x01};
    n = ozmi::build_secure_reply(payload, sizeof payload, &rec_a, mac_a, &rec_g, mac_g);
    put("msg-secure-reply", 0x63, payload, static_cast<size_t>(n));
    // With 0x23 the reader has only the 5 GHz band and passes no 2.4 GHz record.
    put("msg-secure-reply-5", 0x23, payload, static_cast<size_t>(n));
    // The same, enciphered for the bound client, through DecodePacket.
    m.cmd = KVRN_CMD__SET_SECURE_REPLY;
    m.payload = payload;
    m.length = static_cast<size_t>(n);
    m.encipher = true;
    m.crypt_flags = 0;
    m.seq_id = answer_id;
    m.key = client;
    len = ozmi::build_frame(frame, ap, sta, m);
    // Mode 0x72 sends the datagram to DecodePacket with the client set and both bands, so the
    // deciphered reply reaches the secure-reply reader.
    put("secure-reply-bound-datagram", 0x72, frame + 42, static_cast<size_t>(len - 42));
    // 0x0006 is WEP 128-bit with TKIP. This reply has only the 2.4 GHz record, matching seed mode
    // 0x43.
    rec_g.EncryptLevel = 0x0006;
    n = ozmi::build_secure_reply(payload, sizeof payload, nullptr, nullptr, &rec_g, mac_g);
    put("msg-secure-reply-narrowed", 0x43, payload, static_cast<size_t>(n));
    n = ozmi::build_result(payload, sizeof payload, 0);
    put("msg-restart-reply", 0x63, payload, static_cast<size_t>(n));

    // Frames the filter drops.
    m.cmd = KVRN_CMD__RESTART_REQ;
    m.payload = nullptr;
    m.length = 0;
    m.encipher = false;
    // seq_id goes back to the request identifier, since the replies above set answer_id.
    m.seq_id = id;
    len = ozmi::build_frame(frame, sta, ap, m);
    put("restart-request", 0x10, frame, static_cast<size_t>(len));
    // Byte 20 is byte 6 of the IPv4 header, the flags, and 0x20 sets More Fragments. Mode 0 leaves
    // the header checksum stale, while mode 1 recomputes it, so the fragment flag is all that is
    // left to meet.
    frame[20] |= 0x20;
    put("fragment", 0x00, frame, static_cast<size_t>(len));
    put("fragment-fixed", 0x01, frame, static_cast<size_t>(len));
    return 0;
}
