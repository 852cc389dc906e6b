// The PL_ callbacks through which the engine reads the router's identity
// and manual settings, reads and changes the Ozmi security set of each band
// and keeps the station tables.  Only PL_SetOzmiSecurityUsages writes to the
// store; the rest works on the sets that session start built.
//
// Every text handed to the engine is bounded by the engine's buffer of that
// call; every index the engine passes is checked (a bad one reads as the
// neutral value and stores nothing).  The engine counts WEP transmit keys
// 1..4, the sets and the store keys hold them 0-based and 1-based: the
// translation is here.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "hwaddr.h"
#include "pl.h"
#include "qd/cfg.h"
#include "qd/sys.h"

namespace cfg = qd::cfg;
using namespace ozmi::ap;

namespace {

// Engine buffers (their sizes in the engine's calls).
constexpr size_t kVersionBuf = 24;
// Used both for the product name and for the access point name.
constexpr size_t kNameBuf = 256;
constexpr size_t kSsidBuf = 64;
constexpr size_t kWepTextBuf = 32;  // a WEP key as text (the smallest of its buffers)
constexpr size_t kPskBuf = 68;
constexpr size_t kIfnameBuf = 16;
constexpr size_t kStaNameBuf = 128;

// A null out is skipped, so every getter tolerates a missing buffer.
void put(char *out, size_t cap, const std::string &text)
{
    if (out)
        copy_field(out, cap, text);
}

// WEP key indexes here are 0-based, 0..3; station indexes run from 0 up to `kStations` - 1.
bool wep_index_ok(int k) { return k >= 0 && k < 4; }
bool station_ok(int i) { return i >= 0 && i < kStations; }

// The first `bytes` bytes of `key` (zeros past its end) as "%02X" each, a
// zero byte as "25".
std::string hex_key_text(const std::string &key, size_t bytes)
{
    // Example: key "ab" with bytes 5 gives "6162" for the two characters and "25" for each of the
    // three zero bytes past the end, so "6162252525".
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned char b = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
        char two[3];
        snprintf(two, sizeof two, "%02X", b);
        out += b == 0 ? "25" : two;
    }
    return out;
}

// WEP64 uses ssid4, WEP128 ssid3, TKIP ssid2 and AES ssid1. Any other type yields null, which
// every caller treats as nothing to read or write.
char *ssid_field(SecuritySet &s, int type)
{
    switch (type) {
    case OZMI_MODE_WEP64:
        return s.ssid4;
    case OZMI_MODE_WEP128:
        return s.ssid3;
    case OZMI_MODE_TKIP:
        return s.ssid2;
    case OZMI_MODE_AES:
        return s.ssid1;
    default:
        return nullptr;
    }
}

void mac_out(const char *what, const char *ifname, unsigned char *out)
{
    trace("%s()", what);
    // A null out skips the read but still leaves the trace.
    if (out)
        ozmi::read_hwaddr(ifname, out, true);
}

}  // namespace

extern "C" {

// --- identity and addresses -------------------------------------------------

void PL_GetProductName(char *out)
{
    trace("PL_GetProductName()");
    put(out, kNameBuf, "QXR-410TMN");
    trace("PL_GetProductName -> [%s]", out ? out : "");
}

// Example: "1.23(b)" has its dot at 1 and its '(' at 4, giving substr(2, 2) = "23". "1.23" gives
// "23", "5." gives "5", and "5" stays "5".
void PL_GetProductVersion(char *out)
{
    trace("PL_GetProductVersion()");
    std::string v = cfg::str("FirmwareVersion");
    size_t dot = v.find('.');
    std::string text;
    if (dot == std::string::npos) {
        text = v;
    } else if (dot + 1 == v.size()) {
        text = v.substr(0, dot);
    } else {
        size_t paren = v.find('(', dot + 1);
        text = v.substr(dot + 1, paren == std::string::npos ? std::string::npos : paren - dot - 1);
    }
    put(out, kVersionBuf, text);
    trace("PL_GetProductVersion -> [%s]", out ? out : "");
}

void PL_GetAccessPointName(char *out)
{
    trace("PL_GetAccessPointName()");
    if (!out)
        return;
    // Keeps the text the engine already put in out, up to 255 characters, and appends
    // `DeviceName`: "AP-" plus "home" becomes "AP-home".
    size_t have = strnlen(out, kNameBuf - 1);
    std::string name = std::string(out, have) + cfg::str("DeviceName");
    put(out, kNameBuf, name);
    trace("PL_GetAccessPointName -> [%s]", out);
}

// Three interfaces are used: eth2 for the LAN address, rai1 for 11a and ra1 for 11g.
void PL_GetLanMacAddr(unsigned char *out) { mac_out("PL_GetLanMacAddr", "eth2", out); }
void PL_Get11aMacAddr(unsigned char *out) { mac_out("PL_Get11aMacAddr", "rai1", out); }
void PL_Get11gMacAddr(unsigned char *out) { mac_out("PL_Get11gMacAddr", "ra1", out); }

unsigned int PL_GetLanIpAddr(void)
{
    // `inet_addr` returns network byte order, which is handed back as is; `ntohl` only makes the
    // traced hex readable. Text that does not parse gives `INADDR_NONE`.
    unsigned int a = inet_addr(cfg::str("WIFIOZMIIPAddr").c_str());
    trace("PL_GetLanIpAddr() -> %08X", static_cast<unsigned>(ntohl(a)));
    return a;
}

unsigned int PL_GetLanSubNetMask(void)
{
    trace("PL_GetLanSubNetMask() -> 255.255.255.0");
    return inet_addr("255.255.255.0");
}

PL_BOOL PL_HasWirelessBand(int band)
{
    // Only `kBand5` and `kBand24` count as present.
    int r = band == kBand5 || band == kBand24;
    trace("PL_HasWirelessBand(%d) -> %d", band, r);
    return r;
}

// Beyond the callbacks of the access point's own list: the engine's record
// check needs the levels, and its end stores settings per interface.
uInt32 PL_GetMyEncryptLevel(int band)
{
    uInt32 r = 0;
    // The levels read as 0 once `g.refused` is set, and also for any other band.
    if (!g.refused)
        r = band == kBand24 ? OZMI_LEVEL_11G : band == kBand5 ? OZMI_LEVEL_11A : 0;
    trace("PL_GetMyEncryptLevel(%d) -> %04X", band, r);
    return r;
}

void PL_GetWlan11gIfName(char *out)
{
    trace("PL_GetWlan11gIfName()");
    // This matches the ra1/rai1 interfaces whose MAC addresses the 11g/11a getters read.
    put(out, kIfnameBuf, "ra1");
}

void PL_GetWlan11aIfName(char *out)
{
    trace("PL_GetWlan11aIfName()");
    put(out, kIfnameBuf, "rai1");
}

// --- manual settings (SSID slot 4) -------------------------------------------

void PL_GetManualSSID(char *out, int band)
{
    trace("PL_GetManualSSID(%d)", band);
    // A band with no set leaves out untouched.
    if (!set_of(band))
        return;
    put(out, kSsidBuf, cfg::str(bkey("WIFISsid4", band)));
    trace("PL_GetManualSSID -> [%s]", out ? out : "");
}

// WPAPSK gives AES or TKIP according to slot 4's cipher. OPEN or radius gives a WEP code from the
// length of slot 4's current key: 5→1, 13→2, 10→3, 26→4, anything else 0. Other auth types give 0.
int PL_GetManualSecurityMode(int band)
{
    int r = 0;
    if (set_of(band)) {
        std::string auth = cfg::str(bkey("WIFIAuthType4", band));
        if (auth == "WPAPSK") {
            r = cfg::is(bkey("WIFIEncrypType4", band), "AES") ? OZMI_MODE_AES : OZMI_MODE_TKIP;
        } else if (auth == "OPEN" || auth == "radius") {
            int n = cfg::num(bkey("WIFIWEPKeyIndex4", band));
            size_t len = cfg::str(qd::format("WIFIWEPKey%d_S4%s", n, suffix(band))).size();
            r = len == 5 ? 1 : len == 10 ? 3 : len == 13 ? 2 : len == 26 ? 4 : 0;
        }
    }
    trace("PL_GetManualSecurityMode(%d) -> %d", band, r);
    return r;
}

void PL_GetManualKeyText(char *out, int band, int type, int keyIndex)
{
    trace("PL_GetManualKeyText(%d, %d, %d)", band, type, keyIndex);
    if (!out || !set_of(band))
        return;
    // out is cleared first, so any early return below hands the engine empty text.
    out[0] = '\0';
    // The store's WEP keys are 1-based, so keyIndex 0 reads `WIFIWEPKey1_S4`.
    int k = keyIndex + 1;
    const char *sfx = suffix(band);
    if (type >= 1 && type <= 4) {
        if (!wep_index_ok(keyIndex))
            return;
        std::string key = cfg::str(qd::format("WIFIWEPKey%d_S4%s", k, sfx));
        // Types 3 and 4 need hex digits. A key stored as text (type 1) is converted over 5 or 13
        // bytes, so "abcde" becomes "6162636465".
        if ((type == 3 || type == 4) && cfg::num(qd::format("WIFIWEPKey%dType_S4%s", k, sfx)) == 1)
            key = hex_key_text(key, type == 3 ? 5 : 13);
        put(out, kWepTextBuf, key);
    } else if (type == 5 || type == 6) {
        // A passphrase of 64 characters or more still shows as too long.
        put(out, kPskBuf, cfg::str(bkey("WIFIWPAPSK4", band)).substr(0, 64));
    }
    trace("PL_GetManualKeyText -> [%s]", out);
}

int PL_GetManualWepSendPrimaryKeyIndex(int band)
{
    // The engine's transmit key is 1..4: the store's 1-based index as it is.
    int r = 1;
    if (set_of(band)) {
        int n = cfg::num(bkey("WIFIWEPKeyIndex3", band));
        // A stored 0 or 7 reads as 1.
        r = n >= 1 && n <= 4 ? n : 1;
    }
    trace("PL_GetManualWepSendPrimaryKeyIndex(%d) -> %d", band, r);
    return r;
}

// --- the Ozmi security set ----------------------------------------------------

void PL_GetOzmiSSID(char *out, int band, int type)
{
    trace("PL_GetOzmiSSID(%d, %d)", band, type);
    SecuritySet *s = set_of(band);
    // A bad band and a bad type both leave out untouched.
    char *f = s ? ssid_field(*s, type) : nullptr;
    if (!f)
        return;
    put(out, kSsidBuf, f);
    trace("PL_GetOzmiSSID -> [%s]", f);
}

int PL_GetOzmiSSIDlength(int band, int type)
{
    SecuritySet *s = set_of(band);
    char *f = s ? ssid_field(*s, type) : nullptr;
    int r = f ? static_cast<int>(strlen(f)) : 0;
    trace("PL_GetOzmiSSIDlength(%d, %d) -> %d", band, type, r);
    return r;
}

PL_BOOL PL_GetOzmiSecurityUsages(int band, int type)
{
    // Every type is reported as in use, whatever band and type are passed.
    trace("PL_GetOzmiSecurityUsages(%d, %d) -> 1", band, type);
    return 1;
}

void PL_GetOzmiKeyText(char *out, int band, int type, int keyIndex)
{
    trace("PL_GetOzmiKeyText(%d, %d, %d)", band, type, keyIndex);
    SecuritySet *s = set_of(band);
    if (!s || !out)
        return;
    std::string text;
    if (type == OZMI_MODE_WEP64 || type == OZMI_MODE_WEP128) {
        if (!wep_index_ok(keyIndex))
            return;
        bool w64 = type == OZMI_MODE_WEP64;
        // The key is picked by the 0-based keyIndex. When chars is nonzero the key is sent as hex
        // of 5 or 13 bytes; otherwise it is sent as stored.
        std::string key = w64 ? s->wep64[keyIndex] : s->wep128[keyIndex];
        int chars = w64 ? s->wep64_chars : s->wep128_chars;
        text = chars ? hex_key_text(key, w64 ? 5 : 13) : key;
        // The text handed out is also kept, capped at 28, in the sent64/sent128 entry of the same
        // index.
        copy_field(w64 ? s->sent64[keyIndex] : s->sent128[keyIndex], 28, text);
    } else if (type == OZMI_MODE_TKIP) {
        text = s->tkip_psk;
    } else if (type == OZMI_MODE_AES) {
        text = s->aes_psk;
    } else {
        return;
    }
    // TKIP, and any mode value from `OZMI_MODE_TKIP` upward, gets the 68-byte buffer; smaller mode
    // values get `kSsidBuf`.
    put(out, type >= OZMI_MODE_TKIP ? kPskBuf : kSsidBuf, text);
    trace("PL_GetOzmiKeyText -> [%s]", out);
}

int PL_GetOzmiWepSendPrimaryKeyIndex(int band, int type)
{
    int r = 0;
    if (SecuritySet *s = set_of(band)) {
        // The set holds the index 0-based and the engine gets it 1-based. For example, 2 gives 3,
        // a stored 4 or more gives 1, and a negative index, a non-WEP type or a bad band gives 0.
        int i = type == OZMI_MODE_WEP64 ? s->wep64_index : type == OZMI_MODE_WEP128 ? s->wep128_index : -1;
        if (i >= 0)
            r = (i <= 3 ? i : 0) + 1;
    }
    trace("PL_GetOzmiWepSendPrimaryKeyIndex(%d, %d) -> %d", band, type, r);
    return r;
}

void PL_SetOzmiSSID(int band, int type, const char *ssid)
{
    trace("PL_SetOzmiSSID(%d, %d, [%s])", band, type, ssid ? ssid : "");
    SecuritySet *s = set_of(band);
    char *f = s ? ssid_field(*s, type) : nullptr;
    if (!f || !ssid)
        return;
    // The stored SSID is capped at 36, and the message prints the stored text rather than the
    // argument.
    copy_field(f, 36, ssid);
    printf("set OZMI ssid to [%s] in mode [%d].\n", f, type);
}

void PL_SetOzmiKeyText(int band, int type, int keyIndex, const char *text)
{
    trace("PL_SetOzmiKeyText(%d, %d, %d, [%s])", band, type, keyIndex, text ? text : "");
    SecuritySet *s = set_of(band);
    if (!s || !text)
        return;
    // A bad band, null text, a WEP index outside 0..3 or any other type is ignored without a
    // message.
    if (type == OZMI_MODE_WEP64 && wep_index_ok(keyIndex))
        copy_field(s->wep64[keyIndex], text);
    else if (type == OZMI_MODE_WEP128 && wep_index_ok(keyIndex))
        copy_field(s->wep128[keyIndex], text);
    else if (type == OZMI_MODE_TKIP)
        copy_field(s->tkip_psk, text);
    else if (type == OZMI_MODE_AES)
        copy_field(s->aes_psk, text);
}

void PL_SetOzmiWepSendPrimaryKeyIndex(int band, int type, int index)
{
    trace("PL_SetOzmiWepSendPrimaryKeyIndex(%d, %d, %d)", band, type, index);
    SecuritySet *s = set_of(band);
    // Only 1..4 is accepted and stored minus one, so 4 becomes 3.
    if (!s || index < 1 || index > 4)
        return;
    if (type == OZMI_MODE_WEP64)
        s->wep64_index = index - 1;
    else if (type == OZMI_MODE_WEP128)
        s->wep128_index = index - 1;
}

void PL_SetOzmiSecurityUsages(int band, PL_BOOL usages[4])
{
    trace("PL_SetOzmiSecurityUsages(%d)", band);
    SecuritySet *s = set_of(band);
    if (!s || !usages)
        return;
    // The entries are read in the order WEP40, WEP104, TKIP, AES.
    bool wep40 = usages[0], wep104 = usages[1], tkip = usages[2], aes = usages[3];
    printf("SEC_WEP40_HEX_TEXT is [%s]\n", wep40 ? "TRUE" : "FALSE");
    printf("SEC_WEP104_HEX_TEXT is [%s]\n", wep104 ? "TRUE" : "FALSE");
    printf("SEC_WPA_TKIP is [%s]\n", tkip ? "TRUE" : "FALSE");
    printf("SEC_WPA_AES is [%s]\n", aes ? "TRUE" : "FALSE");

    // Without AES, `wep_kind` becomes 2 only when WEP104 is allowed and no saved key has 5
    // characters; otherwise it becomes 1. `g.wep_kind_changed` is set only when `WIFIOZMIMode` is
    // 1 and the kind actually changes.
    if (!aes) {
        const SavedWep &saved = saved_wep(band);
        bool short_key = false;
        for (int k = 0; k < 4; ++k)
            short_key = short_key || strlen(saved.key[k]) == 5;
        bool ozmi_configured = cfg::num("WIFIOZMIMode") == 1;
        if (wep104 && !short_key) {
            if (!ozmi_configured) {
                // Before Ozmi is configured, 1 is kept only when it already was 1 and slot 1's
                // cipher is WEP.
                s->wep_kind = s->wep_kind == 1 && cfg::is(bkey("WIFIEncrypType1", band), "WEP") ? 1 : 2;
            } else if (s->wep_kind == 0) {
                s->wep_kind = 2;
                g.wep_kind_changed = true;
            }
        } else if (!ozmi_configured) {
            s->wep_kind = 1;
        } else if (s->wep_kind != 1) {
            s->wep_kind = 1;
            g.wep_kind_changed = true;
        }
    }
    g.aes_usage = aes;
    set_security_by_ozmi = 1;

    bool support_aes = true;
    if (aes) {
        // The count is clamped to 0..`kStations`. Any of those stations with a level of 4..7 marks
        // AES unsupported. When AES is not requested, "1" is still written.
        int count = cfg::num(bkey("WIFIOZMIStaCount", band));
        count = count < 0 ? 0 : count > kStations ? kStations : count;
        for (int n = 1; n <= count && support_aes; ++n) {
            int level = cfg::num(qd::format("WIFIOZMIStaSecLevel_%d%s", n, suffix(band)));
            if (level >= 4 && level <= 7)
                support_aes = false;
        }
    }
    cfg::set(bkey("WIFIOZMISupportAES", band), support_aes ? "1" : "0");
    printf(support_aes ? "[Enter Test] Support AES...\n" : "[Enter Test] Not Support AES (trigger TKIP)...\n");
}

// --- station table ---------------------------------------------------------------

int PL_GetOzmiStationCount(int band)
{
    SecuritySet *s = set_of(band);
    // This is the count last set by `PL_BeginSetOzmiStations`.
    int r = s ? s->sta_count : 0;
    trace("PL_GetOzmiStationCount(%d) -> %d", band, r);
    return r;
}

int PL_GetOzmiStationEncryptLevelBits(int band, int i)
{
    OzmiStaRecord *t = stations_of(band);
    // With no table for the band, both the level and the allow flag read as 1; a bad index reads
    // as 0.
    int r = !t ? 1 : station_ok(i) ? t[i].level : 0;
    trace("PL_GetOzmiStationEncryptLevelBits(%d, %d) -> %d", band, i, r);
    return r;
}

PL_BOOL PL_GetOzmiStationConnectAllowFlag(int band, int i)
{
    OzmiStaRecord *t = stations_of(band);
    int r = !t ? 1 : station_ok(i) ? t[i].allow : 0;
    trace("PL_GetOzmiStationConnectAllowFlag(%d, %d) -> %d", band, i, r);
    return r;
}

void PL_GetOzmiStationName(char *out, int band, int i)
{
    trace("PL_GetOzmiStationName(%d, %d)", band, i);
    OzmiStaRecord *t = stations_of(band);
    if (t && station_ok(i))
        put(out, kStaNameBuf, t[i].name);
}

void PL_GetOzmiStationMacAddr(unsigned char *out, int band, int i)
{
    trace("PL_GetOzmiStationMacAddr(%d, %d)", band, i);
    OzmiStaRecord *t = stations_of(band);
    // `parse_mac` turns the stored digits back into six bytes.
    if (t && station_ok(i) && out)
        parse_mac(t[i].mac, out);
}

void PL_BeginSetOzmiStations(int band, int count)
{
    trace("PL_BeginSetOzmiStations(%d, %d)", band, count);
    // A negative count is stored as 0 and one above `kStations` as `kStations`.
    if (SecuritySet *s = set_of(band))
        s->sta_count = count < 0 ? 0 : count > kStations ? kStations : count;
}

void PL_SetOzmiStationEncryptLevelBits(int band, int i, int bits)
{
    trace("PL_SetOzmiStationEncryptLevelBits(%d, %d, %d)", band, i, bits);
    OzmiStaRecord *t = stations_of(band);
    // Only the low 8 bits are kept, so 0x1F4 is stored as 0xF4.
    if (t && station_ok(i))
        t[i].level = static_cast<unsigned char>(bits & 0xFF);
}

void PL_SetOzmiStationMacAddr(int band, int i, const unsigned char *mac)
{
    trace("PL_SetOzmiStationMacAddr(%d, %d)", band, i);
    OzmiStaRecord *t = stations_of(band);
    if (t && station_ok(i) && mac)
        copy_field(t[i].mac, qd::format("%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]));
}

void PL_SetOzmiStationConnectAllowFlag(int band, int i, PL_BOOL flag)
{
    trace("PL_SetOzmiStationConnectAllowFlag(%d, %d, %d)", band, i, flag);
    OzmiStaRecord *t = stations_of(band);
    if (t && station_ok(i))
        t[i].allow = flag ? 1 : 0;
}

void PL_SetOzmiStationName(int band, int i, const char *name)
{
    trace("PL_SetOzmiStationName(%d, %d, [%s])", band, i, name ? name : "");
    OzmiStaRecord *t = stations_of(band);
    if (!t || !station_ok(i) || !name)
        return;
    copy_field(t[i].name, name);
    // Records the index of the last station given a name.
    set_of(band)->last_named = i;
}

// Nothing beyond the trace happens when the engine finishes setting stations.
void PL_EndSetOzmiStations(int band) { trace("PL_EndSetOzmiStations(%d)", band); }

// --- other callbacks ------------------------------------------------------------

PL_BOOL PL_IsOzmiMode(void)
{
    // Ozmi mode means `WIFIOZMIStatus` is 1.
    int r = cfg::num("WIFIOZMIStatus") == 1;
    trace("PL_IsOzmiMode() -> %d", r);
    return r;
}

// Only traced: no status is stored here.
void PL_SaveWscConfiguredStatus(int band) { trace("PL_SaveWscConfiguredStatus(%d)", band); }

void PL_Notify_OzmiPacketRecv(int code, unsigned char *mac)
{
    // The engine may pass no address, and then only the code is traced.
    if (mac)
        trace("PL_Notify_OzmiPacketRecv(%04X, %02x:%02x:%02x:%02x:%02x:%02x)", static_cast<unsigned>(code), mac[0],
              mac[1], mac[2], mac[3], mac[4], mac[5]);
    else
        trace("PL_Notify_OzmiPacketRecv(%04X)", static_cast<unsigned>(code));
    // The restart request: the station is associated by now.  Both radios'
    // tables, so that session end finds its wireless mode on either band.
    if (code > 10000) {
        Get_Asociate_MacList(&sta_list_table);
        Get_Asociate_MacList_5g(&sta_list_table_5g);
    }
}

}  // extern "C"
