// Where a received profile goes: the band and kind named by the engine's
// section name ("p_wireless<kind>_<interface>_<band word>").
#pragma once

#include <string>

namespace ozmi::sta {

enum class Kind { none, wep64, wep128, tkip, aes };

struct Section {
    Kind kind = Kind::none;
    int band = -1;  // 0 = 5 GHz ("_5g" keys), 1 = 2.4 GHz, -1 = neither
};

// The band: the last word ("11a"; "11bg" or "11g"), else a marker anywhere
// in the name ("11a", then "11g").  The kind: by prefix.
Section parse_section(const char *name);

// The profile's SSID key, its key-text key (WEP: key n, 1..4) and its
// send-index key ("" for the WPA kinds), with the band's suffix.
std::string ssid_key(const Section &s);
std::string key_key(const Section &s, int n);
std::string index_key(const Section &s);

}  // namespace ozmi::sta
