// Sequence identifiers and the payload cipher.
//
// Sequence identifier: 6 bytes of the station's MAC and a 16-bit request
// counter (big-endian), scrambled on the wire with DefaultWEP.  Payload
// cipher: an RC4-family stream cipher whose S-box has as many entries as
// the data has bytes, keyed with a 2-byte salt and the 8-byte SeqID; a check
// byte (low byte of the CRC-32 of the plaintext) detects a wrong key.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "cipher.h"
#include "ozmi_sdk.h"
#include "qd/sys.h"
#include "trace.h"

namespace ozmi {

uint32_t crc32(const unsigned char *data, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool rc4_apply(const unsigned char *in, unsigned char *out, size_t n, const unsigned char *key, size_t key_length)
{
    if (n == 0)
        return true;
    unsigned char *s = new (std::nothrow) unsigned char[n];
    if (!s)
        return false;
    for (size_t x = 0; x < n; ++x)
        s[x] = static_cast<unsigned char>(x);
    size_t j = 0, p = 0;
    for (size_t x = 0; x < n; ++x) {
        j = (j + s[x] + key[p]) % n;
        unsigned char t = s[x];
        s[x] = s[j];
        s[j] = t;
        if (++p == key_length)
            p = 0;
    }
    // The output indexes are bytes: with more than 256 entries they only
    // ever reach the first 256, while the key-stream index (a + b) mod n
    // can reach beyond.  Peers depend on this, bit for bit.
    unsigned char i8 = 0, j8 = 0;
    for (size_t x = 0; x < n; ++x) {
        i8 = static_cast<unsigned char>((i8 + 1u) % n);
        unsigned char a = s[i8];
        j8 = static_cast<unsigned char>((j8 + a) % n);
        unsigned char b = s[j8];
        s[j8] = a;
        s[i8] = b;
        out[x] = static_cast<unsigned char>(in[x] ^ s[(static_cast<size_t>(a) + b) % n]);
    }
    delete[] s;
    return true;
}

// The salt starts from the clock and then changes with every payload, so
// that two payloads of one second never share a key stream.
void next_salt(unsigned char salt[2])
{
    static bool started = false;
    static unsigned short next = 0;
    if (!started) {
        next = static_cast<unsigned short>(time(nullptr) & 0xFFFF);
        started = true;
    }
    unsigned short v = next++;
    salt[0] = static_cast<unsigned char>(v & 0xFF);
    salt[1] = static_cast<unsigned char>(v >> 8);
}

namespace {

// salt (2 bytes) followed by the key material, through the cipher.
int crypt_with_salt(const unsigned char *in, unsigned char *out, int n, const unsigned char *salt,
                    const unsigned char *key, int key_length)
{
    if (n == 0)
        return 0;
    size_t klen = 2 + static_cast<size_t>(key_length);
    unsigned char *k = new (std::nothrow) unsigned char[klen];
    if (!k)
        return -1;
    k[0] = salt[0];
    k[1] = salt[1];
    if (key_length > 0)
        memcpy(k + 2, key, static_cast<size_t>(key_length));
    bool ok = rc4_apply(in, out, static_cast<size_t>(n), k, klen);
    delete[] k;
    return ok ? 0 : -1;
}

bool args_ok(const void *in, const void *out, int n, const unsigned char *key, int key_length)
{
    return n >= 0 && (n == 0 || (in && out)) && key_length >= 0 && (key_length == 0 || key);
}

}  // namespace
}  // namespace ozmi

using ozmi::get16;
using ozmi::put16;

extern "C" {

int CryptSeqNo(unsigned char *buffer, int length, const unsigned char *key, int key_length)
{
    if (!buffer || length <= 0 || (length & 1) || !key || key_length <= 0)
        return -1;
    int half = length / 2;
    unsigned char *left = buffer, *right = buffer + half;
    for (int r = 0; r < 2; ++r) {
        for (int x = 0; x < half; ++x)
            right[x] = static_cast<unsigned char>(right[x] ^ (x ^ key[(r + x) % key_length]));
        for (int x = 0; x < half; ++x) {
            unsigned char t = left[x];
            left[x] = right[x];
            right[x] = t;
        }
    }
    return 0;
}

int EncodeSeqID(unsigned char *buffer, int length, const unsigned char *key, int key_length)
{
    if (!buffer || length < 8)
        return -1;
    put16(buffer + 6, (get16(buffer + 6) + 1) & 0xFFFF);
    return CryptSeqNo(buffer, length, key, key_length);
}

int EncodeRC4(const unsigned char *plain, unsigned char *out, int n, unsigned char *crc8, unsigned char *salt_out,
              const unsigned char *key, int key_length)
{
    if (!ozmi::args_ok(plain, out, n, key, key_length) || !crc8 || !salt_out)
        return -1;
    unsigned char crc = static_cast<unsigned char>(ozmi::crc32(plain, static_cast<size_t>(n)) & 0xFF);
    unsigned char salt[2];
    ozmi::next_salt(salt);
    if (ozmi::crypt_with_salt(plain, out, n, salt, key, key_length) != 0)
        return -1;
    *crc8 = crc;
    salt_out[0] = salt[0];
    salt_out[1] = salt[1];
    return 0;
}

int DecodeRC4(const unsigned char *cipher, unsigned char *out, int n, unsigned char crc8, const unsigned char *salt,
              const unsigned char *key, int key_length)
{
    if (!ozmi::args_ok(cipher, out, n, key, key_length) || !salt)
        return -1;
    if (ozmi::crypt_with_salt(cipher, out, n, salt, key, key_length) != 0)
        return -1;
    if ((ozmi::crc32(out, static_cast<size_t>(n)) & 0xFF) != crc8)
        return -2;
    return 0;
}

int DecodePacket(unsigned char *packet, int length, const char *log_file)
{
    if (!packet || length < OZMI_HEADER_LEN)
        return -200;
    unsigned char id[8];
    memcpy(id, packet + 16, 8);
    CryptSeqNo(id, 8, DefaultWEP, static_cast<int>(strlen(reinterpret_cast<char *>(DefaultWEP))));
    unsigned cmd = get16(packet + 6);

    static const unsigned char none[6] = {0, 0, 0, 0, 0, 0};
    int check = 0;
    if (memcmp(SeqID, none, 6) == 0) {
        if (cmd != KVRN_CMD__SET_INIT_REQ)
            check = -2;
    } else if (memcmp(id, SeqID, 6) != 0) {
        check = -1;
    }
    if (check != 0) {
        ozmi::logf(log_file,
                   "Receive Multipul Client Request Error :  %02X:%02X:%02X:%02X:%02X:%02X %02X%02X\n",
                   id[0], id[1], id[2], id[3], id[4], id[5], id[6], id[7]);
        return check;
    }
    // An initial request is enciphered under its own identifier, which
    // becomes the session's key material (and, on the access point, names
    // the bound client) only once the payload has deciphered and checked:
    // a damaged request, or one from anybody else, changes nothing.
    bool initial = cmd == KVRN_CMD__SET_INIT_REQ;
    const unsigned char *key = initial ? id : SeqID;

    if ((get16(packet + 12) & 0x000F) == 0) {
        if (initial)
            memcpy(SeqID, id, 8);
        return 0;
    }

    // {plaintext length, salt, ciphertext}; the length claimed must be
    // there in what was received.
    unsigned char *payload = packet + OZMI_HEADER_LEN;
    int avail = length - OZMI_HEADER_LEN;
    int n = avail >= 4 ? static_cast<int>(get16(payload)) : -1;
    if (n < 0 || n > avail - 4) {
        ozmi::logf(log_file, "Packet Decode Error (%d) :  %02X:%02X:%02X:%02X:%02X:%02X\n", check, id[0], id[1],
                   id[2], id[3], id[4], id[5]);
        return -200;
    }
    unsigned char *plain = new (std::nothrow) unsigned char[n > 0 ? n : 1];
    if (!plain) {
        ozmi::logf(log_file, "Internal Error : %s\n", strerror(ENOMEM));
        return -100;
    }
    int r = DecodeRC4(payload + 4, plain, n, packet[14], payload + 2, key, 8);
    if (r == -1) {
        delete[] plain;
        ozmi::logf(log_file, "Internal Error : %s\n", strerror(ENOMEM));
        return -100;
    }
    if (r != 0) {
        delete[] plain;
        ozmi::logf(log_file, "Packet Decode Error (%d) :  %02X:%02X:%02X:%02X:%02X:%02X\n", check, id[0], id[1],
                   id[2], id[3], id[4], id[5]);
        return -200;
    }
    memcpy(payload, plain, static_cast<size_t>(n));
    delete[] plain;
    put16(packet + 10, static_cast<unsigned>(n));
    if (initial)
        memcpy(SeqID, id, 8);
    return 0;
}

int MakeSendSeqID(int count, unsigned char *out, const unsigned char *mac, int mac_length)
{
    if (count < 0 || (count > 0 && !out) || !mac || mac_length < 6)
        return -1;
    srandom(static_cast<unsigned>(time(nullptr)));
    for (int k = 0; k < count; ++k) {
        unsigned char *id = out + 8 * k;
        memcpy(id, mac, 6);
        put16(id + 6, static_cast<unsigned>(random()) & 0xFFFF);
        OZMI_TRACE("protocolSTA", "%d SeqID(%d) = %02X %02X %02X %02X %02X %02X %02X %02X", k, get16(id + 6), id[0],
                   id[1], id[2], id[3], id[4], id[5], id[6], id[7]);
    }
    return 0;
}

int CheckRecvSeqID(const unsigned char *sent, unsigned char *received)
{
    if (!sent || !received)
        return -1;
    CryptSeqNo(received, 8, DefaultWEP, static_cast<int>(strlen(reinterpret_cast<char *>(DefaultWEP))));
    unsigned send_num = get16(sent + 6), recv_num = get16(received + 6);
    OZMI_TRACE("protocolSTA", "SendNum = %u RecvNum = %u", send_num, recv_num);
    int ret = 0;
    if (memcmp(sent, received, 6) != 0)
        ret = -1;
    else if (recv_num != ((send_num + 1) & 0xFFFF))
        ret = -2;
    OZMI_TRACE("protocolSTA", "%s ret = %d", __func__, ret);
    return ret;
}

}  // extern "C"
