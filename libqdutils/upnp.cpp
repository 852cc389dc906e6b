// UPnP Internet gateway device: miniupnpd on the WAN interface, announced
// to the LAN.  Its port mappings live in the MINIUPNPD chains of the nat
// and filter tables, which stopping flushes under the firewall semaphore.
#include <cstdio>
#include <cstring>
#include <string>

#include "qdutils.h"
#include "svc.h"

namespace {

// The model text miniupnpd announces: "F/W Version " and the part of
// FirmwareVersion between its first '.' and the '(' after it ("2.60" of
// "... Ver.2.60(R12.17/B1.03)"), in double quotes; "" when there is none.
std::string model_text()
{
    std::string fw = qd::cfg::str("FirmwareVersion");
    size_t dot = fw.find('.');
    if (dot == std::string::npos)
        return {};
    size_t paren = fw.find('(', dot + 1);
    if (paren == std::string::npos)
        return {};
    return "\"F/W Version " + qd::shell_dquoted(fw.substr(dot + 1, paren - dot - 1)) + "\"";
}

}  // namespace

extern "C" {

int upnp_start(const char *wan)
{
    int port = generateRandomByMAC(51000, 1000);
    if (qd::cfg::num("UPnPIGDEnable") == 0) {
        conntrack_start();
        return 0;
    }
    if (!*qd::cfg::get("UPnPUUID"))
        genuuid();
    upnp_stop();

    int rc = 0;
    std::string lan = qd::cfg::str("LanIPAddr");
    if (!wan || !*wan) {
        printf("upnp_start: no WAN interface; miniupnpd not started\n");
        rc = -1;
    } else if (!qd::is_ipv4(lan)) {
        printf("upnp_start: LanIPAddr \"%s\" is not an address; miniupnpd not started\n", lan.c_str());
        rc = -1;
    } else {
        int prefix = qd::mask_prefix(qd::cfg::get("LanNetmask"));
        std::string cmd = qd::format("/usr/sbin/miniupnpd -i %s -a %s/%d -p %d -u %s", qd::shell_word(wan).c_str(),
                                     lan.c_str(), prefix, port, qd::shell_word(qd::cfg::get("UPnPUUID")).c_str());
        std::string model = model_text();
        if (!model.empty())
            cmd += " -m " + model;
        qd::run(cmd);
    }
    conntrack_start();
    return rc;
}

int upnp_stop(void)
{
    qd::run("killall -q -TERM miniupnpd");
    firewall_sem_lock();
    qd::run("/bin/iptables -t nat -F MINIUPNPD");
    qd::run("/bin/iptables -t filter -F MINIUPNPD");
    nat_loopback_start();
    firewall_sem_unlock();
    return 0;
}

int upnp_restart(void)
{
    char wan[10];
    getWanIfName2(wan);
    qd::sleep_s(3);
    return upnp_start(wan);
}

}  // extern "C"
