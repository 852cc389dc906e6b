// Security data of the access point: per band four ready-made
// configurations (WEP 64-bit, WEP 128-bit, WPA-PSK TKIP, WPA-PSK AES), each
// with its own SSID and key.  They are loaded from the platform layer,
// or generated with the device's manual settings taking the place of the
// matching mode; a session narrows them to what the station can use and
// stores them back after success.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "cipher.h"
#include "dpl.h"
#include "qd/sys.h"
#include "secdata.h"
#include "trace.h"

// Fixes the record at 980 bytes, so any change to its fields or packing fails the build instead of
// silently changing the layout.
static_assert(sizeof(OZMI_DATA_INFO) == 980, "OZMI_DATA_INFO is 980 bytes");

extern "C" {
// One record per band, with C linkage.
OZMI_DATA_INFO SecurityInfo11A;
OZMI_DATA_INFO SecurityInfo11G;
}

#define DATA_TRACE(...) OZMI_TRACE("OZMIdataOperation", __VA_ARGS__)
#define MANUAL_TRACE(...) OZMI_TRACE("SetOZMIdata", __VA_ARGS__)

namespace ozmi {
namespace {

// Grows with each reseed_random(false): every such seed adds the time, the clock and the MAC text
// to the previous sum.
uint32_t g_seed = 0;  // the process's seed accumulator

// Strongest first.
const uint32_t kStrength[4] = {OZMI_LEVEL_AES, OZMI_LEVEL_TKIP, OZMI_LEVEL_WEP128, OZMI_LEVEL_WEP64};

// The level bits of 5 GHz sit one byte above those of 2.4 GHz, so this shift moves a band's bits
// into place.
int shift_of(int band) { return band == OZMI_BAND_11A ? 8 : 0; }

// Text from a platform getter into `buf`: cleared first and always
// terminated, whatever the callback leaves.
template <class F>
void get_text(char *buf, size_t size, F getter)
{
    memset(buf, 0, size);
    getter(buf);
    // The last byte is forced to NUL, so a getter that fills the buffer still leaves a terminated
    // string of at most size - 1 characters.
    buf[size - 1] = '\0';
}

void copy_text(char *dst, size_t size, const char *src)
{
    // Copies at most size - 1 characters and zeroes the rest, so dst is always terminated and none
    // of its old bytes remain.
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    memset(dst + n, 0, size - n);
}

// XORs `n` bytes with bytes of the kernel's random source.  Keys drawn only
// from random() would follow from the seed, that is from the MAC address and
// the time; with this they do not.  Without the source the bytes stay as
// drawn.
void mix_kernel_random(unsigned char *buf, size_t n)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    unsigned char extra[32];
    // A short read continues with the next bytes; a failed read leaves the remaining bytes as
    // drawn.
    while (n > 0) {
        size_t want = n < sizeof extra ? n : sizeof extra;
        ssize_t got = read(fd, extra, want);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            buf[i] ^= extra[i];
        buf += got;
        n -= static_cast<size_t>(got);
    }
    close(fd);
}

unsigned char random_byte() { return static_cast<unsigned char>(random() & 0xFF); }

uint32_t random_word() { return static_cast<uint32_t>(random()); }

// Four random() values as "%08X": 32 upper-case hexadecimal digits.
void make_ssid(char *ssid)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += qd::format("%08X", static_cast<unsigned>(random_word()));
    copy_text(ssid, OZMI_SSID_SIZE, s.c_str());
}

// `n` bytes enciphered under 8 bytes of key material drawn after them.
void random_key_bytes(unsigned char *out, int n)
{
    // n must not exceed 32, the size of plain; the WEP callers pass 5 or 13.
    unsigned char plain[32];
    for (int i = 0; i < n; ++i)
        plain[i] = random_byte();
    unsigned char material[8];
    put32(material, random_word());
    put32(material + 4, random_word());
    // The kernel bytes are mixed in after the key material is drawn, so the material still follows
    // the random() sequence while the plain bytes do not.
    mix_kernel_random(plain, static_cast<size_t>(n));
    unsigned char crc8, salt[2];
    // If enciphering fails, the mixed plain bytes are used directly.
    if (EncodeRC4(plain, out, n, &crc8, salt, material, 8) != 0)
        memcpy(out, plain, static_cast<size_t>(n));
}

std::string hex_upper(const unsigned char *p, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += qd::format("%02X", p[i]);
    return s;
}

bool has_blank(const char *s) { return strchr(s, ' ') != nullptr; }

// Whether the band has stored Ozmi settings: an SSID for all four modes.
bool has_ozmi_settings(int band)
{
    // A band counts as stored only when every mode from WEP64 to AES has an SSID; a single missing
    // one makes the whole band generated anew.
    for (int mode = OZMI_MODE_WEP64; mode <= OZMI_MODE_AES; ++mode)
        if (DPL_GetOzmiSSIDlength(band, mode) <= 0)
            return false;
    return true;
}

void load_security_data(int band, OZMI_DATA_INFO *info)
{
    memset(info, 0, sizeof *info);
    uint32_t level = 0;
    // A mode's level bit is set only when the platform marks it in use; its data are loaded either
    // way.
    if (LoadWepData(band, OZMI_MODE_WEP64, &info->DataWEP64) == 1)
        level |= OZMI_LEVEL_WEP64;
    if (LoadWepData(band, OZMI_MODE_WEP128, &info->DataWEP128) == 1)
        level |= OZMI_LEVEL_WEP128;
    if (LoadWpaData(band, OZMI_MODE_TKIP, &info->DataTKIP) == 1)
        level |= OZMI_LEVEL_TKIP;
    if (LoadWpaData(band, OZMI_MODE_AES, &info->DataAES) == 1)
        level |= OZMI_LEVEL_AES;
    info->EncryptLevel = level << shift_of(band);
    set_enable_flags(info);
    PrintSecurityData(info);
}

int prepare_band(int band, OZMI_DATA_INFO *info)
{
    // Stored settings are used as they are; otherwise a fresh set is generated with the device's
    // own level, and the manual settings then replace the matching mode.
    if (has_ozmi_settings(band)) {
        DATA_TRACE("band %d: stored Ozmi settings", band);
        load_security_data(band, info);
        return 0;
    }
    DATA_TRACE("band %d: new Ozmi settings", band);
    MakeSecurityInfo(DPL_GetMyEncryptLevel(band), info);
    return SetManualSecurityInfo(band, info);
}

void print_wep(const char *title, const OZMI_DATA_WEP &w)
{
    DATA_TRACE("%s", title);
    for (int k = 0; k < 4; ++k) {
        int len = w.WepKeyLen[k];
        // A length above OZMI_WEPKEY_SIZE is printed only up to the slot size.
        if (len <= 0)
            DATA_TRACE("Key%d is empty(%d)", k, len);
        else
            DATA_TRACE("Key%d  %s(%d)", k, hex_upper(w.WepKey[k], len > OZMI_WEPKEY_SIZE ? OZMI_WEPKEY_SIZE : len).c_str(),
                       len);
    }
    DATA_TRACE("SSID  %.*s", OZMI_SSID_SIZE, w.SSID);
}

void print_wpa(const char *title, const OZMI_DATA_WPAPSK &w)
{
    DATA_TRACE("%s", title);
    DATA_TRACE("WPA-PSK  %.*s", OZMI_PSK_SIZE, w.PSK);
    DATA_TRACE("SSID  %.*s", OZMI_SSID_SIZE, w.SSID);
}

int check_wep(const char *name, const OZMI_DATA_WEP &w)
{
    size_t ssid = strnlen(w.SSID, sizeof w.SSID);
    printf("OZMI_DATA_WEP (%s)\n", name);
    printf("  Enable     = %d\n  KeyLen     = %d\n  PrimaryKey = %d\n  SSID       = %.*s\n", w.Enable, w.KeyLen,
           w.PrimaryKey, static_cast<int>(ssid), w.SSID);
    for (int k = 0; k < 4; ++k)
        printf("  key%d length = %d\n", k, w.WepKeyLen[k]);
    // Rules: key length 5 or 13, primary key 1 to 4, an SSID of 1 to 32 characters, every
    // non-empty slot as long as KeyLen, and at least one non-empty slot.
    if (w.KeyLen != 5 && w.KeyLen != 13) {
        printf("KeyLen data error!!\n");
        return -1;
    }
    if (w.PrimaryKey < 1 || w.PrimaryKey > 4) {
        printf("PrimaryKey data error!!\n");
        return -1;
    }
    if (ssid < 1 || ssid > 32) {
        printf("SSID data length error!! (len = %d)\n", static_cast<int>(ssid));
        return -1;
    }
    int empty = 0;
    for (int k = 0; k < 4; ++k) {
        if (w.WepKeyLen[k] != 0 && w.WepKeyLen[k] != w.KeyLen) {
            printf("key%d length error!! (DataLen = %d)\n", k, w.WepKeyLen[k]);
            return -1;
        }
        empty += w.WepKeyLen[k] == 0;
    }
    if (empty == 4) {
        printf("All WEP KEY data length ZERO!!\n");
        return -1;
    }
    return 0;
}

int check_wpa(const char *name, const OZMI_DATA_WPAPSK &w)
{
    size_t ssid = strnlen(w.SSID, sizeof w.SSID);
    size_t psk = strnlen(w.PSK, sizeof w.PSK);
    printf("OZMI_DATA_WPAPSK (%s)\n", name);
    printf("  Enable     = %d\n  KeyLen     = %d\n  SSID       = %.*s\n", w.Enable, w.KeyLen, static_cast<int>(ssid),
           w.SSID);
    // Rules: a passphrase of 8 to 63 characters whose stored text is exactly KeyLen long, and an
    // SSID of 1 to 32 characters.
    if (w.KeyLen < 8 || w.KeyLen > 63) {
        printf("KeyLen data error!!\n");
        return -1;
    }
    if (ssid < 1 || ssid > 32) {
        printf("SSID data length error!! (len = %d)\n", static_cast<int>(ssid));
        return -1;
    }
    if (psk != static_cast<size_t>(w.KeyLen)) {
        printf("PSK data length error!! (len = %d)\n", static_cast<int>(psk));
        return -1;
    }
    return 0;
}

}  // namespace

// from_zero seeds without the accumulator and leaves it unchanged; otherwise the new sum becomes
// the accumulator, so each seed builds on every earlier one.
uint32_t reseed_random(bool from_zero)
{
    unsigned char mac[6];
    DPL_GetLanMacAddr(mac);
    std::string text = hex_upper(mac, 6);
    uint32_t sum = from_zero ? 0 : g_seed;
    sum += static_cast<uint32_t>(time(nullptr));
    sum += static_cast<uint32_t>(clock());
    // The MAC enters as its 12 upper-case hexadecimal characters, summed as character codes.
    for (char c : text)
        sum += static_cast<unsigned char>(c);
    if (!from_zero)
        g_seed = sum;
    srandom(sum);
    return sum;
}

uint32_t seed_accumulator() { return g_seed; }

void set_enable_flags(OZMI_DATA_INFO *info)
{
    info->DataWEP64.Enable = info->DataWEP128.Enable = 0;
    info->DataTKIP.Enable = info->DataAES.Enable = 0;
    uint32_t level = info->EncryptLevel;
    // Only the strongest level present in either band gets Enable 1: with WEP 128 and TKIP set,
    // only DataTKIP is enabled; with no level set, all four stay 0.
    for (uint32_t bit : kStrength) {
        if (!(level & (bit | bit << 8)))
            continue;
        if (bit == OZMI_LEVEL_AES)
            info->DataAES.Enable = 1;
        else if (bit == OZMI_LEVEL_TKIP)
            info->DataTKIP.Enable = 1;
        else if (bit == OZMI_LEVEL_WEP128)
            info->DataWEP128.Enable = 1;
        else
            info->DataWEP64.Enable = 1;
        return;
    }
}

size_t hex_to_bytes(const char *text, unsigned char *out, size_t capacity)
{
    auto digit = [](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (c >= 'A' && c <= 'F')
            return static_cast<unsigned>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        return 0;
    };
    size_t n = 0;
    // Decoding stops at capacity or at the first position without two characters; an odd last
    // digit is dropped and a non-hex character counts as 0, so "0A1" gives the single byte 0x0A.
    while (n < capacity && text[2 * n] && text[2 * n + 1]) {
        out[n] = static_cast<unsigned char>(digit(text[2 * n]) << 4 | digit(text[2 * n + 1]));
        ++n;
    }
    return n;
}

uint32_t band_bits(int band)
{
    // Any other band gives 0.
    if (band == OZMI_BAND_11A)
        return OZMI_LEVEL_11A;
    if (band == OZMI_BAND_11G)
        return OZMI_LEVEL_11G;
    return 0;
}

int check_security_data(int band, const OZMI_DATA_INFO *info)
{
    printf("OZMI_DATA_INFO (11%c)\n", band == OZMI_BAND_11A ? 'a' : 'b');
    if (!info) {
        printf("OZMI_DATA_INFO address error!!\n");
        return -1;
    }
    printf("  EncryptLevel = %08X\n", info->EncryptLevel);
    // The record must offer at least one level of the band checked; all four modes are then
    // checked whether offered or not.
    if (!(info->EncryptLevel & band_bits(band))) {
        printf("EncryptLevel data error!!\n");
        return -1;
    }
    if (check_wep("WEP64", info->DataWEP64) != 0 || check_wep("WEP128", info->DataWEP128) != 0 ||
        check_wpa("TKIP", info->DataTKIP) != 0 || check_wpa("AES", info->DataAES) != 0)
        return -1;
    return 0;
}

}  // namespace ozmi

using ozmi::band_bits;

extern "C" {

int GetOzmiData(uInt32 supportSecurity, OZMI_INFO *info)
{
    DATA_TRACE("supportSecurity = %08X", supportSecurity);
    if (!info)
        return -4;
    // Every attached record is prepared for its own band, 2.4 GHz first:
    // a session offers each band whose level bits it supports.
    int prepared = 0;
    const struct {
        int band;
        OZMI_DATA_INFO *record;
    } bands[2] = {{OZMI_BAND_11G, info->secureInfo_11g}, {OZMI_BAND_11A, info->secureInfo_11a}};
    // The first band that fails stops the loop and its code is returned; records already prepared
    // stay filled.
    for (const auto &b : bands) {
        if (!b.record)
            continue;
        int r = ozmi::prepare_band(b.band, b.record);
        if (r != 0)
            return r;
        ++prepared;
    }
    // -4 also when both records are null.
    return prepared > 0 ? 0 : -4;
}

int MakeSecurityInfo(uInt32 level, OZMI_DATA_INFO *info)
{
    if (!info)
        return -1;
    // The accumulating reseed makes this call's seed depend on every earlier one.
    ozmi::reseed_random(false);
    memset(info, 0, sizeof *info);
    MakeWepData(0, &info->DataWEP64);
    MakeWepData(1, &info->DataWEP128);
    MakeWPAPSKData(&info->DataTKIP);
    MakeWPAPSKData(&info->DataAES);
    // The level is stored as given, without the band shift that the load and manual paths apply.
    info->EncryptLevel = level;
    ozmi::set_enable_flags(info);
    PrintSecurityData(info);
    return 0;
}

int MakeWepData(int kind, OZMI_DATA_WEP *wep)
{
    if (!wep || (kind != 0 && kind != 1))
        return -1;
    memset(wep, 0, sizeof *wep);
    ozmi::make_ssid(wep->SSID);
    // Kind 0 makes 5-byte keys and kind 1 13-byte keys; all four slots are filled and key 1 is
    // primary.
    wep->KeyLen = kind == 0 ? 5 : 13;
    for (int k = 0; k < 4; ++k) {
        ozmi::random_key_bytes(wep->WepKey[k], wep->KeyLen);
        wep->WepKeyLen[k] = wep->KeyLen;
    }
    wep->PrimaryKey = 1;
    return 0;
}

int MakeWPAPSKData(OZMI_DATA_WPAPSK *wpa)
{
    if (!wpa)
        return -1;
    memset(wpa, 0, sizeof *wpa);
    ozmi::make_ssid(wpa->SSID);
    unsigned char key[32];
    for (int i = 0; i < 8; ++i)
        ozmi::put32(key + 4 * i, ozmi::random_word());
    unsigned char material[8];
    ozmi::put32(material, ozmi::random_word());
    ozmi::put32(material + 4, ozmi::random_word());
    ozmi::mix_kernel_random(key, sizeof key);
    unsigned char out[32], crc8, salt[2];
    // The 32 bytes become 64 lower-case hexadecimal characters, cut to 63, the longest passphrase
    // check_wpa() accepts.
    if (EncodeRC4(key, out, 32, &crc8, salt, material, 8) != 0)
        memcpy(out, key, sizeof out);
    std::string text;
    for (unsigned char b : out)
        text += qd::format("%02x", b);
    text.resize(63);
    ozmi::copy_text(wpa->PSK, sizeof wpa->PSK, text.c_str());
    wpa->KeyLen = 63;
    return 0;
}

int GetDefaultWEPkey(int band, int mode, char *key, int size)
{
    // key is cleared first, so a failing search leaves an empty string.
    if (key && size > 0)
        key[0] = '\0';
    // Returns the index of the first slot with manual text, or -1 when every slot is empty.
    for (int k = 0; k < 4; ++k) {
        char text[OZMI_KEYTEXT_SIZE];
        ozmi::get_text(text, sizeof text, [&](char *b) { DPL_GetManualKeyText(b, band, mode, k); });
        if (text[0]) {
            if (key && size > 0)
                ozmi::copy_text(key, static_cast<size_t>(size), text);
            MANUAL_TRACE("default key %d", k);
            return k;
        }
    }
    return -1;
}

int SetWEPManualSecurityInfo(int band, int mode, OZMI_DATA_WEP *wep)
{
    // Returns 0 after the take-over, 1 when no manual key exists and the record is untouched, and
    // -1 for a bad argument or a blank in the SSID.
    if (!wep || mode < 1 || mode > 4)
        return -1;
    char ssid[OZMI_SSID_SIZE];
    ozmi::get_text(ssid, sizeof ssid, [&](char *b) { DPL_GetManualSSID(b, band); });
    if (ozmi::has_blank(ssid)) {
        MANUAL_TRACE("white space in SSID");
        return -1;
    }
    // A WEP network without any key cannot be offered: the set keeps its
    // generated WEP settings instead of all-zero keys.
    char fallback[OZMI_KEYTEXT_SIZE];
    // Empty manual slots are filled with this first non-empty key.
    if (GetDefaultWEPkey(band, mode, fallback, sizeof fallback) < 0) {
        MANUAL_TRACE("no manual WEP key: nothing taken over");
        return 1;
    }
    // Changes go into a copy, and the record is written back only after every slot is done.
    OZMI_DATA_WEP w = *wep;
    ozmi::copy_text(w.SSID, sizeof w.SSID, ssid);
    // Modes 1 and 2 hold keys as text, copied byte for byte; modes 3 and 4 hold hexadecimal,
    // decoded to bytes.
    bool as_text = mode == 1 || mode == 2;
    for (int k = 0; k < 4; ++k) {
        char text[OZMI_KEYTEXT_SIZE];
        ozmi::get_text(text, sizeof text, [&](char *b) { DPL_GetManualKeyText(b, band, mode, k); });
        const char *use = text[0] ? text : fallback;
        // The whole slot is rewritten, so nothing of the generated key
        // stays behind a shorter manual one.
        memset(w.WepKey[k], 0, sizeof w.WepKey[k]);
        if (as_text)
            memcpy(w.WepKey[k], use, strnlen(use, sizeof text - 1));
        else
            ozmi::hex_to_bytes(use, w.WepKey[k], sizeof w.WepKey[k]);
    }
    w.PrimaryKey = DPL_GetManualWepSendPrimaryKeyIndex(band);
    *wep = w;
    return 0;
}

int SetWPAPSKManualSecurityInfo(int band, int mode, OZMI_DATA_WPAPSK *wpa)
{
    // Returns -1 for a bad argument or a blank in the SSID, -2 for a blank in the passphrase and
    // -3 for 64 or more characters; on success the SSID, passphrase and KeyLen are replaced.
    if (!wpa || (mode != 5 && mode != 6))
        return -1;
    char ssid[OZMI_SSID_SIZE];
    ozmi::get_text(ssid, sizeof ssid, [&](char *b) { DPL_GetManualSSID(b, band); });
    if (ozmi::has_blank(ssid)) {
        MANUAL_TRACE("white space in SSID");
        return -1;
    }
    char psk[OZMI_PSK_SIZE];
    ozmi::get_text(psk, sizeof psk, [&](char *b) { DPL_GetManualKeyText(b, band, mode, 0); });
    if (ozmi::has_blank(psk)) {
        MANUAL_TRACE("white space in PSK");
        return -2;
    }
    // strlen stays inside the buffer because get_text() terminated it.
    size_t len = strlen(psk);
    if (len >= 64) {
        MANUAL_TRACE("PSK of %u characters", static_cast<unsigned>(len));
        return -3;
    }
    ozmi::copy_text(wpa->SSID, sizeof wpa->SSID, ssid);
    ozmi::copy_text(wpa->PSK, sizeof wpa->PSK, psk);
    wpa->KeyLen = static_cast<int>(len);
    return 0;
}

int SetManualSecurityInfo(int band, OZMI_DATA_INFO *info)
{
    if (!info)
        return -1;
    int mode = DPL_GetManualSecurityMode(band);
    MANUAL_TRACE("band %d manual mode %d", band, mode);
    int r;
    uint32_t level;
    // Modes 1 and 3 go to the WEP 64 record, 2 and 4 to WEP 128, 5 to TKIP and 6 to AES; any other
    // mode keeps the generated set and returns 0.
    switch (mode) {
    case 1:
    case 3:
        r = SetWEPManualSecurityInfo(band, mode, &info->DataWEP64);
        level = OZMI_LEVEL_WEP64;
        break;
    case 2:
    case 4:
        r = SetWEPManualSecurityInfo(band, mode, &info->DataWEP128);
        level = OZMI_LEVEL_WEP64 | OZMI_LEVEL_WEP128;
        break;
    case 5:
        r = SetWPAPSKManualSecurityInfo(band, mode, &info->DataTKIP);
        level = OZMI_LEVEL_WEP64 | OZMI_LEVEL_WEP128 | OZMI_LEVEL_TKIP;
        break;
    case 6:
        r = SetWPAPSKManualSecurityInfo(band, mode, &info->DataAES);
        level = OZMI_LEVEL_11G;
        break;
    default:
        return 0;
    }
    // r is 1 when a WEP mode had no manual key; the generated levels then stay as they were.
    if (r < 0)
        return r;
    if (r == 0) {
        // The manual mode and every weaker one.
        info->EncryptLevel = level << ozmi::shift_of(band);
        ozmi::set_enable_flags(info);
    }
    PrintSecurityData(info);
    return 0;
}

int LoadWepData(int band, int mode, OZMI_DATA_WEP *wep)
{
    if (!wep)
        return -1;
    for (int k = 0; k < 4; ++k) {
        char text[OZMI_KEYTEXT_SIZE];
        ozmi::get_text(text, sizeof text, [&](char *b) { DPL_GetOzmiKeyText(b, band, mode, k); });
        memset(wep->WepKey[k], 0, sizeof wep->WepKey[k]);
        // The key length is the number of bytes decoded from the stored text, so an empty text
        // gives an empty slot.
        wep->WepKeyLen[k] = static_cast<int>(ozmi::hex_to_bytes(text, wep->WepKey[k], sizeof wep->WepKey[k]));
    }
    ozmi::get_text(wep->SSID, sizeof wep->SSID, [&](char *b) { DPL_GetOzmiSSID(b, band, mode); });
    wep->PrimaryKey = DPL_GetOzmiWepSendPrimaryKeyIndex(band, mode);
    // KeyLen follows the mode, not the stored text.
    wep->KeyLen = mode == OZMI_MODE_WEP64 ? 5 : 13;
    // 1 when the platform marks the mode in use and 0 otherwise; -1 is returned only for a null
    // record.
    return DPL_GetOzmiSecurityUsages(band, mode) ? 1 : 0;
}

int LoadWpaData(int band, int mode, OZMI_DATA_WPAPSK *wpa)
{
    if (!wpa)
        return -1;
    ozmi::get_text(wpa->PSK, sizeof wpa->PSK, [&](char *b) { DPL_GetOzmiKeyText(b, band, mode, 0); });
    ozmi::get_text(wpa->SSID, sizeof wpa->SSID, [&](char *b) { DPL_GetOzmiSSID(b, band, mode); });
    // KeyLen is the length of the stored passphrase text.
    wpa->KeyLen = static_cast<int>(strlen(wpa->PSK));
    return DPL_GetOzmiSecurityUsages(band, mode) ? 1 : 0;
}

void SaveWepData(int band, int mode, const OZMI_DATA_WEP *wep)
{
    if (!wep)
        return;
    // KeyLen is clamped to 0..OZMI_WEPKEY_SIZE, and every non-empty slot is saved with that length
    // rather than its own.
    int len = wep->KeyLen < 0 ? 0 : (wep->KeyLen > OZMI_WEPKEY_SIZE ? OZMI_WEPKEY_SIZE : wep->KeyLen);
    for (int k = 0; k < 4; ++k) {
        // An empty slot stays empty instead of becoming a key of zeros.
        std::string text = wep->WepKeyLen[k] > 0 ? ozmi::hex_upper(wep->WepKey[k], len) : std::string();
        DPL_SetOzmiKeyText(band, mode, k, text.c_str());
    }
    DPL_SetOzmiWepSendPrimaryKeyIndex(band, mode, wep->PrimaryKey);
    char ssid[OZMI_SSID_SIZE];
    ozmi::copy_text(ssid, sizeof ssid, wep->SSID);
    DPL_SetOzmiSSID(band, mode, ssid);
}

void SaveWpaData(int band, int mode, const OZMI_DATA_WPAPSK *wpa)
{
    if (!wpa)
        return;
    char psk[OZMI_PSK_SIZE], ssid[OZMI_SSID_SIZE];
    ozmi::copy_text(psk, sizeof psk, wpa->PSK);
    ozmi::copy_text(ssid, sizeof ssid, wpa->SSID);
    DPL_SetOzmiKeyText(band, mode, 0, psk);
    DPL_SetOzmiSSID(band, mode, ssid);
}

void SaveEncryptLevelData(uInt32 level, int band)
{
    // The band's byte is moved down, and bit i becomes usages[i] for i from 0 to 3.
    uint32_t bits = level >> ozmi::shift_of(band);
    PL_BOOL usages[4];
    for (int i = 0; i < 4; ++i)
        usages[i] = (bits >> i) & 1;
    DPL_SetOzmiSecurityUsages(band, usages);
}

int SaveSecurityData(uInt32 mask, const OZMI_DATA_INFO *info, const char *wlifname)
{
    if (!info)
        return -1;
    PrintSecurityData(info);
    DATA_TRACE("wlifname = %s", wlifname ? wlifname : "(null)");
    const int order[2] = {OZMI_BAND_11G, OZMI_BAND_11A};
    for (int band : order) {
        // The mask selects, per band, which modes are saved; the same record serves both bands.
        uint32_t bits = (mask & band_bits(band)) >> ozmi::shift_of(band);
        if (bits & OZMI_LEVEL_WEP64)
            SaveWepData(band, OZMI_MODE_WEP64, &info->DataWEP64);
        if (bits & OZMI_LEVEL_WEP128)
            SaveWepData(band, OZMI_MODE_WEP128, &info->DataWEP128);
        if (bits & OZMI_LEVEL_TKIP)
            SaveWpaData(band, OZMI_MODE_TKIP, &info->DataTKIP);
        if (bits & OZMI_LEVEL_AES)
            SaveWpaData(band, OZMI_MODE_AES, &info->DataAES);
    }
    // The level is saved once: for 5 GHz when the mask has any 5 GHz bit, else for 2.4 GHz.
    SaveEncryptLevelData(info->EncryptLevel, (mask & OZMI_LEVEL_11A) ? OZMI_BAND_11A : OZMI_BAND_11G);
    return 0;
}

int IsRenewSecurityData(int band, uInt32 grant, OZMI_DATA_INFO *info)
{
    if (!info)
        return -1;
    // These are the levels both sides have; none in common returns -1 and leaves the record
    // unchanged.
    uint32_t common = info->EncryptLevel & grant;
    DATA_TRACE("NewLevel = %X EncryptLevel = %X Info->EncryptLevel = %X", common, grant, info->EncryptLevel);
    if (common == 0)
        return -1;
    info->EncryptLevel = common;
    info->DataWEP64.Enable = info->DataWEP128.Enable = 0;
    info->DataTKIP.Enable = info->DataAES.Enable = 0;
    int shift = ozmi::shift_of(band);
    // Only the strongest common level of this band is enabled; a common level of the other band
    // alone leaves all four flags at 0.
    if (common & (OZMI_LEVEL_AES << shift))
        info->DataAES.Enable = 1;
    else if (common & (OZMI_LEVEL_TKIP << shift))
        info->DataTKIP.Enable = 1;
    else if (common & (OZMI_LEVEL_WEP128 << shift))
        info->DataWEP128.Enable = 1;
    else if (common & (OZMI_LEVEL_WEP64 << shift))
        info->DataWEP64.Enable = 1;
    return 0;
}

void PrintSecurityData(const OZMI_DATA_INFO *info)
{
    // Prints only in debug mode with the message-file option set.
    if (!info || !s_talveno_debug || !(return_option() & OZMI_OPT_MSGFILE))
        return;
    DATA_TRACE("EncryptLevel %08X", info->EncryptLevel);
    ozmi::print_wep("WEP 64bit", info->DataWEP64);
    ozmi::print_wep("WEP 128bit", info->DataWEP128);
    ozmi::print_wpa("WPA-PSK TKIP", info->DataTKIP);
    ozmi::print_wpa("WPA-PSK AES", info->DataAES);
}

}  // extern "C"
