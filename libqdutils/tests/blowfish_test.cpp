// Blowfish: the published test vectors through the core cipher, and the
// wrappers' layout (length word, plaintext, repeated filler; words loaded
// in the machine's byte order).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qdutils.h"

namespace {

std::vector<unsigned char> unhex(const std::string &hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

BLOWFISH_CTX keyed(const std::string &key)
{
    BLOWFISH_CTX ctx;
    Blowfish_Init(&ctx, reinterpret_cast<const unsigned char *>(key.data()), static_cast<int>(key.size()));
    return ctx;
}

// Blocks as the published vectors give them: big-endian words.
TEST(BlowfishCore, PublishedVectors)
{
    struct Case {
        std::string key, plain, cipher;  // hexadecimal
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
        // Key lengths other than 8: 1 and 24 bytes, and the two text keys.
        {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
        {"6162636465666768696A6B6C6D6E6F707172737475767778797A", "424C4F5746495348", "324ED0FEF413A203"},
        {"57686F206973204A6F686E2047616C743F", "FEDCBA9876543210", "CC91732B8022F684"},
    };
    for (const auto &c : cases) {
        auto key = unhex(c.key), plain = unhex(c.plain), cipher = unhex(c.cipher);
        BLOWFISH_CTX ctx;
        Blowfish_Init(&ctx, key.data(), static_cast<int>(key.size()));
        uint32_t l = be32(&plain[0]), r = be32(&plain[4]);
        Blowfish_Encrypt(&ctx, &l, &r);
        EXPECT_EQ(l, be32(&cipher[0])) << c.key << " " << c.plain;
        EXPECT_EQ(r, be32(&cipher[4])) << c.key << " " << c.plain;
        Blowfish_Decrypt(&ctx, &l, &r);
        EXPECT_EQ(l, be32(&plain[0])) << c.key;
        EXPECT_EQ(r, be32(&plain[4])) << c.key;
    }
}

const char kKey[] = "abcdefghijklmnopqrstuvwxyz";

// Fixed ciphertexts of the string wrapper with kKey, worked out by hand
// from the layout: the 8-byte blocks of the wrapped plaintext are loaded as
// two little-endian words, enciphered by the core cipher and stored back
// little-endian.
//
//   ""          block 00000000 00000000: L=00000000 R=00000000
//               -> L=91AAA5D0 R=F6802238 -> D0A5AA91 382280F6
//   "abc"       block 03000000 61626361 ("abc" then filler "a"):
//               L=00000003 R=61636261 -> L=B69934DF R=D9488499
//               -> DF3499B6 998448D9
//   "abcdefgh"  blocks 08000000 61626364 | 65666768 61626364:
//               L=00000008 R=64636261 -> L=5A8C03FE R=E2E00AD1
//               L=68676665 R=64636261 -> L=7D93C593 R=CF46D7F0
TEST(BlowfishWrappers, FixedCiphertextsInMachineWordOrder)
{
    struct Case {
        const char *text, *hex;
        uint32_t l, r, cl, cr;  // the first block, before and after the core cipher
    } cases[] = {
        {"", "D0A5AA91382280F6", 0x00000000, 0x00000000, 0x91AAA5D0, 0xF6802238},
        {"abc", "DF3499B6998448D9", 0x00000003, 0x61636261, 0xB69934DF, 0xD9488499},
        {"abcdefgh", "FE038C5AD10AE0E293C5937DF0D746CF", 0x00000008, 0x64636261, 0x5A8C03FE, 0xE2E00AD1},
    };
    BLOWFISH_CTX ctx = keyed(kKey);
    for (const auto &c : cases) {
        uint32_t l = c.l, r = c.r;
        Blowfish_Encrypt(&ctx, &l, &r);
        EXPECT_EQ(l, c.cl);
        EXPECT_EQ(r, c.cr);

        char *hex = nullptr;
        EXPECT_EQ(Blowfish_enc_str(kKey, c.text, &hex), static_cast<int>(strlen(c.hex)));
        ASSERT_NE(hex, nullptr);
        EXPECT_STREQ(hex, c.hex) << c.text;
        free(hex);

        char *plain = nullptr;
        EXPECT_EQ(Blowfish_dec_str(kKey, c.hex, &plain), static_cast<int>(strlen(c.text)));
        ASSERT_NE(plain, nullptr);
        EXPECT_STREQ(plain, c.text);
        free(plain);
    }
}

// The wrapped plaintext of `plain`, read back by deciphering `cipher` block
// by block with the core cipher.
std::vector<unsigned char> decipher_blocks(const unsigned char *cipher, size_t len)
{
    BLOWFISH_CTX ctx = keyed(kKey);
    std::vector<unsigned char> out(cipher, cipher + len);
    for (size_t at = 0; at + 8 <= len; at += 8) {
        uint32_t l, r;
        memcpy(&l, &out[at], 4);
        memcpy(&r, &out[at + 4], 4);
        Blowfish_Decrypt(&ctx, &l, &r);
        memcpy(&out[at], &l, 4);
        memcpy(&out[at + 4], &r, 4);
    }
    return out;
}

TEST(BlowfishWrappers, EveryLengthUpTo64RoundTripsAndCarriesItsLength)
{
    for (int n = 0; n <= 64; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<unsigned char> data(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            data[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 37 + 200);  // NULs and high bytes too
        int size = 8 * ((n + 4 + 7) / 8);

        unsigned char *cipher = nullptr;
        ASSERT_EQ(Blowfish_enc_bin(kKey, data.data(), n, &cipher), size);
        ASSERT_NE(cipher, nullptr);
        // Length word, plaintext, then the plaintext again from its first byte.
        auto wrapped = decipher_blocks(cipher, static_cast<size_t>(size));
        uint32_t word;
        memcpy(&word, wrapped.data(), 4);
        EXPECT_EQ(word, static_cast<uint32_t>(n));
        for (int i = 4; i < size; ++i) {
            unsigned char want = n == 0 ? 0 : data[static_cast<size_t>((i - 4) % n)];
            ASSERT_EQ(wrapped[static_cast<size_t>(i)], want) << "byte " << i;
        }

        unsigned char *back = nullptr;
        EXPECT_EQ(Blowfish_dec_bin(kKey, cipher, size, &back), n);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::vector<unsigned char>(back, back + n), data);
        free(back);
        free(cipher);

        // The string form: printable text, the same ciphertext in hexadecimal.
        std::string text;
        for (int i = 0; i < n; ++i)
            text += static_cast<char>('!' + (i * 7) % 90);
        char *hex = nullptr;
        ASSERT_EQ(Blowfish_enc_str(kKey, text.c_str(), &hex), 2 * size);
        unsigned char *bin = nullptr;
        ASSERT_EQ(Blowfish_enc_bin(kKey, reinterpret_cast<const unsigned char *>(text.data()), n, &bin), size);
        std::string bin_hex;
        for (int i = 0; i < size; ++i)
            bin_hex += "0123456789ABCDEF"[bin[i] >> 4], bin_hex += "0123456789ABCDEF"[bin[i] & 15];
        EXPECT_EQ(std::string(hex), bin_hex);
        free(bin);

        char *plain = nullptr;
        EXPECT_EQ(Blowfish_dec_str(kKey, hex, &plain), n);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(std::string(plain), text);
        EXPECT_EQ(plain[n], '\0');
        free(plain);
        free(hex);
    }
}

TEST(BlowfishWrappers, LowerCaseHexadecimalIsAccepted)
{
    char *plain = nullptr;
    EXPECT_EQ(Blowfish_dec_str(kKey, "df3499b6998448d9", &plain), 3);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain, "abc");
    free(plain);
}

TEST(BlowfishWrappers, ImpossibleInputGivesZeroAndNoBuffer)
{
    struct Case {
        const char *what, *key, *hex;
    } cases[] = {
        {"wrong key", "another key", "DF3499B6998448D9"},
        {"empty", kKey, ""},
        {"half a block", kKey, "DF3499B6"},
        {"a block and a half", kKey, "DF3499B6998448D9DF3499B6"},
        {"odd digit count", kKey, "DF3499B6998448D"},
        {"not hexadecimal", kKey, "DF3499B6998448G9"},
    };
    for (const auto &c : cases) {
        char *plain = reinterpret_cast<char *>(1);
        EXPECT_EQ(Blowfish_dec_str(c.key, c.hex, &plain), 0) << c.what;
        EXPECT_EQ(plain, nullptr) << c.what;
    }
    unsigned char *bin = reinterpret_cast<unsigned char *>(1);
    const unsigned char twelve[12] = {};
    EXPECT_EQ(Blowfish_dec_bin(kKey, twelve, 12, &bin), 0);
    EXPECT_EQ(bin, nullptr);
    EXPECT_EQ(Blowfish_dec_bin(kKey, twelve, 0, &bin), 0);
    EXPECT_EQ(Blowfish_enc_bin(kKey, twelve, -1, &bin), 0);
    EXPECT_EQ(bin, nullptr);
}

// A length word must leave room for that many bytes after itself: a single
// block holds at most 4 plaintext bytes.
TEST(BlowfishWrappers, LengthWordMustFitAfterItself)
{
    BLOWFISH_CTX ctx = keyed(kKey);
    for (uint32_t n : {4u, 5u, 8u}) {
        unsigned char block[8] = {0, 0, 0, 0, 'w', 'x', 'y', 'z'};
        memcpy(block, &n, 4);
        uint32_t l, r;
        memcpy(&l, block, 4);
        memcpy(&r, block + 4, 4);
        Blowfish_Encrypt(&ctx, &l, &r);
        memcpy(block, &l, 4);
        memcpy(block + 4, &r, 4);
        unsigned char *plain = nullptr;
        int got = Blowfish_dec_bin(kKey, block, 8, &plain);
        if (n <= 4) {
            EXPECT_EQ(got, static_cast<int>(n));
            ASSERT_NE(plain, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(plain), n), "wxyz");
        } else {
            EXPECT_EQ(got, 0) << n;
            EXPECT_EQ(plain, nullptr) << n;
        }
        free(plain);
    }
}

TEST(BlowfishWrappers, EmptyKeyWorks)
{
    for (const char *key : {"", static_cast<const char *>(nullptr)}) {
        char *hex = nullptr, *plain = nullptr;
        ASSERT_EQ(Blowfish_enc_str(key, "secret", &hex), 32);
        EXPECT_EQ(Blowfish_dec_str(key, hex, &plain), 6);
        ASSERT_NE(plain, nullptr);
        EXPECT_STREQ(plain, "secret");
        free(plain);
        free(hex);
    }
}

}  // namespace
