// WPS: the driver's WPS mode and the external registrar, the WPS and Ozmi
// triggers of the setup button, and saving what a WPS exchange configured
// on an unconfigured access point.
#include <cstdio>
#include <string>

#include "qd/shell.h"
#include "qdlog.h"
#include "qdutils.h"
#include "svc.h"
#include "wlan.h"

namespace {

namespace cfg = qd::cfg;

constexpr const char *kRegistrarPid = "/var/run/upnp_wps.pid";

void stop_registrar()
{
    // The `-q` flag keeps killall quiet when no `upnp_wps` process is running, and the pid file is
    // then removed in any case.
    qd::run("killall -q -TERM upnp_wps");
    qd::runf("rm -f %s", kRegistrarPid);
}

// The setup button does nothing: the log line of the "OZMI" tag.
void log_ozmi_disabled()
{
    // Sets the level of the "OZMI" tag before the line is written; both trigger paths with the
    // button disabled log through here.
    setLogLevel(3, "OZMI");
    addLog(2, "OZMI disabled Exit\n");
}

void print_running()
{
    printf("other app(ozmi or wps) is running!!\n");
}

// The main SSID of band `b` with WPA/WPA2-PSK, AES and the band's random key,
// in its per-slot keys and (slots 1, 2, 3, 4, 0) in the three list keys.
void save_band(const qd::wlan::Band &b, const char *random_key)
{
    // The random key is read once, so the per-slot `WIFIWPAPSK1` and the first entry of the list
    // key get the same text.
    std::string key = cfg::str(random_key);
    cfg::set(b.key("WIFISsid1Enable"), "1");
    cfg::set(b.key("WIFISsid1EnableMulti"), "1");
    cfg::set(b.key("WIFIAuthType1"), "WPAPSKWPA2PSK");
    cfg::set(b.key("WIFIEncrypType1"), "AES");
    cfg::set(b.key("WIFIWPAPSK1"), key);
    // Reads another slot's current value and double-quotes it for the shell; for example name
    // "WIFIAuthType" and n 2 read `b.key("WIFIAuthType2")`, so slots 2, 3, 4 and 0 keep what they
    // had.
    auto slot = [&](const char *name, int n) {
        return qd::shell_dquoted(cfg::str(b.key(qd::format("%s%d", name, n).c_str())));
    };
    // Each list key joins five values with ';'. Slot 1's fixed text is written literally, and the
    // four copied slots follow it.
    qd::runf("nvram set WIFIAuthType%s=\"WPAPSKWPA2PSK;%s;%s;%s;%s\"", b.suffix, slot("WIFIAuthType", 2).c_str(),
             slot("WIFIAuthType", 3).c_str(), slot("WIFIAuthType", 4).c_str(), slot("WIFIAuthType", 0).c_str());
    qd::runf("nvram set WIFIEncrypType%s=\"AES;%s;%s;%s;%s\"", b.suffix, slot("WIFIEncrypType", 2).c_str(),
             slot("WIFIEncrypType", 3).c_str(), slot("WIFIEncrypType", 4).c_str(),
             slot("WIFIEncrypType", 0).c_str());
    // Unlike the fixed auth and cipher text, the first entry here comes from the store, so it is
    // quoted too.
    qd::runf("nvram set WIFIWPAPSK%s=\"%s;%s;%s;%s;%s\"", b.suffix, qd::shell_dquoted(key).c_str(),
             slot("WIFIWPAPSK", 2).c_str(), slot("WIFIWPAPSK", 3).c_str(), slot("WIFIWPAPSK", 4).c_str(),
             slot("WIFIWPAPSK", 0).c_str());
}

}  // namespace

extern "C" {

// With 1, WPS is turned on in both radios, but only when `WPSEnable` is set. With 0, it is turned
// off whatever `WPSEnable` holds, and the return says whether `WPSEnable` was set. Any other value
// prints a message and returns 0.
int WPS_Control(int on)
{
    bool enabled = cfg::num("WPSEnable") != 0;
    if (on == 1) {
        if (!enabled)
            return 0;
        // The driver's `WscConfStatus` is set from the store's value, the same field
        // `SaveWPSProfile` checks for 1 and then sets to 2.
        int status = cfg::num("WIFIWscConfStatus");
        qd::run("iwpriv ra0 set WscConfMode=7");
        qd::run("iwpriv rai0 set WscConfMode=7");
        qd::runf("iwpriv ra0 set WscConfStatus=%d", status);
        qd::runf("iwpriv rai0 set WscConfStatus=%d", status);
        if (cfg::on("WIFIWscExternalRegistrar"))
            qd::wlan::start_registrar();
        else
            stop_registrar();
        return 1;
    }
    if (on == 0) {
        qd::run("iwpriv ra0 set WscConfMode=0");
        stop_registrar();
        qd::run("iwpriv rai0 set WscConfMode=0");
        return enabled ? 1 : 0;
    }
    printf("undefine parameter in WPS_Control\n");
    return 0;
}

int wifi_WPS_start(const char *pin)
{
    // A null pin becomes an empty word. The trailing '&' lets the call return at once, and it
    // always returns 0.
    qd::runf("wsc_kick 1 %s &", qd::shell_word(pin ? pin : "").c_str());
    return 0;
}

int wifi_wps_timer(void)
{
    // Blocks the calling thread for 120 seconds before saving, then returns `SaveWPSProfile`'s
    // result.
    qd::sleep_s(120);
    return SaveWPSProfile();
}

int SaveWPSProfile(void)
{
    // Only status 1 is saved. Because status becomes 2 below, a second call returns 0 without
    // writing anything.
    if (cfg::num("WIFIWscConfStatus") != 1)
        return 0;
    cfg::set("WIFISecMode", "2");
    cfg::set("WIFIWscConfStatus", "2");
    save_band(qd::wlan::k24, "wsc_random_key_24g");
    save_band(qd::wlan::k5, "wsc_random_key_5g");
    nvram_commit();
    cfg::set("WIFICTRLFLAG", "0");
    cfg::set("WIFIOZMIActive", "0");
    nvram_commit();
    return 1;
}

int SaveWPSWDSProfile(void)
{
    // Stores nothing and always returns 0.
    return 0;
}

int ozmi_wps_trigger(void)
{
    // Either the button setting or the web request counts as the button being enabled.
    bool button = cfg::num("WIFIOZMIButtonEnable") == 1 || cfg::num("WIFIOZMIActive_web") == 1;
    bool wps = cfg::num("WPSEnable") != 0;
    bool main_ssid = cfg::num("WIFISsid1Enable") == 1 || cfg::num("WIFISsid1Enable_5g") == 1;
    // With WPS off or both main SSIDs off, an enabled button still runs `run_ozmi` alone and
    // returns 1.
    if (!wps || !main_ssid) {
        if (!button) {
            log_ozmi_disabled();
            return 0;
        }
        cfg::set("WIFIOZMIActive_web", "0");
        qd::run("run_ozmi");
        return 1;
    }
    // With WPS usable but the button disabled, a plain WPS push (`wsc_kick 2`) runs instead.
    if (!button) {
        log_ozmi_disabled();
        qd::run("/usr/sbin/wsc_kick 2 &");
        return 1;
    }
    if (cfg::num("WIFIOZMIActive") != 0) {
        cfg::set("WIFIOZMIActive_web", "0");
        print_running();
        return 0;
    }
    cfg::set("WIFIOZMIActive_web", "0");
    cfg::set("WIFIOZMIActive", "3");
    cfg::set("WIFICTRLFLAG", "0");
    qd::run("/usr/sbin/run_ozmi button_watch");
    // Gives the started session 5 seconds to change `WIFIOZMIActive` before it is read back.
    qd::sleep_s(5);
    // run_ozmi's session sets 1 once it runs: 3 then lets WPS run beside
    // it.  Still 3: the session did not start.
    int active = cfg::num("WIFIOZMIActive");
    // Examples: the session wrote 1, so 3 is stored again and WPS is kicked (return 1). The value
    // is still 3, so it is cleared to 0 and the "White space" message follows. Any other value
    // takes the "ozmi check failed" path.
    if (active == 3) {
        cfg::set("WIFIOZMIActive", "0");
        active = 0;
    } else if (active == 1) {
        cfg::set("WIFIOZMIActive", "3");
        active = 3;
    }
    if (active == 3) {
        printf("-----------------wsc_kick\n");
        qd::run("/usr/sbin/wsc_kick 2 &");
        return 1;
    }
    if (active != 0) {
        printf("-----------------ozmi_wps_trigger exec fail!!(ozmi check failed)\n");
        // The timeout lamp is shown only when LEDs are not kept quiet.
        if (!qd::svc::leds_quiet()) {
            qd::run("killall wifi_lamp");
            qd::run("/usr/sbin/wifi_lamp ozmi timeout &");
        }
    } else {
        printf("-----------------ozmi_wps_trigger exec fail!!(White space in SSID or PSK)\n");
    }
    return 0;
}

int ozmi_wps_wds_trigger(void)
{
    // Refuses while any session is marked active; otherwise it starts `wsc_kick 3` in the
    // background and returns 1.
    if (cfg::num("WIFIOZMIActive") != 0) {
        print_running();
        return 0;
    }
    qd::run("/usr/sbin/wsc_kick 3 &");
    return 1;
}

}  // extern "C"
