// The end of the boot (start_all_services) and the stop of every service
// before a mode change or a firmware update (killall_services).
#include <cstdio>
#include <cstring>

#include "lan.h"
#include "qdutils.h"

namespace {

// In the order they are stopped.
const char *const kServices[] = {"syslogd",   "klogd",      "uplink_probe", "upnp_wps",  "sta_joiner",
                                 "dnsmasq",   "button_watch", "link_watch", "miniupnpd", "udhcpd",
                                 "cfgbeacon", "lld2d",      "eco",          "eco_watch"};

// While an online firmware update runs, the station client and the link
// watcher keep going.
void stop_services(bool online)
{
    for (const char *name : kServices) {
        bool keep = online && (strcmp(name, "sta_joiner") == 0 || strcmp(name, "link_watch") == 0);
        if (!keep)
            qd::runf("/usr/bin/killall -q -TERM %s", name);
    }
    qd::run("killall -TERM ntp");
}

}  // namespace

extern "C" {

int start_all_services(void)
{
    qd::run("/sbin/klogd &");
    qd::run("/usr/sbin/qd_utils syslog start");
    qd::run("/usr/sbin/button_watch &");
    qd::run("radio_apply &");
    qd::runf("/bin/cfgbeacon -i %s &", qd::lan::kLanBridge);
    if (qd::lan::bridge_mode()) {
        qd::run("qd_utils bridge restart");
    } else {
        qd::run("qd_utils lan_service stop");
        qd::run("qd_utils lan_service start");
    }
    qd::run("/usr/sbin/link_watch &");
    return 0;
}

int killall_services(void)
{
    stop_services(false);
    return 0;
}

int killall_services_online(void)
{
    stop_services(true);
    return 0;
}

}  // extern "C"
