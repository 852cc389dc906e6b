// The LAN and WAN halves of the rule set, masquerading, the kernel's
// forwarding and connection-tracking settings, and the PPTP server rules.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fw.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdlog.h"
#include "qdutils.h"

using qd::shell_word;

namespace {

namespace fw = qd::fw;

// Builds the router's firewall from iptables commands run through fw::run and fw::runf, and sets
// forwarding and connection-tracking values through /proc. start_WAN_Firewall is the main path. It
// refreshes the WAN address, adds the WAN rules only when szWANIP and the interface name are both
// set, ends INPUT with a DROP, hooks PACKET_FILTER in the filter and mangle tables, then rebuilds
// the PPTP chains. Every masquerade rule goes into the nat chain POSTROUTING_MASQ, and
// restart_masq and disable_masq flush that chain first. stop_LAN_Firewall flushes the common
// chains, and start_LAN_Firewall puts their hooks back before re-adding the common rules.
constexpr const char *kMasq = "POSTROUTING_MASQ";
// conntrack() appends a bare file name to this prefix, so it must keep its trailing slash.
constexpr const char *kConntrack = "/proc/sys/net/ipv4/netfilter/";

// The MTU the MSS clamp of a WAN without PPPoE is computed from: static
// address (and modes "0", "5") WANStaticMTU, DHCP DHCPCMtu, otherwise 1492.
// A value that is not a number above 40 (empty included) counts as 1492:
// it would give no MSS iptables takes.
int wan_mtu()
{
    // Mode "3" also reads WANStaticMTU, and any mode other than "0", "1", "3" and "5" falls
    // straight back to 1492.
    const char *mode = qd::cfg::get("WanIPAssignment");
    const char *key = nullptr;
    if (!strcmp(mode, "0") || !strcmp(mode, "5") || !strcmp(mode, "3"))
        key = "WANStaticMTU";
    else if (!strcmp(mode, "1"))
        key = "DHCPCMtu";
    if (!key)
        return 1492;
    const char *v = qd::cfg::get(key);
    char *end = nullptr;
    long mtu = strtol(v, &end, 10);
    // A check on *end rejects trailing text such as "1500x". The 65535 bound also rejects the huge
    // values strtol saturates to. For example, 1500 passes and later gives an MSS of 1460.
    if (!*v || *end || mtu <= 40 || mtu > 65535)
        return 1492;
    return static_cast<int>(mtu);
}

void conntrack(const char *name, const char *value)
{
    std::string path = std::string(kConntrack) + name;
    fw::proc_write(path.c_str(), value);  // files that do not exist are skipped
}

}  // namespace

namespace qd::fw {

// The hooks of the chains that stop_LAN_Firewall empties, put back when
// missing ("-C" finds them; nothing is doubled).
void rehook_common_chains()
{
    // The check's error output is discarded, so a missing rule only makes the shell run the append
    // after the "||".
    static const char *const kHooks[] = {
        "FORWARDING_COMMON_TABLE -i br0 -j PASSTHROUGH_FILTER",
        "INPUT_COMMON_TABLE -j IDENT",
        "INPUT_COMMON_TABLE -i br0 -j LAN_MCL",
    };
    for (const char *hook : kHooks)
        runf("/bin/iptables -t filter -C %s 2>/dev/null || /bin/iptables -t filter -A %s", hook, hook);
}

}  // namespace qd::fw

extern "C" {

void start_LAN_Firewall(void)
{
    // The hooks come back first because stop_LAN_Firewall's flush removed them along with the
    // chains' other rules.
    fw::rehook_common_chains();
    add_common_rules();
}

void stop_LAN_Firewall(void)
{
    // The flush removes every rule in the chain, including the hooks that rehook_common_chains
    // restores.
    fw::runf("/bin/iptables -t filter -F %s", "FORWARDING_COMMON_TABLE");
    fw::runf("/bin/iptables -t filter -F %s", "INPUT_COMMON_TABLE");
    fw::runf("/bin/iptables -t nat -F %s", "PREROUTING_COMMON_TABLE");
    stop_common_rules();
}

void add_common_rules(void)
{
    Enable_IPV6_Passthrough();
    add_NAT_Passthrough();
    add_MCL_LAN();
}

void stop_common_rules(void)
{
    Enable_IPV6_Passthrough();  // re-applies the configured IPv6 setting
    stop_NAT_Passthrough();
    stop_MCL_LAN();
}

void start_WAN_Firewall(const char *wan)
{
    std::string w = wan ? wan : "";
    fw::refresh_wan_ip();
    // Inserted at the head of FORWARD, so replies are accepted before any appended rule. Rules
    // added later with -I, such as the MSS clamps and the PACKET_FILTER hook, still land above it.
    fw::run("/bin/iptables -I FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT");
    // A null wan became "" above, so it takes this skip path just like an empty name or a WAN with
    // no address.
    if (szWANIP[0] && !w.empty()) {
        fw::protect(w);
        add_wan_rules(w.c_str());
    }
    if (qd::cfg::on("NATLogOut")) {
        std::string name = fw::wan_name();
        if (!name.empty())
            fw::runf("/bin/iptables -A INPUT -i %s -j LOG --log-prefix \"FIREW_DROP\"", shell_word(name).c_str());
    }
    // Appended after the optional LOG rule, so a logged packet is still dropped. Any rule appended
    // to INPUT after this one is never reached.
    fw::run("/bin/iptables -A INPUT -j DROP");  // default deny at the end of INPUT
    fw::run("/bin/iptables -t filter -N PACKET_FILTER");
    // The hook is added only when LanIPAddr is a valid IPv4 address. Traffic addressed to that LAN
    // address skips PACKET_FILTER.
    if (fw::key_ok("LanIPAddr", qd::is_ipv4, "the packet filter's hook"))
        fw::runf("/bin/iptables -t filter -I FORWARD ! -d %s -j %s", qd::cfg::get("LanIPAddr"), "PACKET_FILTER");
    fw::run("/bin/iptables -t mangle -N PACKET_FILTER");
    fw::runf("/bin/iptables -t mangle -I INPUT -j %s", "PACKET_FILTER");
    add_packet_filter();
    pptpd_rules_restart();
    fw::batch_sync();  // the WAN service's chains are its own to change
    unnumbered_ip_restart();
    mpppoe_restart();
}

void stop_WAN_Firewall(const char *wan)
{
    fw::reset_table("mangle");
    stop_wan_rules(wan);
}

void add_wan_rules(const char *wan)
{
    std::string w = wan ? wan : "";
    // Without PPPoE, SYNs get a fixed MSS of wan_mtu() - 40, for example 1492 gives 1452. With
    // PPPoE, each active session's interface is clamped to the path MTU in both directions.
    if (!fw::pppoe_mode()) {
        fw::runf("/bin/iptables -I FORWARD -p tcp --tcp-flags SYN,RST SYN -j TCPMSS --set-mss %d", wan_mtu() - 40);
    } else if (fw::session_mode()) {
        for (int n : fw::active_sessions()) {
            std::string i = fw::ppp_if(n);
            fw::runf("/bin/iptables -I FORWARD -i %s -p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu",
                     i.c_str());
            fw::runf("/bin/iptables -I FORWARD -o %s -p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu",
                     i.c_str());
        }
    } else {
        printf("No PPPoE session is set\n");
    }
    add_MCL_WAN(w.c_str());
    nat_add_port_range_forward(w.c_str());
    nat_dmz(w.c_str());
}

void stop_wan_rules(const char *wan)
{
    stop_MCL_WAN();
    stop_port_range_forward(wan);
    stop_dmz(wan);
    stop_packet_filter();
    open_IDENT_port();
    open_NBT_port();
    set_WAN_ping_disable(wan);
}

void start_masquerade(const char *wan)
{
    // The interface is shell-quoted once here, and the quoted form is reused by the plain and
    // guest-port rules.
    std::string w = shell_word(wan ? wan : "");
    if (!fw::pppoe_mode()) {
        fw::runf("/bin/iptables -t nat -A %s -o %s -j MASQUERADE", kMasq, w.c_str());
    } else if (qd::cfg::on("UnIPEnable") && *qd::cfg::get("UnIPIPAddr")) {
        // The unnumbered range keeps its addresses.
        if (fw::key_ok("UnIPIPAddr", qd::is_ipv4, "the unnumbered range's masquerade exception"))
            fw::runf("/bin/iptables -t nat -A %s ! -s %s/%d -o ppp+ -j MASQUERADE", kMasq, qd::cfg::get("UnIPIPAddr"),
                     qd::mask_prefix(qd::cfg::get("UnIPNetmask")));
    } else {
        fw::runf("/bin/iptables -t nat -A %s -o ppp+ -j MASQUERADE", kMasq);
    }
    setLogLevel(3, "NAT");
    addLog(2, "cleanup /proc/net/nf_conntrack\n");
    // Both GuestPortIP and GuestPortMask must pass their checks. The rule uses the wan argument
    // even in PPPoE mode, where the main rule names ppp+.
    if (qd::cfg::on("GuestPortEnabled")) {
        const char *what = "the guest port's masquerade";
        if (fw::key_ok("GuestPortIP", qd::is_ipv4, what) && fw::key_ok("GuestPortMask", fw::is_mask, what))
            fw::runf("/bin/iptables -t nat -A %s -s %s/%s -o %s -j MASQUERADE", kMasq, qd::cfg::get("GuestPortIP"),
                     qd::cfg::get("GuestPortMask"), w.c_str());
    }
}

void stop_masquerade(const char *wan)
{
    (void)wan;
}

void enable_masq(void)
{
    std::string wan = fw::wan_name();
    if (!wan.empty())
        start_masquerade(wan.c_str());
}

void restart_masq(void)
{
    // The flush comes first, so repeated restarts do not stack duplicate rules. When NAT is off,
    // the chain stays empty.
    fw::runf("/bin/iptables -t nat -F %s", kMasq);
    if (fw::nat_on())
        enable_masq();
}

void disable_masq(void)
{
    fw::runf("/bin/iptables -t nat -F %s", kMasq);
}

// Inserted at the head of the chain: after MASQUERADE, which ends the
// chain for what it matches, a LOG rule would never see a packet.
void enable_masq_log(void)
{
    std::string wan = fw::wan_name();
    if (wan.empty() || !fw::key_ok("LanIPAddr", qd::is_ipv4, "the masquerade log"))
        return;
    fw::runf("/bin/iptables -t nat -I %s -s %s/%d -o %s -j LOG --log-prefix \"FIREWALL\"", kMasq,
             qd::cfg::get("LanIPAddr"), qd::mask_prefix(qd::cfg::get("LanNetmask")), shell_word(wan).c_str());
}

void restart_masq_log(void)
{
    if (qd::cfg::on("NATLogOut"))
        enable_masq_log();
}

void disable_masq_log(void) {}

void start_forward(void)
{
    // Forwarding is switched on first. The timeouts that follow are in seconds, and a file the
    // kernel lacks is skipped by proc_write.
    fw::proc_write("/proc/sys/net/ipv4/ip_forward", "1");
    conntrack("ip_conntrack_icmp_timeout", "30");
    conntrack("ip_conntrack_udp_timeout", "30");
    conntrack("ip_conntrack_tcp_timeout_close", "10");
    for (const char *name : {"ip_conntrack_tcp_timeout_close_wait", "ip_conntrack_tcp_timeout_fin_wait",
                             "ip_conntrack_tcp_timeout_last_ack", "ip_conntrack_tcp_timeout_syn_recv",
                             "ip_conntrack_tcp_timeout_syn_sent", "ip_conntrack_tcp_timeout_time_wait"})
        conntrack(name, "30");
    conntrack("ip_conntrack_max", "2048");
    conntrack("ip_conntrack_tcp_timeout_established", "2500");
}

void stop_forward(void)
{
    // Only the ICMP and UDP timeouts are zeroed. The table size and the established timeout are
    // written with the same values start_forward uses, and the TCP closing-state timeouts keep
    // what start_forward set.
    fw::proc_write("/proc/sys/net/ipv4/ip_forward", "0");
    conntrack("ip_conntrack_icmp_timeout", "0");
    conntrack("ip_conntrack_udp_timeout", "0");
    conntrack("ip_conntrack_max", "2048");
    conntrack("ip_conntrack_tcp_timeout_established", "2500");
}

void pptpd_rules_restart(void)
{
    // In this WAN mode the PPTP chains are left exactly as they are, without even a flush.
    if (fw::wan_mode4())
        return;
    // Both chains are flushed before the PPTPEnable check, so turning PPTP off removes its rules.
    fw::runf("/bin/iptables -t filter -F %s", "PPTPD_FILTER");
    fw::runf("/bin/iptables -t nat -F %s", "PPTPD_NAT");
    if (!qd::cfg::on("PPTPEnable"))
        return;
    std::string wan = fw::wan_name_or_say();
    if (wan.empty())
        return;
    std::string w = shell_word(wan);
    // Each -I puts its rule at the head of the chain. The final order is therefore ppp12, ppp11,
    // ppp10, GRE, then TCP 1723.
    fw::runf("/bin/iptables -t filter -I PPTPD_FILTER -i %s -p tcp --dport 1723 -j ACCEPT", w.c_str());
    fw::runf("/bin/iptables -t filter -I PPTPD_FILTER -i %s -p 47 -m state --state NEW,RELATED,ESTABLISHED -j ACCEPT",
             w.c_str());
    for (const char *ifname : {"ppp10", "ppp11", "ppp12"})
        fw::runf("/bin/iptables -t filter -I PPTPD_FILTER -i %s -j ACCEPT", ifname);
    fw::runf("/bin/iptables -t nat -A PPTPD_NAT -o %s -j MASQUERADE", w.c_str());
}

void pptpd_rules_restart_lock(void)
{
    if (fw::wan_mode4())
        return;
    // The wan_mode4 check comes before the lock, so that case returns without taking it. Otherwise
    // the lock is held for the whole rebuild.
    fw::Lock lock;
    pptpd_rules_restart();
}

}  // extern "C"
