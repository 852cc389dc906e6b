// Security data internals shared with the sessions and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ozmi_sdk.h"

extern "C" {
// The session's two security records (5 GHz, 2.4 GHz).
extern OZMI_DATA_INFO SecurityInfo11A;
extern OZMI_DATA_INFO SecurityInfo11G;
}

namespace ozmi {

// Reseeds random() from the LAN MAC as 12 upper-case hexadecimal digits,
// the time and the processor time.  The access point adds them to the
// process's seed accumulator (from_zero false), so that two sets made in
// the same second still differ; the station sums them from 0.  Returns the
// seed.
uint32_t reseed_random(bool from_zero);

// The accumulator as it stands (starts at 0).
uint32_t seed_accumulator();

// Sets the Enable flags from EncryptLevel: only the strongest mode among
// its bits (either band's), in the order AES, TKIP, WEP 128, WEP 64.
void set_enable_flags(OZMI_DATA_INFO *info);

// Two hexadecimal digits per byte (any other character counts as 0); a
// last single digit is ignored.  Returns the number of bytes written, at
// most `capacity`.
size_t hex_to_bytes(const char *text, unsigned char *out, size_t capacity);

// The level bits of one band: 0x0F00 for band 0, 0x000F for band 1, 0
// for any other number.
uint32_t band_bits(int band);

// The record check of the session's parameter check: prints the record to
// standard output ("OZMI_DATA_INFO (11a)" for band 0, "(11b)" for band 1)
// with the first error found.  0 when usable, -1 otherwise.
int check_security_data(int band, const OZMI_DATA_INFO *info);

}  // namespace ozmi
