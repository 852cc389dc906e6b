// The test platform layer.  Built into the in-process tests and, with
// OZMI_TESTD defined, into test daemons that link the library as the setup
// daemons do; a test daemon also appends each call, with the interface, to
// /tmp/ozmi-pl.log, takes its LAN MAC from its interface and its address
// from its role (192.168.11.1 access point, 192.168.11.2 station), and
// keeps its record in a small file store (pl_store.h).
#include "test_pl.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qd/sys.h"
#ifdef OZMI_TESTD
#include "pl_store.h"
#endif

namespace testpl {

// Returns the single Record of the process, created on first use. In a test daemon the first call
// made once ifname is set also takes the LAN MAC from the interface via SIOCGIFHWADDR, sets the
// last address byte to 2 unless the option has OZMI_OPT_AP, and loads the stored record; ready is
// set before that work so it runs once even if the ioctl fails, while calls before ifname is set
// skip it.
Record &pl()
{
    static Record r;
#ifdef OZMI_TESTD
    static bool ready = false;
    if (!ready && ifname) {
        ready = true;
        // The socket serves only the hardware-address ioctl; if either fails, lan_mac keeps the
        // value a new Record starts with.
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq req{};
        snprintf(req.ifr_name, sizeof req.ifr_name, "%s", ifname);
        if (s >= 0 && ioctl(s, SIOCGIFHWADDR, &req) == 0)
            memcpy(r.lan_mac, req.ifr_hwaddr.sa_data, 6);
        if (s >= 0)
            close(s);
        if (!(return_option() & OZMI_OPT_AP))
            r.ip[3] = 2;
        load_store(store_path(ifname), &r);
    }
#endif
    return r;
}

// Replaces the record with a fresh one; the staging lists in g_new_stations are outside it and
// keep their contents, and in a test daemon the store is not reloaded because ready stays set.
void reset() { pl() = Record(); }

}  // namespace testpl

namespace {

using testpl::pl;

// Every platform entry point reports itself here, so calls holds the order in which the library
// used the platform. A test daemon also appends the line, prefixed with its interface or "-"
// before one is known, opening and closing the log per line with O_APPEND so several daemons can
// share the file; a failed write is ignored.
void note(const std::string &call)
{
    pl().calls.push_back(call);
#ifdef OZMI_TESTD
    std::string line = qd::format("%s %s\n", ifname ? ifname : "-", call.c_str());
    int fd = open("/tmp/ozmi-pl.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line.data(), line.size()) < 0) {
        }
        close(fd);
    }
#endif
}

// Turns a null C string into "(null)", so notes and setting keys can be built from any pointer
// argument.
std::string s(const char *t) { return t ? t : "(null)"; }

// Reads exactly six bytes and prints them as lowercase hex pairs joined by colons, e.g.
// 02:00:00:00:00:11.
std::string mac(const unsigned char *m)
{
    return qd::format("%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// snprintf writes at most size - 1 characters plus a terminator, so longer values are cut; each
// caller passes the buffer size it assumes the library gives it.
void copy_out(char *buf, const std::string &v, size_t size)
{
    snprintf(buf, size, "%s", v.c_str());
}

// A missing key reads as an empty string, which the getters turn into an empty SSID, length 0,
// usage off and primary index 0.
std::string get(const std::string &key)
{
    auto it = pl().settings.find(key);
    return it == pl().settings.end() ? std::string() : it->second;
}

// Only bands 0 and 1 have their own lists, levels and manual settings here; PL_HasWirelessBand
// alone accepts 0 to 3.
int band_ok(int band) { return band == 0 || band == 1; }

// Bounds-checked access to a stored station; a bad band or index gives nullptr, which the getters
// turn into 0, a zeroed MAC or an empty name.
testpl::Station *station(int band, int n)
{
    if (!band_ok(band) || n < 0 || n >= static_cast<int>(pl().stations[band].size()))
        return nullptr;
    return &pl().stations[band][static_cast<size_t>(n)];
}

// Staging lists written between PL_BeginSetOzmiStations and PL_EndSetOzmiStations; the stored
// lists change only at End, so reads during a save still see the old list.
std::vector<testpl::Station> g_new_stations[2];

// Same bounds check as station() but over the staging list, so setters for an index beyond the
// count given to Begin are dropped.
testpl::Station *new_station(int band, int n)
{
    if (!band_ok(band) || n < 0 || n >= static_cast<int>(g_new_stations[band].size()))
        return nullptr;
    return &g_new_stations[band][static_cast<size_t>(n)];
}

}  // namespace

extern "C" {

void PL_GetVendorName(char *a_pBuff)
{
    note("PL_GetVendorName()");
    // Output sizes are fixed per field: 144 bytes for vendor and product names, 24 for the
    // version, 256 for the access point name.
    copy_out(a_pBuff, pl().vendor, 144);
}

void PL_GetProductName(char *a_pBuff)
{
    note("PL_GetProductName()");
    copy_out(a_pBuff, pl().product, 144);
}

void PL_GetProductVersion(char *a_pBuff)
{
    note("PL_GetProductVersion()");
    copy_out(a_pBuff, pl().version, 24);
}

void PL_GetAccessPointName(char *a_pBuff)
{
    note("PL_GetAccessPointName()");
    copy_out(a_pBuff, pl().ap_name, 256);
}

void PL_SetKvrnProductName(char *a_pSection, char *a_pBuff)
{
    note("PL_SetKvrnProductName(" + s(a_pSection) + "," + s(a_pBuff) + ")");
    // Kept under "product/<section>" so what the library wrote per section can be read back; the
    // next two setters do the same under their own prefixes.
    pl().settings["product/" + s(a_pSection)] = s(a_pBuff);
}

void PL_SetKvrnAccessPointName(char *a_pSection, char *a_pBuff)
{
    note("PL_SetKvrnAccessPointName(" + s(a_pSection) + "," + s(a_pBuff) + ")");
    pl().settings["apname/" + s(a_pSection)] = s(a_pBuff);
}

void PL_SetKvrnVendorName(char *a_pSection, char *a_pBuff)
{
    note("PL_SetKvrnVendorName(" + s(a_pSection) + "," + s(a_pBuff) + ")");
    pl().settings["vendor/" + s(a_pSection)] = s(a_pBuff);
}

void PL_GetLanMacAddr(unsigned char *macLAN)
{
    note("PL_GetLanMacAddr()");
    memcpy(macLAN, pl().lan_mac, 6);
}

void PL_Get11aMacAddr(unsigned char *macA)
{
    note("PL_Get11aMacAddr()");
    memcpy(macA, pl().mac_a, 6);
}

void PL_Get11gMacAddr(unsigned char *macG)
{
    note("PL_Get11gMacAddr()");
    memcpy(macG, pl().mac_g, 6);
}

unsigned int PL_GetLanIpAddr(void)
{
    note("PL_GetLanIpAddr()");
    unsigned int v;
    // The four address bytes are copied as they sit in ip, with no byte-order conversion, so the
    // returned value has the array's memory layout; the mask below works the same way.
    memcpy(&v, pl().ip, 4);
    return v;
}

unsigned int PL_GetLanSubNetMask(void)
{
    note("PL_GetLanSubNetMask()");
    unsigned int v;
    memcpy(&v, pl().mask, 4);
    return v;
}

PL_BOOL PL_HasWirelessBand(int a_iBand)
{
    note(qd::format("PL_HasWirelessBand(%d)", a_iBand));
    // Indices 0 to 3 read the band flags; any other index reports the band as absent.
    return a_iBand >= 0 && a_iBand < 4 ? pl().band[a_iBand] : 0;
}

void PL_GetWlan11aIfName(char *a_pWirelessIfname)
{
    note("PL_GetWlan11aIfName()");
    copy_out(a_pWirelessIfname, pl().if_a, 16);
}

void PL_GetWlan11gIfName(char *a_pWirelessIfname)
{
    note("PL_GetWlan11gIfName()");
    copy_out(a_pWirelessIfname, pl().if_g, 16);
}

uInt32 PL_GetMyEncryptLevel(int a_iBand)
{
    note(qd::format("PL_GetMyEncryptLevel(%d)", a_iBand));
    // A band other than 0 or 1 reports level 0.
    return band_ok(a_iBand) ? pl().level[a_iBand] : 0;
}

int PL_GetPrivateWirelessModeName(const char *a_pWirelessIfname)
{
    note("PL_GetPrivateWirelessModeName(" + s(a_pWirelessIfname) + ")");
    // Always 0; the call is only recorded.
    return 0;
}

void PL_GetManualSSID(char *a_pManualSSID_text, int a_iBand)
{
    note(qd::format("PL_GetManualSSID(%d)", a_iBand));
    copy_out(a_pManualSSID_text, band_ok(a_iBand) ? pl().manual_ssid[a_iBand] : "", 64);
}

int PL_GetManualSecurityMode(int a_iBand)
{
    note(qd::format("PL_GetManualSecurityMode(%d)", a_iBand));
    return band_ok(a_iBand) ? pl().manual_mode[a_iBand] : 0;
}

void PL_GetManualKeyText(char *a_pManualKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber)
{
    note(qd::format("PL_GetManualKeyText(%d,%d,%d)", a_iBand, a_iSecurityMode, a_iWepKeyNumber));
    // A bad band or a key number outside 0 to 3 yields an empty key instead of an out-of-range
    // read.
    bool ok = band_ok(a_iBand) && a_iWepKeyNumber >= 0 && a_iWepKeyNumber < 4;
    // The engine's buffers: 68 bytes for a passphrase, 64 for a WEP key.
    bool psk = a_iSecurityMode == 5 || a_iSecurityMode == 6;
    copy_out(a_pManualKeyText, ok ? pl().manual_key[a_iBand][a_iWepKeyNumber] : "", psk ? 68 : 64);
}

int PL_GetManualWepSendPrimaryKeyIndex(int a_iBand)
{
    note(qd::format("PL_GetManualWepSendPrimaryKeyIndex(%d)", a_iBand));
    return band_ok(a_iBand) ? pl().manual_primary[a_iBand] : 0;
}

void PL_GetOzmiSSID(char *a_pOzmiSSIDText, int a_iBand, int a_iSecurityMode)
{
    note(qd::format("PL_GetOzmiSSID(%d,%d)", a_iBand, a_iSecurityMode));
    // Reads the key PL_SetOzmiSSID writes; PL_SetOzmiSSIDEx keys by section name instead, so its
    // value shows here only when that name is the band number as text.
    copy_out(a_pOzmiSSIDText, get(qd::format("ssid/%d/%d", a_iBand, a_iSecurityMode)), 64);
}

int PL_GetOzmiSSIDlength(int a_iBand, int a_iSecurityMode)
{
    note(qd::format("PL_GetOzmiSSIDlength(%d,%d)", a_iBand, a_iSecurityMode));
    return static_cast<int>(get(qd::format("ssid/%d/%d", a_iBand, a_iSecurityMode)).size());
}

PL_BOOL PL_GetOzmiSecurityUsages(int a_iBand, int a_iSecurityMode)
{
    note(qd::format("PL_GetOzmiSecurityUsages(%d,%d)", a_iBand, a_iSecurityMode));
    // Only the exact text "1" counts as in use.
    return get(qd::format("usage/%d/%d", a_iBand, a_iSecurityMode)) == "1";
}

void PL_GetOzmiKeyText(char *a_pOzmiKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber)
{
    note(qd::format("PL_GetOzmiKeyText(%d,%d,%d)", a_iBand, a_iSecurityMode, a_iWepKeyNumber));
    bool psk = a_iSecurityMode == 5 || a_iSecurityMode == 6;
    copy_out(a_pOzmiKeyText, get(qd::format("key/%d/%d/%d", a_iBand, a_iSecurityMode, a_iWepKeyNumber)), psk ? 68 : 64);
}

int PL_GetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode)
{
    note(qd::format("PL_GetOzmiWepSendPrimaryKeyIndex(%d,%d)", a_iBand, a_iSecurityMode));
    // atoi turns a missing or non-numeric value into 0.
    return atoi(get(qd::format("primary/%d/%d", a_iBand, a_iSecurityMode)).c_str());
}

void PL_SetOzmiSecurityUsagesEx(const char *a_pSecName, const char *a_pEncyptLevelName)
{
    note("PL_SetOzmiSecurityUsagesEx(" + s(a_pSecName) + "," + s(a_pEncyptLevelName) + ")");
    pl().settings["usage/" + s(a_pSecName)] = s(a_pEncyptLevelName);
}

void PL_SetOzmiSecurityUsages(int a_iBand, PL_BOOL a_iSecurityUsages[4])
{
    note(qd::format("PL_SetOzmiSecurityUsages(%d,%d%d%d%d)", a_iBand, a_iSecurityUsages[0], a_iSecurityUsages[1],
                    a_iSecurityUsages[2], a_iSecurityUsages[3]));
    // The four flags cover modes 3 to 6: flag m goes under mode m + 3, so flag 0 of band 1 becomes
    // "usage/1/3".
    for (int m = 0; m < 4; ++m)
        pl().settings[qd::format("usage/%d/%d", a_iBand, m + 3)] = a_iSecurityUsages[m] ? "1" : "0";
}

void PL_SetOzmiSSIDEx(const char *a_pOzmiSecName, int a_iSecurityMode, const char *a_pOzmiSSIDText)
{
    note(qd::format("PL_SetOzmiSSIDEx(%s,%d,%s)", s(a_pOzmiSecName).c_str(), a_iSecurityMode,
                    s(a_pOzmiSSIDText).c_str()));
    pl().settings[qd::format("ssid/%s/%d", s(a_pOzmiSecName).c_str(), a_iSecurityMode)] = s(a_pOzmiSSIDText);
}

void PL_SetOzmiSSID(int a_iBand, int a_iSecurityMode, const char *a_pOzmiSSIDText)
{
    note(qd::format("PL_SetOzmiSSID(%d,%d,%s)", a_iBand, a_iSecurityMode, s(a_pOzmiSSIDText).c_str()));
    pl().settings[qd::format("ssid/%d/%d", a_iBand, a_iSecurityMode)] = s(a_pOzmiSSIDText);
}

void PL_SetOzmiKeyTextEx(const char *a_pOzmiSecName, int a_iSecurityMode, int a_iWepKeyNumber,
                         const char *a_pOzmiKeyText)
{
    note(qd::format("PL_SetOzmiKeyTextEx(%s,%d,%d,%s)", s(a_pOzmiSecName).c_str(), a_iSecurityMode, a_iWepKeyNumber,
                    s(a_pOzmiKeyText).c_str()));
    pl().settings[qd::format("key/%s/%d/%d", s(a_pOzmiSecName).c_str(), a_iSecurityMode, a_iWepKeyNumber)] =
        s(a_pOzmiKeyText);
}

void PL_SetOzmiKeyText(int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber, const char *a_pOzmiKeyText)
{
    note(qd::format("PL_SetOzmiKeyText(%d,%d,%d,%s)", a_iBand, a_iSecurityMode, a_iWepKeyNumber,
                    s(a_pOzmiKeyText).c_str()));
    pl().settings[qd::format("key/%d/%d/%d", a_iBand, a_iSecurityMode, a_iWepKeyNumber)] = s(a_pOzmiKeyText);
}

void PL_SetOzmiWepSendPrimaryKeyIndexEx(const char *a_pOzmiSecName, int a_iSecurityMode, int a_iWepSendPrimaryKeyIndex)
{
    note(qd::format("PL_SetOzmiWepSendPrimaryKeyIndexEx(%s,%d,%d)", s(a_pOzmiSecName).c_str(), a_iSecurityMode,
                    a_iWepSendPrimaryKeyIndex));
    pl().settings[qd::format("primary/%s/%d", s(a_pOzmiSecName).c_str(), a_iSecurityMode)] =
        std::to_string(a_iWepSendPrimaryKeyIndex);
}

void PL_SetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode, int a_iWepSendPrimaryKeyIndex)
{
    note(qd::format("PL_SetOzmiWepSendPrimaryKeyIndex(%d,%d,%d)", a_iBand, a_iSecurityMode, a_iWepSendPrimaryKeyIndex));
    // The index is kept as decimal text, which the getter reads back through atoi.
    pl().settings[qd::format("primary/%d/%d", a_iBand, a_iSecurityMode)] = std::to_string(a_iWepSendPrimaryKeyIndex);
}

int PL_GetOzmiStationCount(int a_iBand)
{
    note(qd::format("PL_GetOzmiStationCount(%d)", a_iBand));
    return band_ok(a_iBand) ? static_cast<int>(pl().stations[a_iBand].size()) : 0;
}

int PL_GetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber)
{
    note(qd::format("PL_GetOzmiStationEncryptLevelBits(%d,%d)", a_iBand, a_iOzmiStationNumber));
    testpl::Station *st = station(a_iBand, a_iOzmiStationNumber);
    return st ? st->level : 0;
}

void PL_GetOzmiStationMacAddr(unsigned char *a_pMacAddr, int a_iBand, int a_iOzmiStationNumber)
{
    note(qd::format("PL_GetOzmiStationMacAddr(%d,%d)", a_iBand, a_iOzmiStationNumber));
    testpl::Station *st = station(a_iBand, a_iOzmiStationNumber);
    if (st)
        memcpy(a_pMacAddr, st->mac, 6);
    else
        memset(a_pMacAddr, 0, 6);
}

PL_BOOL PL_GetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber)
{
    note(qd::format("PL_GetOzmiStationConnectAllowFlag(%d,%d)", a_iBand, a_iOzmiStationNumber));
    testpl::Station *st = station(a_iBand, a_iOzmiStationNumber);
    return st ? st->allow : 0;
}

void PL_GetOzmiStationName(char *a_pName, int a_iBand, int a_iOzmiStationNumber)
{
    note(qd::format("PL_GetOzmiStationName(%d,%d)", a_iBand, a_iOzmiStationNumber));
    testpl::Station *st = station(a_iBand, a_iOzmiStationNumber);
    copy_out(a_pName, st ? st->name : "", 128);
}

// Opens a save: the band's staging list is reset to the given number of default stations, a
// negative count giving none, and anything staged before is dropped.
void PL_BeginSetOzmiStations(int a_iBand, int a_iOzmiStationCount)
{
    note(qd::format("PL_BeginSetOzmiStations(%d,%d)", a_iBand, a_iOzmiStationCount));
    if (band_ok(a_iBand))
        g_new_stations[a_iBand].assign(a_iOzmiStationCount > 0 ? static_cast<size_t>(a_iOzmiStationCount) : 0,
                                       testpl::Station());
}

void PL_SetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber, int a_iEncryptLevelBits)
{
    note(qd::format("PL_SetOzmiStationEncryptLevelBits(%d,%d,0x%x)", a_iBand, a_iOzmiStationNumber,
                    static_cast<unsigned>(a_iEncryptLevelBits)));
    if (testpl::Station *st = new_station(a_iBand, a_iOzmiStationNumber))
        st->level = a_iEncryptLevelBits;
}

void PL_SetOzmiStationMacAddr(int a_iBand, int a_iOzmiStationNumber, const unsigned char *a_pMacAddr)
{
    note(qd::format("PL_SetOzmiStationMacAddr(%d,%d,%s)", a_iBand, a_iOzmiStationNumber, mac(a_pMacAddr).c_str()));
    if (testpl::Station *st = new_station(a_iBand, a_iOzmiStationNumber))
        memcpy(st->mac, a_pMacAddr, 6);
}

void PL_SetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber, PL_BOOL a_bRetConnectAllowFlag)
{
    note(qd::format("PL_SetOzmiStationConnectAllowFlag(%d,%d,%d)", a_iBand, a_iOzmiStationNumber,
                    a_bRetConnectAllowFlag));
    if (testpl::Station *st = new_station(a_iBand, a_iOzmiStationNumber))
        st->allow = a_bRetConnectAllowFlag;
}

void PL_SetOzmiStationName(int a_iBand, int a_iOzmiStationNumber, const char *a_pName)
{
    note(qd::format("PL_SetOzmiStationName(%d,%d,%s)", a_iBand, a_iOzmiStationNumber, s(a_pName).c_str()));
    if (testpl::Station *st = new_station(a_iBand, a_iOzmiStationNumber))
        st->name = s(a_pName);
}

// Commits the save by copying the staging list over the band's stored list; the staging list keeps
// its contents until the next Begin, so an End without a Begin commits whatever was last staged.
void PL_EndSetOzmiStations(int a_iBand)
{
    note(qd::format("PL_EndSetOzmiStations(%d)", a_iBand));
    if (band_ok(a_iBand))
        pl().stations[a_iBand] = g_new_stations[a_iBand];
}

PL_BOOL PL_IsOzmiMode(void)
{
    note("PL_IsOzmiMode()");
    return pl().ozmi_mode;
}

void PL_Notify_OzmiPacketRecv(int a_iPktType, unsigned char *a_pMac)
{
    note(qd::format("PL_Notify_OzmiPacketRecv(0x%x,%s)", static_cast<unsigned>(a_iPktType), mac(a_pMac).c_str()));
    // Only a packet of type 0x1000 waits, and only once: the hold is cleared after sleeping, so
    // later packets of that type pass straight through.
    if (a_iPktType == 0x1000 && pl().hold_first_init_ms > 0) {
        usleep(static_cast<useconds_t>(pl().hold_first_init_ms) * 1000);
        pl().hold_first_init_ms = 0;
    }
}

void PL_Notify_OzmiServerStart(void) { note("PL_Notify_OzmiServerStart()"); }

void PL_Notify_OzmiServerEnd(const char *a_pErrorMessage)
{
    note("PL_Notify_OzmiServerEnd(" + s(a_pErrorMessage) + ")");
}

void PL_SaveWscConfiguredStatus(int iBand) { note(qd::format("PL_SaveWscConfiguredStatus(%d)", iBand)); }

void PL_LightLED(int a_iLedId, int a_iAction) { note(qd::format("PL_LightLED(%d,%d)", a_iLedId, a_iAction)); }

void PL_SetError(const char *a_pErrorMessage) { note("PL_SetError(" + s(a_pErrorMessage) + ")"); }

void PL_EndOzmiMain(char *a_pIfname)
{
#ifdef OZMI_TESTD
    // A test daemon writes its record to its store before this last call is recorded.
    if (ifname)
        testpl::save_store(testpl::store_path(ifname), pl());
#endif
    note("PL_EndOzmiMain(" + s(a_pIfname) + ")");
}

PL_BOOL PL_CheckSecured(void)
{
    note("PL_CheckSecured()");
    return pl().secured;
}

int PL_GetIndexBySSID(const char *a_pIfname, const char *a_pSsid)
{
    note("PL_GetIndexBySSID(" + s(a_pIfname) + "," + s(a_pSsid) + ")");
    auto it = pl().scan.find(s(a_pIfname) + "/" + s(a_pSsid));
    // -1 when the interface and SSID pair is not in the scan table.
    return it == pl().scan.end() ? -1 : it->second;
}

int PL_SetScanResults(const char *a_pIfname)
{
    note("PL_SetScanResults(" + s(a_pIfname) + ")");
    // While scan_not_ready is positive each call uses one up and returns 1; set to 2, the first
    // two calls return 1 and the third goes on and returns 0.
    if (pl().scan_not_ready > 0) {
        --pl().scan_not_ready;
        return 1;
    }
#ifdef OZMI_TESTD
    // The networks in the air: the other daemon's Ozmi SSIDs of this band.
    int band = s(a_pIfname) == pl().if_a ? 0 : (s(a_pIfname) == pl().if_g ? 1 : -1);
    if (!pl().scan_from.empty() && band >= 0) {
        int index = 0;
        // SSIDs stored for this band by the daemon named in scan_from are numbered in the order
        // stored_ssids gives them; earlier entries are overwritten by key but never removed.
        for (const std::string &ssid : testpl::stored_ssids(pl().scan_from, band))
            pl().scan[s(a_pIfname) + "/" + ssid] = index++;
    }
#endif
    return 0;
}

void PL_SetJoinPid(int a_iPid, char *a_cWlan)
{
    note(qd::format("PL_SetJoinPid(%d,%s)", a_iPid, s(a_cWlan).c_str()));
    // The pid is kept as decimal text under joinpid/<interface>; a later call for the same
    // interface replaces it.
    pl().settings["joinpid/" + s(a_cWlan)] = std::to_string(a_iPid);
}

}  // extern "C"
