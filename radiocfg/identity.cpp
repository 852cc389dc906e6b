// The first-boot wireless identity: the factory SSIDs of both radios named
// after the LAN MAC address, the factory key (also the factory WEP keys),
// the WPS PIN and IdentificationInfo, and the first per-profile and combined
// keys.  Made once: WIFIWscVendorPinCode holding a PIN marks it done, so a
// reset to defaults (which clears that key) makes it anew.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "nvram.h"
#include "qd/cfg.h"
#include "qd/shell.h"
#include "qd/sys.h"
#include "qdutils.h"
#include "radiocfg.h"

namespace radiocfg {

namespace cfg = qd::cfg;

namespace {

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Six hexadecimal pairs separated by ":", not the all-zero address that
// stands for a MAC the flash could not give.
bool usable_mac(const std::string &mac)
{
    if (mac.size() != 17)
        return false;
    for (size_t i = 0; i < mac.size(); ++i)
        if (i % 3 == 2 ? mac[i] != ':' : !is_hex(mac[i]))
            return false;
    return mac != "00:00:00:00:00:00";
}

// A stored text for a message: control characters shown as "?".
std::string printable(std::string s)
{
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return s;
}

const char *q(const std::string &v, std::string &keep)
{
    keep = qd::shell_word(v);
    return keep.c_str();
}

// One radio's factory and first keys (`sfx` "" or "_5g").
void make_band(const std::string &sfx, const char *prefix, const std::string &k, const std::string &h,
               const std::string &t)
{
    auto key = [&](const std::string &name) { return name + sfx; };
    const char *s = sfx.c_str();
    const char *tp = t.c_str();
    cfg::set(key("WIFIFacWPAPSK2"), k);
    for (int n = 1; n <= 4; ++n)
        cfg::set(key(qd::format("WIFIFacWEPKey%d_S3", n)), k);
    for (int n = 1; n <= 4; ++n)
        cfg::set(key(qd::format("WIFIWEPKey%d_S1", n)), "");
    for (int n = 1; n <= 4; ++n)
        cfg::set(key(qd::format("WIFIFacWEPKey%d_S1", n)), k);
    for (int n = 1; n <= 4; ++n)
        cfg::set(key(qd::format("WIFIFacWEPKey%d_S4", n)), k.substr(0, 5));
    qd::runf("nvram set WIFIFacSSID1%s=%s%s", s, prefix, tp);
    qd::runf("nvram set WIFIFacSSID2%s=%s%s-2", s, prefix, tp);
    qd::runf("nvram set WIFIFacSSID3%s=%s%s_2", s, prefix, tp);
    qd::runf("nvram set WIFIFacOZMISSID3%s=%s%s-2", s, prefix, tp);
    qd::runf("nvram set WIFIFacOZMISSID4%s=%s%s-3", s, prefix, tp);
    qd::runf("nvram set WIFIFacSSID4%s=%s%s_3", s, prefix, tp);
    cfg::set(key("WIFISsid0"), cfg::str(key("WIFIFacSSID0")));
    for (int n = 1; n <= 4; ++n)
        cfg::set(key(qd::format("WIFIWEPKey%d_S0", n)), "");
    qd::runf("nvram set WIFISsid1%s=%s%s", s, prefix, tp);

    // The first SSID protected with the factory key where the region's
    // rules want it, open elsewhere.
    std::string region = cfg::str("Region");
    if (region == "EU" || region == "US" || region == "JP") {
        cfg::set(key("WIFIWPAPSK1"), k);
        cfg::set(key("WIFIAuthType1"), "WPA2PSK");
        cfg::set(key("WIFIEncrypType1"), "AES");
        cfg::set("WIFIWscConfStatus", "2");
        if (!sfx.empty())
            cfg::set("WIFISsid0Enable_5g", "0");
    } else {
        cfg::set(key("WIFIWPAPSK1"), "");
        cfg::set(key("WIFIAuthType1"), "OPEN");
        cfg::set(key("WIFIEncrypType1"), "NONE");
    }

    cfg::set(key("WIFISsid2"), cfg::str(key("WIFIFacSSID2")));
    cfg::set(key("WIFIWPAPSK2"), "");
    cfg::set(key("WIFISsid3"), cfg::str(key("WIFIFacSSID3")));
    for (int n = 1; n <= 4; ++n)
        cfg::set(key(qd::format("WIFIWEPKey%d_S3", n)), "");
    qd::runf("nvram set WIFISsid4%s=Guest-%s", s, tp);

    // The combined keys (the merge rebuilds them before a profile is
    // written).  Values read back from the store are quoted for the shell.
    std::string a, b, c, d;
    qd::runf("nvram set WIFISsid%s=%s\\;%s\\;%s\\;%s\\;%s\\;NULL\\;NULL", s, h.c_str(),
             q(cfg::str(key("WIFIFacSSID2")), a), q(cfg::str(key("WIFIFacSSID3")), b),
             q(cfg::str(key("WIFISsid4")), c), h.c_str());
    std::string qk = qd::shell_word(k);
    qd::runf("nvram set WIFIWPAPSK%s=%s\\;%s\\;%s\\;%s", s, qk.c_str(), q(cfg::str(key("WIFIFacWPAPSK2")), b),
             qk.c_str(), qk.c_str());
    std::string s4 = cfg::str(key("WIFIWEPKey1_S4"));
    for (int n = 1; n <= 4; ++n)
        qd::runf("nvram set WIFIWEPKey%d%s=NULL\\;NULL\\;%s\\;%s", n, s,
                 q(cfg::str(key(qd::format("WIFIFacWEPKey%d_S3", n))), c), q(s4, d));
}

int make_identity()
{
    std::string mac = cfg::str("LanMacAddr");
    if (!usable_mac(mac)) {
        fprintf(stderr,
                "radiocfg: LanMacAddr \"%s\" is not a usable MAC address (six hexadecimal pairs, not all zero); "
                "no wireless identity made, the next run tries again\n",
                printable(mac).c_str());
        return -1;
    }

    std::string k;
    if (cfg::str("WIFIWPSDefaultPIN").size() < 8) {
        qd::run("/usr/sbin/qd_utils default_chk WIFIFacWPAPSK1");
        k = cfg::str("WIFIFacWPAPSK1");
        bool jp = cfg::is("Region", "JP");
        if (k.size() < (jp ? 13u : 8u)) {
            char buf[16] = {};
            randomsecret(buf, jp ? 13 : 8, jp ? 0 : 1);
            k = buf;
            cfg::set("WIFIFacWPAPSK1", k);
        }
        qd::run("/usr/sbin/qd_utils default_chk WIFIWPSDefaultPIN");
        std::string pin = cfg::str("WIFIWPSDefaultPIN");
        if (pin.size() < 8) {
            unsigned p = wps_pin_draw();
            qd::runf("nvram set WIFIWscVendorPinCode=%08u", p);
            qd::runf("nvram set WIFIWPSDefaultPIN=%08u", p);
        } else {
            // Restored from the factory area: it is this device's PIN now.
            cfg::set("WIFIWscVendorPinCode", pin);
        }
    } else {
        cfg::set("WIFIWscVendorPinCode", cfg::str("WIFIWPSDefaultPIN"));
        k = cfg::str("WIFIFacWPAPSK1");
    }
    if (cfg::str("IdentificationInfo").size() < 32) {
        char buf[33] = {};
        random_single_byte_Eng_num(buf, 32);
        cfg::set("IdentificationInfo", buf);
    }

    std::string h;
    for (char c : mac)
        if (c != ':')
            h += c;
    std::string t = h.substr(8);
    make_band("", "Talveno-G-", k, h, t);
    make_band("_5g", "Talveno-A-", k, h, t);
    nvram_commit();
    return 0;
}

}  // namespace

int wps_pin_checksum(unsigned body)
{
    unsigned odd = 0, even = 0;  // d1, d3, d5, d7 and d2, d4, d6 (d1 most significant)
    for (int i = 7; i >= 1; --i, body /= 10) {
        if (i % 2)
            odd += body % 10;
        else
            even += body % 10;
    }
    return static_cast<int>((10 - (3 * odd + even) % 10) % 10);
}

unsigned wps_pin_draw()
{
    char digits[8] = {};
    randomsecret(digits, 7, 1);
    unsigned body = 0;
    for (int i = 0; i < 7; ++i)
        body = body * 10 + static_cast<unsigned>(digits[i] - '0');
    return body * 10 + static_cast<unsigned>(wps_pin_checksum(body));
}

int init_factory_wifi_defaults()
{
    if (cfg::str("WIFIWscVendorPinCode").size() >= 8)
        return 0;
    // Two first runs at once would draw two keys and mix their writes: one
    // at a time, and the second finds the identity made.
    int fd = open(kIdentityLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        fprintf(stderr, "radiocfg: %s: %s; going on without the lock\n", kIdentityLock, strerror(errno));
    while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    int rc = 0;
    if (cfg::str("WIFIWscVendorPinCode").size() < 8)
        rc = make_identity();
    if (fd >= 0)
        close(fd);
    return rc;
}

}  // namespace radiocfg
