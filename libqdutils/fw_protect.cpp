// WAN-side protections: the attack-protection script, the mangle reset that
// precedes it, web management from the WAN, ping, NetBIOS and ident rules.
//
// Chains are emptied with "/bin/iptables -t <table> -F <chain>".
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fw.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

using qd::shell_word;

namespace qd::fw {

// When true, protect does not put the NAT-off SYNCFLOOD allowance back.
bool rebuilding = false;

namespace {

// The chains the protection script makes in the mangle table.
const char *const kProtectChains[] = {"land-attack", "PORTSCAN", "SYNCFLOOD",    "ping-death",
                                      "port-scanner", "AllIcmpFlood", "WinNuke", "UDP-Bomb"};
// Must match the filter chain name that protection_script writes literally, because mangle_reset
// uses this constant to unhook and delete that chain.
constexpr const char *kUdpFlood = "ExecutingAllUDPFlood";
// Temporary dump of "iptables -t mangle -S", which mangle_reset reads and then unlinks.
constexpr const char *kMangleRules = "/tmp/fw_mangle_rules";
// Must stay identical to the rule that web_allowed inserts and web_denied deletes. iptables -D
// removes a rule only when its text matches exactly.
constexpr const char *kSynAllowance =
    "/bin/iptables -t mangle -I SYNCFLOOD -p tcp --syn -m limit --limit 30/s --limit-burst 20 -j RETURN";

// Exact, case-sensitive match against the eight mangle chain names. The filter UDP-flood chain is
// not among them.
bool is_protect_chain(const std::string &name)
{
    for (const char *c : kProtectChains) {
        if (name == c)
            return true;
    }
    return false;
}

// Splits on single spaces and skips the empty pieces that runs of spaces leave: "a  b" gives {"a",
// "b"}. Quotes are not treated specially.
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        size_t end = line.find(' ', i);
        if (end == std::string::npos)
            end = line.size();
        if (end > i)
            out.push_back(line.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

void flush(const char *table, const char *chain)
{
    runf("/bin/iptables -t %s -F %s", table, chain);
}

// The script of the attack protections (written only with the DMZ off).
void protection_script(const std::string &wan)
{
    // One entry per WAN interface: the single WAN, or one per active PPPoE session.
    std::vector<WanAddr> each = wan_addrs(wan);
    bool lv3 = log_level() == 3;
    for (const WanAddr &w : each) {
        if (w.addr.empty())
            fprintf(stderr, "firewall: %s has no address: its land-attack, WinNuke and UDP-Bomb rules are left out\n",
                    w.ifname.c_str());
    }
    // All rules are collected into one script and run together.
    Script s;
    s.add("/bin/iptables -t mangle -N land-attack\n");
    // Hooks TCP packets whose source is the interface's own address, then drops them in
    // land-attack.
    for (const WanAddr &w : each) {
        if (!w.addr.empty())
            s.addf("/bin/iptables -t mangle -A PREROUTING -i %s -p tcp -s %s -j land-attack\n",
                   shell_word(w.ifname).c_str(), shell_word(w.addr).c_str());
    }
    s.add("/bin/iptables -t mangle -A land-attack -j DROP\n");

    s.add("/bin/iptables -t mangle -N PORTSCAN\n");
    for (const WanAddr &w : each) {
        std::string i = shell_word(w.ifname);
        // Each flag combination is one rule per interface. All traffic with these combinations is
        // dropped.
        for (const char *flags : {"ALL FIN,URG,PSH", "ALL ALL", "ALL NONE", "SYN,RST SYN,RST", "SYN,FIN SYN,FIN"})
            s.addf("/bin/iptables -t mangle -A PORTSCAN -i %s -p tcp --tcp-flags %s -j DROP\n", i.c_str(), flags);
        s.addf("/bin/iptables -t mangle -A PREROUTING -i %s -p tcp -j PORTSCAN\n", i.c_str());
    }

    s.add("/bin/iptables -t mangle -N SYNCFLOOD\n");
    // New SYNs within 1/s return to PREROUTING. The rest are logged at log level 3 and then
    // dropped.
    s.add("/bin/iptables -t mangle -A SYNCFLOOD -p tcp --syn -m limit --limit 1/s -j RETURN\n");
    if (lv3)
        s.addf("/bin/iptables -t mangle -A SYNCFLOOD -p tcp --syn -m limit %s -j LOG --log-prefix "
               "\"FIREW_DROP[Sync Flood]: \"\n",
               "--limit 61/m --limit-burst 1");
    s.add("/bin/iptables -t mangle -A SYNCFLOOD -p tcp -j DROP\n");
    for (const WanAddr &w : each)
        s.addf("/bin/iptables -t mangle -A PREROUTING -i %s -p tcp -m state --state NEW -j SYNCFLOOD\n",
               shell_word(w.ifname).c_str());

    s.add("/bin/iptables -t mangle -N ping-death\n");
    for (const WanAddr &w : each)
        s.addf("/bin/iptables -t mangle -A PREROUTING -i %s -p icmp --icmp-type echo-request -j ping-death\n",
               shell_word(w.ifname).c_str());
    // Echo requests pass at up to 10/s with a burst of 5, and the excess is dropped.
    s.addf("/bin/iptables -t mangle -A ping-death -m limit %s -j RETURN\n", "--limit 10/s --limit-burst 5");
    s.add("/bin/iptables -t mangle -A ping-death -j DROP\n");

    s.add("/bin/iptables -t mangle -N port-scanner\n");
    // Hooks TCP packets whose only flag among SYN, ACK, FIN and RST is RST, and rate-limits them
    // the same way as ping-death.
    for (const WanAddr &w : each)
        s.addf("/bin/iptables -t mangle -A PREROUTING -i %s -p tcp --tcp-flags SYN,ACK,FIN,RST RST -j port-scanner\n",
               shell_word(w.ifname).c_str());
    s.addf("/bin/iptables -t mangle -A port-scanner -m limit %s -j RETURN\n", "--limit 10/s --limit-burst 5");
    s.add("/bin/iptables -t mangle -A port-scanner -j DROP\n");

    s.add("/bin/iptables -t filter -N ExecutingAllUDPFlood\n");
    s.addf("/bin/iptables -t filter -A ExecutingAllUDPFlood -m limit %s -j RETURN\n", "--limit 10/s --limit-burst 5");
    for (const WanAddr &w : each) {
        std::string i = shell_word(w.ifname);
        // -I puts the hooks at the head of FORWARD. They catch LAN-side (br0) UDP to ports 135-139
        // and 445 leaving through the WAN interface.
        s.addf("/bin/iptables -t filter -I FORWARD -i %s -o %s -p udp --dport 135:139 -j ExecutingAllUDPFlood\n",
               "br0", i.c_str());
        s.addf("/bin/iptables -t filter -I FORWARD -i %s -o %s -p udp --dport 445 -j ExecutingAllUDPFlood\n", "br0",
               i.c_str());
    }
    // The LOG rule is appended after RETURN, so it logs only traffic over the limit, just before
    // DROP.
    if (lv3)
        s.addf("/bin/iptables -t filter -A ExecutingAllUDPFlood -m limit %s -j LOG --log-prefix "
               "\"FIREW_DROP[UDP Flood]: \"\n",
               "--limit 10/s --limit-burst 5");
    s.add("/bin/iptables -t filter -A ExecutingAllUDPFlood -j DROP\n");

    s.add("/bin/iptables -t mangle -N AllIcmpFlood\n");
    for (const WanAddr &w : each)
        s.addf("/bin/iptables -t mangle -A PREROUTING -i %s -p icmp -j AllIcmpFlood\n", shell_word(w.ifname).c_str());
    if (lv3)
        s.addf("/bin/iptables -t mangle -A AllIcmpFlood -m limit %s -j LOG --log-prefix \"FIREW_DROP[Icmp Flood]: \"\n",
               "--limit 61/m --limit-burst 1");
    // ICMP passes at up to 80/s with a burst of 5, and everything past that is dropped.
    s.addf("/bin/iptables -t mangle -A AllIcmpFlood -m limit %s -j RETURN\n", "--limit 80/s --limit-burst 5");
    s.add("/bin/iptables -t mangle -A AllIcmpFlood -j DROP\n");

    s.add("/bin/iptables -t mangle -N WinNuke\n");
    for (const WanAddr &w : each) {
        if (!w.addr.empty())
            s.addf("/bin/iptables -t mangle -A PREROUTING -i %s -p tcp -d %s --dport 139 --tcp-flags URG URG -j WinNuke\n",
                   shell_word(w.ifname).c_str(), shell_word(w.addr).c_str());
    }
    s.add("/bin/iptables -t mangle -A WinNuke -j DROP\n");

    s.add("/bin/iptables -t mangle -N UDP-Bomb\n");
    for (const WanAddr &w : each) {
        std::string i = shell_word(w.ifname);
        // Every UDP packet is hooked. The drop of port 19 to port 7 is added only for interfaces
        // whose address is known.
        s.addf("/bin/iptables -t mangle -A PREROUTING -i %s -p udp -j UDP-Bomb\n", i.c_str());
        if (!w.addr.empty())
            s.addf("/bin/iptables -t mangle -A UDP-Bomb -i %s -p udp --sport 19 -d %s --dport 7 -j DROP\n", i.c_str(),
                   shell_word(w.addr).c_str());
    }
    // Runs the script, then waits 1 second.
    s.run_script(1);
}

// Web management from the WAN allowed (HTTPWANAccessEnable and NATTrans "1").
// A bad port or source address leaves the rules out: allowing from anywhere
// instead would open more than was asked.
void web_allowed(const std::string &wan)
{
    // Both GUI_ACCESS chains are emptied first, so repeated calls do not stack duplicate rules.
    flush("nat", "GUI_ACCESS");
    flush("mangle", "GUI_ACCESS");
    const char *what = "the web-management rules";
    const char *src = qd::cfg::get("HTTPWANAccessIP");
    bool port_ok = key_ok("HTTPWANAccessPort", is_port, what);
    // An empty source means any source. Only a non-empty source is checked.
    bool src_ok = !*src || key_ok("HTTPWANAccessIP", is_addr, what);
    if (!port_ok || !src_ok)
        return;
    const char *port = qd::cfg::get("HTTPWANAccessPort");
    if (*src)
        runf("/bin/iptables -t nat -A %s -p tcp -s %s --dport %s -j REDIRECT --to-ports 80", "GUI_ACCESS", src, port);
    else
        runf("/bin/iptables -t nat -A %s -p tcp --dport %s -j REDIRECT --to-ports 80", "GUI_ACCESS", port);
    // With the DMZ on, protect does not build SYNCFLOOD, so the allowance is not inserted.
    if (!dmz_on())
        run("/bin/iptables -t mangle -I SYNCFLOOD -p tcp --syn -m limit --limit 30/s --limit-burst 20 -j RETURN\n");
    std::string w = shell_word(wan);
    if (*src)
        runf("/bin/iptables -t mangle -I %s -i %s -p tcp --dport %s -s %s -j MARK --set-mark 0x1", "GUI_ACCESS",
             w.c_str(), port, src);
    else
        runf("/bin/iptables -t mangle -I %s -i %s -p tcp --dport %s -j MARK --set-mark 0x1", "GUI_ACCESS", w.c_str(),
             port);
}

}  // namespace

void web_denied()
{
    flush("nat", "GUI_ACCESS");
    flush("mangle", "GUI_ACCESS");
    if (qd::cfg::on("LogAccessEnable")) {
        // When the WAN address is known, the log is limited to traffic to that address.
        if (szWANIP[0])
            runf("/bin/iptables -t nat -A %s -p tcp -d %s --dport 80 -j LOG --log-prefix \"FIREW_DROP\"", "GUI_ACCESS",
                 shell_word(szWANIP).c_str());
        else
            runf("/bin/iptables -t nat -A %s -p tcp --dport 80 -j LOG --log-prefix \"FIREW_DROP\"", "GUI_ACCESS");
    }
    // With NAT off, the same rule is the NAT-off allowance, so it is kept.
    if (!dmz_on() && nat_on())
        run("/bin/iptables -t mangle -D SYNCFLOOD -p tcp --syn -m limit --limit 30/s --limit-burst 20 -j RETURN\n");
}

namespace {

bool web_access_on()
{
    return qd::cfg::on("HTTPWANAccessEnable") && nat_on();
}

// The four NetBIOS/SMB stems of the NBT chain, each with `match` after the
// chain name: LOG first when LogFirewallEnable is "1", then DROP.
void nbt_rules(const std::string &match)
{
    // For example, match " -o ppp1" gives "-A NBT -o ppp1 -p udp --dport 137:139" as the first
    // stem.
    bool log = qd::cfg::on("LogFirewallEnable");
    const char *const stems[] = {"/bin/iptables -t mangle -A %s%s -p udp --dport 137:139",
                                 "/bin/iptables -t mangle -A %s%s -p tcp --dport 137:139",
                                 "/bin/iptables -t mangle -A %s%s -p udp --dport 445",
                                 "/bin/iptables -t mangle -A %s%s -p tcp --dport 445"};
    for (const char *fmt : stems) {
        std::string stem = qd::format(fmt, "NBT", match.c_str());
        if (log)
            runf("%s -j LOG --log-prefix \"FIREW_DROP\"", stem.c_str());
        runf("%s -j DROP", stem.c_str());
    }
}

void flush_ping()
{
    flush("mangle", "PING");
    flush("filter", "PING");
}

}  // namespace

void nat_off_syncflood()
{
    run(kSynAllowance);
}

void web_access(const std::string &wan)
{
    if (web_access_on())
        web_allowed(wan);
    else
        web_denied();
}

void ping_rules(const std::string &wan)
{
    // WanPingEnable or the DMZ allows ping everywhere, whatever the per-session keys say.
    bool all = qd::cfg::on("WanPingEnable") || dmz_on();
    if (session_mode()) {
        // The _ppp helpers only append rules, so PING is flushed once before the per-session loop.
        flush_ping();
        for (int n : active_sessions()) {
            std::string ifname = ppp_if(n);
            std::string key = qd::format("WanPingEnablePPP%d", n);
            if (all || qd::cfg::on(key.c_str()))
                set_WAN_ping_enable_ppp(ifname.c_str());
            else
                set_WAN_ping_disable_ppp(ifname.c_str());
        }
    } else if (all) {
        // These helpers flush PING themselves before adding rules for the one interface.
        set_WAN_ping_enable(wan.c_str());
    } else {
        set_WAN_ping_disable(wan.c_str());
    }
}

void protect(const std::string &wan)
{
    // Refreshes the log level and szWANIP before the protection script, because that script reads
    // both.
    nFwLogLevel = log_level();
    refresh_wan_ip();
    if (!dmz_on()) {
        protection_script(wan);
        // WanIdentEnable "0" adds the ident REJECT. Any other value empties IDENT.
        if (qd::cfg::is("WanIdentEnable", "0"))
            close_IDENT_port();
        else
            open_IDENT_port();
        // The script made SYNCFLOOD anew: outside the full rebuild (which
        // adds it after the WAN firewall) the NAT-off allowance goes back in.
        if (!rebuilding && !nat_on())
            nat_off_syncflood();
    }
    if (web_access_on())
        web_allowed(wan);
    // A WanNBTEnable other than "0" allows NetBIOS by emptying NBT. NBT is not flushed on the
    // closing paths, which rely on mangle_reset having emptied it.
    if (!qd::cfg::is("WanNBTEnable", "0")) {
        open_NBT_port();
    } else if (session_mode()) {
        // Only sessions whose own WanNBTEnablePPP<n> key is "0" get NBT rules.
        for (int n : active_sessions()) {
            std::string key = qd::format("WanNBTEnablePPP%d", n);
            if (qd::cfg::is(key.c_str(), "0"))
                close_NBT_port_ppp(ppp_if(n).c_str(), n);
        }
    } else {
        close_NBT_port();
    }
    ping_rules(wan);
}

// The reset removes only what the protection step makes again: the
// protection chains with their PREROUTING hooks (found in the table as it
// is, whatever addresses they were written with), the filter UDP-flood
// chain, and the contents of GUI_ACCESS, NBT and PING.  The rest of the
// mangle table (the WAN port-80 guard, PACKET_FILTER, the drop of WAN
// traffic for other addresses, the unnumbered and multi-session chains)
// stays in place.
void mangle_reset(const std::string &wan)
{
    if (wan.empty()) {
        printf("ERROR=> Can't get WAN interface name\n");
        return;
    }
    // The table is read back as it stands, so hooks written with old addresses or interfaces are
    // still found.
    runf("/bin/iptables -t mangle -S > %s", kMangleRules);
    std::vector<std::string> hooks, chains;
    if (FILE *f = fopen(kMangleRules, "r")) {
        char buf[1024];
        while (fgets(buf, sizeof buf, f)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            std::vector<std::string> w = words(line);
            // "-N <name>" lines name the protection chains that exist.
            if (w.size() == 2 && w[0] == "-N" && is_protect_chain(w[1])) {
                chains.push_back(w[1]);
            } else if (w.size() >= 4 && w[0] == "-A" && w[1] == "PREROUTING" && w[w.size() - 2] == "-j" &&
                       is_protect_chain(w.back())) {
                std::string rule;
                for (size_t i = 1; i < w.size(); ++i)
                    rule += " " + shell_word(w[i]);
                hooks.push_back(rule);
            }
        }
        fclose(f);
    }
    unlink(kMangleRules);

    Script s;
    // Hooks are deleted before their chains, because iptables refuses to delete a chain that rules
    // still reference.
    for (const std::string &rule : hooks)
        s.addf("/bin/iptables -t mangle -D%s\n", rule.c_str());
    for (const std::string &chain : chains) {
        s.addf("/bin/iptables -t mangle -F %s\n", chain.c_str());
        s.addf("/bin/iptables -t mangle -X %s\n", chain.c_str());
    }
    // Zeroes the counters of the whole mangle table.
    s.add("/bin/iptables -t mangle -Z\n");
    // The FORWARD hooks are deleted by exact text for the current interfaces, and only then is the
    // filter chain emptied and deleted.
    for (const std::string &ifname : wan_ifaces(wan)) {
        std::string i = shell_word(ifname);
        s.addf("/bin/iptables -t filter -D FORWARD -i %s -o %s -p udp --dport 135:139 -j %s\n", "br0", i.c_str(),
               kUdpFlood);
        s.addf("/bin/iptables -t filter -D FORWARD -i %s -o %s -p udp --dport 445 -j %s\n", "br0", i.c_str(),
               kUdpFlood);
    }
    s.addf("/bin/iptables -t filter -F %s\n", kUdpFlood);
    s.addf("/bin/iptables -t filter -X %s\n", kUdpFlood);
    s.run_script(1);
    // These chains are emptied but kept, because the protect step refills them.
    flush("mangle", "GUI_ACCESS");
    flush("mangle", "NBT");
    flush("mangle", "PING");
}

}  // namespace qd::fw

namespace fw = qd::fw;

extern "C" {

int dos_restart(void)
{
    // The return value is whatever wan_operation returns. The reset comes before protect so that
    // the rebuild starts from a table without protection chains.
    return fw::wan_operation([](const std::string &wan) {
        fw::mangle_reset(wan);
        fw::protect(wan);
        if (qd::cfg::on("QoSEnable"))
            fw::run("/usr/sbin/qos start");
    });
}

void add_MCL_WAN(const char *wan)
{
    // A null name is treated as an empty one.
    std::string w = wan ? wan : "";
    fw::web_access(w);
    // Appends RETURN to WAN_MCL in both the filter and nat tables.
    fw::runf("/bin/iptables -t filter -A %s -j RETURN", "WAN_MCL");
    fw::runf("/bin/iptables -t nat -A %s -j RETURN", "WAN_MCL");
}

void stop_MCL_WAN(void)
{
    fw::runf("/bin/iptables -t filter -F %s", "WAN_MCL");
    fw::runf("/bin/iptables -t nat -F %s", "WAN_MCL");
    fw::web_denied();
}

void set_WAN_ping_enable(const char *ifname)
{
    fw::flush_ping();
    set_WAN_ping_enable_ppp(ifname);
}

void set_WAN_ping_enable_ppp(const char *ifname)
{
    if (!ifname || !*ifname)
        return;
    // No ACCEPT rules are added with the DMZ on or when a port forward uses icmp or all.
    if (fw::dmz_on() || CheckPortForwardProtocol())
        return;
    std::string i = shell_word(ifname);
    // ICMP type 8 is echo request. The ACCEPT is added in both the mangle and filter PING chains.
    fw::runf("/bin/iptables -t mangle -A %s -i %s -p icmp --icmp-type 8 -j ACCEPT", "PING", i.c_str());
    fw::runf("/bin/iptables -t filter -A %s -i %s -p icmp --icmp-type 8 -j ACCEPT", "PING", i.c_str());
}

void set_WAN_ping_disable(const char *ifname)
{
    fw::flush_ping();
    set_WAN_ping_disable_ppp(ifname);
}

void set_WAN_ping_disable_ppp(const char *ifname)
{
    if (!ifname || !*ifname)
        return;
    std::string i = shell_word(ifname);
    if (qd::cfg::on("LogFirewallEnable")) {
        fw::runf("/bin/iptables -t mangle -A %s -i %s -p icmp --icmp-type 8 -j LOG --log-prefix \"FIREW_DROP\"",
                 "PING", i.c_str());
        // Without -t, this rule goes to the filter table's PING chain.
        fw::runf("/bin/iptables -A %s -i %s -p icmp --icmp-type 8 -j LOG --log-prefix \"FIREW_DROP\"", "PING",
                 i.c_str());
    }
    fw::runf("/bin/iptables -t mangle -A %s -i %s -p icmp --icmp-type 8 -j DROP", "PING", i.c_str());
    fw::runf("/bin/iptables -A %s -i %s -p icmp --icmp-type 8 -j DROP", "PING", i.c_str());
}

int CheckPortForwardProtocol(void)
{
    // Returns 1 as soon as any PortForwarding1 to PortForwarding32 record contains "_proto=icmp"
    // or "_proto=all".
    for (int i = 1; i <= 32; ++i) {
        std::string key = qd::format("PortForwarding%d", i);
        const char *rec = qd::cfg::get(key.c_str());
        if (strstr(rec, "_proto=icmp") || strstr(rec, "_proto=all"))
            return 1;
    }
    return 0;
}

void close_NBT_port(void)
{
    fw::nbt_rules("");
}

// The four pairs are written twice for the session: once for what leaves
// through its interface ("-o"), which is what blocks the LAN's NetBIOS
// towards that session, and once for what leaves from its address ("-s",
// the router's own packets); both in one rule would match only the latter,
// since NBT runs before the source is translated.  The "-s" set is left out
// while the session has no address.
void close_NBT_port_ppp(const char *ifname, int n)
{
    (void)n;
    // The name goes into the " -o " match without quoting, so only names that pass is_ifname are
    // used.
    if (!ifname || !fw::is_ifname(ifname))
        return;
    fw::nbt_rules(" -o " + std::string(ifname));
    char addr[32] = "";
    // The "-s" set needs both a successful lookup and a non-empty address.
    if (getIpAddr(ifname, addr) == 0 && addr[0])
        fw::nbt_rules(" -s " + shell_word(addr));
}

void open_NBT_port(void)
{
    // An empty NBT chain drops nothing, which is what opens NetBIOS.
    fw::runf("/bin/iptables -t mangle -F %s", "NBT");
}

void close_IDENT_port(void)
{
    fw::runf("/bin/iptables -t filter -F %s", "IDENT");
    if (qd::cfg::on("LogFirewallEnable"))
        fw::runf("/bin/iptables -A %s -p tcp --dport 113 -j LOG --log-prefix \"FIREW_DROP\"", "IDENT");
    // Ident (TCP 113) is rejected rather than dropped. When LogFirewallEnable is on, it is logged
    // first.
    fw::runf("/bin/iptables -A %s -p tcp --dport 113 -j REJECT", "IDENT");
}

void open_IDENT_port(void)
{
    // Emptying IDENT removes the reject and the log rule.
    fw::runf("/bin/iptables -t filter -F %s", "IDENT");
}

}  // extern "C"
