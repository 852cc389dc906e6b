// Port forwarding, the DMZ host and NAT loop-back (LAN and guest clients
// reaching forwarded services through the public address).
//
// Chains are emptied in the style of their neighbours: "/bin/iptables -t
// <table> -F <chain>" beside the /bin/iptables rules, "iptables -t <table>
// -F <chain>" beside the loop-back rules, which name the program bare.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fw.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

using qd::shell_word;

namespace qd::fw {

namespace {

constexpr int kForwards = 32;
constexpr const char *kRange = "PRE_PORT_RANGE_FORWARD";
constexpr const char *kUpnpList = "/tmp/tmp_miniupnpd";

bool same_subnet(const std::string &host)
{
    in_addr h{}, lan{}, mask{};
    if (!inet_aton(host.c_str(), &h) || !inet_aton(qd::cfg::get("LanIPAddr"), &lan) ||
        !inet_aton(qd::cfg::get("LanNetmask"), &mask))
        return false;
    return (h.s_addr & mask.s_addr) == (lan.s_addr & mask.s_addr);
}

// The default WAN of an entry: vlan0002, or in PPPoE mode the default
// session's interface ("" when PPPoEDefault is not 1 to 5).
std::string default_pppoe_if()
{
    int n = qd::cfg::num("PPPoEDefault");
    return n >= 1 && n <= 5 ? ppp_if(n) : std::string();
}

// Which rule forms an entry takes.
enum class Kind { port, proto, icmp, all };

Kind kind_of(const Forward &f)
{
    if (strcasecmp(f.proto.c_str(), "icmp") == 0)
        return Kind::icmp;
    if (strcasecmp(f.proto.c_str(), "all") == 0)
        return Kind::all;
    return f.port.empty() ? Kind::proto : Kind::port;
}

// The LAN host as DNAT writes it: "host:port", or "host" without a LAN port.
std::string dnat_to(const Forward &f)
{
    return f.lanport.empty() ? f.lanip : f.lanip + ":" + f.lanport;
}

// The destination port after DNAT, for the rules that follow it.
std::string port_after_dnat(const Forward &f)
{
    return dport(f.lanport.empty() ? f.port : f.lanport);
}

// The matches of an entry's loop-back rules: the protocol ("-p tcp ",
// "-p icmp ", nothing for "all") and, for an entry with ports, a port
// ("--dport 80 ").  Each ends with a space.
std::string proto_match(const Forward &f, Kind kind)
{
    switch (kind) {
    case Kind::port:
    case Kind::proto:
        return "-p " + f.proto + " ";
    case Kind::icmp:
        return "-p icmp ";
    case Kind::all:
        break;
    }
    return "";
}

std::string port_match(Kind kind, const char *option, const std::string &port)
{
    return kind == Kind::port ? qd::format("%s %s ", option, port.c_str()) : std::string();
}

// The DNAT and SNAT pair that sends the clients of `src` ("address/prefix")
// to the entry's LAN host through its public address, their answers coming
// back from `snat_to`.
void loopback_nat(const Forward &f, Kind kind, const std::string &src, const std::string &snat_to)
{
    std::string pm = proto_match(f, kind);
    std::string to = kind == Kind::port ? dnat_to(f) : f.lanip;
    runf("iptables -t nat -I %s -s %s %s-d %s %s-j DNAT --to-destination %s", "PRE_NAT_LOOPBACK", src.c_str(),
         pm.c_str(), f.wanip.c_str(), port_match(kind, "--dport", dport(f.port)).c_str(), to.c_str());
    runf("iptables -t nat -I %s %s%s-d %s -s %s -j SNAT --to-source %s", "POST_NAT_LOOPBACK", pm.c_str(),
         port_match(kind, "--dport", port_after_dnat(f)).c_str(), f.lanip.c_str(), src.c_str(), snat_to.c_str());
}

// The loop-back rules of one entry: with `nat_rules` the DNAT and SNAT
// rules of the LAN (and of the guests, with `guest`); with `guest` the
// guests' ACCEPT rules.
void loopback_entry(const Forward &f, bool nat_rules, bool guest)
{
    std::string lan = qd::cfg::get("LanIPAddr");
    std::string gaddr = qd::cfg::get("GuestPortIP");
    Kind kind = kind_of(f);
    if (nat_rules)
        loopback_nat(f, kind, qd::format("%s/%d", lan.c_str(), mask_prefix(qd::cfg::get("LanNetmask"))), lan);
    if (!guest)
        return;
    if (nat_rules)
        loopback_nat(f, kind, gaddr + "/24", gaddr);
    // Both ways: the guest to the LAN host, and the LAN host's answers.
    std::string pm = proto_match(f, kind), dpt = port_after_dnat(f);
    const char *g = gaddr.c_str(), *h = f.lanip.c_str();
    runf("iptables -t filter -A %s %s%s-s %s/24 -d %s -j ACCEPT", "GP_NAT_LOOPBACK", pm.c_str(),
         port_match(kind, "--dport", dpt).c_str(), g, h);
    runf("iptables -t filter -A %s %s%s-s %s -d %s/24 -j ACCEPT", "GP_NAT_LOOPBACK", pm.c_str(),
         port_match(kind, "--sport", dpt).c_str(), h, g);
}

// The entries the loop-back covers: the first PortForwardCount that are
// enabled, while the WAN has an address.  An entry whose LAN host is the DMZ
// host is left to the DMZ while the DMZ is on (a DMZIP kept with the DMZ
// off takes nothing away).
template <class F>
void each_loopback_entry(F &&fn)
{
    int count = qd::cfg::num("PortForwardCount");
    for (int i = 0; i < kForwards; ++i) {
        Forward f;
        if (!read_forward(i, f) || i >= count || !f.enabled())
            continue;
        if (!*qd::cfg::get("WanCurrentIP"))
            continue;
        if (dmz_on() && f.lanip == qd::cfg::get("DMZIP")) {
            printf("The destination ip is tha same with DMZ IP\n");
            continue;
        }
        fn(f);
    }
}

// Guest rules need a usable guest address; without one only the LAN's
// rules are written.
bool guest_ready()
{
    return qd::cfg::on("GuestPortEnabled") && key_ok("GuestPortIP", is_ipv4, "the guest clients' loop-back rules");
}

}  // namespace

bool read_forward(int index, Forward &f)
{
    std::string name = qd::format("PortForwarding%d", index + 1);
    std::string rec = qd::cfg::get(name.c_str());
    auto app = record_field(rec, "_app"), en = record_field(rec, "_en");
    auto wanif = record_field(rec, "_wanif"), wanip = record_field(rec, "_wanip");
    auto proto = record_field(rec, "_proto"), port = record_field(rec, "_port");
    auto lanip = record_field(rec, "_dst_lanip"), lanport = record_field(rec, "_dst_port");
    if (!app || !en || !wanif || !wanip || !proto || !port || !lanip || !lanport)
        return false;
    f = Forward{*app, *en, *wanif, *wanip, *proto, *port, *lanip, *lanport};
    const char *bad = !f.wanif.empty() && !is_ifname(f.wanif)    ? "_wanif= is not an interface name"
                      : !f.wanip.empty() && !is_ipv4(f.wanip)    ? "_wanip= is not an address"
                      : !is_proto(f.proto)                       ? "_proto= is not a protocol"
                      : !f.port.empty() && !is_port(f.port)      ? "_port= is not a port"
                      : !is_ipv4(f.lanip)                        ? "_dst_lanip= is not an address"
                      : !f.lanport.empty() && !is_port(f.lanport) ? "_dst_port= is not a port"
                                                                  : nullptr;
    if (bad) {
        skip_record(name, bad);
        return false;
    }

    // icmp has no ports: an entry giving one forwards icmp.  "all" or a
    // protocol without ports, given a port, would forward every packet of
    // the protocol (a second DMZ): it is not used.
    if (strcasecmp(f.proto.c_str(), "icmp") == 0) {
        f.port.clear();
        f.lanport.clear();
    } else if (!f.port.empty() && !proto_has_ports(f.proto)) {
        skip_record(name, "a port is given for a protocol without ports");
        f.en = "0";
    }

    std::string pppoe_if = default_pppoe_if();
    if (f.wanif.empty())
        f.wanif = pppoe_mode() ? pppoe_if : "vlan0002";
    if (f.wanif.empty() || (!pppoe_mode() && f.wanif == pppoe_if))
        f.en = "0";

    const char *wan_ip = qd::cfg::get("WanCurrentIP");
    if (!*wan_ip) {
        f.en = "0";
        return true;
    }
    run(qd::format("ifconfig %s:%d down 2> /dev/null", f.wanif.c_str(), index));
    if (f.wanip.empty()) {
        if (f.wanif == "vlan0002") {
            f.wanip = wan_ip;
        } else if (f.wanif.size() == 4 && f.wanif.compare(0, 3, "ppp") == 0 && f.wanif[3] >= '0' &&
                   f.wanif[3] <= '4') {
            std::string key = qd::format("PPPoE%dIP", f.wanif[3] - '0' + 1);
            f.wanip = qd::cfg::get(key.c_str());
        }
        if (!is_ipv4(f.wanip)) {
            f.wanip.clear();
            f.en = "0";
        }
        printf("forwd_wanip = %s ***************\n", f.wanip.c_str());
    } else if (f.enabled()) {
        const char *mask = qd::cfg::get("WanCurrentNetmask");
        if (!is_ipv4(mask))
            mask = "255.255.255.0";
        run(qd::format("ifconfig %s:%d %s netmask %s", f.wanif.c_str(), index, f.wanip.c_str(), mask));
    }
    if (!same_subnet(f.lanip))
        f.en = "0";
    return true;
}

void loopback_guest_accepts()
{
    if (!guest_ready())
        return;
    each_loopback_entry([](const Forward &f) { loopback_entry(f, false, true); });
}

}  // namespace qd::fw

namespace fw = qd::fw;

extern "C" {

int parsePortForwarding(int index, char *app, char *en, char *wanif, char *wanip, char *proto, char *port,
                        char *lanip, char *lanport)
{
    fw::Forward f;
    if (index < 0 || !fw::read_forward(index, f))
        return 0;
    const std::string *fields[] = {&f.app, &f.en, &f.wanif, &f.wanip, &f.proto, &f.port, &f.lanip, &f.lanport};
    char *outs[] = {app, en, wanif, wanip, proto, port, lanip, lanport};
    for (const std::string *v : fields) {
        if (v->size() >= QD_PF_FIELD_SIZE) {
            fw::skip_record(qd::format("PortForwarding%d", index + 1), "a field is too long");
            return 0;
        }
    }
    for (size_t i = 0; i < 8; ++i) {
        if (outs[i])
            memcpy(outs[i], fields[i]->c_str(), fields[i]->size() + 1);
    }
    return 1;
}

void nat_add_port_range_forward(const char *wan)
{
    (void)wan;  // each entry names its own interface
    bool log = qd::cfg::on("NATLogOut");
    for (int i = 0; i < fw::kForwards; ++i) {
        fw::Forward f;
        if (!fw::read_forward(i, f) || !f.enabled())
            continue;
        const char *p = f.proto.c_str(), *in = f.wanif.c_str(), *a = f.wanip.c_str();
        std::string logcmd, dnat;
        if (f.port.empty()) {
            logcmd = qd::format("/bin/iptables -t nat -A %s -p %s -i %s -d %s -j LOG --log-prefix \"FIREWALL\"\n",
                                fw::kRange, p, in, a);
            dnat = qd::format("/bin/iptables -t nat -A %s -p %s -i %s -d %s -j DNAT --to %s", fw::kRange, p, in, a,
                              f.lanip.c_str());
        } else {
            // --dport takes a range as "100:200"; in --to the hyphen is
            // DNAT's own range syntax.  A range goes to the host with its
            // ports unchanged; a single port without a LAN port likewise.
            std::string dp = fw::dport(f.port);
            std::string to = f.port.find('-') != std::string::npos ? f.lanip : fw::dnat_to(f);
            logcmd = qd::format("/bin/iptables -t nat -A %s -p %s -i %s -d %s --dport %s -j LOG --log-prefix "
                                "\"FIREWALL\"\n",
                                fw::kRange, p, in, a, dp.c_str());
            dnat = qd::format("/bin/iptables -t nat -A %s -p %s -i %s -d %s --dport %s -j DNAT --to %s", fw::kRange, p,
                              in, a, dp.c_str(), to.c_str());
        }
        fw::run(log ? logcmd + dnat : dnat);
    }
    fw::runf("/bin/iptables -t nat -A %s -j RETURN", fw::kRange);
    if (qd::cfg::on("NATLoopbackEnable"))
        nat_loopback_start();
}

void stop_port_range_forward(const char *wan)
{
    (void)wan;
    fw::runf("/bin/iptables -t nat -F %s", fw::kRange);
    if (qd::cfg::on("NATLoopbackEnable"))
        nat_loopback_stop(1);
}

int prf_start(void)
{
    return fw::wan_operation([](const std::string &wan) {
        nat_add_port_range_forward(wan.c_str());
        // The loop-back stop emptied the UPnP mappings' loop-back too.
        if (qd::cfg::on("NATLoopbackEnable"))
            dmz_check_upnp();
    });
}

int prf_stop(void)
{
    return fw::wan_operation([](const std::string &wan) { stop_port_range_forward(wan.c_str()); });
}

int prf_restart(void)
{
    return fw::wan_operation([](const std::string &wan) {
        stop_port_range_forward(wan.c_str());
        fw::mangle_reset(wan);
        stop_forward();
        qd::sleep_s(1);
        start_forward();
        fw::protect(wan);
        nat_add_port_range_forward(wan.c_str());
        if (qd::cfg::on("NATLoopbackEnable"))
            dmz_check_upnp();
    });
}

void nat_dmz(const char *wan)
{
    std::string w = wan ? wan : "";
    if (!fw::dmz_on()) {
        fw::ping_rules(w);
        return;
    }
    fw::refresh_wan_ip();
    fw::mangle_reset(w);
    fw::protect(w);
    fw::run("/bin/iptables -t nat -I PRE_DMZ -p udp --dport 520 -j ACCEPT");  // RIP stays with the router
    std::string wq = shell_word(w);
    if (qd::cfg::on("PPTPEnable") && szWANIP[0]) {
        // The router's own PPTP server stays reachable.
        fw::runf("/bin/iptables -t nat -I PRE_DMZ -i %s -d %s -p tcp --dport 1723 -j ACCEPT", wq.c_str(), szWANIP);
        fw::runf("/bin/iptables -t nat -I PRE_DMZ -i %s -d %s -p 47 -m state --state NEW,RELATED,ESTABLISHED -j "
                 "ACCEPT",
                 wq.c_str(), szWANIP);
    }
    if (fw::key_ok("DMZIP", qd::is_ipv4, "the DMZ host's forwarding")) {
        const char *host = qd::cfg::get("DMZIP");
        if (fw::session_mode()) {
            bool any = false;
            for (const fw::WanAddr &s : fw::wan_addrs(w)) {
                if (s.addr.empty())
                    continue;
                any = true;
                fw::runf("/bin/iptables -t nat -A %s -d %s -j DNAT --to-destination %s", "PRE_DMZ", s.addr.c_str(),
                         host);
            }
            if (!any)
                printf("nat_dmz: no pppoe session is registered\n");
        } else if (szWANIP[0]) {
            fw::runf("/bin/iptables -t nat -A %s -d %s -j DNAT --to-destination %s", "PRE_DMZ", szWANIP, host);
        }
    }
    fw::runf("/bin/iptables -t nat -A %s -j RETURN", "PRE_DMZ");
    dmz_check_upnp();
}

// The protection script runs after a reset: on its own it would stack a
// second copy of every protection hook on the first.
void stop_dmz(const char *wan)
{
    std::string w = wan ? wan : "";
    fw::runf("/bin/iptables -t nat -F %s", "PRE_DMZ");
    fw::mangle_reset(w);
    fw::protect(w);
    if (!fw::dmz_on())
        dmz_check_upnp();
}

void dmz_check_upnp(void)
{
    fw::run("iptables -t nat -F POST_NAT_LOOPBACK_MINIUPNPD");
    fw::run("iptables -t nat -F PRE_NAT_LOOPBACK_MINIUPNPD");
    fw::run("iptables -t filter -F GP_NAT_LOOPBACK");
    // GP_NAT_LOOPBACK also holds the port forwarding's guest rules.
    if (qd::cfg::on("NATLoopbackEnable"))
        fw::loopback_guest_accepts();
    fw::runf("iptables -t nat -nL MINIUPNPD > %s", fw::kUpnpList);
    FILE *f = fopen(fw::kUpnpList, "r");
    if (!f) {
        printf("read check_rule_in_chain error\n");
        return;
    }
    std::string lan = qd::cfg::get("LanIPAddr");
    std::string dmz = qd::cfg::get("DMZIP");
    std::string wan_ip = qd::cfg::get("WanCurrentIP");
    bool guest = qd::cfg::on("GuestPortEnabled");
    std::string gip = qd::cfg::get("GuestPortIP");
    char line[512];
    while (fgets(line, sizeof line, f)) {
        if (strstr(line, "Chain") || strstr(line, "target")) {
            printf("skip first two line\n");
            continue;
        }
        char target[64], prot[64], opt[64], src[64], dst[64], dproto[64], dpt[64], to[128];
        if (sscanf(line, "%63s %63s %63s %63s %63s %63s %63s %127s", target, prot, opt, src, dst, dproto, dpt, to) !=
            8)
            continue;
        const char *dcolon = strchr(dpt, ':');
        if (strncmp(to, "to:", 3) != 0 || !dcolon)
            continue;
        std::string ext_port = dcolon + 1;
        std::string host_port = to + 3;
        size_t colon = host_port.find(':');
        std::string host = host_port.substr(0, colon);
        std::string port = colon == std::string::npos ? ext_port : host_port.substr(colon + 1);
        if (!fw::is_proto(prot) || !fw::is_port(ext_port) || !fw::is_port(port) || !qd::is_ipv4(host))
            continue;
        if (host == dmz) {
            fprintf(stderr, "same as DMZIP target = %s, prot = %s, opt = %s, src = %s, dst = %s, dproto = %s, dpt = %s\n",
                    target, prot, opt, src, dst, dproto, dpt);
            continue;
        }
        std::string ip = fw::dport(port);
        if (qd::is_ipv4(lan))
            fw::runf("iptables -t nat -A %s -d %s -p %s --dport %s -j SNAT --to-source %s",
                     "POST_NAT_LOOPBACK_MINIUPNPD", host.c_str(), prot, ip.c_str(), lan.c_str());
        if (guest && qd::is_ipv4(gip)) {
            // In the UPnP chain that this function empties first: kept in
            // PRE_NAT_LOOPBACK, a mapping's rule would outlive the mapping
            // and stack up with every run.
            if (qd::is_ipv4(wan_ip))
                fw::runf("iptables -t nat -A %s -d %s -p %s --dport %s -j DNAT --to-destination %s",
                         "PRE_NAT_LOOPBACK_MINIUPNPD", wan_ip.c_str(), prot, fw::dport(ext_port).c_str(),
                         host_port.c_str());
            fw::runf("iptables -t filter -A %s -p %s --dport %s -s %s/24 -d %s -j ACCEPT", "GP_NAT_LOOPBACK", prot,
                     ip.c_str(), gip.c_str(), host.c_str());
        }
    }
    fclose(f);
    unlink(fw::kUpnpList);
}

int dmz_start(void)
{
    return fw::wan_operation([](const std::string &wan) { nat_dmz(wan.c_str()); });
}

int dmz_stop(void)
{
    return fw::wan_operation([](const std::string &wan) { stop_dmz(wan.c_str()); });
}

int dmz_restart(void)
{
    return fw::wan_operation([](const std::string &wan) {
        stop_dmz(wan.c_str());
        stop_forward();
        qd::sleep_s(1);
        start_forward();
        nat_dmz(wan.c_str());
    });
}

void nat_loopback_start(void)
{
    bool guest = fw::guest_ready();
    if (guest)
        printf("\nThe Guest Port enabled");
    else
        printf("The Guest Port not enabled\n");
    if (!fw::key_ok("LanIPAddr", qd::is_ipv4, "the NAT loop-back rules"))
        return;
    fw::each_loopback_entry([&](const fw::Forward &f) { fw::loopback_entry(f, true, guest); });
}

void nat_loopback_stop(int all)
{
    fw::run("iptables -t nat -F POST_NAT_LOOPBACK");
    fw::run("iptables -t nat -F PRE_NAT_LOOPBACK");
    if (all == 1) {
        fw::run("iptables -t filter -F GP_NAT_LOOPBACK");
        fw::run("iptables -t nat -F POST_NAT_LOOPBACK_MINIUPNPD");
        fw::run("iptables -t nat -F PRE_NAT_LOOPBACK_MINIUPNPD");
    } else {
        printf("=== nat_loopback_stop but not to clean UPnP iptables ===\n");
    }
}

}  // extern "C"
