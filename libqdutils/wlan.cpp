// The radios' bring-up (wlan_init), their restart, IGMP snooping, and what
// the wireless operations share (wlan.h).
//
// wlan_init runs at boot and after wireless changes, once for each radio
// that is on (2.4 GHz, then 5 GHz): the driver profiles through radiocfg,
// the access-point interfaces up and bridged into br0 as the security
// layout and the WPS state choose, WPS mode, the MAC filter, the guest
// SSID, and the band's WPS description file for the WPS daemon.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "check.h"
#include "qd/shell.h"
#include "qdutils.h"
#include "secret.h"
#include "svc.h"
#include "wlan.h"

namespace qd::wlan {

bool eco_wlan_off()
{
    return cfg::is("now_eco_mode", "2") && cfg::is("userdefmode_wlan", "1");
}

bool band_on(const Band &b)
{
    return cfg::is(b.key("WIFIModuleEnable"), "1") && !eco_wlan_off();
}

void start_registrar()
{
    constexpr const char *kPidFile = "/var/run/upnp_wps.pid";
    if (access(kPidFile, F_OK) == 0)
        return;
    const char *radio = cfg::is("WIFIModuleEnable", "1")      ? "ra0"
                        : cfg::is("WIFIModuleEnable_5g", "1") ? "rai0"
                                                               : nullptr;
    if (!radio)
        return;
    // Router mode: the LAN address; bridge: the static bridge address, or
    // the one the bridge's DHCP client obtained.
    std::string addr = cfg::num("RouterMode") != 0 ? cfg::str("LanIPAddr")
                       : cfg::is("BrMethod", "1")  ? cfg::str("BrLanIPAddr")
                                                   : cfg::str("WanCurrentIP");
    char wan[10];
    getWanIfName2(wan);
    if (!is_ipv4(addr) || !*wan) {
        printf("upnp_wps not started: no LAN address (\"%s\") or WAN interface\n", addr.c_str());
        return;
    }
    int port = generateRandomByMem(61000);
    run("route add -net 239.255.255.0 netmask 255.255.255.0 dev br0");
    runf("upnp_wps -m 1 -I %s -P %s -i %s -a %s -n %d &", radio, kPidFile, shell_word(wan).c_str(),
         shell_word(addr).c_str(), port);
}

std::string mac_text(const uint8_t mac[6], bool upper)
{
    // By hand: the client history formats 32 of these every 10 seconds.
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text(17, ':');
    for (size_t i = 0; i < 6; ++i) {
        text[i * 3] = digits[mac[i] >> 4];
        text[i * 3 + 1] = digits[mac[i] & 15];
    }
    return text;
}

bool parse_mac(std::string_view text, uint8_t mac[6])
{
    if (text.size() != 17)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        unsigned v = 0;
        for (size_t j = 0; j < 2; ++j) {
            char c = text[i * 3 + j];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0)
                return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        mac[i] = static_cast<uint8_t>(v);
    }
    return true;
}

void report_driver_error(const char *what, const char *ifname, const std::string &err)
{
    printf("%s\n", err.compare(0, 7, "socket:") == 0 ? "socket error" : "ioctl error");
    fprintf(stderr, "%s %s: %s\n", what, ifname, err.c_str());
}

}  // namespace qd::wlan

namespace {

using qd::wlan::Band;
using qd::wlan::k24;
using qd::wlan::k5;
using qd::wlan::kLanBridge;
namespace cfg = qd::cfg;

void up(const Band &b, int n)
{
    qd::runf("/sbin/ifconfig %s%d up\n", b.prefix, n);
}

void join(const Band &b, int n)
{
    qd::runf("/bin/brctl addif %s %s%d\n", kLanBridge, b.prefix, n);
}

void up_and_join(const Band &b, int n)
{
    up(b, n);
    join(b, n);
}

bool slot_on(const Band &b, int slot)
{
    return cfg::num(b.key(qd::format("WIFISsid%dEnable", slot).c_str())) == 1;
}

// The access-point interfaces of the band, up and bridged as the Ozmi
// mode, the WPS state and the security layout choose.
void bring_up_interfaces(const Band &b)
{
    bool s0 = slot_on(b, 0), s1 = slot_on(b, 1), s3 = slot_on(b, 3);
    if (cfg::num("WIFIOZMIMode") == 1) {
        up_and_join(b, 0);
        if (cfg::is(b.key("WIFIOZMISsid3Enable"), "1"))
            up_and_join(b, 1);
        if (s0)
            up_and_join(b, 2);
    } else if (cfg::num("WIFIWscConfStatus") != 2) {
        // Unconfigured: ra0 carries WPS; layout 1 leaves it unbridged.
        qd::runf("/sbin/ifconfig %s0 up", b.prefix);
        if (s0)
            up_and_join(b, 2);
        if (cfg::num("WIFISecMode") == 2) {
            if (s1) {
                join(b, 0);
            } else {
                qd::sleep_s(1);
                qd::runf("/sbin/ifconfig %s0 down", b.prefix);
            }
            if (s3)
                up_and_join(b, 1);
        }
    } else if (cfg::num("WIFISecMode") == 1) {
        up_and_join(b, 0);
    } else {
        // The enabled ones of slots 1 and 3 on ra0 and ra1 (the profile
        // puts slot 3's settings on ra0 when slot 1 is off).
        int k = (s1 ? 1 : 0) + (s3 ? 1 : 0);
        if (k == 0) {
            up_and_join(b, 0);
        } else {
            for (int n = 0; n < k; ++n)
                up_and_join(b, n);
            if (s0)
                up_and_join(b, 2);
        }
    }
}

// MAC addresses of a ";"-separated list, each checked; the bad ones are
// left out with a message.  Joined by ";" without a final separator.
void add_macs(std::string_view list, std::string &out, const char *what)
{
    while (!list.empty()) {
        size_t semi = list.find(';');
        std::string_view mac = list.substr(0, semi);
        list.remove_prefix(semi == std::string_view::npos ? list.size() : semi + 1);
        if (mac.empty())
            continue;
        if (!qd::is_mac(mac)) {
            fprintf(stderr, "wlan_init: \"%.*s\" in %s is not a MAC address; left out\n", static_cast<int>(mac.size()),
                    mac.data(), what);
            continue;
        }
        if (!out.empty())
            out += ';';
        out += mac;
    }
}

// The MAC filter (the six pieces of WIFIAccessControlList) on ra0..ra2 and,
// in Ozmi mode with the exclusive SSID, the Ozmi stations' list on ra1.
void apply_mac_filter(const Band &b)
{
    std::string filter;
    if (cfg::num(b.key("WIFIMACFilterEnable")) == 1) {
        for (int n = 0; n < 3; ++n)
            qd::runf("iwpriv %s%d set ACLClearAll=1", b.prefix, n);
        std::string pieces;
        for (int i = 1; i <= 6; ++i)
            pieces += cfg::str(qd::format("WIFIAccessControlList_temp%d", i));
        add_macs(pieces, filter, "the MAC filter list");
    }
    std::string exclusive;
    if (cfg::num("WIFIOZMIMode") == 1 && cfg::is(b.key("WIFIOZMIExclusiveSSID"), "1")) {
        for (int i = 1; i <= 24; ++i) {
            int level = cfg::num(qd::format("WIFIOZMIStaSecLevel_%d%s", i, b.suffix));
            if (level == 1 || level == 3)
                add_macs(cfg::str(qd::format("WIFIOZMIStaMac_%d%s", i, b.suffix)), exclusive, "the Ozmi stations");
        }
    }
    if (!filter.empty()) {
        for (int n = 0; n < 3; ++n)
            qd::runf("iwpriv %s%d set ACLAddEntry=\"%s\"", b.prefix, n, qd::shell_dquoted(filter).c_str());
    }
    if (!exclusive.empty()) {
        qd::runf("iwpriv %s1 set ACLClearAll=1", b.prefix);
        qd::runf("iwpriv %s1 set ACLAddEntry=\"%s\"", b.prefix, qd::shell_dquoted(exclusive).c_str());
    }
}

// The band's main SSID for the WPS daemon: /tmp/wsc_dual_g (2.4 GHz) or
// /tmp/wsc_dual_a.  KeyG carries the 2.4 GHz key and KeyA the 5 GHz one in
// both files.
void write_dual_file(const Band &b)
{
    const char *path = b.is5 ? "/tmp/wsc_dual_a" : "/tmp/wsc_dual_g";
    std::string ssid, auth, encryption, key24, key5;
    int index = 1;
    if (cfg::num("WIFIWscConfStatus") != 2) {
        // Unconfigured: what SaveWPSProfile will store once WPS has run.
        ssid = cfg::str(b.key("WIFISsid1"));
        auth = "WPAPSKWPA2PSK";
        encryption = "AES";
        key24 = cfg::str("wsc_random_key_24g");
        key5 = cfg::str("wsc_random_key_5g");
    } else {
        std::string own;
        if (cfg::num("WIFIOZMIMode") == 1) {
            ssid = cfg::str(b.key("WIFIOZMISSID1"));
            auth = cfg::str(b.key("WIFIOZMIAuthType1"));
            encryption = cfg::str(b.key("WIFIOZMIEncrypType1"));
            own = cfg::str(b.key("WIFIOZMIWPAPSK1"));
        } else {
            ssid = cfg::str(b.key("WIFISsid1"));
            auth = cfg::str(b.key("WIFIAuthType1"));
            encryption = cfg::str(b.key("WIFIEncrypType1"));
            if (encryption == "WEP") {
                index = cfg::num(b.key("WIFIWEPKeyIndex1"));
                if (index < 1 || index > 4)
                    index = 1;
                own = cfg::str(qd::format("WIFIWEPKey%d_S1%s", index, b.suffix));
            } else if (encryption != "NONE") {
                own = cfg::str(b.key("WIFIWPAPSK1"));
            }
        }
        (b.is5 ? key5 : key24) = own;
        (b.is5 ? key24 : key5) = cfg::str(b.is5 ? "WIFIWPAPSK1" : "WIFIWPAPSK1_5g");
    }
    char mac[64] = "";
    getMacAddr(b.ifname(0).c_str(), mac);
    std::string text = qd::format("Default\nSSID=%s\nMac=%s\nAuth=%s\nEncryption=%s\nKeyIndex=%d\nKeyA=%s\nKeyG=%s\n",
                                  ssid.c_str(), mac, auth.c_str(), encryption.c_str(), index, key5.c_str(),
                                  key24.c_str());
    // Passphrases: readable by root only.
    if (!qd::replace_file(path, text, 0600))
        printf("Write %s failed\n", path);
}

void bring_up_band(const Band &b)
{
    // radiocfg rewrites the profile WIFIApply names: "1" 2.4 GHz, "2" 5 GHz.
    cfg::set("WIFIApply", b.is5 ? "2" : "1");
    qd::sleep_s(1);
    qd::run("/usr/sbin/radiocfg");
    qd::sleep_s(3);

    bring_up_interfaces(b);

    if (cfg::num("WPSEnable") == 1) {
        qd::runf("iwpriv %s0 set WscConfMode=7", b.prefix);
        qd::runf("iwpriv %s0 set WscConfStatus=%d", b.prefix, cfg::num("WIFIWscConfStatus"));
    } else {
        qd::runf("iwpriv %s0 set WscConfMode=0", b.prefix);
    }

    apply_mac_filter(b);

    if (cfg::num(b.key("WIFISsid4Enable")) == 1 && cfg::num("GuestPortEnabled") == 1 &&
        cfg::num("WIFIApCliEnable") == 0)
        qd::runf("/sbin/ifconfig %s3 up", b.prefix);
    qd::run("/usr/sbin/wifi_fwd");

    write_dual_file(b);

    if (!b.is5 && cfg::is("WIFIBW_Option", "0") && cfg::is("WIFIAutoChannelSelect", "1"))
        qd::run("qd_utils reset_channel");
}

}  // namespace

extern "C" {

int wlan_init(void)
{
    // Once for both radios, before either: done again before the 5 GHz
    // radio it would delete the 2.4 GHz description file just written.
    cfg::set("WIFIOZMIActive", "0");
    qd::run("rm -r /tmp/wsc_dual_a");
    qd::run("rm -r /tmp/wsc_dual_g");
    if (cfg::num("WIFIWscConfStatus") == 1) {
        cfg::set("wsc_random_key_24g", qd::random_secret(63, qd::kKeyAlphabet));
        cfg::set("wsc_random_key_5g", qd::random_secret(63, qd::kKeyAlphabet));
    }

    // A radio that is off, or that the schedule switched off, stays down.
    for (const Band &b : {k24, k5})
        if (qd::wlan::band_on(b))
            bring_up_band(b);

    bool quiet = qd::svc::leds_quiet();
    if (!quiet) {
        qd::run("killall wifi_lamp");
        qd::run("/usr/sbin/wifi_lamp wireless enable");
    }
    if (cfg::num("WPSEnable") != 0 && cfg::on("WIFIWscExternalRegistrar"))
        qd::wlan::start_registrar();
    if (cfg::num("WIFIApCliEnable") != 0) {
        qd::run("iwpriv ra0 set WscMultiByteCheck=1\n");
        qd::run("iwpriv rai0 set WscMultiByteCheck=1\n");
        if (!quiet)
            qd::run("/usr/sbin/wifi_lamp wds disconnect");
        qd::run("/usr/sbin/sta_joiner start &");
    }
    return 0;
}

int wifi_restart(void)
{
    qd::run("iwpriv ra0 set RadioOn=0");
    qd::sleep_s(5);
    qd::run("iwpriv rai0 set RadioOn=0");
    qd::sleep_s(5);
    qd::run("/usr/sbin/radio_apply");
    qd::run("iwpriv ra0 set RadioOn=1");
    qd::run("iwpriv rai0 set RadioOn=1");
    return 0;
}

int snooping_restart(void)
{
    if (!cfg::is("WIFIIGMPSnoopEnable", "1")) {
        qd::run("echo 0 > /proc/mld_snoop");
        qd::run("echo 0 > /proc/igmp_snoop");
        return 0;
    }
    std::string aging = cfg::str("WIFIIGMPAgingTime");
    if (!qd::is_number(aging)) {
        printf("snooping_restart: WIFIIGMPAgingTime \"%s\" is not a number; snooping left as it is\n",
               aging.c_str());
        return -1;
    }
    qd::runf("echo %s,%s > /proc/mld_snoop", "1", aging.c_str());
    qd::runf("echo %s,%s > /proc/igmp_snoop", "1", aging.c_str());
    return 0;
}

}  // extern "C"
