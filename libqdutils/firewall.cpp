// The firewall's skeleton: the user chains of the filter, nat and mangle
// tables with their hooks, built in a fixed order, and the full rebuild.
//
// Chain creation and hooks are written "/bin/iptables -t <table> -N <chain>"
// and "/bin/iptables -t <table> -A|-I <chain> [match] -j <chain>", as the
// hooks whose text is given are.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>

#include "fw.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdlog.h"
#include "qdutils.h"

using qd::shell_word;

namespace {

namespace fw = qd::fw;

void new_chain(const char *table, const char *chain)
{
    fw::runf("/bin/iptables -t %s -N %s", table, chain);
}

// Chain `chain` of `table`, hooked from `from` with -A (or -I) and `match`.
void chain_hooked(const char *table, const char *chain, const char *from, const char *match = "",
                  bool insert = false)
{
    new_chain(table, chain);
    fw::runf("/bin/iptables -t %s %s %s%s -j %s", table, insert ? "-I" : "-A", from, match, chain);
}

std::string in_on(const std::string &ifname)
{
    return " -i " + shell_word(ifname);
}

// Calls fn(folder) with the folder of each interface under
// /proc/sys/net/ipv4/conf ("/proc/sys/net/ipv4/conf/br0").
template <class F>
void each_conf_dir(F &&fn)
{
    constexpr const char *kConf = "/proc/sys/net/ipv4/conf";
    DIR *d = opendir(kConf);
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        fn(qd::format("%s/%s", kConf, e->d_name));
    }
    closedir(d);
}

// Writes "0" into rp_filter, accept_redirects and send_redirects of every
// interface under /proc/sys/net/ipv4/conf; a file that cannot be opened is
// reported and ends that interface's pass.
void conf_zero()
{
    each_conf_dir([](const std::string &dir) {
        for (const char *file : {"rp_filter", "accept_redirects", "send_redirects"}) {
            std::string path = dir + "/" + file;
            if (!fw::proc_write(path.c_str(), "0", true, true))
                break;
        }
    });
}

}  // namespace

extern "C" {

void clear_all_rules(void)
{
    fw::reset_table("mangle");
    fw::reset_table("nat");
    fw::reset_table("filter");
}

void init_firewall(void)
{
    nFwLogLevel = fw::log_level();
    setLogLevel(nFwLogLevel, "FIREW");
    conf_zero();
    if (!qd::cfg::is("WanIPAssignment", "0"))
        fw::run("echo \"1\" > /proc/sys/net/ipv4/ip_dynaddr");

    chain_hooked("filter", "INPUT_BASIC_TABLE", "INPUT");
    chain_hooked("nat", "PREROUTING_COMMON_TABLE", "PREROUTING");
    chain_hooked("nat", "POSTROUTING_WAN_TABLE", "POSTROUTING");
    chain_hooked("nat", "POSTROUTING_MASQ", "POSTROUTING");
    chain_hooked("nat", "PREROUTING_WAN_TABLE", "PREROUTING");
    chain_hooked("filter", "FORWARDING_COMMON_TABLE", "FORWARD");
    chain_hooked("filter", "INPUT_COMMON_TABLE", "INPUT");
    chain_hooked("filter", "FORWARDING_WAN_TABLE", "FORWARD");
    chain_hooked("filter", "INPUT_WAN_TABLE", "INPUT");

    const char *basic = "INPUT_BASIC_TABLE";
    fw::runf("/bin/iptables -A %s -m state --state INVALID -j DROP", basic);
    fw::runf("/bin/iptables -A %s -m state --state RELATED,ESTABLISHED -j ACCEPT", basic);
    fw::runf("/bin/iptables -A %s -i lo -j ACCEPT", basic);
    fw::runf("/bin/iptables -A %s -i %s -m state --state NEW -j ACCEPT", basic, "br0");
    fw::runf("/bin/iptables -A %s ! -i %s -p tcp --dport 80 -j ACCEPT", basic, "br0");
    // No SSDP leaves except on the LAN.
    fw::runf("/bin/iptables -I OUTPUT ! -o %s -p udp -d 239.255.255.250 --dport 1900 -j DROP", "br0");

    if (qd::cfg::on("GuestPortEnabled")) {
        if (fw::key_ok("GuestPortIP", qd::is_ipv4, "the guest port's web-access block") &&
            fw::key_ok("GuestPortMask", fw::is_mask, "the guest port's web-access block"))
            fw::runf("/bin/iptables -I %s -s %s/%s -p tcp --dport 80 -j DROP", basic,
                     qd::cfg::get("GuestPortIP"), qd::cfg::get("GuestPortMask"));
        fw::run("/bin/iptables -I FORWARD -i br1 -o br0 -j DROP");
        fw::run("/bin/iptables -I FORWARD -i br0 -o br1 -j DROP");
        fw::runf("/bin/iptables -A %s -i br1 -j ACCEPT", basic);
    }
    set_LAN_chain();
    set_WAN_chain();
}

void set_LAN_chain(void)
{
    new_chain("filter", "PASSTHROUGH_FILTER");
    fw::runf("/bin/iptables -t filter -A %s -i %s -j %s", "FORWARDING_COMMON_TABLE", "br0", "PASSTHROUGH_FILTER");
    chain_hooked("filter", "IDENT", "INPUT_COMMON_TABLE");
    // HTTPS to the router from the LAN goes to port 444.
    if (fw::key_ok("LanIPAddr", qd::is_ipv4, "the LAN's HTTPS redirect")) {
        const char *lan = qd::cfg::get("LanIPAddr");
        fw::runf("/bin/iptables -t nat -A PREROUTING -p tcp -s %s/%d -d %s --dport 443 -j REDIRECT --to-ports 444",
                 lan, qd::mask_prefix(qd::cfg::get("LanNetmask")), lan);
    }
}

// The rest of the skeleton in the order of its table.  Hooks "for packets in
// on WAN" are written for the WAN name alone, except the mangle GUI_ACCESS
// and PING hooks, which the mangle reset and the ping rules treat per
// session: those are written for each active session.
void set_WAN_chain(void)
{
    std::string wan = fw::wan_name();
    std::vector<std::string> ifaces = fw::wan_ifaces(wan);
    bool have_wan = !wan.empty();

    if (have_wan)
        chain_hooked("nat", "GUI_ACCESS", "PREROUTING_WAN_TABLE", in_on(wan).c_str());
    else
        new_chain("nat", "GUI_ACCESS");
    new_chain("mangle", "GUI_ACCESS");
    for (const std::string &ifname : ifaces) {
        if (!ifname.empty())
            fw::runf("/bin/iptables -t mangle -A PREROUTING -i %s -j GUI_ACCESS", shell_word(ifname).c_str());
    }
    chain_hooked("mangle", "NBT", "POSTROUTING");
    new_chain("mangle", "PING");
    for (const std::string &ifname : ifaces) {
        if (!ifname.empty())
            fw::runf("/bin/iptables -t mangle -A PREROUTING -i %s -p icmp -j PING", shell_word(ifname).c_str());
    }
    chain_hooked("filter", "LAN_MCL", "INPUT_COMMON_TABLE", " -i br0");
    chain_hooked("filter", "WAN_MCL", "INPUT_WAN_TABLE");
    if (have_wan)
        chain_hooked("nat", "WAN_MCL", "PREROUTING_WAN_TABLE", in_on(wan).c_str());
    else
        new_chain("nat", "WAN_MCL");
    chain_hooked("nat", "MINIUPNPD", "PREROUTING_WAN_TABLE");
    chain_hooked("nat", "POST_NAT_LOOPBACK_MINIUPNPD", "POSTROUTING_WAN_TABLE");
    chain_hooked("nat", "PRE_NAT_LOOPBACK_MINIUPNPD", "PREROUTING_WAN_TABLE");
    if (have_wan)
        chain_hooked("filter", "MINIUPNPD", "FORWARD", in_on(wan).c_str(), true);
    else
        new_chain("filter", "MINIUPNPD");
    chain_hooked("nat", "PRE_PORT_RANGE_FORWARD", "PREROUTING_WAN_TABLE");
    chain_hooked("nat", "PRE_NAT_LOOPBACK", "PREROUTING_WAN_TABLE");
    chain_hooked("nat", "POST_NAT_LOOPBACK", "POSTROUTING_WAN_TABLE");
    chain_hooked("filter", "GP_NAT_LOOPBACK", "FORWARD", "", true);
    chain_hooked("nat", "PRE_DMZ", "PREROUTING_WAN_TABLE");
    chain_hooked("filter", "PPTPD_FILTER", "INPUT");
    chain_hooked("nat", "PPTPD_NAT", "POSTROUTING");
    chain_hooked("filter", "Unnumbered_IP_FORWARD", "FORWARD");
    chain_hooked("mangle", "Unnumbered_IP_PREROUTING", "PREROUTING");
    chain_hooked("nat", "Unnumbered_IP_POSTROUTING", "POSTROUTING");
    chain_hooked("nat", "POSTROUTING_MPPPoE", "POSTROUTING", "", true);
    chain_hooked("nat", "POSTROUTING_MPPPoE_DNS", "POSTROUTING", "", true);
    chain_hooked("mangle", "POSTROUTING_MPPPoE", "POSTROUTING", "", true);
    chain_hooked("mangle", "POSTROUTING_MPPPoE_DNS", "POSTROUTING", "", true);
    for (const char *table : {"mangle", "nat"}) {
        for (int r = 1; r <= 16; ++r) {
            std::string rule = qd::format("rule%d", r);
            chain_hooked(table, rule.c_str(), "POSTROUTING_MPPPoE");
        }
    }
    new_chain("filter", "PING");

    for (const std::string &ifname : ifaces) {
        if (!ifname.empty())
            fw::runf("/bin/iptables -t filter -A %s -i %s -p icmp -j %s", "INPUT_WAN_TABLE",
                     shell_word(ifname).c_str(), "PING");
    }
    if (have_wan) {
        // DHCP client traffic always passes.
        std::string w = shell_word(wan);
        fw::runf("/bin/iptables -t filter -I INPUT -i %s -p udp --dport 68 -j ACCEPT", w.c_str());
        fw::runf("/bin/iptables -t filter -I INPUT -i %s -p udp --sport 67 -j ACCEPT", w.c_str());
        fw::runf("/bin/iptables -t nat -I PREROUTING -i %s -p udp --dport 68 -j ACCEPT", w.c_str());
        fw::runf("/bin/iptables -t nat -I PREROUTING -i %s -p udp --sport 67 -j ACCEPT", w.c_str());
    }
    // Web requests from the WAN reach the router only when the mangle
    // GUI_ACCESS chain marked them.
    for (const std::string &ifname : ifaces) {
        if (ifname.empty())
            continue;
        std::string i = shell_word(ifname);
        fw::runf("/bin/iptables -t mangle -I INPUT -i %s -p tcp --dport 80 -j DROP", i.c_str());
        fw::runf("/bin/iptables -t mangle -I INPUT -i %s -p tcp --dport 80 -m mark --mark 0x1 -j ACCEPT", i.c_str());
    }
}

void init_firewall_brige(void)
{
    each_conf_dir([](const std::string &dir) { fw::proc_write((dir + "/rp_filter").c_str(), "0", true); });
}

void init_bridge_mode(void)
{
    fw::runf("/usr/sbin/ebtables -t broute -N %s", "Wired_ACCESS");
    fw::runf("/usr/sbin/ebtables -t broute -A BROUTING -i eth0 -j %s", "Wired_ACCESS");
    fw::runf("/usr/sbin/ebtables -t broute -N %s", "Wireless_ACCESS");
    fw::runf("/usr/sbin/ebtables -t broute -A BROUTING -i ra0 -j %s", "Wireless_ACCESS");
}

int firewall_restart(void)
{
    if (fw::wan_mode4())
        return 0;
    std::string wan = fw::wan_name_or_say();
    if (wan.empty())
        return -1;
    std::string w = shell_word(wan);

    qd::cfg::set("DropDnsRequest", "1");
    {
        fw::Lock lock;
        fw::BatchScope batch;
        struct Rebuilding {
            Rebuilding() { fw::rebuilding = true; }
            ~Rebuilding() { fw::rebuilding = false; }
        } rebuilding;
        clear_all_rules();
        // No DNS answers to the WAN while the rules are incomplete.
        const char *dns = "Open_DNS_resolver";
        chain_hooked("mangle", dns, "PREROUTING");
        fw::runf("/bin/iptables -t mangle -A %s -i vlan0002 -p udp --dport 53 -j DROP", dns);
        fw::runf("/bin/iptables -t mangle -A %s -i ppp+ -p udp --dport 53 -j DROP", dns);
        qd::cfg::set("DropDnsRequest", "0");

        stop_forward();
        init_firewall();
        add_common_rules();  // start_LAN_Firewall: the skeleton just made its hooks
        start_WAN_Firewall(wan.c_str());

        if (!fw::nat_on()) {
            fw::runf("/bin/iptables -t mangle -I INPUT 2  -i %s -p tcp --dport 80 -m state --state "
                     "NEW,RELATED,ESTABLISHED -j ACCEPT",
                     w.c_str());
            if (!fw::dmz_on())
                fw::nat_off_syncflood();
        } else {
            fw::refresh_wan_ip();
            // Drops what arrives on the WAN for other addresses.
            if (szWANIP[0] &&
                fw::key_ok("WanCurrentNetmask", fw::is_mask, "the drop of WAN traffic for other addresses"))
                fw::runf("/bin/iptables -t mangle -A PREROUTING -i %s ! -d %s/%s -j DROP", w.c_str(), szWANIP,
                         qd::cfg::get("WanCurrentNetmask"));
            enable_masq();
        }
        if (qd::cfg::on("NATLogOut"))
            enable_masq_log();
        start_forward();
        if (qd::cfg::on("QoSEnable"))
            fw::run("/usr/sbin/qos start");
        // The rebuild removed ACCESS_CONTROL: put the schedule's rules back
        // now rather than at the next hourly run.
        if (qd::cfg::on("Access_Control_Check"))
            do_access_control();
    }
    fw::runf("/bin/iptables -t mangle -F %s", "Open_DNS_resolver");
    return 1;
}

}  // extern "C"
