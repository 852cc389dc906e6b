// run_ozmi: starts a one-touch setup session.  The build of libozmi-sdk
// the session needs is put in place as /lib/libozmi-sdk.so, then the
// access-point daemon (ozmi) or the station daemon (ozmi_sta) is started.
// Before a router's first access-point session its SSIDs and passphrases
// are checked: they must be fit to hand out.
//
//   run_ozmi [button_watch | sta]
//
// Exit status 1 when a daemon was started, else 0.
#include <cstdio>
#include <cstring>
#include <string>

#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdlog.h"

namespace cfg = qd::cfg;

namespace {

constexpr const char *kLibrary = "/lib/libozmi-sdk.so";
constexpr const char *kStaging = "/lib/libozmi-sdk.so.new";

// The build is copied beside the library and renamed over it: a daemon
// that still has the old file mapped keeps its pages (the old inode) and
// a new daemon never finds a half-written library.
void place(const char *build)
{
    qd::runf("cp -af /lib/libozmi-sdk-%s.so %s", build, kStaging);
    if (rename(kStaging, kLibrary) != 0)
        perror("run_ozmi: /lib/libozmi-sdk.so");
}

bool has_blank(const std::string &s) { return s.find(' ') != std::string::npos; }

// The router's settings can be handed out (or Ozmi settings exist).
bool settings_ok()
{
    if (cfg::num("WIFIOZMIMode") != 0)
        return true;
    bool ssid = false, psk = false, length = false;
    if (!cfg::is("WIFISsid1Enable", "0") && !cfg::is("WIFIEncrypType1", "NONE")) {
        ssid = has_blank(cfg::str("WIFISsid1"));
        if (!cfg::is("WIFIEncrypType1", "WEP")) {
            std::string k = cfg::str("WIFIWPAPSK1");
            psk = has_blank(k);
            length = k.size() > 63;
        }
    }
    if (!cfg::is("WIFISsid2Enable", "0")) {
        std::string k = cfg::str("WIFIWPAPSK2");
        ssid = ssid || has_blank(cfg::str("WIFISsid2"));
        psk = psk || has_blank(k);
        length = length || k.size() > 63;
    }
    if (!cfg::is("WIFISsid3Enable", "0"))
        ssid = ssid || has_blank(cfg::str("WIFISsid3"));
    const struct {
        bool found;
        const char *message;
    } errors[3] = {{ssid, "OZMI Invalid ESSID Error : White space in ESSID\n"},
                   {psk, "OZMI Invalid PSK Error : White space in PSK\n"},
                   {length, "OZMI Invalid PSK Error : PSK exceeded 63 characters\n"}};
    bool ok = true;
    for (const auto &e : errors) {
        if (!e.found)
            continue;
        setLogLevel(3, "OZMI");
        addLog(2, "%s", e.message);
        ok = false;
    }
    return ok;
}

bool leds_quiet() { return cfg::is("now_eco_mode", "2") && cfg::is("userdefmode_led", "1"); }

}  // namespace

int main(int argc, char **argv)
{
    int active = cfg::num("WIFIOZMIActive");
    const char *arg = argc >= 2 ? argv[1] : "";
    if (argc == 2 && strstr(arg, "sta")) {
        if (active != 0)
            return 0;
        place("sta");
        printf("in ozmi_sta\n");
        fflush(stdout);
        qd::run("ozmi_sta -i br0 -m sta_restart &");
        return 1;
    }
    if (active != 0 && active != 3)
        return 0;
    place("ap");
    printf("in ozmi\n");
    fflush(stdout);
    if (settings_ok()) {
        qd::run("ozmi -i ra1 -m ap &");
        return 1;
    }
    if (!leds_quiet()) {
        qd::run("killall wifi_lamp");
        qd::run("/usr/sbin/wifi_lamp ozmi timeout &");
    }
    if (strstr(arg, "button_watch"))
        printf("ozmi_wps_trigger exec fail!!(ozmi,wps check failed)\n");
    return 0;
}
