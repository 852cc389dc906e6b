// Blowfish: the core cipher and the wrappers that carry the plaintext length
// inside the ciphertext.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "blowfish_pi.h"
#include "qdutils.h"

namespace {

// Sixteen rounds use kRounds + 2 = 18 P-array words: one per round and two for the final
// whitening.
constexpr int kRounds = 16;
constexpr size_t kBlock = 8;
// Largest plaintext the wrappers take: the hexadecimal form of its
// ciphertext must still have an int length.
constexpr size_t kMaxPlain = INT_MAX / 2 - 2 * kBlock;

// Lets unique_ptr release calloc or malloc memory with free; a buffer handed out through release()
// must likewise be freed with free.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using Buffer = std::unique_ptr<unsigned char[], FreeDeleter>;

// The round function: S-box 0 and 1 lookups on the top two bytes are added, XORed with S-box 2 on
// the third byte, then S-box 3 on the low byte is added, all modulo 2^32.
inline uint32_t F(const BLOWFISH_CTX *ctx, uint32_t x)
{
    uint32_t h = ctx->S[0][x >> 24] + ctx->S[1][(x >> 16) & 0xFF];
    return (h ^ ctx->S[2][(x >> 8) & 0xFF]) + ctx->S[3][x & 0xFF];
}

// A 4-byte length word plus n bytes, rounded up to whole 8-byte blocks: n = 5 gives 9, rounded to
// 16; n = 0 still gives one block of 8.
size_t wrapped_size(size_t n)
{
    return (n + 4 + kBlock - 1) / kBlock * kBlock;
}

// Each block as two words in the machine's own byte order.
void crypt_blocks(const BLOWFISH_CTX *ctx, unsigned char *buf, size_t len, bool encrypt)
{
    // Words keep the host byte order, so a ciphertext made on a little-endian host deciphers
    // differently on a big-endian one. A tail shorter than a block is left untouched; both callers
    // pass whole blocks.
    for (size_t at = 0; at + kBlock <= len; at += kBlock) {
        uint32_t l, r;
        memcpy(&l, buf + at, 4);
        memcpy(&r, buf + at + 4, 4);
        if (encrypt)
            Blowfish_Encrypt(ctx, &l, &r);
        else
            Blowfish_Decrypt(ctx, &l, &r);
        memcpy(buf + at, &l, 4);
        memcpy(buf + at + 4, &r, 4);
    }
}

void init_with_text(BLOWFISH_CTX *ctx, const char *key)
{
    // A null key is taken as empty, and a key longer than INT_MAX bytes is cut to INT_MAX.
    size_t len = key ? strlen(key) : 0;
    Blowfish_Init(ctx, reinterpret_cast<const unsigned char *>(key), len > INT_MAX ? INT_MAX : static_cast<int>(len));
}

// The enciphered wrapped plaintext of data[0..n), `size` bytes; null when
// memory runs out.
Buffer encipher(const char *key, const unsigned char *data, size_t n, size_t &size)
{
    size = wrapped_size(n);
    Buffer buf(static_cast<unsigned char *>(calloc(size, 1)));
    if (!buf)
        return buf;
    uint32_t word = static_cast<uint32_t>(n);
    memcpy(buf.get(), &word, 4);
    if (n > 0) {
        memcpy(buf.get() + 4, data, n);
        // Padding repeats the plaintext from its start: for n = 5 and size 16, bytes 9 to 15 are
        // data[0..4], data[0], data[1]. With n = 0 the calloc zeros stay and no modulo by zero
        // happens.
        for (size_t i = 4 + n; i < size; ++i)
            buf[i] = data[(i - 4 - n) % n];
    }
    BLOWFISH_CTX ctx;
    init_with_text(&ctx, key);
    crypt_blocks(&ctx, buf.get(), size, true);
    return buf;
}

// Deciphers `buf` (whole blocks) in place and hands the plaintext to *out.
int decipher(const char *key, unsigned char *buf, size_t size, unsigned char **out)
{
    // Any accepted size is at least 8, so size - 4 below cannot wrap.
    if (size == 0 || size % kBlock != 0)
        return 0;
    BLOWFISH_CTX ctx;
    init_with_text(&ctx, key);
    crypt_blocks(&ctx, buf, size, false);
    uint32_t n;
    memcpy(&n, buf, 4);
    if (n > size - 4)
        return 0;  // a wrong key or a damaged ciphertext
    // The extra byte is a terminating zero so the string wrapper can hand the result out as a C
    // string; an empty plaintext returns 0 like a failure, but with *out set.
    auto *plain = static_cast<unsigned char *>(malloc(n + 1));
    if (!plain)
        return 0;
    memcpy(plain, buf + 4, n);
    plain[n] = 0;
    *out = plain;
    return static_cast<int>(n);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" {

void Blowfish_Init(BLOWFISH_CTX *ctx, const unsigned char *key, int keyLen)
{
    using qd::blowfish::kPi;
    memcpy(ctx->P, kPi, sizeof ctx->P);
    memcpy(ctx->S, kPi + kRounds + 2, sizeof ctx->S);
    // Key bytes, cycled, are packed four at a time with the first byte highest and XORed into each
    // P word; with no key or a zero length, P keeps its initial values.
    size_t j = 0;
    for (int i = 0; i < kRounds + 2; ++i) {
        uint32_t data = 0;
        for (int k = 0; k < 4; ++k) {
            data <<= 8;
            if (key && keyLen > 0) {
                data |= key[j];
                j = (j + 1) % static_cast<size_t>(keyLen);
            }
        }
        ctx->P[i] ^= data;
    }
    // An all-zero block is enciphered again and again, each output replacing the next two P words
    // and then the S-box words, 9 + 512 encryptions; each uses the tables as already changed, so
    // this order is fixed.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < kRounds + 2; i += 2) {
        Blowfish_Encrypt(ctx, &l, &r);
        ctx->P[i] = l;
        ctx->P[i + 1] = r;
    }
    for (auto &box : ctx->S) {
        for (int i = 0; i < 256; i += 2) {
            Blowfish_Encrypt(ctx, &l, &r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

void Blowfish_Encrypt(const BLOWFISH_CTX *ctx, uint32_t *xl, uint32_t *xr)
{
    uint32_t l = *xl, r = *xr;
    // Each round XORs l with its P word, feeds F of it into r and swaps; the swap after the last
    // round is undone before P[16] and P[17] whiten the halves.
    for (int i = 0; i < kRounds; ++i) {
        l ^= ctx->P[i];
        r ^= F(ctx, l);
        uint32_t t = l;
        l = r;
        r = t;
    }
    uint32_t t = l;
    l = r;
    r = t;
    r ^= ctx->P[kRounds];
    l ^= ctx->P[kRounds + 1];
    *xl = l;
    *xr = r;
}

void Blowfish_Decrypt(const BLOWFISH_CTX *ctx, uint32_t *xl, uint32_t *xr)
{
    uint32_t l = *xl, r = *xr;
    // Decryption runs the same rounds with the P words reversed, 17 down to 2, then P[1] and P[0].
    for (int i = kRounds + 1; i > 1; --i) {
        l ^= ctx->P[i];
        r ^= F(ctx, l);
        uint32_t t = l;
        l = r;
        r = t;
    }
    uint32_t t = l;
    l = r;
    r = t;
    r ^= ctx->P[1];
    l ^= ctx->P[0];
    *xl = l;
    *xr = r;
}

int Blowfish_enc_str(const char *key, const char *text, char **out)
{
    // On every failure returns 0 with *out null; otherwise *out is uppercase hex from malloc, two
    // characters per ciphertext byte: 5 characters of text give 16 bytes and 32 hex characters.
    if (!out)
        return 0;
    *out = nullptr;
    if (!text)
        return 0;
    size_t n = strlen(text);
    // Beyond kMaxPlain, twice the ciphertext size could exceed INT_MAX and the int result would
    // overflow.
    if (n > kMaxPlain)
        return 0;
    size_t size;
    Buffer buf = encipher(key, reinterpret_cast<const unsigned char *>(text), n, size);
    if (!buf)
        return 0;
    auto *hex = static_cast<char *>(malloc(2 * size + 1));
    if (!hex)
        return 0;
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < size; ++i) {
        hex[2 * i] = kDigits[buf[i] >> 4];
        hex[2 * i + 1] = kDigits[buf[i] & 0xF];
    }
    hex[2 * size] = '\0';
    *out = hex;
    return static_cast<int>(2 * size);
}

int Blowfish_dec_str(const char *key, const char *hex, char **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!hex)
        return 0;
    size_t hexlen = strlen(hex);
    // Only whole 8-byte blocks, 16 hex digits each, are accepted; either digit case is read, and
    // any other character returns 0 with *out null.
    if (hexlen == 0 || hexlen % (2 * kBlock) != 0)
        return 0;
    size_t size = hexlen / 2;
    Buffer buf(static_cast<unsigned char *>(malloc(size)));
    if (!buf)
        return 0;
    for (size_t i = 0; i < size; ++i) {
        int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return 0;
        buf[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    unsigned char *plain = nullptr;
    int n = decipher(key, buf.get(), size, &plain);
    *out = reinterpret_cast<char *>(plain);
    return n;
}

int Blowfish_enc_bin(const char *key, const unsigned char *data, int len, unsigned char **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    // A zero length with null data is allowed and yields one 8-byte block; the result must be
    // freed with free.
    if (len < 0 || (len > 0 && !data) || static_cast<size_t>(len) > kMaxPlain)
        return 0;
    size_t size;
    Buffer buf = encipher(key, data, static_cast<size_t>(len), size);
    if (!buf)
        return 0;
    *out = buf.release();
    return static_cast<int>(size);
}

int Blowfish_dec_bin(const char *key, const unsigned char *data, int len, unsigned char **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (len <= 0 || !data)
        return 0;
    size_t size = static_cast<size_t>(len);
    Buffer buf(static_cast<unsigned char *>(malloc(size)));
    if (!buf)
        return 0;
    // decipher works in place, so the caller's data is copied first and stays unchanged.
    memcpy(buf.get(), data, size);
    return decipher(key, buf.get(), size, out);
}

}  // extern "C"
