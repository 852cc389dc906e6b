// Session start: the WEP settings the session may disturb are saved (and
// mirrored in the store), the Ozmi security set of each band is loaded from
// the store or derived from the manual and factory settings, empty Ozmi
// SSIDs get default names, and ra1/rai1 leave the LAN bridge to become the
// setup interfaces.
#include <cstdio>
#include <cstring>
#include <string>

#include "pl.h"
#include "qd/cfg.h"
#include "qd/shell.h"
#include "qd/sys.h"
#include "qdlog.h"

namespace cfg = qd::cfg;

namespace ozmi::ap {
namespace {

// The setup interface of a band: rai1 for 5 GHz, ra1 for any other value.
const char *radio(int band) { return band == kBand5 ? "rai1" : "ra1"; }

// Decides both how a set is obtained (load_set or derive_set) and which restore_mode save_wep
// records.
bool ozmi_configured() { return cfg::num("WIFIOZMIMode") == 1; }

// Indexes outside 0..3 become 0: a stored index "0" minus 1 gives -1 and so 0.
int clamp_index(int i) { return i >= 0 && i <= 3 ? i : 0; }

// The last four hex digits of LanMacAddr (separators removed: characters 9
// to 12, case as stored); what there is of them on a shorter address.
std::string mac_tail()
{
    // For "00:11:22:AA:BB:CC" the digits are "001122AABBCC" and the tail "BBCC"; a six-digit
    // "ABCDEF" gives "CDEF", and four digits or fewer are returned whole.
    std::string d;
    for (char c : cfg::str("LanMacAddr"))
        if (c != ':' && c != '-')
            d += c;
    if (d.size() >= 12)
        return d.substr(8, 4);
    return d.size() > 4 ? d.substr(d.size() - 4) : d;
}

// A saved text and its store mirror (<name>_tmp, 5 GHz <name>_tmp_5g).
void save(char *field, size_t cap, const std::string &name, int band, const std::string &value)
{
    // The mirror takes the field after the bounded copy, so it holds the same possibly shortened
    // text.
    copy_field(field, cap, value);
    cfg::set(name + "_tmp" + suffix(band), field);
}

// Zeroes every saved text with the sizes of the exported arrays, so a field not saved in this
// session restores as "".
void clear_saved(int band)
{
    const SavedWep &w = saved_wep(band);
    memset(w.ssid, 0, 50);
    for (int k = 0; k < 4; ++k) {
        memset(w.key[k], 0, 40);
        memset(w.key3[k], 0, 40);
        memset(w.key4[k], 0, 40);
        memset(w.type3[k], 0, 2);
        memset(w.type4[k], 0, 2);
    }
    memset(w.index, 0, 3);
}

// S3: the band's WEP settings that the session may change.
void save_wep(int band)
{
    // Sets saved before any branch, so session end restores this band even when only some fields
    // were filled.
    clear_saved(band);
    g.saved[band] = true;
    const SavedWep &w = saved_wep(band);
    const char *sfx = suffix(band);
    // Configured before: the Ozmi WEP set named by the encryption type is saved, with restore_mode
    // and the trigger set to 1; the SSID is saved only for types "1" and "2".
    if (ozmi_configured()) {
        g.restore_mode = 1;
        cfg::set("resetOZMIKeyTrigger", "1");
        std::string enc = cfg::str(bkey("WIFIOZMIEncryptionType", band));
        if (enc == "1") {
            save(w.ssid, 50, "wep_ssid", band, cfg::str(bkey("WIFIOZMISSID4", band)));
            save(w.index, 3, "wepKeyIndex", band,
                 cfg::str(band == kBand5 ? "WIFIOZMIWEPKeyIndex3_5g" : "WIFIOZMIWEPKeyIndex4"));
            for (int n = 1; n <= 4; ++n) {
                save(w.key4[n - 1], 40, qd::format("wep_key%d_4", n), band,
                     cfg::str(qd::format("WIFIOZMIWEPKey%d_S4%s", n, sfx)));
                save(w.type4[n - 1], 2, qd::format("wep_keyType4_%d", n), band,
                     cfg::str(qd::format("WIFIOZMIWEPKey%dType_S4%s", n, sfx)));
            }
        } else {
            if (enc == "2")
                save(w.ssid, 50, "wep_ssid", band, cfg::str(bkey("WIFIOZMISSID3", band)));
            save(w.index, 3, "wepKeyIndex", band, cfg::str(bkey("WIFIOZMIWEPKeyIndex3", band)));
            for (int n = 1; n <= 4; ++n) {
                save(w.key3[n - 1], 40, qd::format("wep_key%d_3", n), band,
                     cfg::str(qd::format("WIFIOZMIWEPKey%d_S3%s", n, sfx)));
                save(w.type3[n - 1], 2, qd::format("wep_keyType3_%d", n), band,
                     cfg::str(qd::format("WIFIOZMIWEPKey%dType_S3%s", n, sfx)));
            }
        }
        return;
    }
    std::string enc1 = cfg::str(bkey("WIFIEncrypType1", band));
    // SSID slot 1 is taken over as ssid1 only when it is enabled, differs from the factory SSID
    // and uses neither WEP nor no encryption.
    if (cfg::num(bkey("WIFISsid1Enable", band)) != 0 &&
        cfg::str(bkey("WIFISsid1", band)) != cfg::str(bkey("WIFIFacSSID1", band)) && enc1 != "WEP" &&
        enc1 != "NONE") {
        copy_field(g_set[band].ssid1, cfg::str(bkey("WIFISsid1", band)));
        fprintf(stderr, "------------Get inherient SSID-----------\n");
    }
    // A band's enabled slot 3 is recorded and wepEnable set to "1"; restore_wep reverses both at
    // session end.
    if (cfg::is(bkey("WIFISsid3Enable", band), "1")) {
        g.slot3_was_on[band] = true;
        cfg::set(bkey("wepEnable", band), "1");
    }
    // The slot's own transmit key, which session end puts back.
    save(w.index, 3, "wepKeyIndex", band, cfg::str(bkey("WIFIWEPKeyIndex3", band)));
    g.restore_mode = 2;
    cfg::set("resetOZMIKeyTrigger", "2");
    save(w.ssid, 50, "wep_ssid", band, cfg::str(bkey("WIFISsid3", band)));
    for (int n = 1; n <= 4; ++n)
        save(w.key[n - 1], 40, qd::format("wep_key%d", n), band, cfg::str(qd::format("WIFIWEPKey%d_S3%s", n, sfx)));
}

// S4: the band's stored station list.
void load_stations(int band)
{
    // Loads the first sta_count records from the 1-based store entries; allow and level are cut to
    // one byte each.
    SecuritySet &s = g_set[band];
    OzmiStaRecord *t = stations_of(band);
    const char *sfx = suffix(band);
    for (int i = 0; i < s.sta_count; ++i) {
        int n = i + 1;
        copy_field(t[i].name, cfg::str(qd::format("WIFIOZMIStaName_%d%s", n, sfx)));
        copy_field(t[i].mac, cfg::str(qd::format("WIFIOZMIStaMac_%d%s", n, sfx)));
        copy_field(t[i].mode, cfg::str(qd::format("WIFIOZMIStaWirelessMode_%d%s", n, sfx)));
        t[i].allow = static_cast<unsigned char>(cfg::num(qd::format("WIFIOZMIStaAllow_%d%s", n, sfx)));
        t[i].level = static_cast<unsigned char>(cfg::num(qd::format("WIFIOZMIStaSecLevel_%d%s", n, sfx)));
    }
}

// In the EU, JP and US regions the factory passphrase is used; elsewhere a new passphrase of 63
// random hex digits is made.
std::string factory_or_random_psk(const char *factory_key)
{
    std::string region = cfg::str("Region");
    if (region == "EU" || region == "JP" || region == "US")
        return cfg::str(factory_key);
    return random_hex(63);
}

// Key slot n - 1 <- WIFIWEPKey<n>_S<m>; slots shorter than 5 characters
// then take the first slot that holds at least 5.
template <size_t N>
void fill_from_slots(char (&keys)[4][N], int m, int band)
{
    // With keys "", "abcde", "12", "" the first long key is slot 1, and slots 0, 2 and 3 then take
    // "abcde"; when no key has 5 characters, all stay as read.
    for (int n = 1; n <= 4; ++n)
        copy_field(keys[n - 1], cfg::str(qd::format("WIFIWEPKey%d_S%d%s", n, m, suffix(band))));
    int first = -1;
    for (int k = 0; k < 4 && first < 0; ++k)
        if (strlen(keys[k]) >= 5)
            first = k;
    if (first < 0)
        return;
    for (int k = 0; k < 4; ++k)
        if (strlen(keys[k]) < 5)
            memcpy(keys[k], keys[first], N);
}

template <size_t N>
void random_keys(char (&keys)[4][N], size_t digits)
{
    // Callers ask for 10 digits for 64-bit keys and 26 for 128-bit keys, which fit the 12- and
    // 28-byte fields.
    for (auto &k : keys)
        copy_field(k, random_hex(digits));
}

// The slot's key index (values other than 1, 2 and 3 select key 4) and
// the length of that key of slot m.
size_t indexed_key_length(int m, int band)
{
    // Index "2" measures WIFIWEPKey2_S<m>, while "0", "" or "7" measure key 4; callers treat a
    // length of 5 or 10 as 64-bit WEP and any other as 128-bit.
    int n = cfg::num(qd::format("WIFIWEPKeyIndex%d%s", m, suffix(band)));
    if (n < 1 || n > 3)
        n = 4;
    return cfg::str(qd::format("WIFIWEPKey%d_S%d%s", n, m, suffix(band))).size();
}

// S6 for a router configured by Ozmi before: the set as stored.
void load_set(int band)
{
    SecuritySet &s = g_set[band];
    const char *sfx = suffix(band);
    // Marks the session as a reconfiguration, which leaves the first-configuration writes and the
    // unconditional radio_apply out at session end.
    g.configured_before = true;
    int kind = cfg::num(bkey("WIFIOZMIEncryptionType", band));
    // Kinds outside 1 and 2 become 0; the key-type flags come from key 1 of each set alone.
    s.wep_kind = static_cast<unsigned char>(kind == 1 || kind == 2 ? kind : 0);
    copy_field(s.ssid4, cfg::str(bkey("WIFIOZMISSID4", band)));
    copy_field(s.ssid3, cfg::str(bkey("WIFIOZMISSID3", band)));
    copy_field(s.ssid2, cfg::str(bkey("WIFIOZMISSID2", band)));
    copy_field(s.ssid1, cfg::str(bkey("WIFIOZMISSID1", band)));
    s.wep64_chars = cfg::num(bkey("WIFIOZMIWEPKey1Type_S4", band));
    s.wep128_chars = cfg::num(bkey("WIFIOZMIWEPKey1Type_S3", band));
    copy_field(s.aes_psk, cfg::str(bkey("WIFIOZMIWPAPSK1", band)));
    copy_field(s.tkip_psk, cfg::str(bkey("WIFIOZMIWPAPSK2", band)));
    for (int n = 1; n <= 4; ++n) {
        copy_field(s.wep128[n - 1], cfg::str(qd::format("WIFIOZMIWEPKey%d_S3%s", n, sfx)));
        copy_field(s.wep64[n - 1], cfg::str(qd::format("WIFIOZMIWEPKey%d_S4%s", n, sfx)));
    }
    // Both send indexes come from WIFIOZMIWEPKeyIndex3 minus 1, clamped to 0..3.
    s.wep64_index = s.wep128_index = clamp_index(cfg::num(bkey("WIFIOZMIWEPKeyIndex3", band)) - 1);
}

// S6 for a first configuration: D1 to D3.
void derive_set(int band)
{
    // D1 uses slot 1 for the TKIP values or, when slot 1 is WEP, fills the WEP set of matching
    // length from slot 1 and makes the other set random; D2 always sets ssid1 again; D3 overrides
    // the WEP sets whenever slot 3 is enabled.
    SecuritySet &s = g_set[band];
    const char *prefix = band == kBand5 ? "Talveno-A" : "Talveno-G";
    std::string en1 = cfg::str(bkey("WIFISsid1Enable", band));
    std::string enc1 = cfg::str(bkey("WIFIEncrypType1", band));
    bool slot1_wep = false;

    // D1: TKIP SSID and passphrase, from SSID slot 1.
    if (en1 != "0" && enc1 != "NONE") {
        if (enc1 != "WEP") {
            copy_field(s.ssid1, cfg::str(bkey("WIFISsid1", band)));
            // With tail "BBCC" on 2.4 GHz, the TKIP SSID is the prefix followed by "-BBCC-1".
            copy_field(s.ssid2, qd::format("%s-%s-%d", prefix, mac_tail().c_str(), 1));
            copy_field(s.tkip_psk, cfg::str(bkey("WIFIWPAPSK1", band)));
        } else {
            slot1_wep = true;
            copy_field(s.tkip_psk, factory_or_random_psk("WIFIFacWPAPSK2"));
            size_t len = indexed_key_length(1, band);
            if (len == 5 || len == 10) {
                s.wep_kind = 1;
                copy_field(s.ssid4, cfg::str(bkey("WIFISsid1", band)));
                s.wep64_chars = cfg::num(bkey("WIFIWEPKey1Type_S1", band));
                s.wep128_chars = cfg::num(bkey("WIFIFacWEPKey1Type_S3", band));
                fill_from_slots(s.wep64, 1, band);
                random_keys(s.wep128, 26);
            } else {
                s.wep_kind = 2;
                copy_field(s.ssid3, cfg::str(bkey("WIFISsid1", band)));
                s.wep64_chars = cfg::num(bkey("WIFIFacWEPKey1Type_S4", band));
                s.wep128_chars = cfg::num(bkey("WIFIWEPKey1Type_S1", band));
                random_keys(s.wep64, 10);
                fill_from_slots(s.wep128, 1, band);
            }
            s.wep64_index = s.wep128_index = 0;
        }
    } else {
        copy_field(s.tkip_psk, factory_or_random_psk("WIFIFacWPAPSK2"));
    }

    // D2: AES SSID and passphrase.
    if (en1 != "0") {
        // A WEP slot 1 gets the factory SSID with "-1" added, and any other encryption keeps slot
        // 1's SSID; an OPEN slot takes the factory AES passphrase.
        copy_field(s.ssid1, enc1 == "WEP" ? cfg::str(bkey("WIFIFacSSID1", band)) + "-1" : cfg::str(bkey("WIFISsid1", band)));
        copy_field(s.aes_psk, cfg::is(bkey("WIFIAuthType1", band), "OPEN") ? cfg::str("WIFIFacWPAPSK1")
                                                                            : cfg::str(bkey("WIFIWPAPSK1", band)));
    } else {
        copy_field(s.ssid1, cfg::str(bkey("WIFIFacSSID1", band)) + "-1");
        copy_field(s.aes_psk, factory_or_random_psk("WIFIFacWPAPSK1"));
    }

    // D3: the WEP sets, from SSID slot 3.
    if (!cfg::is(bkey("WIFISsid3Enable", band), "0")) {
        size_t len = indexed_key_length(3, band);
        if (len == 5 || len == 10) {
            s.wep_kind = 1;
            copy_field(s.ssid4, cfg::str(bkey("WIFISsid3", band)));
            copy_field(s.ssid3, cfg::str(bkey("WIFIFacOZMISSID3", band)));
            s.wep64_chars = cfg::num(bkey("WIFIWEPKey1Type_S3", band));
            s.wep128_chars = cfg::num(bkey("WIFIFacWEPKey1Type_S3", band));
            fill_from_slots(s.wep64, 3, band);
            random_keys(s.wep128, 26);
            s.wep64_index = s.wep128_index = 0;
        } else {
            s.wep_kind = 2;
            copy_field(s.ssid4, cfg::str(bkey("WIFIFacOZMISSID4", band)));
            copy_field(s.ssid3, cfg::str(bkey("WIFISsid3", band)));
            s.wep64_chars = cfg::num(bkey("WIFIFacWEPKey1Type_S4", band));
            s.wep128_chars = cfg::num(bkey("WIFIWEPKey1Type_S3", band));
            random_keys(s.wep64, 10);
            fill_from_slots(s.wep128, 3, band);
            s.wep128_index = 0;
            s.wep64_index = band == kBand24 ? 0 : clamp_index(cfg::num("WIFIFacWEPKeyIndex4_5g") - 1);
        }
    } else if (!slot1_wep) {
        s.wep64_chars = cfg::num(bkey("WIFIFacWEPKey1Type_S4", band));
        s.wep128_chars = cfg::num(bkey("WIFIFacWEPKey1Type_S3", band));
        random_keys(s.wep64, 10);
        random_keys(s.wep128, 26);
        s.wep64_index = clamp_index(cfg::num(bkey("WIFIFacWEPKeyIndex4", band)) - 1);
        s.wep128_index = clamp_index(cfg::num(bkey("WIFIFacWEPKeyIndex3", band)) - 1);
    }
}

// S7: default names for the Ozmi SSIDs still empty.
void default_names(int band)
{
    SecuritySet &s = g_set[band];
    const char *prefix = band == kBand5 ? "Talveno-A" : "Talveno-G";
    std::string tail = mac_tail();
    // Candidate 1 is the factory SSID 1 and candidates 2 to 7 are built from the prefix and tail;
    // candidate 0 is never used.
    std::string cand[8];
    bool used[8] = {};
    cand[1] = cfg::str(bkey("WIFIFacSSID1", band));
    for (int k = 2; k <= 7; ++k)
        cand[k] = qd::format("%s-%s_%d", prefix, tail.c_str(), k);
    std::string ssid0 = cfg::str(bkey("WIFISsid0", band));
    for (int k = 1; k <= 7; ++k) {
        // A candidate counts as used when it equals any current Ozmi SSID of the band or the
        // band's WIFISsid0.
        used[k] = cand[k] == s.ssid1 || cand[k] == s.ssid2 || cand[k] == s.ssid3 || cand[k] == s.ssid4 ||
                  cand[k] == ssid0;
        printf("candidate %d [%s] %s\n", k, cand[k].c_str(), used[k] ? "in use" : "free");
    }
    const struct {
        char *ssid;
        int own;
        const char *factory;
    } order[4] = {{s.ssid2, 2, "WIFIFacSSID2"},
                  {s.ssid1, 1, "WIFIFacSSID1"},
                  {s.ssid3, 3, "WIFIFacOZMISSID3"},
                  {s.ssid4, 4, "WIFIFacOZMISSID4"}};
    // Empty SSIDs are filled in the order 2, 1, 3, 4: when candidate `own` is free, the slot's
    // factory SSID is written; otherwise the first free candidate of 5 to 7 is taken and marked
    // used, and when none is free the SSID stays empty.
    for (const auto &o : order) {
        if (o.ssid[0])
            continue;
        if (!used[o.own]) {
            copy_field(o.ssid, 36, cfg::str(bkey(o.factory, band)));
            continue;
        }
        for (int k = 5; k <= 7; ++k) {
            if (!used[k]) {
                copy_field(o.ssid, 36, cand[k]);
                used[k] = true;
                break;
            }
        }
    }
}

void start_copies(int band)
{
    SecuritySet &s = g_set[band];
    // Snapshots the keys after all derivation, for write_first_configuration to store when a
    // key-type flag is 1.
    memcpy(s.wep64_start, s.wep64, sizeof s.wep64);
    memcpy(s.wep128_start, s.wep128, sizeof s.wep128);
}

// S10 for one radio: the setup SSID with its fixed WEP key, out of br0.
void setup_interface(int band)
{
    // Each setup interface carries a fixed per-band SSID with the same WEP key in all four slots;
    // a hidden SSID 1 is shown, the ACL is cleared with AccessPolicy 0, and the radio leaves br0
    // until restore_interface re-adds it.
    const char *r = radio(band);
    qd::runf("ifconfig %s up", r);
    qd::runf("iwpriv %s set SSID='%s'", r, band == kBand5 ? "ESSID-OZMI-1" : "ESSID-OZMI");
    qd::runf("iwpriv %s set AuthMode='WEPAUTO'", r);
    qd::runf("iwpriv %s set EncrypType='WEP'", r);
    qd::runf("iwpriv %s set DefaultKeyID=1", r);
    for (int n = 1; n <= 4; ++n)
        qd::runf("iwpriv %s set Key%d='VORTA'", r, n);
    if (cfg::num(bkey("WIFIHideSSID1", band)) == 1)
        qd::runf("iwpriv %s set HideSSID=0", r);
    qd::runf("iwpriv %s set ACLClearAll=1", r);
    qd::runf("iwpriv %s set AccessPolicy=0", r);
    qd::runf("/bin/brctl delif br0 %s", r);
}

}  // namespace
}  // namespace ozmi::ap

using namespace ozmi::ap;

extern "C" void PL_Notify_OzmiServerStart(void)
{
    trace("PL_Notify_OzmiServerStart()");
    // S1
    set_security_by_ozmi = 0;
    // Every session starts from zeroed globals and sets, and last_named of -1 keeps write_stations
    // from updating any station's mode until a station is named.
    g = Globals();
    memset(g_set, 0, sizeof g_set);
    clear_saved(kBand24);
    clear_saved(kBand5);
    for (auto &s : g_set)
        s.last_named = -1;
    cfg::set("WIFIOZMIActive", "1");
    if (!leds_quiet()) {
        qd::run("killall wifi_lamp");
        qd::run("/usr/sbin/wifi_lamp ozmi start &");
    }
    // S2
    memset(ozmi_sta_info, 0, sizeof ozmi_sta_info);
    memset(ozmi_sta_info_5g, 0, sizeof ozmi_sta_info_5g);
    for (int band : {kBand24, kBand5}) {
        int n = cfg::num(bkey("WIFIOZMIStaCount", band));
        // The stored count is clamped to 0..24: 30 gives 24 and -1 gives 0.
        g_set[band].sta_count = n < 0 ? 0 : n > kStations ? kStations : n;
    }
    // S3, S4
    save_wep(kBand24);
    load_stations(kBand24);
    // S5: switched off.  No levels are offered from now on, so the engine
    // ends the session unanswered and the end puts the saved keys back.
    if (!PL_IsOzmiMode()) {
        // A refused start returns before any set is loaded and before the setup interfaces are
        // touched.
        cfg::set("WIFIOZMIActive", "0");
        qd::sleep_s(2);
        g.refused = true;
        return;
    }
    printf("In OZMI MODE now.\t1\n");
    // S6 to S9
    std::string address[2];
    for (int band : {kBand24, kBand5}) {
        if (band == kBand5) {
            save_wep(band);
            load_stations(band);
        }
        // Both bands read the same WIFIOZMIMode, so they are either both loaded from the store or
        // both derived.
        if (ozmi_configured())
            load_set(band);
        else
            derive_set(band);
        default_names(band);
        start_copies(band);
        // Each address is quoted as one shell word before being placed in the ifconfig line.
        address[band] = qd::shell_word(cfg::str(bkey("WIFIOZMIIPAddr", band)));
    }
    // S10
    nvram_commit();
    setup_interface(kBand24);
    setup_interface(kBand5);
    // The pause separates the interface setup from address assignment, and the second pause
    // follows the addresses.
    qd::sleep_s(1);
    qd::runf("ifconfig ra1 %s", address[kBand24].c_str());
    qd::runf("ifconfig rai1 %s", address[kBand5].c_str());
    qd::sleep_s(1);
    // S11
    setLogLevel(3, "OZMI");
    addLog(2, "OZMI Start\n");
    fflush(stdout);
}
