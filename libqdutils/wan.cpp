// The WAN service's two layers.
//
// The link layer (wan_up, wan_down; WAN semaphore) starts and stops the
// address client of the mode in WanIPAssignment: "1" the DHCP client
// script, "3" the static-address script, "2" the PPPoE sessions through the
// pppctl applet.  The clients store what they obtained and run the service
// layer (wan_service_start, wan_service_stop; WAN-service semaphore), which
// rebuilds the firewall and the services that depend on the WAN.  The locks
// are always taken in the order WAN, WAN service, firewall.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qdutils.h"
#include "svc.h"

using qd::svc::kPppSessions;

namespace {

using qd::svc::clear_wan_lan_clash;

constexpr int kLedInternet = 48;

void set_all_session_states(const char *state)
{
    for (int n = 1; n <= kPppSessions; ++n)
        qd::svc::session_set(n, "State", state);
}

// The WAN's MAC address as the WAN port must carry it: the stored default
// unless InternetDefMacUse is "0", then the user's own.
std::string wan_mac()
{
    return qd::cfg::is("InternetDefMacUse", "0") ? qd::cfg::str("InternetMacAddr") : qd::cfg::str("WanMacAddr");
}

void program_wan_mac()
{
    std::string mac = wan_mac();
    if (!qd::is_mac(mac)) {
        printf("wan_restart: WAN MAC address \"%s\" is not a MAC address; left as it is\n", mac.c_str());
        return;
    }
    qd::runf("/sbin/ifconfig %s down", qd::svc::kWanVlan);
    qd::runf("/sbin/ifconfig %s hw ether %s", qd::svc::kWanVlan, qd::shell_word(mac).c_str());
    qd::runf("/sbin/ifconfig %s up", qd::svc::kWanVlan);
    qd::run("qd_utils port_bridge_on");
}

}  // namespace

extern "C" {

int wan_up(void)
{
    wan_sem_lock();
    clear_wan_lan_clash();
    if (getWanLinkStatus()) {
        const char *mode = qd::cfg::get("WanIPAssignment");
        if (strcmp(mode, "3") == 0) {
            qd::run("/usr/shell/staticip.sh start");
        } else if (strcmp(mode, "1") == 0) {
            qd::cfg::set("DHCPState", "4");
            qd::run("/usr/shell/udhcpc.sh start");
        } else if (strcmp(mode, "2") == 0) {
            set_all_session_states("5");
            qd::run("pppctl options");
            qd::run("pppctl start &");
        } else {
            wan_sem_unlock();
            return 0;
        }
        if (qd::cfg::on("PPPoERelayEnable"))
            start_pppoe_relay();
        qd::sleep_s(8);
        upnp_restart();
    }
    wan_sem_unlock();
    return 0;
}

int wan_down(void)
{
    wan_sem_lock();
    qd::run("/usr/shell/staticip.sh stop");
    stop_pppoe_relay();
    if (qd::cfg::is("RouterMode", "1")) {
        qd::cfg::set("DHCPState", "4");
        qd::run("/usr/shell/udhcpc.sh stop");
    }
    set_all_session_states("5");
    // Whatever the link: a pppd left running would dial again when the
    // cable returns, in whatever mode the WAN is then.
    qd::run("killall -q -TERM pppd");
    wan_service_stop();
    // Cleared while the semaphore is still held, so that a wan_up that
    // follows keeps what its client stores.
    qd::cfg::set("WanCurrentIP", "");
    qd::cfg::set("WanCurrentDNS1", "");
    qd::cfg::set("WanCurrentDomainName", "");
    wan_sem_unlock();
    return 0;
}

int wan_restart(void)
{
    kill_uplink_probe_process_bg();
    wan_down();
    qd::sleep_s(5);
    clear_wan_lan_clash();
    if (qd::cfg::is("RouterMode", "1"))
        program_wan_mac();
    if (qd::cfg::on("UPnPIGDEnable"))
        upnp_restart();
    if (getWanLinkStatus()) {
        if (qd::cfg::is("WanMethod", "4"))
            qd::run("/usr/sbin/uplink_probe 1 &");
        else
            wan_up();
    }
    return 0;
}

int wan_service_start(void)
{
    const char *mode = qd::cfg::get("WanIPAssignment");
    char wan[10];
    getWanIfName2(wan);
    wan_service_sem_lock();
    if (strcmp(mode, "1") != 0 && strcmp(mode, "2") != 0 && strcmp(mode, "3") != 0) {
        printf("wan_service_start(): Unknown WAN mode!!\n");
        wan_service_sem_unlock();
        return 0;
    }
    qd::cfg::set("UPnPWANUpTime", "0");

    if (qd::cfg::on("hwnatenabled") && qd::cfg::is("RouterMode", "1")) {
        qd::run("rmmod hw_nat > /dev/null 2>&1");
        qd::run("insmod -q hw_nat");
        qd::sleep_s(1);
        printf("hn e\n");
        if (qd::cfg::on("QoSEnable")) {
            printf("hw_nat d o...\n");
            qd::run("hw_nat -Z 1");
        }
    }
    firewall_restart();
    if (qd::cfg::on("DHCPSDNSRelayEnable")) {
        qd::run("/usr/shell/dnsmasq.sh stop");
        qd::sleep_s(1);
        qd::run("/usr/shell/dnsmasq.sh start");
    }
    if (qd::cfg::on("NTPEnable") && qd::cfg::is("checkntp_gettime", "0")) {
        qd::run("/usr/bin/killall -q -TERM ntp");
        qd::run("/usr/sbin/ntp start &");
    }
    if (qd::cfg::on("DDNSModuleEnable")) {
        qd::cfg::set("DDNSStatus", "");
        ddns_start();
    }
    if (qd::cfg::on("ifilterEnabled"))
        qd::run("qd_utils ifilter restart");
    qd::run("/usr/bin/killall netreach_mon");
    qd::run("netreach_mon &");
    qd::run("echo 0 > /proc/sys/net/ipv4/conf/all/rp_filter; echo 0 > /proc/sys/net/ipv4/conf/default/rp_filter");
    wan_service_sem_unlock();
    qd::run("/usr/sbin/qd_utils get_user_agent");
    return 1;
}

int wan_service_stop(void)
{
    qd::run("killall netreach_mon");
    qd::cfg::set("Internetled_flag", "1");
    if (qd::cfg::is("now_eco_mode", "0") || (qd::cfg::is("now_eco_mode", "2") && qd::cfg::is("userdefmode_led", "0")))
        qd::runf("led %d off", kLedInternet);
    wan_service_sem_lock();
    qd::cfg::set("DDNSStatus", "");
    ddns_stop();
    qd::run("qd_utils ifilter stop");
    if (qd::cfg::on("hwnatenabled")) {
        qd::run("rmmod hw_nat");
        printf("hn d\n");
    }
    wan_service_sem_unlock();
    return 1;
}

int wan_start(void) { return wan_service_start(); }

int wan_stop(void) { return wan_service_stop(); }

}  // extern "C"
