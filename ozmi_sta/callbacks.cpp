// The station daemon's platform layer: the received profiles go into the
// WIFIOZMIProfile* keys, the end of the run into the keys sta_joiner reads,
// and sta_joiner is started again.  The access point's side of the
// interface answers with fixed sample values.
#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "hwaddr.h"
#include "ozmi_sdk.h"
#include "ozmi_sta.h"
#include "profile.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace cfg = qd::cfg;
using namespace ozmi::sta;

namespace {

// Every callback logs its call as one stdout line that starts with "SAMPLE:". The printf format
// attribute lets the compiler check each call's arguments against its format string.
void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("SAMPLE:", stdout);
    vprintf(fmt, ap);
    fputc('\n', stdout);
    va_end(ap);
    // The buffer is flushed after every line, so each trace line is written out before the
    // callback goes on to run any command of its own.
    fflush(stdout);
}

// Null strings become empty, so trace never hands %s a null pointer and PL_SetError can compare
// the message as a std::string.
const char *text(const char *s) { return s ? s : ""; }

// Into an engine buffer of `cap` bytes, always terminated.
void put(char *out, size_t cap, const std::string &v)
{
    if (!out || cap == 0)
        return;
    // The copy is cut at cap - 1 bytes with no notice. For example, a 20-character value put into
    // a cap of 16 keeps its first 15 bytes plus the terminator. A null buffer or a zero cap writes
    // nothing.
    size_t n = v.size() < cap - 1 ? v.size() : cap - 1;
    memcpy(out, v.data(), n);
    out[n] = '\0';
}

// True only when now_eco_mode is 2 and userdefmode_led is 1. In that case PL_SetError neither
// stops nor starts the LED controller.
bool leds_quiet() { return cfg::is("now_eco_mode", "2") && cfg::is("userdefmode_led", "1"); }

bool is_wep(const Section &s) { return s.kind == Kind::wep64 || s.kind == Kind::wep128; }

}  // namespace

extern "C" {

// --- station-only callbacks ------------------------------------------------------

void PL_SetOzmiSSIDEx(const char *section, int mode, const char *ssid)
{
    trace("PL_SetOzmiSSIDEx([%s], %d, [%s])", text(section), mode, text(ssid));
    Section s = parse_section(section);
    // A section name that gives no kind or no band writes nothing, and neither does a null SSID.
    // For example, "p_wirelessSW104_neither" has a kind but no band.
    if (s.kind == Kind::none || s.band < 0 || !ssid)
        return;
    cfg::set(ssid_key(s), ssid);
    // The 2.4 GHz TKIP SSID is also copied into WIFIOZMISSID2. No _5g copy is made for the 5 GHz
    // band.
    if (s.kind == Kind::tkip && s.band == 1)
        cfg::set("WIFIOZMISSID2", ssid);
}

void PL_SetOzmiKeyTextEx(const char *section, int mode, int keyIndex, const char *key)
{
    trace("PL_SetOzmiKeyTextEx([%s], %d, %d, [%s])", text(section), mode, keyIndex, text(key));
    Section s = parse_section(section);
    if (s.kind == Kind::none || s.band < 0 || !key)
        return;
    // A WEP profile holds four keys, and the engine's 0-based keyIndex becomes key number 1..4. So
    // keyIndex 3 is stored under ...Key4, and any index outside 0..3 is ignored. The WPA kinds
    // hold one key, which is stored whatever keyIndex is.
    if (is_wep(s)) {
        if (keyIndex >= 0 && keyIndex < 4)
            cfg::set(key_key(s, keyIndex + 1), key);
    } else {
        cfg::set(key_key(s, 0), key);
    }
}

void PL_SetOzmiWepSendPrimaryKeyIndexEx(const char *section, int mode, int index)
{
    trace("PL_SetOzmiWepSendPrimaryKeyIndexEx([%s], %d, %d)", text(section), mode, index);
    Section s = parse_section(section);
    // Only WEP sections that have a band get a send index. The WPA kinds have no index key, so for
    // them this call writes nothing.
    if (!is_wep(s) || s.band < 0)
        return;
    // The protocol carries no transmit key: the engine names key 1.  A
    // network whose transmit key is empty has no usable key, so the first
    // key that came with text is used instead (the keys are stored first).
    if (index < 1 || index > 4 || cfg::str(key_key(s, index)).empty()) {
        // If all four keys are empty, the loop finds nothing and the index is stored as it was
        // received. That holds even for an out-of-range value such as 0.
        for (int n = 1; n <= 4; ++n) {
            if (!cfg::str(key_key(s, n)).empty()) {
                index = n;
                break;
            }
        }
    }
    cfg::set(index_key(s), std::to_string(index));
}

void PL_SetOzmiSecurityUsagesEx(const char *section, const char *level)
{
    // The security usages are only traced; nothing is stored.
    trace("PL_SetOzmiSecurityUsagesEx([%s], [%s])", text(section), text(level));
}

void PL_SetKvrnProductName(char *section, char *v)
{
    trace("PL_SetKvrnProductName([%s], [%s])", text(section), text(v));
    // The product name is stored as WIFIOZMIProfileVersion. In all three of these setters the
    // section argument is only traced, and only a null value is skipped.
    if (v)
        cfg::set("WIFIOZMIProfileVersion", v);
}

void PL_SetKvrnAccessPointName(char *section, char *v)
{
    trace("PL_SetKvrnAccessPointName([%s], [%s])", text(section), text(v));
    if (v)
        cfg::set("WIFIOZMIProfileApName", v);
}

void PL_SetKvrnVendorName(char *section, char *v)
{
    trace("PL_SetKvrnVendorName([%s], [%s])", text(section), text(v));
    if (v)
        cfg::set("WIFIOZMIProfileVendor", v);
}

void PL_LightLED(int id, int action)
{
    trace("PL_LightLED(%d, %d)", id, action);
    // Whatever id and action are asked for, no LED is driven. The call only marks AES as supported
    // on both bands and commits the store.
    cfg::set("WIFIOZMISupportAES", "1");
    cfg::set("WIFIOZMISupportAES_5g", "1");
    nvram_commit();
}

void PL_SetError(const char *message)
{
    std::string m = text(message);
    trace("PL_SetError([%s])", m.c_str());
    // Every end of a run clears WIFIOZMIActive. A non-empty message is a failure; an empty message
    // is a success.
    cfg::set("WIFIOZMIActive", "0");
    if (!m.empty()) {
        cfg::set("WDS_OZMI_Running", "0");
        if (!leds_quiet()) {
            qd::run("killall wifi_lamp");
            qd::run("/usr/sbin/wifi_lamp ozmi timeout &");
        }
        bool client = cfg::num("WIFIOZMIClientMode") == 1;
        // Codes 106, 107 and 111 pass through unchanged. Any other failure becomes 4 in client
        // mode (WIFIOZMIClientMode 1) and 12 otherwise. For example, "ERROR TimeOut" with client
        // mode 1 gives 4, and "ERROR 112" with no client mode gives 12.
        std::string code = m == "ERROR 106" ? "106" : m == "ERROR 107" ? "107" : m == "ERROR 111" ? "111"
                                                                        : client   ? "4"
                                                                                   : "12";
        cfg::set("WIFIApCliError_5g", code);
        // Connect state 9 is written only outside client mode, so a client-mode failure leaves
        // both connect keys as they were.
        if (!client)
            cfg::set("WIFIApCliConnect_5g", "9");
        cfg::set("WIFIApCliError", code);
        if (!client)
            cfg::set("WIFIApCliConnect", "9");
        // The error keys are committed before sta_joiner is started in the background.
        nvram_commit();
        qd::run("sta_joiner start &");
        return;
    }
    // On success, WIFIWscConfStatus 2 is committed. WIFIApCliMethod 3 is set after that commit,
    // just before sta_joiner ozmi_start2 is launched. The callback then waits five seconds before
    // it returns to the engine.
    cfg::set("WDS_OZMI_Running", "0");
    cfg::set("WIFIWscConfStatus", "2");
    nvram_commit();
    cfg::set("WIFIApCliMethod", "3");
    qd::run("sta_joiner ozmi_start2 &");
    qd::sleep_s(5);
}

void PL_EndOzmiMain(char *ifname)
{
    trace("PL_EndOzmiMain([%s])", text(ifname));
    // WPS_Control(1) runs before WDS_OZMI_Running is cleared. The interface name is only traced.
    WPS_Control(1);
    cfg::set("WDS_OZMI_Running", "0");
}

void PL_GetWlan11aIfName(char *out)
{
    trace("PL_GetWlan11aIfName()");
    // Both interface-name getters answer fixed names and mark the run active. WIFIOZMIActive stays
    // 1 until PL_SetError clears it.
    put(out, 16, "11aIF");
    cfg::set("WIFIOZMIActive", "1");
}

void PL_GetWlan11gIfName(char *out)
{
    trace("PL_GetWlan11gIfName()");
    put(out, 16, "11gIF");
    cfg::set("WIFIOZMIActive", "1");
}

uInt32 PL_GetMyEncryptLevel(int band)
{
    // These are fixed sample levels: 0x0F00 for band 0 (5 GHz), 0x000F for band 1, and 0 for any
    // other band.
    uInt32 r = band == 0 ? 0x0F00u : band == 1 ? 0x000Fu : 0;
    trace("PL_GetMyEncryptLevel(%d) -> %04X", band, r);
    return r;
}

int PL_GetPrivateWirelessModeName(const char *ifname)
{
    // Documented as giving "ap"; the engine never calls it.
    trace("PL_GetPrivateWirelessModeName([%s]) -> ap", text(ifname));
    return 0;
}

PL_BOOL PL_CheckSecured(void)
{
    trace("PL_CheckSecured() -> 1");
    return 1;
}

int PL_GetIndexBySSID(const char *ifname, const char *ssid)
{
    trace("PL_GetIndexBySSID([%s], [%s]) -> 0", text(ifname), text(ssid));
    return 0;
}

int PL_SetScanResults(const char *ifname)
{
    trace("PL_SetScanResults([%s]) -> 0", text(ifname));
    return 0;
}

void PL_SetJoinPid(int pid, char *wlan) { trace("PL_SetJoinPid(%d, [%s])", pid, text(wlan)); }

// --- the access point's side: fixed sample answers ---------------------------------

void PL_GetVendorName(char *out)
{
    trace("PL_GetVendorName()");
    // The sample vendor name is a single space, not an empty string.
    put(out, 144, " ");
}

void PL_GetProductName(char *out)
{
    trace("PL_GetProductName()");
    put(out, 144, "QXR-410TMN");
}

void PL_GetProductVersion(char *out)
{
    trace("PL_GetProductVersion()");
    put(out, 24, "1.00");
}

void PL_GetAccessPointName(char *out)
{
    trace("PL_GetAccessPointName()");
    put(out, 256, "Talveno Wavecastle");
}

void PL_GetLanMacAddr(unsigned char *out)
{
    trace("PL_GetLanMacAddr()");
    // The LAN and 2.4 GHz addresses are both read from vlan0001, and the 5 GHz address from rai0.
    // A null buffer is skipped.
    if (out)
        ozmi::read_hwaddr("vlan0001", out, false);
}

void PL_Get11gMacAddr(unsigned char *out)
{
    trace("PL_Get11gMacAddr()");
    if (out)
        ozmi::read_hwaddr("vlan0001", out, false);
}

void PL_Get11aMacAddr(unsigned char *out)
{
    trace("PL_Get11aMacAddr()");
    if (out)
        ozmi::read_hwaddr("rai0", out, false);
}

unsigned int PL_GetLanIpAddr(void)
{
    trace("PL_GetLanIpAddr() -> %s", OZMI_STA_ADDRESS);
    // inet_addr returns the address in network byte order.
    return inet_addr(OZMI_STA_ADDRESS);
}

unsigned int PL_GetLanSubNetMask(void)
{
    trace("PL_GetLanSubNetMask()");
    return inet_addr("255.255.255.0");
}

PL_BOOL PL_HasWirelessBand(int band)
{
    // Only bands 0 and 1 exist; any other band reports 0.
    int r = band == 0 || band == 1;
    trace("PL_HasWirelessBand(%d) -> %d", band, r);
    return r;
}

void PL_GetManualSSID(char *out, int band)
{
    trace("PL_GetManualSSID(%d)", band);
    put(out, 64, "ManualSSID");
}

int PL_GetManualSecurityMode(int band)
{
    trace("PL_GetManualSecurityMode(%d) -> 0", band);
    return 0;
}

void PL_GetManualKeyText(char *out, int band, int mode, int key)
{
    trace("PL_GetManualKeyText(%d, %d, %d)", band, mode, key);
    put(out, 32, "ManualKeyText");
}

int PL_GetManualWepSendPrimaryKeyIndex(int band)
{
    trace("PL_GetManualWepSendPrimaryKeyIndex(%d) -> 0", band);
    return 0;
}

void PL_GetOzmiSSID(char *out, int band, int mode)
{
    trace("PL_GetOzmiSSID(%d, %d)", band, mode);
    // The sample SSID spells out its arguments; for example, band 0 and mode 6 give
    // "OzmiSSID-0-6". PL_GetOzmiSSIDlength formats the same text, so the two agree (12 in that
    // example); the text can never reach the 64-byte cap.
    put(out, 64, qd::format("OzmiSSID-%d-%d", band, mode));
}

int PL_GetOzmiSSIDlength(int band, int mode)
{
    int r = static_cast<int>(qd::format("OzmiSSID-%d-%d", band, mode).size());
    trace("PL_GetOzmiSSIDlength(%d, %d) -> %d", band, mode, r);
    return r;
}

PL_BOOL PL_GetOzmiSecurityUsages(int band, int mode)
{
    int r = band == 0 || band == 1;
    trace("PL_GetOzmiSecurityUsages(%d, %d) -> %d", band, mode, r);
    return r;
}

void PL_GetOzmiKeyText(char *out, int band, int mode, int key)
{
    trace("PL_GetOzmiKeyText(%d, %d, %d)", band, mode, key);
    // The samples are indexed by mode: mode 4 gives 26 '4' characters, and any mode outside 0..7
    // gives an empty key.
    static const char *const samples[8] = {"",           "sampl",     "sample_sample",
                                           "3333333333", "44444444444444444444444444",
                                           "sampleTKIP", "sampleAES", "sampleMIX"};
    put(out, 64, mode >= 0 && mode < 8 ? samples[mode] : "");
}

int PL_GetOzmiWepSendPrimaryKeyIndex(int band, int mode)
{
    trace("PL_GetOzmiWepSendPrimaryKeyIndex(%d, %d) -> 0", band, mode);
    return 0;
}

int PL_GetOzmiStationCount(int band)
{
    trace("PL_GetOzmiStationCount(%d) -> 0", band);
    return 0;
}

int PL_GetOzmiStationEncryptLevelBits(int band, int i)
{
    trace("PL_GetOzmiStationEncryptLevelBits(%d, %d) -> 1", band, i);
    return 1;
}

PL_BOOL PL_GetOzmiStationConnectAllowFlag(int band, int i)
{
    trace("PL_GetOzmiStationConnectAllowFlag(%d, %d) -> 1", band, i);
    return 1;
}

void PL_GetOzmiStationMacAddr(unsigned char *out, int band, int i)
{
    trace("PL_GetOzmiStationMacAddr(%d, %d)", band, i);
    static const unsigned char sample[6] = {0, 1, 2, 3, 4, 5};
    // Every station index on every band gets the same sample MAC. A null buffer is skipped.
    if (out)
        memcpy(out, sample, 6);
}

void PL_GetOzmiStationName(char *out, int band, int i)
{
    trace("PL_GetOzmiStationName(%d, %d)", band, i);
    put(out, 128, "sample");
}

PL_BOOL PL_IsOzmiMode(void)
{
    trace("PL_IsOzmiMode() -> 0");
    return 0;
}

// The remaining notifications and access-point setters only trace their arguments. Their unnamed
// pointer arguments are never read.
void PL_Notify_OzmiServerStart(void) { trace("PL_Notify_OzmiServerStart()"); }
void PL_Notify_OzmiServerEnd(const char *m) { trace("PL_Notify_OzmiServerEnd([%s])", text(m)); }
void PL_Notify_OzmiPacketRecv(int code, unsigned char *) { trace("PL_Notify_OzmiPacketRecv(%04X)", code); }
void PL_SaveWscConfiguredStatus(int band) { trace("PL_SaveWscConfiguredStatus(%d)", band); }
void PL_SetOzmiSecurityUsages(int band, PL_BOOL *) { trace("PL_SetOzmiSecurityUsages(%d)", band); }
void PL_SetOzmiSSID(int band, int mode, const char *ssid)
{
    trace("PL_SetOzmiSSID(%d, %d, [%s])", band, mode, text(ssid));
}
void PL_SetOzmiKeyText(int band, int mode, int key, const char *t)
{
    trace("PL_SetOzmiKeyText(%d, %d, %d, [%s])", band, mode, key, text(t));
}
void PL_SetOzmiWepSendPrimaryKeyIndex(int band, int mode, int index)
{
    trace("PL_SetOzmiWepSendPrimaryKeyIndex(%d, %d, %d)", band, mode, index);
}
void PL_BeginSetOzmiStations(int band, int count) { trace("PL_BeginSetOzmiStations(%d, %d)", band, count); }
void PL_SetOzmiStationEncryptLevelBits(int band, int i, int bits)
{
    trace("PL_SetOzmiStationEncryptLevelBits(%d, %d, %d)", band, i, bits);
}
void PL_SetOzmiStationMacAddr(int band, int i, const unsigned char *)
{
    trace("PL_SetOzmiStationMacAddr(%d, %d)", band, i);
}
void PL_SetOzmiStationConnectAllowFlag(int band, int i, PL_BOOL f)
{
    trace("PL_SetOzmiStationConnectAllowFlag(%d, %d, %d)", band, i, f);
}
void PL_SetOzmiStationName(int band, int i, const char *n) { trace("PL_SetOzmiStationName(%d, %d, [%s])", band, i, text(n)); }
void PL_EndSetOzmiStations(int band) { trace("PL_EndSetOzmiStations(%d)", band); }

}  // extern "C"
