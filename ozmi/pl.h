// The access-point platform layer of the one-touch setup daemon `ozmi`:
// the working data that the PL_ callbacks (callbacks.cpp) and the session
// start and end (session_start.cpp, session_end.cpp) share.  Internal to the
// daemon; the exported names are declared in include/ozmi_ap.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ozmi_ap.h"

namespace ozmi::ap {

constexpr int kBand5 = 0;   // 5 GHz, "11a", keys with "_5g", rai1
constexpr int kBand24 = 1;  // 2.4 GHz, "11g", keys without suffix, ra1
constexpr int kStations = 24;

// One band's Ozmi security set.  The send indexes are 0-based here; the
// engine's are 1..4 and are translated at the callbacks.
struct SecuritySet {
    char wep64[4][12];
    char wep64_start[4][12];
    int wep64_index;
    int wep64_chars;  // key-type flag: 1 = keys are characters, 0 = hex digits
    char wep128[4][28];
    char wep128_start[4][28];
    int wep128_index;
    int wep128_chars;
    char sent64[4][28];
    char sent128[4][28];
    unsigned char wep_kind;  // 0 none, 1 WEP 64-bit, 2 WEP 128-bit
    char tkip_psk[68];
    char aes_psk[68];
    char ssid4[36];  // WEP 64-bit
    char ssid3[36];  // WEP 128-bit
    char ssid2[36];  // TKIP
    char ssid1[36];  // AES
    int sta_count;
    int last_named;
};

// State of the daemon held once for both bands.
struct Globals {
    int restore_mode;          // 0 nothing saved, 1 Ozmi WEP keys, 2 manual slot 3 keys
    bool wep_kind_changed;
    bool configured_before;
    bool aes_usage;            // the AES flag of the last PL_SetOzmiSecurityUsages
    bool refused;              // Ozmi switched off at session start: no levels offered
    bool slot3_was_on[2];      // per band: SSID slot 3 enabled at session start
    bool saved[2];             // per band: its WEP settings were saved at session start
};

// The WEP settings saved at session start (the exported wep_* texts of a
// band).  Sizes: SSID 50, keys 40, key types 2, index 3 bytes.
struct SavedWep {
    char *ssid;
    char *key[4];    // manual keys of SSID slot 3 (wep_key<n>)
    char *key3[4];   // Ozmi WEP128 keys (wep_key<n>_3)
    char *key4[4];   // Ozmi WEP64 keys (wep_key<n>_4)
    char *type3[4];  // wep_keyType3_<n>
    char *type4[4];  // wep_keyType4_<n>
    char *index;     // wepKeyIndex
};
const SavedWep &saved_wep(int band);

extern SecuritySet g_set[2];
extern Globals g;

// The set of a band value, or null for anything but 0 and 1.
SecuritySet *set_of(int band);
// The station table of a band value, or null.
OzmiStaRecord *stations_of(int band);
// The band's key suffix: "_5g" or "".
const char *suffix(int band);
// The store key `base` of a band ("WIFISsid1" + "_5g").
std::string bkey(const char *base, int band);

// Bounded copy of `src` into a field of `cap` bytes, always terminated.
void copy_field(char *dst, size_t cap, const std::string &src);
template <size_t N>
void copy_field(char (&dst)[N], const std::string &src)
{
    copy_field(dst, N, src);
}

// Station MAC texts: 12 hexadecimal digits or six groups of two joined by
// ":", either case.  parse_mac: false (out unchanged) when `text` is
// neither.  colon_mac: the colon form of either; "" stays "", anything
// else is returned as it is.
bool parse_mac(const std::string &text, unsigned char out[6]);
std::string colon_mac(const std::string &text);
// Whether `mac` (colon form) occurs in `list`, without regard to case.
bool mac_listed(const std::string &list, const std::string &mac);

// A secret of `len` hexadecimal digits (upper case) from the kernel's
// random source.
std::string random_hex(size_t len);

// LEDs are left alone while the power-saving schedule keeps them dark.
bool leds_quiet();

// "SAMPLE:" trace lines of the callbacks.
void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The command lines of the session, with store texts made inert.
// In a '...' position: every ' is closed, escaped and reopened.
std::string squoted(const std::string &v);

}  // namespace ozmi::ap
