// Cipher internals shared with the packet layer and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ozmi {

// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, initial ~0, final complement).
uint32_t crc32(const unsigned char *data, size_t n);

// The stream cipher with an n-byte S-box, keyed with `key` (salt first).
// XORs n bytes of `in` into `out` (in == out allowed).  false when the
// S-box cannot be allocated.
bool rc4_apply(const unsigned char *in, unsigned char *out, size_t n, const unsigned char *key, size_t key_length);

// Two salt bytes for the next enciphered payload, least significant first.
void next_salt(unsigned char salt[2]);

inline unsigned get16(const unsigned char *p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }
inline void put16(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline uint32_t get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void put32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

}  // namespace ozmi
