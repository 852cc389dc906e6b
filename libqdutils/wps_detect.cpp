// Credentials that came from outside: an external registrar that
// configured the unconfigured access point over WPS (the detectors the
// button daemon polls every 2 seconds, one per radio, in threads of its
// own), and the credential of the driver's own registrar
// (SaveRegistrarConfig).
//
// A credential becomes the main SSID's per-slot settings of its radio; the
// access point counts as configured, and radio_apply runs, only when a
// radio's credential was stored.  A credential that cannot be read, or that
// asks for TKIP alone or an unknown cipher, stores nothing for its radio.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qd/hw.h"
#include "qdutils.h"
#include "svc.h"
#include "wlan.h"

namespace {

using qd::wlan::Band;
namespace cfg = qd::cfg;

// The two detectors run in two threads and may see one event at once.
std::mutex detect_lock;

const char *auth_name(unsigned code)
{
    switch (code) {
    case 2: return "WPAPSK";
    case 4: return "SHARED";
    case 8: return "WPA";
    case 16: return "WPA2";
    case 32: return "WPA2PSK";
    case 34: return "WPAPSKWPA2PSK";
    default: return "OPEN";
    }
}

// nullptr for TKIP alone (4) and for codes the driver does not define.
const char *encryption_name(unsigned code)
{
    switch (code) {
    case 1: return "NONE";
    case 2: return "WEP";
    case 8: return "AES";
    case 12: return "TKIPAES";
    default: return nullptr;
    }
}

// How the WEP key is kept: the detectors turn a text key (5 or 13
// characters) into hexadecimal digits; the registrar's is kept as given,
// with its type (1 text, 0 hexadecimal).
enum class WepKeys { to_hex, as_given };

// Stores `c` as band `b`'s main SSID.  false (nothing stored) when it is
// not usable; `print` shows each value in the bracketed form.
bool store_credential(const Band &b, const qd::hw::WscCredential &c, WepKeys wep, bool print)
{
    if (c.encryption == 4) {
        printf("TKIP is not supported...\n");
        return false;
    }
    const char *encryption = encryption_name(c.encryption);
    if (!encryption) {
        printf("Unknown encryption type %u: %s credential not stored\n", c.encryption, b.is5 ? "5G" : "2.4G");
        return false;
    }
    bool none = strcmp(encryption, "NONE") == 0, is_wep = strcmp(encryption, "WEP") == 0;
    if (c.ssid.empty() || (!none && c.key.empty())) {
        printf("WPS credential without %s: %s credential not stored\n", c.ssid.empty() ? "an SSID" : "a key",
               b.is5 ? "5G" : "2.4G");
        return false;
    }
    const char *auth = auth_name(c.auth);
    if (print) {
        printf("==================================================\n");
        printf("[SSID] %s\n", c.ssid.c_str());
        printf("[AuthMode] %s\n", auth);
        printf("[EncrypType] %s\n", encryption);
    }
    cfg::set(b.key("WIFISsid1"), c.ssid);
    cfg::set(b.key("WIFIAuthType1"), auth);
    cfg::set(b.key("WIFIEncrypType1"), encryption);
    if (is_wep) {
        unsigned index = c.key_index >= 1 && c.key_index <= 4 ? c.key_index : 1;
        bool text = c.key.size() == 5 || c.key.size() == 13;
        std::string key = c.key;
        const char *type = text ? "1" : "0";
        if (wep == WepKeys::to_hex && text) {
            key.resize(2 * c.key.size() + 1);
            ConvertASCII(&key[0], static_cast<int>(c.key.size()));
            key.resize(2 * c.key.size());
            type = "0";
        }
        cfg::set(b.key(qd::format("WIFIWEPKey%u_S1", index).c_str()), key);
        cfg::set(b.key(qd::format("WIFIWEPKey%uType_S1", index).c_str()), type);
        cfg::set(b.key("WIFIWEPKeyIndex1"), qd::format("%u", index));
        if (print) {
            printf("[KeyIndex] %u\n", index);
            printf("[WEPKey%u] %s\n", index, key.c_str());
        }
    } else if (!none) {
        cfg::set(b.key("WIFIWPAPSK1"), c.key);
        if (print)
            printf("[WPAPSK1] %s\n", c.key.c_str());
    }
    if (print)
        printf("==================================================\n");
    return true;
}

// No Ozmi or WPS session of ours, the access point unconfigured.
bool waiting_for_registrar()
{
    return cfg::is("WIFIOZMIActive", "0") && cfg::num("WIFIWscConfStatus") == 1 && cfg::num("WscTrigger") == 0;
}

// One poll of the detector whose event is `trigger`'s WPS state, storing
// the credentials of `bands`.
int detect(const Band &trigger, std::initializer_list<Band> bands)
{
    // The idle poll reads only the store and the driver's state word.
    if (!waiting_for_registrar())
        return 0;
    std::string trigger_if = trigger.ifname(0);
    if (getWscStatus(trigger_if.c_str()) != static_cast<int>(qd::wlan::kWpsConfigured))
        return 0;
    std::lock_guard<std::mutex> hold(detect_lock);
    if (!waiting_for_registrar())
        return 0;  // the other detector took this event
    bool stored = false;
    for (const Band &b : bands) {
        std::string ifname = b.ifname(0);
        WSC_PROFILE p;
        if (getWscProfile(ifname.c_str(), &p) != 0)
            continue;
        qd::hw::WscCredential c;
        c.ssid = p.ssid;
        c.auth = p.auth;
        c.encryption = p.encryption;
        c.key_index = p.key_index;
        c.key = p.key;
        if (!store_credential(b, c, WepKeys::to_hex, true))
            continue;
        qd::runf("iwpriv %s set WscConfStatus=2", ifname.c_str());
        stored = true;
    }
    if (!stored)
        return 0;
    cfg::set("WIFIWscConfStatus", "2");
    nvram_commit();
    qd::run("radio_apply &");
    return 1;
}

}  // namespace

extern "C" {

int DetectWpsForWin7(void)
{
    return detect(qd::wlan::k24, {qd::wlan::k24, qd::wlan::k5});
}

int DetectWpsForWin7_5g(void)
{
    return detect(qd::wlan::k5, {qd::wlan::k5});
}

int SaveRegistrarConfig(void)
{
    if (!cfg::is("WIFIModuleEnable", "1") || qd::wlan::eco_wlan_off())
        return 1;
    std::optional<qd::hw::WscCredential> cred;
    std::string err;
    if (!qd::hw::wifi_registrar_credential("ra0", cred, err)) {
        qd::wlan::report_driver_error("SaveRegistrarConfig", "ra0", err);
        return -1;
    }
    if (!cred || !store_credential(qd::wlan::k24, *cred, WepKeys::as_given, false))
        return 1;
    cfg::set("WIFIWscConfStatus", "2");
    bool was_off = cfg::num("WIFISsid1Enable") != 1;
    if (was_off)
        cfg::set("WIFISsid1Enable", "1");
    nvram_commit();
    if (was_off) {
        qd::run("ifconfig ra0 up");
        qd::run("brctl addif br0 ra0");
    }
    qd::run("iwpriv ra0 set WscConfStatus=2");
    if (!qd::svc::leds_quiet()) {
        qd::run("killall wifi_lamp");
        qd::run("/usr/sbin/wifi_lamp check security &");
    }
    return 1;
}

}  // extern "C"
