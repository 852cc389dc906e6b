// The guest port: the guest radios' bridge br1 with its own subnet, DHCP
// pool and isolation rules, the guest daemons, and the ping rule that keeps
// guests away from the automatic-update alias br0:1 in bridge mode (with
// the alias itself).
//
// The guest address and mask are checked before anything is set up: an
// address that is not a host address, or a mask longer than /30 or not
// made of leading ones, would give isolation rules that iptables refuses
// while the bridge, its DHCP server and forwarding came up.  Such a guest
// port is not started at all.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "fw.h"
#include "lan.h"
#include "qd/hw.h"
#include "qdutils.h"

using qd::shell_word;
using namespace qd::lan;

namespace {

constexpr const char *kBasic = "INPUT_BASIC_TABLE";
constexpr const char *kMasq = "POSTROUTING_MASQ";
// The bridge network of the guests' FORWARD drop in bridge mode, as it was
// put on the rule ("<address> <mask>"), so that the stop removes that rule
// even when the bridge's address changed since.
constexpr const char *kForwardDrop = "/tmp/guestport_fwd_drop";

struct Guest {
    std::string addr, mask;
    int prefix = -1;
};

// The guest address and mask in force (GuestPortIP, GuestPortMask) when
// usable for rules.
bool guest_in_force(Guest &g)
{
    g.addr = qd::cfg::str("GuestPortIP");
    g.mask = qd::cfg::str("GuestPortMask");
    g.prefix = qd::mask_prefix(g.mask);
    return qd::is_ipv4(g.addr) && g.prefix > 0;
}

// A host address of its subnet with a mask of /30 or shorter.
bool usable_guest(const std::string &addr, const std::string &mask)
{
    auto a = qd::ipv4_value(addr);
    int prefix = qd::mask_prefix(mask);
    if (!a || prefix < 1)
        return false;
    unsigned m = *qd::ipv4_value(mask);
    unsigned host = *a & ~m;
    return host != 0 && host != ~m;
}

std::string last_octet_range(const std::string &addr)
{
    return addr.empty() ? addr : addr.substr(0, addr.size() - 1) + "0/24";
}

bool is_range(const std::string &range)
{
    size_t slash = range.find('/');
    return slash != std::string::npos && qd::is_ipv4(range.substr(0, slash)) && range.substr(slash) == "/24";
}

void ping_rule(const char *op, const std::string &guests, const std::string &alias)
{
    qd::runf("iptables %s INPUT -p icmp --icmp-type 8 -s %s -d %s -j DROP", op, guests.c_str(), alias.c_str());
}

// The guests' ping drop towards the alias network, as last inserted
// (GuestPortIPRange, BrAliasIPRange), goes.
void remove_ping_rule()
{
    std::string guests = qd::cfg::str("GuestPortIPRange"), alias = qd::cfg::str("BrAliasIPRange");
    if (is_range(guests) && is_range(alias))
        ping_rule("-D", guests, alias);
}

// ... and is made again from GuestPortIP and BrAliasIP.
void replace_ping_rule()
{
    remove_ping_rule();
    std::string guests = last_octet_range(qd::cfg::str("GuestPortIP"));
    std::string alias = last_octet_range(qd::cfg::str("BrAliasIP"));
    qd::cfg::set("GuestPortIPRange", guests);
    qd::cfg::set("BrAliasIPRange", alias);
    if (is_range(guests) && is_range(alias))
        ping_rule("-I", guests, alias);
    else
        printf("guest port: GuestPortIP or BrAliasIP is not an address; no ping rule for br0:1\n");
}

bool alias_rule_wanted()
{
    return qd::cfg::on("AutoFwUpdateIfaceUp") && *qd::cfg::get("BrAliasIP") && *qd::cfg::get("GuestPortIP");
}

// The bridge's own network for the guests' FORWARD drop: the static bridge
// address, or the one its DHCP client learned.
bool bridge_network(std::string &addr, std::string &mask)
{
    bool dhcp = qd::cfg::is("BrMethod", "0");
    addr = qd::cfg::str(dhcp ? "auto_ipaddr" : "BrLanIPAddr");
    mask = qd::cfg::str(dhcp ? "auto_netmask" : "BrLanNetmask");
    return qd::is_ipv4(addr) && qd::is_netmask(mask);
}

bool action_is(const char *action, const char *word)
{
    return action && strncmp(action, word, strlen(word)) == 0;
}

}  // namespace

extern "C" {

int guestport_init(void)
{
    qd::run("brctl addbr br1");
    qd::run("brctl addif br1 ra3");
    qd::run("brctl addif br1 rai3");
    for (int u = 1; u <= 5; ++u) {
        for (int m = 1; m <= 64; ++m) {
            std::string k = qd::format("GuestPortU%dMAC%d", u, m);
            if (*qd::cfg::get(k.c_str()))
                qd::cfg::set(k.c_str(), "");
        }
    }
    return 0;
}

int determine_autoIP(void)
{
    timeval now = qd::hw::clock_now();
    srand(static_cast<unsigned>(now.tv_sec) ^ static_cast<unsigned>(now.tv_usec));
    int r = rand() % 256;
    const char *wan_ip = qd::cfg::is("WanMethod", "3") ? qd::cfg::get("WANStaticIP") : qd::cfg::get("WanCurrentIP");
    int w = atoi(wan_ip);
    int l = atoi(qd::cfg::get("DHCPSIPStart"));
    const char *family;
    if (w < 192)
        family = l < 192 ? "192.168." : w < 128 ? "172.31." : "10.250.";
    else
        family = l >= 128 && l <= 191 ? "10.250." : "172.31.";
    // A guest subnet drawn before that is still of the family keeps its
    // number, so that a restart does not move the guests to a new subnet.
    std::string kept = qd::cfg::str("GuestPortAutoIP");
    size_t n = strlen(family);
    if (kept.compare(0, n, family) == 0 && qd::is_ipv4(kept) && kept.size() > n + 2 &&
        kept.compare(kept.size() - 2, 2, ".1") == 0 && kept.find('.', n) == kept.size() - 2)
        return 0;
    qd::cfg::set("GuestPortAutoIP", qd::format("%s%d.1", family, r));
    return 0;
}

int getGuestPortDHCPrange(int last, char *start, char *end)
{
    std::string mask = qd::cfg::str("GuestPortManualMask");
    if (qd::mask_prefix(mask) < 1 || last < 0 || last > 255) {
        printf("getGuestPortDHCPrange: GuestPortManualMask \"%s\" is not a mask of /30 or shorter\n", mask.c_str());
        return -1;
    }
    int m = atoi(mask.c_str() + mask.rfind('.') + 1);
    int first = (last & m) + 1;
    int stop = m == 252 ? first : m > 191 ? first + (256 - m) / 2 : first + 64;
    // The router's own address inside the pool: the pool starts after it,
    // as long as before, up to the last host of the subnet.
    if (last >= first && last <= stop) {
        int length = stop - first;
        first = last + 1;
        stop = first + length;
        int last_host = (last & m) + (255 - m) - 1;
        if (stop > last_host)
            stop = last_host;
    }
    sprintf(start + strlen(start), "%d", first);
    sprintf(end + strlen(end), "%d", stop);
    return 0;
}

int start_firewall_guestport(const char *wan)
{
    Guest g;
    if (!guest_in_force(g)) {
        printf("start_firewall_guestport: GuestPortIP \"%s\" / GuestPortMask \"%s\" not usable; no guest rules\n",
               g.addr.c_str(), g.mask.c_str());
        return -1;
    }
    bool bridge = bridge_mode();
    qd::fw::Lock lock;
    if (!bridge && wan && *wan)
        qd::runf("/bin/iptables -t nat -A %s -s %s/%d -o %s -j MASQUERADE", kMasq, g.addr.c_str(), g.prefix,
                 shell_word(wan).c_str());
    qd::runf("/bin/iptables -I %s -s %s/%d -p tcp --dport 80 -j DROP", kBasic, g.addr.c_str(), g.prefix);
    if (bridge) {
        qd::run("iptables -A INPUT -i br1 -p tcp --dport 80 -j DROP");
        std::string addr, mask;
        unlink(kForwardDrop);
        if (bridge_network(addr, mask)) {
            qd::runf("/bin/iptables -I FORWARD -i br1 -d %s/%s -j DROP", addr.c_str(), mask.c_str());
            qd::append_file(kForwardDrop, addr + " " + mask + "\n");
        } else {
            printf("start_firewall_guestport: the bridge has no usable address (%s/%s); no FORWARD drop\n",
                   addr.c_str(), mask.c_str());
        }
    } else {
        qd::run("/bin/iptables -I FORWARD -i br1 -o br0 -j DROP");
        qd::run("/bin/iptables -I FORWARD -i br0 -o br1 -j DROP");
    }
    qd::runf("/bin/iptables -A %s -i br1 -j ACCEPT", kBasic);
    return 0;
}

int stop_firewall_guestport(const char *wan)
{
    Guest g;
    bool usable = guest_in_force(g);
    bool bridge = bridge_mode();
    qd::fw::Lock lock;
    if (usable && !bridge && wan && *wan)
        qd::runf("/bin/iptables -t nat -D %s -s %s/%d -o %s -j MASQUERADE", kMasq, g.addr.c_str(), g.prefix,
                 shell_word(wan).c_str());
    if (usable)
        qd::runf("/bin/iptables -D %s -s %s/%d -p tcp --dport 80 -j DROP", kBasic, g.addr.c_str(), g.prefix);
    if (bridge) {
        qd::run("iptables -D INPUT -i br1 -p tcp --dport 80 -j DROP");
        // The network the start put on the rule, whatever the bridge's
        // address is now.
        std::ifstream in(kForwardDrop);
        std::string addr, mask;
        if (in >> addr >> mask && qd::is_ipv4(addr) && qd::is_netmask(mask))
            qd::runf("/bin/iptables -D FORWARD -i br1 -d %s/%s -j DROP", addr.c_str(), mask.c_str());
        unlink(kForwardDrop);
    } else {
        qd::run("/bin/iptables -D FORWARD -i br1 -o br0 -j DROP");
        qd::run("/bin/iptables -D FORWARD -i br0 -o br1 -j DROP");
    }
    qd::runf("/bin/iptables -D %s -i br1 -j ACCEPT", kBasic);
    return 0;
}

int guestport_start(void)
{
    char wan[16] = "";
    getWanIfName(wan);
    bool automatic = qd::cfg::on("GuestPortAuto");
    if (automatic)
        determine_autoIP();
    std::string addr = qd::cfg::str(automatic ? "GuestPortAutoIP" : "GuestPortManualIP");
    std::string mask = qd::cfg::str(automatic ? "GuestPortAutoMask" : "GuestPortManualMask");
    if (!usable_guest(addr, mask)) {
        printf("guestport_start: guest address \"%s\" / mask \"%s\" is not a host address with a mask of /30 "
               "or shorter; no guest port\n",
               addr.c_str(), mask.c_str());
        return -1;
    }
    qd::cfg::set("GuestPortMask", mask);

    bool pool = automatic || qd::cfg::on("GuestPortDHCPEnabled");
    if (pool) {
        std::string prefix = addr.substr(0, addr.rfind('.') + 1);
        int h = atoi(addr.c_str() + prefix.size());
        char start[24], end[24];
        snprintf(start, sizeof start, "%s", prefix.c_str());
        snprintf(end, sizeof end, "%s", prefix.c_str());
        if (automatic) {
            strcat(start, "2");
            strcat(end, "65");
        } else {
            getGuestPortDHCPrange(h, start, end);
        }
        qd::cfg::set("GuestPortDHCPStart", start);
        qd::cfg::set("GuestPortDHCPEnd", end);
    }

    bool bridge = bridge_mode();
    qd::runf("ifconfig br1 %s netmask %s", addr.c_str(), mask.c_str());
    qd::cfg::set("GuestPortIP", addr);
    start_firewall_guestport(wan);
    if (bridge) {
        {
            qd::fw::Lock lock;
            qd::run("iptables -t nat -A POSTROUTING -o br0 -j MASQUERADE");
        }
        qd::run("/usr/shell/dnsmasq.sh start &");
        qd::run("echo \"1\" > /proc/sys/net/ipv4/ip_forward");
    }
    if (pool) {
        qd::run("/usr/shell/udhcpd_gp.sh config; /usr/shell/udhcpd_gp.sh start");
        qd::run("/bin/touch /tmp/udhcpd_gp.leases");
    }
    if (qd::cfg::on("GuestPortAuthEnabled")) {
        qd::run("echo \"1\" > /proc/CHECK_MSSID_MODE");
        qd::run("guest_httpd &");
        qd::run("matrixtunnel -A /etc/certSrv.pem -p /etc/privkeySrv.pem -d 443 -r 8080 &");
        qd::run("guest_redir &");
    }
    qd::run("guest_timer &");
    if (!bridge) {
        printf("===== firewall prf_restart(gp_start) ======\n");
        qd::run("firewall prf_restart &");
    } else if (alias_rule_wanted()) {
        qd::fw::Lock lock;
        replace_ping_rule();
    }
    return 0;
}

int guestport_stop(void)
{
    char wan[16] = "";
    getWanIfName(wan);
    bool bridge = bridge_mode();
    stop_firewall_guestport(wan);
    if (bridge) {
        {
            qd::fw::Lock lock;
            qd::run("iptables -t nat -D POSTROUTING -o br0 -j MASQUERADE");
        }
        qd::run("killall dnsmasq");
        qd::run("echo \"0\" > /proc/sys/net/ipv4/ip_forward");
    }
    qd::run("/usr/shell/udhcpd_gp.sh stop");
    qd::run("echo \"0\" > /proc/CHECK_MSSID_MODE");
    qd::run("killall matrixtunnel");
    qd::run("killall guest_redir");
    qd::run("killall guest_httpd");
    free_all_user();
    qd::run("killall guest_timer");
    if (!bridge && !qd::cfg::is("PortForwardCount", "0") && !qd::cfg::on("GuestPortEnabled")) {
        printf("===== firewall prf_restart(gp_stop) ======\n");
        qd::run("firewall prf_restart &");
    }
    if (bridge && qd::cfg::on("AutoFwUpdateIfaceUp")) {
        qd::fw::Lock lock;
        remove_ping_rule();
    }
    return 0;
}

int guestport_restart(void)
{
    guestport_stop();
    if (qd::cfg::on("GuestPortEnabled"))
        guestport_start();
    return 0;
}

int free_all_user(void)
{
    constexpr const char *kList = "/tmp/free_log_mac";
    qd::run("cp /proc/SHOW_LOG_MAC /tmp/free_log_mac");
    std::ifstream in(kList);
    if (!in)
        return 0;
    std::string ip = shell_word(qd::cfg::get("GuestPortIP")), mask = shell_word(qd::cfg::get("GuestPortMask"));
    std::string line;
    while (std::getline(in, line)) {
        std::string mac = line.substr(0, line.find_first_of(" \t"));
        if (qd::is_mac(mac))
            qd::runf("guest_release %s %s %s", mac.c_str(), ip.c_str(), mask.c_str());
        else if (!mac.empty())
            printf("free_all_user: \"%s\" is not a MAC address; skipped\n", qd::fw::shown(mac).c_str());
    }
    unlink(kList);
    return 0;
}

int guestport_ping_to_br0_alias(const char *action)
{
    if (action_is(action, "delete")) {
        qd::fw::Lock lock;
        remove_ping_rule();
    } else if (action_is(action, "add")) {
        if (qd::cfg::on("GuestPortEnabled") && *qd::cfg::get("BrAliasIP") && *qd::cfg::get("GuestPortIP")) {
            qd::fw::Lock lock;
            replace_ping_rule();
        }
    }
    return 0;
}

int set_up_br0_alias(const char *action)
{
    if (action_is(action, "add")) {
        printf("\n===== Auto FW Update: Add br0:1 =====\n");
        qd::run("brctl addbr br0:1");
        qd::run("/usr/shell/udhcpc.sh start");
    } else if (action_is(action, "delete")) {
        printf("\n===== Auto FW Update: Delete br0:1 =====\n");
        delete_update_alias();
        qd::cfg::set("BrAliasIP", "");
    }
    return 0;
}

}  // extern "C"
