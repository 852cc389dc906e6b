// Session end: the saved WEP settings go back, a successful session's
// outcome (the Ozmi SSIDs and keys, the station list) is written and
// committed, the radios are re-applied and the setup interfaces restored;
// the LED controller shows how it ended.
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

void set_num(const std::string &key, int v) { cfg::set(key, std::to_string(v)); }

// "iwpriv <radio> set Key<n>='<key>'" for the four keys just written.
void send_keys(int band, const char *slot)
{
    for (int n = 1; n <= 4; ++n) {
        // The keys are read back from the store just written by restore_wep, so the driver gets
        // exactly the stored texts; squoted keeps a quote inside a key from ending the
        // single-quoted word.
        std::string key = cfg::str(qd::format("WIFIOZMIWEPKey%d_%s%s", n, slot, suffix(band)));
        qd::runf("iwpriv %s set Key%d='%s'", radio(band), n, squoted(key).c_str());
    }
}

void restore_index(int band, const char *key)
{
    const SavedWep &w = saved_wep(band);
    // The saved index text goes to the store unchanged, while the driver gets atoi of it; an empty
    // or non-numeric saved index sends DefaultKeyID=0.
    cfg::set(bkey(key, band), w.index);
    qd::runf("iwpriv %s set DefaultKeyID=%d", radio(band), atoi(w.index));
}

// E2 for one band.
void restore_wep(int band)
{
    // A band whose settings were not saved (a start refused before the
    // 5 GHz band's turn) has nothing to put back: its keys stay as stored.
    if (!g.saved[band])
        return;
    // restore_mode 1 (Ozmi configured at start) rewrites the Ozmi WEP keys, their types and index
    // and sends them to the radio; restore_mode 2 only writes slot 3's manual keys and index back
    // to the store.
    const SavedWep &w = saved_wep(band);
    const char *sfx = suffix(band);
    if (g.restore_mode == 1) {
        std::string enc = cfg::str(bkey("WIFIOZMIEncryptionType", band));
        // Encryption type "1" is the WEP 64-bit set, whose texts save_wep saved into key4 and
        // type4; every other value restores the 128-bit set from key3 and type3.
        if (enc == "1") {
            for (int n = 1; n <= 4; ++n)
                cfg::set(qd::format("WIFIOZMIWEPKey%d_S4%s", n, sfx), w.key4[n - 1]);
            send_keys(band, "S4");
            restore_index(band, "WIFIOZMIWEPKeyIndex4");
            for (int n = 1; n <= 4; ++n)
                cfg::set(qd::format("WIFIOZMIWEPKey%dType_S4%s", n, sfx), w.type4[n - 1]);
            return;
        }
        // For every type except "2" the index is restored before the keys are sent; for "2" it
        // follows them.
        if (enc != "2")
            restore_index(band, "WIFIOZMIWEPKeyIndex3");
        for (int n = 1; n <= 4; ++n)
            cfg::set(qd::format("WIFIOZMIWEPKey%d_S3%s", n, sfx), w.key3[n - 1]);
        send_keys(band, "S3");
        if (enc == "2")
            restore_index(band, "WIFIOZMIWEPKeyIndex3");
        for (int n = 1; n <= 4; ++n)
            cfg::set(qd::format("WIFIOZMIWEPKey%dType_S3%s", n, sfx), w.type3[n - 1]);
    } else if (g.restore_mode == 2) {
        // Session start turned wepEnable on for a band whose slot 3 was enabled; here slot 3 is
        // enabled again, wepEnable cleared and the flag reset.
        if (g.slot3_was_on[band]) {
            cfg::set(bkey("WIFISsid3Enable", band), "1");
            g.slot3_was_on[band] = false;
            cfg::set(bkey("wepEnable", band), "0");
        }
        for (int n = 1; n <= 4; ++n)
            cfg::set(qd::format("WIFIWEPKey%d_S3%s", n, sfx), w.key[n - 1]);
        cfg::set(bkey("WIFIWEPKeyIndex3", band), w.index);
    }
}

// E6: the first configuration's own keys.
void write_first_configuration(int band)
{
    // When a set's key-type flag is 1 (characters), the keys as they stood at session start are
    // stored; otherwise the sent arrays are stored.
    const SecuritySet &s = g_set[band];
    const char *sfx = suffix(band);
    cfg::set(bkey("WIFIOZMISSID2", band), s.ssid2);
    cfg::set(bkey("WIFIOZMIWPAPSK2", band), s.tkip_psk);
    cfg::set(bkey("WIFIOZMISSID1", band), s.ssid1);
    cfg::set(bkey("WIFIOZMIWPAPSK1", band), s.aes_psk);
    cfg::set(bkey("WIFIOZMISSID3", band), s.ssid3);
    for (int n = 1; n <= 4; ++n)
        cfg::set(qd::format("WIFIOZMIWEPKey%d_S3%s", n, sfx),
                 s.wep128_chars ? s.wep128_start[n - 1] : s.sent128[n - 1]);
    cfg::set(bkey("WIFIOZMISSID4", band), s.ssid4);
    for (int n = 1; n <= 4; ++n)
        cfg::set(qd::format("WIFIOZMIWEPKey%d_S4%s", n, sfx), s.wep64_chars ? s.wep64_start[n - 1] : s.sent64[n - 1]);
}

// E7: what every successful session writes.
void write_outcome(int band)
{
    // The 0-based send indexes are stored 1-based (index 0 is stored as "1"); an encryption type
    // other than 1 or 2 is stored as "0" and leaves WIFIOZMISsid3Enable untouched.
    const SecuritySet &s = g_set[band];
    const char *sfx = suffix(band);
    cfg::set(bkey("WIFIOZMISSID1_SSID", band), s.ssid1);
    cfg::set(bkey("WIFIOZMISSID1_Key", band), s.aes_psk);
    cfg::set(bkey("WIFIOZMISSID2_SSID", band), s.ssid2);
    cfg::set(bkey("WIFIOZMISSID2_Key", band), s.tkip_psk);
    cfg::set(bkey("WIFIOZMISSID3", band), s.ssid3);
    cfg::set(bkey("WIFIOZMISSID4", band), s.ssid4);
    for (int n = 1; n <= 4; ++n) {
        cfg::set(qd::format("WIFIOZMIWEPKey%dType_S3%s", n, sfx), s.wep128_chars ? "1" : "0");
        cfg::set(qd::format("WIFIOZMIWEPKey%dType_S4%s", n, sfx), s.wep64_chars ? "1" : "0");
    }
    for (int n = 1; n <= 4; ++n) {
        cfg::set(qd::format("WIFIOZMISSID3_Key%d%s", n, sfx), s.sent128[n - 1]);
        cfg::set(qd::format("WIFIOZMISSID4_Key%d%s", n, sfx), s.sent64[n - 1]);
    }
    set_num(bkey("WIFIOZMIWEPKeyIndex4", band), s.wep64_index + 1);
    set_num(bkey("WIFIOZMIWEPKeyIndex3", band), s.wep128_index + 1);
    set_num(bkey("WIFIOZMIWEPKeyIndex3", band), s.wep64_index + 1);
    if (s.wep_kind == 1 || s.wep_kind == 2) {
        set_num(bkey("WIFIOZMIEncryptionType", band), s.wep_kind);
        cfg::set(bkey("WIFIOZMISsid3Enable", band), "1");
    } else {
        cfg::set(bkey("WIFIOZMIEncryptionType", band), "0");
    }
}

// Maps the driver's phy value to the mode texts of OzmiStaRecord: on 2.4 GHz 0, 1 and 2 are b, g
// and n; on 5 GHz 1 and 2 are a and n; anything else is "UNKNOW".
const char *phy_name(int band, unsigned char phy)
{
    if (band == kBand24)
        return phy == 0 ? "802.11b" : phy == 1 ? "802.11g" : phy == 2 ? "802.11n" : "UNKNOW";
    return phy == 1 ? "802.11a" : phy == 2 ? "802.11n" : "UNKNOW";
}

// E8: the band's station list.
void write_stations(int band)
{
    SecuritySet &s = g_set[band];
    OzmiStaRecord *t = stations_of(band);
    const WIFI_STA_TABLE &table = band == kBand5 ? sta_list_table_5g : sta_list_table;
    // Only the record at last_named has its mode refreshed from the driver's table; session start
    // sets last_named to -1, which skips this step.
    if (s.last_named >= 0 && s.last_named < kStations) {
        OzmiStaRecord &r = t[s.last_named];
        std::string mac = colon_mac(r.mac);
        for (const auto &e : table.entry) {
            // The driver's address is formatted in lower-case colon form and compared without
            // regard to case, so a record holding the 12-digit form also matches once colon_mac
            // has converted it.
            std::string m = qd::format("%02x:%02x:%02x:%02x:%02x:%02x", e.mac[0], e.mac[1], e.mac[2], e.mac[3],
                                       e.mac[4], e.mac[5]);
            if (!mac.empty() && strcasecmp(m.c_str(), mac.c_str()) == 0) {
                copy_field(r.mode, phy_name(band, e.phy_mode));
                break;
            }
        }
    }
    // Two deny lists joined by a space; mac_listed finds a station anywhere in the joined text.
    std::string deny = cfg::str("WIFIOZMIAccessControlList") + " " + cfg::str("WIFIOZMIAccessControlList_temp1");
    const char *sfx = suffix(band);
    // The records that hold a station, one after the other: a nameless
    // station is counted and kept like any other.
    int n = 0;
    // Records with an empty mac are skipped and the rest renumbered from 1: stations in records 0
    // and 2, with record 1 empty, are stored as entries 1 and 2 and the count as 2.
    for (int i = 0; i < s.sta_count; ++i) {
        const OzmiStaRecord &r = t[i];
        if (!r.mac[0])
            continue;
        ++n;
        std::string mac = colon_mac(r.mac);
        bool allow = r.allow != 0;
        // A station on the deny list is stored as not allowed; its record in the table keeps its
        // allow value.
        if (allow && mac_listed(deny, mac)) {
            allow = false;
            printf("#### set to Deny !!!\n");
        } else if (allow) {
            printf("#### set to Allow !!!\n");
        }
        cfg::set(qd::format("WIFIOZMIStaName_%d%s", n, sfx), r.name);
        cfg::set(qd::format("WIFIOZMIStaMac_%d%s", n, sfx), mac);
        cfg::set(qd::format("WIFIOZMIStaWirelessMode_%d%s", n, sfx), r.mode);
        cfg::set(qd::format("WIFIOZMIStaAllow_%d%s", n, sfx), allow ? "1" : "0");
        set_num(qd::format("WIFIOZMIStaSecLevel_%d%s", n, sfx), r.level);
    }
    set_num(bkey("WIFIOZMIStaCount", band), n);
    // Entries after the last written one are cleared up to 24, so a longer list from an earlier
    // session leaves nothing behind: with n = 3, entries 4 to 24 are emptied.
    while (++n <= kStations) {
        cfg::set(qd::format("WIFIOZMIStaName_%d%s", n, sfx), "");
        cfg::set(qd::format("WIFIOZMIStaMac_%d%s", n, sfx), "");
        cfg::set(qd::format("WIFIOZMIStaWirelessMode_%d%s", n, sfx), "");
        cfg::set(qd::format("WIFIOZMIStaAllow_%d%s", n, sfx), "0");
        cfg::set(qd::format("WIFIOZMIStaSecLevel_%d%s", n, sfx), "0");
    }
}

// E11 for one radio: its Ozmi SSID and keys, the MAC filter and the
// exclusive SSID's list.
void restore_interface(int band)
{
    // Reverses setup_interface: the radio rejoins br0, comes up and is given the SSID and keys of
    // the band's Ozmi WEP set, chosen as 64-bit when the stored encryption type is "1" and 128-bit
    // otherwise.
    const char *r = radio(band);
    const char *sfx = suffix(band);
    qd::runf("brctl addif br0 %s", r);
    qd::runf("ifconfig %s up", r);
    printf("%s trigger...\n", r);
    bool wep64 = cfg::is(bkey("WIFIOZMIEncryptionType", band), "1");
    qd::run(qd::format("iwpriv %s set SSID=", r) +
            qd::shell_word(cfg::str(bkey(wep64 ? "WIFIOZMISSID4" : "WIFIOZMISSID3", band))));
    for (int n = 1; n <= 4; ++n) {
        std::string key = cfg::str(qd::format("WIFIOZMIWEPKey%d_%s%s", n, wep64 ? "S4" : "S3", sfx));
        qd::runf("iwpriv %s set Key%d='%s'", r, n, squoted(key).c_str());
    }
    std::string cmdmac;
    if (cfg::num(bkey("WIFIMACFilterEnable", band)) == 1) {
        qd::runf("iwpriv %s set ACLClearAll=1", r);
        qd::runf("iwpriv %s set AccessPolicy=1", r);
        std::string list;
        // The six temporary lists are joined without separators, and the final character of the
        // joined text is dropped before the text is sent.
        for (int k = 1; k <= 6; ++k)
            list += cfg::str(qd::format("WIFIAccessControlList_temp%d", k));
        if (!list.empty()) {
            list.pop_back();
            cmdmac = qd::format("iwpriv %s set ACLAddEntry='%s'", r, squoted(list).c_str());
            qd::run(cmdmac);
        }
    }
    // When the exclusive SSID is on, the MACs of stored stations at security level 1 or 3 are
    // joined with ';' (trailing ';' removed), and ACLClearAll replaces any MAC-filter list set
    // just above with this one.
    if (cfg::is("WIFIOZMIMode", "1") && cfg::is(bkey("WIFIOZMIExclusiveSSID", band), "1")) {
        std::string list;
        for (int n = 1; n <= kStations; ++n) {
            int level = cfg::num(qd::format("WIFIOZMIStaSecLevel_%d%s", n, sfx));
            if (level == 1 || level == 3)
                list += cfg::str(qd::format("WIFIOZMIStaMac_%d%s", n, sfx)) + ";";
        }
        if (!list.empty()) {
            list.pop_back();
            qd::runf("iwpriv %s set ACLClearAll=1", r);
            qd::runf("iwpriv %s set AccessPolicy=1", r);
            cmdmac = qd::format("iwpriv %s set ACLAddEntry=\"%s\"", r, qd::shell_dquoted(list).c_str());
            printf("cmdmac=%s***********\n", cmdmac.c_str());
            qd::run(cmdmac);
        }
    }
}

// A running lamp controller is killed first, so only one runs; the new one is started in the
// background so the daemon does not wait for it.
void lamp(const char *pattern)
{
    if (leds_quiet())
        return;
    qd::run("killall wifi_lamp");
    qd::runf("/usr/sbin/wifi_lamp ozmi %s &", pattern);
}

// The saved settings are back: nothing for a later abandoned session to
// restore from the mirrors.
void clear_trigger()
{
    // Runs only after restore_wep has put the saved settings back, so a trigger of 0 marks that
    // the _tmp mirrors no longer need to be applied.
    g.restore_mode = 0;
    cfg::set("resetOZMIKeyTrigger", "0");
}

// E13.
void failure_end()
{
    // No outcome is written on failure. Only when WIFIOZMIActive is 3 and the low byte of
    // WIFICTRLFLAG is clear do ra0 and rai0 get WscConfMode 0 then 7; a radio is also taken down
    // and out of br0 when WIFIWscConfStatus is 1, its SSID slot 1 is disabled and WIFIOZMIMode is
    // 0.
    printf("OZMI SERVER END ERROR!\n");
    if (cfg::num("WIFIOZMIActive") == 3 && (cfg::num("WIFICTRLFLAG") & 0xFF) == 0) {
        for (int band : {kBand24, kBand5}) {
            const char *r0 = band == kBand5 ? "rai0" : "ra0";
            qd::runf("iwpriv %s set WscConfMode=0", r0);
            qd::runf("iwpriv %s set WscConfMode=7", r0);
            cfg::set("WIFICTRLFLAG", "0");
            if (cfg::num("WIFIWscConfStatus") == 1 && cfg::is(bkey("WIFISsid1Enable", band), "0") &&
                cfg::num("WIFIOZMIMode") == 0) {
                qd::runf("ifconfig %s down", r0);
                qd::runf("/bin/brctl delif br0 %s", r0);
            }
        }
    }
    qd::run("radio_apply");
    lamp("timeout");
    cfg::set("WIFIOZMIActive", "0");
    clear_trigger();
    nvram_commit();
}

}  // namespace
}  // namespace ozmi::ap

using namespace ozmi::ap;

extern "C" void PL_Notify_OzmiServerEnd(const char *result)
{
    std::string text = result ? result : "";
    // Any result text longer than one character counts as a failure; a null, empty or
    // one-character result is a success, while "ERROR TimeOut" is a failure logged as a timeout.
    bool failed = text.size() > 1;
    // E1
    if (failed) {
        setLogLevel(3, "OZMI");
        if (text == "ERROR TimeOut")
            addLog(2, "OZMI TimeOut Exit\n");
        else
            addLog(2, "OZMI %s\n", text.c_str());
    }
    // E2
    printf("[Enter Test] Recovery key value...\n");
    // Runs on success and on failure alike, and before the outcome is written, so keys that the
    // outcome writes again, such as WIFIOZMIWEPKey<n>_S3 for a first configuration, end up with
    // the outcome's texts.
    restore_wep(kBand24);
    restore_wep(kBand5);
    // E3
    printf("SAMPLE:PL_Notify_OzmiServerEnd(%s)\n", text.c_str());
    // Both setup interfaces go down before either path; restore_interface later brings them up
    // again when restore_mode was 1.
    qd::run("ifconfig ra1 down");
    qd::run("ifconfig rai1 down");
    if (failed) {
        failure_end();
        fflush(stdout);
        return;
    }
    // E4
    for (int band : {kBand24, kBand5})
        if (cfg::is(bkey("WIFISsid3Enable", band), "1"))
            cfg::set(bkey("WIFIOZMISsid3Enable", band), "1");
    // The outcome is written only after the engine has reported security usages; otherwise the
    // session ends with just the store flags below.
    if (set_security_by_ozmi == 1) {
        // E5
        if (cfg::num("WIFIOZMIActive") == 3) {
            // A nonzero low byte of WIFICTRLFLAG ends the session here: nothing is written,
            // radio_apply is not run and the LEDs are not changed.
            if (cfg::num("WIFICTRLFLAG") & 0xFF) {
                printf("WPS is saving, ozmi be terminated!!\n");
                cfg::set("WIFIOZMIActive", "0");
                clear_trigger();
                nvram_commit();
                fflush(stdout);
                return;
            }
            qd::run("iwpriv ra0 set WscConfMode=0");
            qd::run("iwpriv ra0 set WscConfMode=7");
            qd::run("iwpriv rai0 set WscConfMode=0");
            qd::run("iwpriv rai0 set WscConfMode=7");
            cfg::set("WIFICTRLFLAG", "1");
        }
        // E6 to E8
        if (!g.configured_before) {
            write_first_configuration(kBand24);
            write_first_configuration(kBand5);
        }
        for (int band : {kBand24, kBand5}) {
            write_outcome(band);
            write_stations(band);
        }
    }
    // E9
    setLogLevel(3, "OZMI");
    addLog(2, "OZMI End, restart AccessPoint\n");
    addLog(2, "OZMI Finish\n");
    cfg::set("WIFIOZMIActive", "0");
    cfg::set("WIFIOZMIMode", "1");
    cfg::set("WIFIOZMIMode_tmp", "1");
    cfg::set("WIFIWscConfStatus", "2");
    // Captured before clear_trigger sets restore_mode to 0, which would otherwise lose the choice.
    bool restore_interfaces = g.restore_mode == 1;
    clear_trigger();
    nvram_commit();
    qd::sleep_s(1);
    lamp("end");
    // E10
    if (!g.configured_before || g.wep_kind_changed)
        qd::run("radio_apply");
    // E11
    if (restore_interfaces) {
        restore_interface(kBand24);
        restore_interface(kBand5);
        // In the JP, EU and HK regions IEEE80211H is switched on again for rai0.
        if (cfg::is("Region", "JP") || cfg::is("Region", "EU") || cfg::is("Region", "HK"))
            qd::run("iwpriv rai0 set IEEE80211H=1");
    }
    // E12
    if (cfg::is("WIFIOZMIEncryptionType", "0"))
        qd::run("ifconfig ra1 down");
    if (cfg::is("WIFIOZMIEncryptionType_5g", "0"))
        qd::run("ifconfig rai1 down");
    if (!cfg::is("WIFIModuleEnable", "1"))
        qd::run("ifconfig ra1 down");
    if (!cfg::is("WIFIModuleEnable_5g", "1"))
        qd::run("ifconfig rai1 down");
    fflush(stdout);
}
