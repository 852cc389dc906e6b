// The daemon's working data and the small helpers its callbacks share.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "pl.h"
#include "qd/cfg.h"

extern "C" {
// Definitions of the station tables and flags declared in ozmi_ap.h, kept inside extern "C" so
// they carry the same unmangled names as those declarations; each table holds 24 records, the
// kStations of pl.h.
OzmiStaRecord ozmi_sta_info[24];
OzmiStaRecord ozmi_sta_info_5g[24];
WIFI_STA_TABLE sta_list_table;
WIFI_STA_TABLE sta_list_table_5g;
int set_security_by_ozmi;

// Expands to the saved WEP texts of one band; the array sizes must stay equal to the extern
// declarations in ozmi_ap.h and to the byte counts that clear_saved zeroes.
#define OZMI_SAVED_WEP_DEF(sfx)                                                                              \
    char wep_ssid##sfx[50];                                                                                  \
    char wep_key1##sfx[40], wep_key2##sfx[40], wep_key3##sfx[40], wep_key4##sfx[40];                         \
    char wep_key1_3##sfx[40], wep_key2_3##sfx[40], wep_key3_3##sfx[40], wep_key4_3##sfx[40];                 \
    char wep_key1_4##sfx[40], wep_key2_4##sfx[40], wep_key3_4##sfx[40], wep_key4_4##sfx[40];                 \
    char wep_keyType3_1##sfx[2], wep_keyType3_2##sfx[2], wep_keyType3_3##sfx[2], wep_keyType3_4##sfx[2];     \
    char wep_keyType4_1##sfx[2], wep_keyType4_2##sfx[2], wep_keyType4_3##sfx[2], wep_keyType4_4##sfx[2];     \
    char wepKeyIndex##sfx[3];
// No suffix gives the 2.4 GHz texts, `_5g` the 5 GHz ones.
OZMI_SAVED_WEP_DEF()
OZMI_SAVED_WEP_DEF(_5g)
#undef OZMI_SAVED_WEP_DEF
}

namespace ozmi::ap {

// Indexed by band value: g_set[kBand5] (0) is 5 GHz, g_set[kBand24] (1) is 2.4 GHz; session start
// zeroes both.
SecuritySet g_set[2];
Globals g;

// Builds a table of pointers into the exported wep_* arrays once, so callers reach a band's saved
// texts through one struct; any band value other than kBand5 gets the 2.4 GHz entry.
const SavedWep &saved_wep(int band)
{
#define OZMI_SAVED(sfx)                                                                                   \
    {                                                                                                     \
        wep_ssid##sfx, {wep_key1##sfx, wep_key2##sfx, wep_key3##sfx, wep_key4##sfx},                      \
            {wep_key1_3##sfx, wep_key2_3##sfx, wep_key3_3##sfx, wep_key4_3##sfx},                          \
            {wep_key1_4##sfx, wep_key2_4##sfx, wep_key3_4##sfx, wep_key4_4##sfx},                          \
            {wep_keyType3_1##sfx, wep_keyType3_2##sfx, wep_keyType3_3##sfx, wep_keyType3_4##sfx},          \
            {wep_keyType4_1##sfx, wep_keyType4_2##sfx, wep_keyType4_3##sfx, wep_keyType4_4##sfx},          \
            wepKeyIndex##sfx                                                                               \
    }
    // Entry order follows the band values: index 0 holds the `_5g` texts and index 1 the
    // unsuffixed ones.
    static const SavedWep saved[2] = {OZMI_SAVED(_5g), OZMI_SAVED()};
#undef OZMI_SAVED
    return saved[band == kBand5 ? kBand5 : kBand24];
}

SecuritySet *set_of(int band)
{
    return band == kBand5 || band == kBand24 ? &g_set[band] : nullptr;
}

OzmiStaRecord *stations_of(int band)
{
    if (band == kBand24)
        return ozmi_sta_info;
    if (band == kBand5)
        return ozmi_sta_info_5g;
    return nullptr;
}

const char *suffix(int band) { return band == kBand5 ? "_5g" : ""; }

std::string bkey(const char *base, int band) { return std::string(base) + suffix(band); }

void copy_field(char *dst, size_t cap, const std::string &src)
{
    if (cap == 0)
        return;
    // Room for at most cap - 1 bytes: with cap 4 and src "abcdef", "abc" is copied and the one
    // byte left is zeroed; the whole remainder of the field is zero-filled, not just one
    // terminator.
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    memcpy(dst, src.data(), n);
    memset(dst + n, 0, cap - n);
}

namespace {

// Gives a digit's value in either case, or -1 for anything else; mac_digits uses the -1 to reject
// a text.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The twelve digits of a MAC text in either form, or "".
std::string mac_digits(const std::string &text)
{
    std::string d;
    if (text.size() == 12) {
        d = text;
    } else if (text.size() == 17) {
        // In the 17-character form, positions 2, 5, 8, 11 and 14 must be ':' or '-' (mixed
        // separators pass); the other twelve characters are collected as digits.
        for (size_t i = 0; i < 17; ++i) {
            if (i % 3 == 2) {
                if (text[i] != ':' && text[i] != '-')
                    return "";
            } else {
                d += text[i];
            }
        }
    } else {
        return "";
    }
    // Both forms reach this check, so a 12-character text with any non-hex character is rejected
    // as well.
    for (char c : d)
        if (hex_value(c) < 0)
            return "";
    return d;
}

}  // namespace

bool parse_mac(const std::string &text, unsigned char out[6])
{
    std::string d = mac_digits(text);
    if (d.empty())
        return false;
    // Digits 2j and 2j+1 form byte j: "a1" gives 10 * 16 + 1 = 161.
    for (int j = 0; j < 6; ++j)
        out[j] = static_cast<unsigned char>(hex_value(d[2 * j]) * 16 + hex_value(d[2 * j + 1]));
    return true;
}

std::string colon_mac(const std::string &text)
{
    std::string d = mac_digits(text);
    if (d.empty())
        return text;
    std::string out;
    for (int j = 0; j < 6; ++j) {
        if (j)
            out += ':';
        out += d.substr(2 * j, 2);
    }
    return out;
}

bool mac_listed(const std::string &list, const std::string &mac)
{
    if (mac.empty())
        return false;
    auto lower = [](std::string s) {
        for (auto &c : s)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // A substring test on lower-cased copies; the empty mac is turned away first, because an empty
    // text would otherwise match every list.
    return lower(list).find(lower(mac)) != std::string::npos;
}

std::string random_hex(size_t len)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Each random byte yields one digit from its low four bits, read 64 bytes at a time until len
    // digits are collected; a failed open or a read of zero or fewer bytes ends the loop early.
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    unsigned char buf[64];
    while (fd >= 0 && out.size() < len) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got && out.size() < len; ++i)
            out += digits[buf[i] & 0x0F];
    }
    if (fd >= 0)
        close(fd);
    if (out.size() < len) {
        // No kernel source: the library's generator, with a message.
        fprintf(stderr, "ozmi: /dev/urandom unreadable, keys from the clock-seeded generator\n");
        // Only the missing tail, len - out.size() characters, is left to randomHEXstring and
        // appended, so the result still has exactly len characters.
        std::string rest(len - out.size(), '\0');
        randomHEXstring(&rest[0], static_cast<int>(rest.size()), 1);
        out += rest;
    }
    return out;
}

// Quiet only when now_eco_mode is "2" and userdefmode_led is "1" together; either setting alone
// leaves the LEDs to the session.
bool leds_quiet() { return qd::cfg::is("now_eco_mode", "2") && qd::cfg::is("userdefmode_led", "1"); }

void trace(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Prefix, formatted text and newline go to standard output unflushed; the session
    // notifications call fflush(stdout) before they return.
    fputs("SAMPLE:", stdout);
    vprintf(fmt, ap);
    fputc('\n', stdout);
    va_end(ap);
}

std::string squoted(const std::string &v)
{
    std::string out;
    // Only the single quote is rewritten; inside the caller's surrounding quotes, it's becomes
    // it'\''s, which the shell reads back as it's.
    for (char c : v) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

}  // namespace ozmi::ap
