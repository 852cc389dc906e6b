// The operating modes: the bridge's restart (bridge_restart) and the
// transitions router -> bridge ("RB"), bridge -> router ("BR") and to and
// from the wireless (station) bridge.  Each transition is a fixed sequence
// of LAN, WAN and firewall operations whose order matters: each step relies
// on what the one before left.
//
// The caller stores the new RouterMode (and WanIPAssignment) before it
// starts a transition.  All of them, bridge_restart and lan_restart run
// under the mode lock (lan.h), so two never interleave; a transition to a
// mode that is no longer the stored one when it gets the lock (another
// transition changed it meanwhile) does nothing, so that transitions
// started at once end in the stored mode.
#include <cstdio>
#include <cstring>

#include "fw.h"
#include "qd/dhcps.h"
#include "lan.h"
#include "qdutils.h"

using namespace qd::lan;

namespace qd::lan {

void delete_update_alias()
{
    qd::run("kill -USR2 `pidof udhcpc`");
    qd::run("rm /tmp/udhcpc.pid");
    qd::run("/usr/shell/udhcpc.sh stop");
    qd::cfg::set("AutoFwUpdateIfaceUp", "0");
    qd::run("brctl delbr br0:1");
}

}  // namespace qd::lan

namespace {

constexpr const char *kResolv = "/etc/resolv.conf";

// The web server told that the bridge's address changes: type 2 (the web
// server itself asked) only drops its sessions, otherwise it ends (and is
// started again below); nothing with BrWithoutLogout "1".
void signal_web_server(int type)
{
    if (qd::cfg::on("BrWithoutLogout"))
        return;
    qd::run(type == 2 ? "/usr/bin/killall -USR1 httpd" : "/usr/bin/killall httpd");
}

// A bridge key that must hold an address when it is set; "" (left out,
// with a message) when it holds anything else.
std::string bridge_address(const char *key)
{
    std::string v = qd::cfg::str(key);
    if (!v.empty() && !qd::is_ipv4(v)) {
        printf("bridge_restart: %s \"%s\" is not an address; left out\n", key, v.c_str());
        return {};
    }
    return v;
}

void static_bridge_address(int type)
{
    signal_web_server(type);
    std::string addr = qd::cfg::str("BrLanIPAddr"), mask = qd::cfg::str("BrLanNetmask");
    if (qd::is_ipv4(addr) && qd::is_netmask(mask))
        qd::runf("/sbin/ifconfig %s %s netmask %s", kLanBridge, addr.c_str(), mask.c_str());
    else
        printf("bridge_restart: BrLanIPAddr \"%s\" / BrLanNetmask \"%s\" is not an address and mask; left out\n",
               addr.c_str(), mask.c_str());
    std::string gw = bridge_address("BrDefaultGateway");
    if (!gw.empty())
        qd::runf("route add default gw %s dev %s", gw.c_str(), kLanBridge);
    // The first server written replaces the file; a second one is added.
    const char *redirect = ">";
    for (const char *key : {"BrDNS1", "BrDNS2"}) {
        std::string dns = bridge_address(key);
        if (dns.empty())
            continue;
        qd::runf("echo nameserver %s %s %s", dns.c_str(), redirect, kResolv);
        redirect = ">>";
    }
    restart_wps();
    if (qd::cfg::on("NTPEnable"))
        restart_ntp();
    qd::run("/usr/sbin/qd_utils br_iso_mac &");
    qd::sleep_s(5);
}

void leds_off(bool keep_router_led)
{
    if (qd::svc::leds_quiet())
        return;
    if (!keep_router_led)
        qd::runf("/usr/sbin/led %d off", kLedRouter);
    qd::runf("/usr/sbin/led %d off", kLedInternet);
}

// The stored mode is still the one a transition goes to (see above).
bool still_wanted(const char *router_mode, const char *name)
{
    if (qd::cfg::is("RouterMode", router_mode))
        return true;
    printf("%s: RouterMode is \"%s\" now; nothing done\n", name, qd::cfg::get("RouterMode"));
    return false;
}

void to_router(bool automatic)
{
    ModeLock hold;
    if (!still_wanted("1", automatic ? "bridge_to_router_auto" : "bridge_to_router"))
        return;
    // The bridge's own DHCP client goes first: stopped later, it would
    // take the router's LAN address off br0 as it gives its lease back.
    qd::run("/usr/shell/udhcpc.sh stop");
    qd::runf("/bin/brctl delif %s %s", kLanBridge, kWanVlan);
    qd::runf("echo 1 > /proc/sys/net/ipv4/conf/%s/arp_ignore", kWanVlan);
    bool detect = qd::cfg::is("WanMethod", "4");
    if (detect)
        qd::cfg::set("WanIPAssignment", "1");
    {
        qd::fw::Lock lock;
        init_firewall();
    }
    qd::set_dhcps_end();
    nvram_commit();
    qd::sleep_s(3);
    lan_restart(1);
    if (!detect)
        wan_restart();
    else if (getWanLinkStatus() && !automatic)
        qd::run("/usr/sbin/uplink_probe 1 &");
    qd::cfg::set("Internetled_flag", "1");
    if (!qd::svc::leds_quiet()) {
        qd::runf("/usr/sbin/led %d on", kLedRouter);
        qd::runf("/usr/sbin/led %d off", kLedInternet);
    }
    qd::run("/usr/sbin/wifi_fwd");
}

}  // namespace

extern "C" {

int bridge_restart(int type)
{
    ModeLock hold;
    qd::runf("echo 0 > /proc/sys/net/ipv4/conf/%s/arp_ignore", kWanVlan);
    if (qd::cfg::on("AutoFwUpdateIfaceUp") && qd::cfg::is("BrMethod", "0")) {
        printf("\n===== Auto FW Update: Delete br0:1 =====\n");
        guestport_ping_to_br0_alias("delete");
        delete_update_alias();
    }
    qd::run("/usr/shell/udhcpc.sh stop");
    if (type != 0) {
        if (!qd::cfg::is("BrMethod", "0")) {
            static_bridge_address(type);
        } else {
            signal_web_server(type);
            qd::run("/usr/shell/udhcpc.sh start");
            if (qd::cfg::on("NTPEnable"))
                restart_ntp();
        }
        if (qd::cfg::on("SrouteModuleEnable")) {
            printf("bridge_restart: restart Static Route ...\n");
            qd::run("/usr/sbin/qd_utils static_route restart &");
        }
        if (type != 2)
            qd::run("httpd &");
    } else {
        qd::run("/usr/bin/killall httpd");
        qd::runf("/sbin/ifconfig %s %s netmask %s", kLanBridge, "192.168.11.100", "255.255.255.0");
        qd::run("httpd &");
    }
    bool bridge = bridge_mode();
    if (qd::cfg::is("AutoSwitch", "2") || (qd::cfg::is("AutoSwitch", "3") && bridge)) {
        qd::run("killall brnet_watch");
        qd::run("/usr/sbin/brnet_watch &");
    }
    if (bridge) {
        qd::run("killall brgw_watch");
        qd::run(type == 1 ? "/usr/sbin/brgw_watch 1 &" : "/usr/sbin/brgw_watch &");
    }
    qd::run("qd_utils guestport restart &");
    conntrack_stop();
    conntrack_start();
    return 0;
}

int router_to_bridge(void)
{
    ModeLock hold;
    if (!still_wanted("0", "router_to_bridge"))
        return 0;
    kill_uplink_probe_process_bg();
    qd::runf("/sbin/ifconfig %s 0.0.0.0", kWanVlan);
    qd::run("killall -q -TERM uplink_probe");
    lan_restart(1);
    wan_down();
    qd::run("/usr/shell/udhcpc.sh stop");
    {
        qd::fw::Lock lock;
        clear_all_rules();
        init_firewall_brige();
    }
    qd::sleep_s(3);
    bridge_restart(1);
    qd::cfg::set("Internetled_flag", "0");
    leds_off(false);
    qd::run("/usr/sbin/wifi_fwd");
    return 0;
}

int bridge_to_router(void)
{
    to_router(false);
    return 0;
}

int bridge_to_router_auto(void)
{
    to_router(true);
    return 0;
}

int wds_bridge_start(void)
{
    int apcli = qd::cfg::num("WIFIApCliEnable");
    if (apcli != 1 && apcli != 2)
        return 0;
    ModeLock hold;
    qd::cfg::set("BrMethod", "0");
    nvram_commit();
    qd::cfg::set("WIFIWDS_IS_RUNNING", "1");
    kill_uplink_probe_process_bg();
    qd::runf("/sbin/ifconfig %s 0.0.0.0", kWanVlan);
    lan_stop();
    wan_down();
    {
        qd::fw::Lock lock;
        clear_all_rules();
    }
    qd::runf("/bin/brctl addif %s %s", kLanBridge, kWanVlan);
    bridge_restart(1);
    qd::cfg::set("Internetled_flag", "0");
    leds_off(qd::cfg::is("AutoSwitch", "3"));
    qd::run("/usr/sbin/wifi_fwd");
    return 0;
}

int wds_bridge_stop(void)
{
    if (qd::cfg::num("WIFIApCliEnable") == 0)
        return 0;
    ModeLock hold;
    qd::cfg::set("WIFIApCli_UImode", "0");
    qd::cfg::set("WIFIApCliEnable", "0");
    if (qd::cfg::num("WIFIOZMIClientMode") == 1)
        qd::cfg::set("WIFIOZMIMode", "0");
    nvram_commit();
    qd::run("/usr/sbin/radio_apply");
    qd::cfg::set("WIFIWDS_IS_RUNNING", "0");
    qd::run("/usr/shell/udhcpc.sh stop");
    if (bridge_mode())
        bridge_restart(1);
    else
        bridge_to_router();
    qd::run("/usr/sbin/wifi_fwd");
    return 0;
}

}  // extern "C"
