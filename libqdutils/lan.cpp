// The LAN side: the switch's VLANs and the LAN bridge at boot (lan_init),
// the services that live on the LAN (DHCP server, DNS relay, UPnP, NTP,
// static routes, the topology responder) and the LAN's restart after a
// change of address or mode (lan_restart).
//
// Values from the store reach a command line only when they are of their
// kind (a MAC address, a dotted address or mask); a value that is not is
// left out with a message on standard output, and the step that needs it
// is skipped.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "fw.h"
#include "lan.h"
#include "qdlog.h"
#include "qdutils.h"

using qd::shell_word;
using namespace qd::lan;

namespace qd::lan {

namespace {

constexpr const char *kModeLockFile = "/var/run/lan_mode.lock";
int lock_fd = -1;
int lock_depth = 0;

}  // namespace

bool bridge_mode() { return qd::cfg::is("RouterMode", "0"); }

ModeLock::ModeLock()
{
    if (lock_depth++ > 0)
        return;
    // Close-on-exec: the programs the operations start must not inherit
    // the hold (a daemon started with "&" would keep it after we end).
    lock_fd = open(kModeLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) {
        fprintf(stderr, "mode lock: %s: %s\n", kModeLockFile, strerror(errno));
        return;
    }
    while (flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ModeLock::~ModeLock()
{
    if (--lock_depth > 0 || lock_fd < 0)
        return;
    close(lock_fd);  // gives the lock back
    lock_fd = -1;
}

void restart_ntp()
{
    qd::run("/usr/bin/killall -q -TERM ntp");
    qd::run("/usr/sbin/ntp start &");
}

}  // namespace qd::lan

namespace {

// The address and mask of two keys, when both are usable ("what" names the
// step left out otherwise).
bool address_keys(const char *addr_key, const char *mask_key, const char *what, std::string &addr,
                  std::string &mask)
{
    addr = qd::cfg::str(addr_key);
    mask = qd::cfg::str(mask_key);
    if (qd::is_ipv4(addr) && qd::is_netmask(mask))
        return true;
    printf("%s: %s \"%s\" / %s \"%s\" is not an address and mask; left out\n", what, addr_key, addr.c_str(),
           mask_key, mask.c_str());
    return false;
}

void set_mac(const char *ifname, const char *key, const std::string &mac)
{
    if (!qd::is_mac(mac)) {
        printf("lan_init: %s \"%s\" is not a MAC address; %s keeps its own\n", key, mac.c_str(), ifname);
        return;
    }
    qd::runf("/sbin/ifconfig %s hw ether %s", ifname, mac.c_str());
}

// The unnumbered range's router address on br0:ui ("who" prints it).
void unnumbered_alias_up(const char *who)
{
    if (!qd::cfg::on("UnIPEnable") || !*qd::cfg::get("UnIPIPAddr"))
        return;
    std::string addr, mask;
    if (!address_keys("UnIPIPAddr", "UnIPNetmask", who, addr, mask))
        return;
    std::string cmd = qd::format("ifconfig br0:ui %s netmask %s up", addr.c_str(), mask.c_str());
    printf("%s: [%s]\n", who, cmd.c_str());
    qd::run(cmd);
}

void led(int id, const char *state)
{
    qd::runf("/usr/sbin/led %d %s", id, state);
}

// The LAN's four PHYs powered down, then up again with auto-negotiation
// (unless the user's eco mode keeps the LAN ports off), so that the
// clients ask for new leases.
void restart_lan_phys()
{
    for (int port = 0; port < 4; ++port)
        qd::runf("mii_mgr -s -p %d -r 0 -v 0x3900", port);
    if (qd::cfg::is("now_eco_mode", "2") && qd::cfg::is("userdefmode_lan", "1"))
        return;
    for (int port = 0; port < 4; ++port)
        qd::runf("mii_mgr -s -p %d -r 0 -v 0x3100", port);
}

}  // namespace

extern "C" {

int lan_init(void)
{
    bool bridge = bridge_mode();
    set_mac(kEth, "LanMacAddr", qd::cfg::str("LanMacAddr"));
    qd::runf("/sbin/ifconfig %s up", kEth);
    qd::run("/sbin/vconfig set_name_type VLAN_PLUS_VID");
    qd::runf("/sbin/vconfig add %s 1", kEth);
    qd::runf("/sbin/vconfig add %s 2", kEth);
    set_mac(kLanVlan, "LanMacAddr", qd::cfg::str("LanMacAddr"));
    if (qd::cfg::is("InternetDefMacUse", "0"))
        set_mac(kWanVlan, "InternetMacAddr", qd::cfg::str("InternetMacAddr"));
    else
        set_mac(kWanVlan, "WanMacAddr", qd::cfg::str("WanMacAddr"));
    qd::runf("/sbin/ifconfig %s up", kLanVlan);
    qd::runf("/sbin/ifconfig %s up", kWanVlan);
    qd::run(bridge ? "/sbin/config-vlan.sh 3 0" : "/sbin/config-vlan.sh 3 LLLLW");

    qd::runf("/bin/brctl addbr %s", kLanBridge);
    qd::runf("/bin/brctl setfd %s 1", kLanBridge);
    if (!bridge)
        qd::runf("/bin/brctl addif %s %s", kLanBridge, kLanVlan);

    int access = qd::cfg::num("HTTPWLANAccessEnable") + 2 * qd::cfg::num("HTTPLANAccessEnable");
    printf("input_access=[%d]\n", access);
    std::string cmd = qd::format("echo %d > /proc/lan_wlan_access_controller", access);
    printf("%s\n", cmd.c_str());
    qd::run(cmd);

    if (bridge && qd::cfg::is("WanIPAssignment", "0")) {
        qd::runf("/bin/brctl addif %s %s", kLanBridge, kEth);
        bridge_restart(1);
        return 0;
    }
    std::string addr, mask;
    if (address_keys("LanIPAddr", "LanNetmask", "lan_init", addr, mask))
        qd::runf("/sbin/ifconfig %s %s netmask %s", kLanBridge, addr.c_str(), mask.c_str());
    unnumbered_alias_up("lan_init");

    qd::cfg::set("Internetled_flag", "1");
    if (!qd::svc::leds_quiet()) {
        if (!qd::cfg::is("AutoSwitch", "3"))
            led(kLedRouter, "on");
        led(kLedInternet, "off");
    }
    return 0;
}

int lan_service_start(void)
{
    if (!bridge_mode()) {
        {
            qd::fw::Lock lock;
            stop_LAN_Firewall();
            stop_forward();
            start_forward();
            start_LAN_Firewall();
            qd::run("/bin/iptables -t nat -F POSTROUTING_MASQ");
            if (qd::cfg::on("NATTrans"))
                enable_masq();
            if (qd::cfg::on("NATLogOut"))
                enable_masq_log();
        }
        if (qd::cfg::on("DHCPSDNSRelayEnable")) {
            qd::run("/usr/shell/dnsmasq.sh stop");
            qd::sleep_s(1);
            qd::run("/usr/shell/dnsmasq.sh start");
        }
        if (qd::cfg::on("UPnPIGDEnable")) {
            char wan[10];
            getWanIfName2(wan);
            upnp_start(wan);
        }
        if (qd::cfg::on("DHCPSEnable")) {
            qd::run("/usr/shell/udhcpd.sh config; /usr/shell/udhcpd.sh start");
            qd::run("/bin/touch /tmp/udhcpd.leases");
        }
        if (qd::cfg::on("NTPEnable")) {
            restart_ntp();
        } else {
            addLog(2, "NTP is disabled !!\n");
        }
        if (qd::cfg::on("SrouteModuleEnable"))
            staticroute_add();
    }
    qd::runf("/bin/lld2d %s &", kLanBridge);
    qd::run("echo 0 > /proc/sys/net/ipv4/conf/all/rp_filter; echo 0 > /proc/sys/net/ipv4/conf/default/rp_filter");
    return 0;
}

int lan_service_stop(void)
{
    if (!bridge_mode()) {
        qd::fw::Lock lock;
        stop_LAN_Firewall();
    }
    qd::run("/usr/shell/dnsmasq.sh stop");
    qd::run("killall lld2d");
    upnp_stop();
    qd::run("/usr/shell/udhcpd.sh stop");
    return 0;
}

int lan_start(void) { return lan_service_start(); }

int lan_stop(void) { return lan_service_stop(); }

int lan_restart(int logout)
{
    ModeLock hold;
    bool bridge = bridge_mode();
    lan_service_stop();
    qd::sleep_s(3);

    // br0's own address: the router's in router mode; in bridge mode the
    // static bridge address, or none (the DHCP client sets it).
    std::string addr, mask;
    if (!bridge) {
        if (address_keys("LanIPAddr", "LanNetmask", "lan_restart", addr, mask))
            qd::runf("/sbin/ifconfig %s %s netmask %s", kLanBridge, addr.c_str(), mask.c_str());
    } else if (!qd::cfg::is("BrMethod", "0")) {
        if (address_keys("BrLanIPAddr", "BrLanNetmask", "lan_restart", addr, mask))
            qd::runf("/sbin/ifconfig %s %s netmask %s", kLanBridge, addr.c_str(), mask.c_str());
    }
    const char *down = "ifconfig br0:ui down";
    printf("lan_restart: [%s]\n", down);
    qd::run(down);
    if (!bridge)
        unnumbered_alias_up("lan_restart");

    restart_lan_phys();

    if (bridge) {
        qd::run("/sbin/config-vlan.sh 3 0");
        qd::runf("brctl delif %s %s", kLanBridge, kWanVlan);
        qd::runf("brctl delif %s %s", kLanBridge, kLanVlan);
        qd::runf("brctl addif %s %s", kLanBridge, kEth);
        qd::cfg::set("pbever", "0");
        qd::run("switch clear");
        qd::run("v6relay_ctl 0");
    } else {
        qd::run("/sbin/config-vlan.sh 3 LLLLW");
        qd::runf("brctl delif %s %s", kLanBridge, kEth);
        qd::runf("brctl addif %s %s", kLanBridge, kLanVlan);
        qd::run("qd_utils port_bridge_on");
        if (qd::cfg::num("IPV6Passthrough") == 1)
            qd::run("v6relay_ctl 1");
    }
    if (logout == 1)
        qd::run("killall -q -USR1 httpd");

    qd::run("/usr/sbin/subnet_clash");
    if (qd::svc::clear_wan_lan_clash())
        qd::run("/usr/shell/udhcpc.sh renew &");

    if (!bridge && *qd::cfg::get("WanCurrentIP")) {
        char wan[10];
        if (getWanIfName2(wan) == 0) {
            qd::fw::Lock lock;
            stop_port_range_forward(wan);
            nat_add_port_range_forward(wan);
        }
    }
    restart_wps();
    lan_service_start();
    return 0;
}

int clearStaticLeases(void)
{
    // As many as the DHCP server's config takes (udhcpd.sh): a garbage
    // count does not make this loop for ever.
    constexpr int kMaxLeases = 256;
    int n = qd::cfg::num("DHCPLeaseNum");
    for (int i = 1; i <= n && i <= kMaxLeases; ++i)
        qd::cfg::set(qd::format("DHCPSStaticLease%d", i).c_str(), "");
    qd::cfg::set("DHCPLeaseNum", "0");
    nvram_commit();
    return 0;
}

int clearRegionSetting(void)
{
    qd::run("sed -i 's/Region=.*//g' /etc/config/mac.dat");
    qd::run("sed -i 's/Region=.*//g' /etc/config/mac.bak");
    return 0;
}

}  // extern "C"
