// radio_apply: the wireless side of the router again from the store.
//
//   radio_apply [WDS_OZMI_RUNNING]
//
// For each radio (2.4 GHz ra0..ra3, then 5 GHz rai0..rai3) a stop script
// takes the access points down and out of br0, and a restart script
// rewrites the driver's profile (radiocfg), brings up and bridges the
// interfaces the SSID slots enable and applies WPS mode and the MAC access
// lists.  Then the WPS description files of both radios, the external
// registrar, the LED controller and, in repeater use, the station client.
//
// One run at a time (many programs start it): a second run waits for the
// first and then runs in full.  Exit status 0, or -1 when a restart script
// or a WPS description file cannot be written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "led.h"
#include "qd/cfg.h"
#include "qd/shell.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace {

namespace cfg = qd::cfg;

constexpr const char *kLock = "/var/run/radio_apply.lock";
constexpr const char *kRegistrarPid = "/var/run/upnp_wps.pid";
constexpr int kMaxStations = 24;

struct Band {
    const char *prefix;  // "ra" / "rai"
    const char *suffix;  // "" / "_5g"
    bool is5;
    const char *stop_script;
    const char *restart_script;
    const char *dual_file;
    const char *dual_name;  // as the failure message names it

    std::string key(const char *name) const { return std::string(name) + suffix; }
    bool module_on() const { return cfg::is(key("WIFIModuleEnable"), "1"); }
};

const Band k24{"ra", "", false, "/tmp/wlan_stop.sh", "/tmp/wlan_restart.sh", "/tmp/wsc_dual_g", "//tmp//wsc_dual_g"};
const Band k5{"rai", "_5g", true, "/tmp/wlan_stop_5g.sh", "/tmp/wlan_restart_5g.sh", "/tmp/wsc_dual_a",
              "//tmp//wsc_dual_a"};

bool eco_wlan_off()
{
    return cfg::is("now_eco_mode", "2") && cfg::is("userdefmode_wlan", "1");
}

// The LEDs stay as they are: the schedule's quiet choice.
bool leds_quiet()
{
    return cfg::is("now_eco_mode", "2") && cfg::is("userdefmode_led", "1");
}


std::string script_header()
{
    return "#!/bin/sh\n"
           "PATH=/bin:/sbin:/usr/bin:/usr/sbin:/usr/local/bin:/usr/local/sbin\n"
           "RC_CONF=/etc/init.d/rc.conf\n";
}

// Writes the script and runs it (after `wait` seconds); false when it
// cannot be written.
bool run_script(const char *path, const std::string &text, unsigned wait)
{
    if (!qd::replace_file(path, text, 0755)) {
        printf("Write %s failed\n", path);
        return false;
    }
    qd::runf("chmod 755 %s", path);
    if (wait)
        qd::sleep_s(wait);
    qd::run(path);
    return true;
}

// The registrar's address: the LAN's in router mode; a bridge's own fixed
// address, or the one its DHCP client obtained.
std::string upnp_address()
{
    if (cfg::num("RouterMode") != 0)
        return cfg::str("LanIPAddr");
    return cfg::is("BrMethod", "1") ? cfg::str("BrLanIPAddr") : cfg::str("WanCurrentIP");
}

std::string registrar_command(const char *ifname, const std::string &addr)
{
    char wan[16] = {};
    getWanIfName2(wan);
    int port = generateRandomByMem(61000);
    return qd::format("upnp_wps -m 1 -I %s -P %s -i %s -a %s -n %d &", ifname, kRegistrarPid,
                      qd::shell_word(wan).c_str(), qd::shell_word(addr).c_str(), port);
}

std::string stop_script(const Band &b)
{
    std::string s = script_header();
    for (int n : {2, 1, 0})
        s += qd::format("/bin/brctl delif %s %s%d\n", "br0", b.prefix, n);
    for (int n : {3, 2, 1, 0})
        s += qd::format("/sbin/ifconfig %s%d down\n", b.prefix, n);
    return s;
}

bool slot_on(const Band &b, int slot)
{
    return cfg::num(b.key(qd::format("WIFISsid%dEnable", slot).c_str())) == 1;
}

// The interfaces the slots enable, up and in br0.
void interfaces(const Band &b, std::string &s)
{
    auto up = [&](int n) { s += qd::format("/sbin/ifconfig %s%d up\n", b.prefix, n); };
    auto join = [&](int n) { s += qd::format("/bin/brctl addif %s %s%d\n", "br0", b.prefix, n); };
    bool s0 = slot_on(b, 0), s1 = slot_on(b, 1), s3 = slot_on(b, 3);
    if (cfg::num("WIFIOZMIMode") == 1) {
        up(0), join(0);
        if (cfg::is(b.key("WIFIOZMISsid3Enable"), "1"))
            up(1), join(1);
        if (s0)
            up(2), join(2);
    } else if (cfg::num("WIFIWscConfStatus") == 2) {
        if (cfg::num("WIFISecMode") == 1 || (!s1 && !s3)) {
            up(0), join(0);
        } else {
            for (int n = 0; n < (s1 ? 1 : 0) + (s3 ? 1 : 0); ++n)
                up(n), join(n);
            if (s0)
                up(2), join(2);
        }
    } else {
        up(0);
        if (s0)
            up(2), join(2);
        if (cfg::num("WIFISecMode") == 2) {
            if (s1)
                join(0);
            else
                s += qd::format("/sbin/ifconfig %s0 down\n", b.prefix);
            if (s3)
                up(1), join(1);
        }
    }
}

// The MAC filter on every access point, and the Ozmi stations' exclusive
// list on the Ozmi interface.  The lists sit between double quotes: quoted
// for that position.
void access_lists(const Band &b, std::string &s)
{
    std::string filter, exclusive;
    if (cfg::num(b.key("WIFIMACFilterEnable")) == 1) {
        for (int n = 0; n <= 3; ++n)
            s += qd::format("iwpriv %s%d set ACLClearAll=1\n", b.prefix, n);
        for (int i = 1; i <= 6; ++i)
            filter += cfg::str(qd::format("WIFIAccessControlList_temp%d", i));
    }
    if (cfg::is("WIFIOZMIMode", "1") && cfg::is(b.key("WIFIOZMIExclusiveSSID"), "1")) {
        for (int i = 1; i <= kMaxStations; ++i) {
            int level = cfg::num(qd::format("WIFIOZMIStaSecLevel_%d%s", i, b.suffix));
            if (level == 1 || level == 3)
                exclusive += cfg::str(qd::format("WIFIOZMIStaMac_%d%s", i, b.suffix)) + ";";
        }
    }
    if (!filter.empty()) {
        filter.pop_back();
        for (int n = 0; n <= 3; ++n)
            s += qd::format("iwpriv %s%d set ACLAddEntry=\"%s\"\n", b.prefix, n, qd::shell_dquoted(filter).c_str());
    }
    if (!exclusive.empty()) {
        exclusive.pop_back();
        s += qd::format("iwpriv %s1 set ACLClearAll=1\n", b.prefix);
        s += qd::format("iwpriv %s1 set ACLAddEntry=\"%s\"\n", b.prefix, qd::shell_dquoted(exclusive).c_str());
    }
}

std::string restart_script(const Band &b, const std::string &addr)
{
    std::string s = script_header();
    if (!b.module_on())
        return s;
    if (!eco_wlan_off()) {
        s += "/usr/sbin/radiocfg\n";
        s += "sleep 1\n";
        if (slot_on(b, 4) && cfg::num("GuestPortEnabled") == 1 && cfg::num("WIFIApCliEnable") == 0)
            s += qd::format("/sbin/ifconfig %s3 up\n", b.prefix);
        interfaces(b, s);
        bool registrar = cfg::num("WIFIWscExternalRegistrar") == 1;
        if (cfg::num("WPSEnable") == 1) {
            s += qd::format("iwpriv %s0 set WscConfMode=7\n", b.prefix);
            s += qd::format("iwpriv %s0 set WscConfStatus=%d\n", b.prefix, cfg::num("WIFIWscConfStatus"));
            if (!b.is5 && registrar && access(kRegistrarPid, F_OK) != 0) {
                s += "ifconfig lo up\n";
                s += "route add -net 239.255.255.0 netmask 255.255.255.0 dev br0\n";
                s += registrar_command("ra0", addr) + "\n";
            } else if (!b.is5 && !registrar) {
                s += "killall -q -TERM upnp_wps\n";
                s += "rm -f /var/run/upnp_wps.pid\n";
            }
        } else {
            s += qd::format("iwpriv %s0 set WscConfMode=0\n", b.prefix);
            s += "killall -q -TERM upnp_wps\n";
            s += "rm -f /var/run/upnp_wps.pid\n";
        }
        access_lists(b, s);
        if (!b.is5 && cfg::is("WIFIBW_Option", "0") && cfg::is("WIFIAutoChannelSelect", "1"))
            s += "qd_utils reset_channel\n";
    }
    s += qd::format("iwpriv %s0 set WscMultiByteCheck=1\n", b.prefix);
    if (b.is5 && (cfg::is("Region", "EU") || cfg::is("Region", "HK")))
        s += "iwpriv rai0 set DfsSwDisable=0\n";
    return s;
}

// The Ozmi station list of the band back to empty (WIFIOZMIMode 0).
void clear_stations(const Band &b)
{
    std::string count_key = b.key("WIFIOZMIStaCount");
    int count = cfg::num(count_key);
    // The list has 24 entries, whatever the count says.
    if (count < 0)
        count = 0;
    if (count > kMaxStations)
        count = kMaxStations;
    for (int i = 1; i <= count; ++i)
        for (const char *field : {"Name", "Mac", "WirelessMode", "Allow", "SecLevel"})
            cfg::set(qd::format("WIFIOZMISta%s_%d%s", field, i, b.suffix), "0");
    cfg::set(count_key, "0");
}

bool has_control(const std::string &v)
{
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// The band's main SSID for the WPS daemon.  A value with a line break or
// control character would add lines: the file is not written.
bool write_dual_file(const Band &b, bool configured)
{
    const Band &other = b.is5 ? k24 : k5;
    struct Field {
        std::string key, value;
    };
    Field ssid, auth, enc, own;
    int index = 1;
    auto read = [](const std::string &key) { return Field{key, cfg::str(key)}; };
    std::string key24, key5;
    if (!configured) {
        ssid = read(b.key("WIFISsid1"));
        // What a WPS exchange will store (SaveWPSProfile).
        auth = {"", "WPAPSKWPA2PSK"};
        enc = {"", "AES"};
        key24 = cfg::str("wsc_random_key_24g");
        key5 = cfg::str("wsc_random_key_5g");
    } else {
        if (cfg::num("WIFIOZMIMode") == 1) {
            ssid = read(b.key("WIFIOZMISSID1"));
            auth = read(b.key("WIFIOZMIAuthType1"));
            enc = read(b.key("WIFIOZMIEncrypType1"));
            own = read(b.key("WIFIOZMIWPAPSK1"));
        } else {
            ssid = read(b.key("WIFISsid1"));
            auth = read(b.key("WIFIAuthType1"));
            enc = read(b.key("WIFIEncrypType1"));
            if (auth.value.find("WPA") != std::string::npos) {
                own = read(b.key("WIFIWPAPSK1"));
            } else if (enc.value == "WEP") {
                index = cfg::num(b.key("WIFIWEPKeyIndex1"));
                own = read(qd::format("WIFIWEPKey%d_S1%s", index, b.suffix));
            }
        }
        Field theirs = read(other.key("WIFIWPAPSK1"));
        for (const Field *f : {&own, &theirs})
            if (has_control(f->value)) {
                fprintf(stderr, "radio_apply: %s holds a line break or control character\n", f->key.c_str());
                printf("Write %s failed\n", b.dual_name);
                return false;
            }
        (b.is5 ? key5 : key24) = own.value;
        (b.is5 ? key24 : key5) = theirs.value;
    }
    for (const Field *f : {&ssid, &auth, &enc}) {
        if (has_control(f->value)) {
            fprintf(stderr, "radio_apply: %s holds a line break or control character\n", f->key.c_str());
            printf("Write %s failed\n", b.dual_name);
            return false;
        }
    }
    char mac[64] = "";
    getMacAddr(qd::format("%s0", b.prefix).c_str(), mac);
    std::string text = qd::format("Default\nSSID=%s\nMac=%s\nAuth=%s\nEncryption=%s\nKeyIndex=%d\nKeyA=%s\nKeyG=%s\n",
                                  ssid.value.c_str(), mac, auth.value.c_str(), enc.value.c_str(), index,
                                  key5.c_str(), key24.c_str());
    // Passphrases: for root only.
    if (!qd::replace_file(b.dual_file, text + "\n", 0600)) {
        printf("Write %s failed\n", b.dual_name);
        return false;
    }
    return true;
}

int radio_apply()
{
    puts("Wlan restart service...");
    fflush(stdout);  // before what the programs it runs print
    cfg::set("WIFIOZMIActive_web", "0");
    cfg::set("WIFIOZMIActive", "0");
    if (access("/tmp/wifi_setting.html", F_OK) == 0) {
        // The web server reads it while the flag is there: give it a moment.
        for (int i = 0; i < 3 && access("/tmp/wifi_read_flag", F_OK) == 0; ++i)
            qd::sleep_s(1);
        if (access("/tmp/wifi_read_flag", F_OK) == 0)
            unlink("/tmp/wifi_read_flag");
        qd::run("/bin/rm -f /tmp/wifi_setting.html");
    }
    qd::run("iwpriv rai0 show blockch");

    std::string addr = upnp_address();
    bool configured = cfg::num("WIFIWscConfStatus") == 2;
    for (const Band &b : {k24, k5}) {
        if (!b.is5) {
            qd::run("/usr/sbin/sta_joiner stop");
            cfg::set("WIFIApply", "1");
        }
        run_script(b.stop_script, stop_script(b), 0);
        if (!b.is5) {
            qd::run("rm -r /tmp/wsc_dual_a");
            qd::run("rm -r /tmp/wsc_dual_g");
            if (cfg::num("WIFIWscConfStatus") == 1) {
                char key[64] = {};
                randomsecret(key, 63, 0);
                cfg::set("wsc_random_key_24g", key);
                randomsecret(key, 63, 0);
                cfg::set("wsc_random_key_5g", key);
            }
        }
        if (cfg::num("WIFIOZMIMode") == 0)
            clear_stations(b);
        if (b.is5 && !b.module_on() && cfg::is("WIFIModuleEnable", "0")) {
            led_off(44);
            led_off(41);
        }
        if (!run_script(b.restart_script, restart_script(b, addr), 1))
            return -1;
        if (!b.is5) {
            cfg::set("WIFIApply", "0");
            cfg::set("WIFIApply", "2");
        }
    }

    bool on24 = k24.module_on(), on5 = k5.module_on();
    if ((on24 || on5) && !leds_quiet()) {
        qd::run("killall wifi_lamp");
        qd::run("/usr/sbin/wifi_lamp wireless enable");
    }
    for (const Band &b : {k24, k5})
        if (b.module_on() && !write_dual_file(b, configured))
            return -1;
    cfg::set("WIFIApply", "0");
    if (cfg::num("WPSEnable") == 1) {
        qd::run("killall -q -TERM upnp_wps");
        qd::run("rm -f /var/run/upnp_wps.pid");
        if (cfg::num("WIFIWscExternalRegistrar") == 1) {
            qd::run("route add -net 239.255.255.0 netmask 255.255.255.0 dev br0");
            if (on24 || on5)
                qd::run(registrar_command(on24 ? "ra0" : "rai0", addr));
        }
    }
    if (cfg::is("WIFIApCliEnable", "1")) {
        if (!leds_quiet()) {
            qd::run("killall wifi_lamp");
            qd::run("/usr/sbin/wifi_lamp wds disconnect");
        }
        qd::run("/usr/sbin/sta_joiner start &");
    }
    qd::run("/usr/sbin/wifi_fwd");
    qd::sleep_s(1);
    qd::runf("rm -f %s", "/tmp/wifi_lock");
    return 0;
}

}  // namespace

int main(int /*argc*/, char ** /*argv*/)
{
    // "WDS_OZMI_RUNNING" is accepted and changes nothing.
    int fd = open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        fprintf(stderr, "radio_apply: %s: %s; going on without the lock\n", kLock, strerror(errno));
    while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    int rc = radio_apply();
    fflush(stdout);
    if (fd >= 0)
        close(fd);
    return rc;
}
