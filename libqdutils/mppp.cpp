// Multi-session PPPoE: destinations, sources and DNS names routed through
// chosen sessions, and the unnumbered public address range served on one
// session.  Both change the packet-filter rules: their callers hold the
// firewall semaphore (unnumbered_ip_restart_lock takes it itself).
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qdutils.h"
#include "svc.h"

using qd::shell_word;
using qd::svc::kPppSessions;

namespace {

constexpr int kMaxRules = 16;
// The source address a rule's SNAT uses while its session has none.
constexpr const char *kNoSessionAddress = "10.65.65.65";
// The routes mpppoe_start added, one "<host|net> <destination> <unit>" a
// line, so that mpppoe_stop removes those and not what the rules say now.
constexpr const char *kRouteRecord = "/tmp/mpppoe_routes";

std::string rule_key(int r, const char *what) { return qd::format("PPPoERouteRule%d%s", r, what); }

const char *rule_get(int r, const char *what) { return qd::cfg::get(rule_key(r, what).c_str()); }

// An address, or a network as "address/prefix" or "address/mask".
bool is_address_or_network(const std::string &text)
{
    size_t slash = text.find('/');
    if (slash == std::string::npos)
        return qd::is_ipv4(text);
    std::string addr = text.substr(0, slash), mask = text.substr(slash + 1);
    if (!qd::is_ipv4(addr))
        return false;
    if (qd::is_number(mask))
        return mask.size() <= 2 && atoi(mask.c_str()) <= 32;
    return qd::is_netmask(mask);
}

// A DNS query carries the name as length-prefixed labels ("www.example.com"
// is \x03www\x07example\x03com\x00), so the rule matches that form, written
// for iptables' --hex-string: "|07|example|03|com|00|".  The terminating
// zero anchors the name at its end; the length bytes anchor each label's
// start, so that "example.com" also matches "www.example.com" but not
// "myexample.com".  Empty when the name is not a host name.
std::string dns_label_pattern(const std::string &name)
{
    if (!qd::is_hostname(name))
        return {};
    std::string out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        out += qd::format("|%02x|", static_cast<unsigned>(dot - start));
        out += name.substr(start, dot - start);
        start = dot + 1;
    }
    out += "|00|";
    return out;
}

void record_route(const char *kind, const std::string &dest, int unit)
{
    qd::append_file(kRouteRecord, qd::format("%s %s %d\n", kind, dest.c_str(), unit));
}

// The session a rule names (PPPoE<n>Name, first match), or `previous`.
int rule_session(int r, int previous)
{
    const char *name = rule_get(r, "Name");
    for (int n = 1; n <= kPppSessions; ++n)
        if (strcmp(qd::svc::session_get(n, "Name"), name) == 0)
            return n;
    return previous;
}

void add_rule(int r, int n)
{
    int unit = n - 1;
    std::string data = rule_get(r, "Data");
    std::string source = qd::svc::session_get(n, "IP");
    if (source.empty())
        source = kNoSessionAddress;
    if (!qd::is_ipv4(source)) {
        printf("mpppoe_start: rule %d: session %d's address \"%s\" is not an address; rule skipped\n", r, n,
               source.c_str());
        return;
    }
    std::string d = shell_word(data), s = shell_word(source);

    if (qd::cfg::is(rule_key(r, "Type").c_str(), "src")) {
        if (!is_address_or_network(data)) {
            printf("mpppoe_start: rule %d: source \"%s\" is not an address or network; rule skipped\n", r,
                   data.c_str());
            return;
        }
        qd::runf("/bin/iptables -t mangle -I rule%d -s %s -j ACCEPT", r, d.c_str());
        qd::runf("/bin/iptables -t mangle -I rule%d -s %s -j ROUTE --oif ppp%d --continue", r, d.c_str(), unit);
        qd::runf("/bin/iptables -t nat -I rule%d -s %s -j SNAT --to-source %s", r, d.c_str(), s.c_str());
        return;
    }

    const char *type = rule_get(r, "DstType");
    if (strcmp(type, "ip") == 0 || strcmp(type, "network") == 0) {
        bool host = strcmp(type, "ip") == 0;
        if (host ? !qd::is_ipv4(data) : !is_address_or_network(data)) {
            printf("mpppoe_start: rule %d: destination \"%s\" is not %s; rule skipped\n", r, data.c_str(),
                   host ? "an address" : "an address or network");
            return;
        }
        const char *kind = host ? "host" : "net";
        qd::runf("/sbin/route add -%s %s dev ppp%d", kind, d.c_str(), unit);
        record_route(kind, data, unit);
        qd::runf("/bin/iptables -t nat -I rule%d -d %s -j SNAT --to-source %s", r, d.c_str(), s.c_str());
    } else if (strcmp(type, "name") == 0) {
        // "*.name" matches every name that ends with ".name": in label form
        // that is the labels of "name".
        std::string name = data;
        if (name.compare(0, 2, "*.") == 0)
            name.erase(0, 2);
        std::string pattern = dns_label_pattern(name);
        if (pattern.empty()) {
            printf("mpppoe_start: rule %d: \"%s\" is not a host name; rule skipped\n", r, data.c_str());
            return;
        }
        std::string p = qd::shell_dquoted(pattern);
        qd::runf("/bin/iptables -t mangle -I rule%d -p udp --dport 53 -m string --hex-string \"%s\" --algo bm -j ACCEPT",
                 r, p.c_str());
        qd::runf("/bin/iptables -t mangle -I rule%d -p udp --dport 53 -m string --hex-string \"%s\" --algo bm -j ROUTE "
                 "--oif ppp%d --continue",
                 r, p.c_str(), unit);
        qd::runf("/bin/iptables -t nat -I rule%d -p udp --dport 53 -m string --hex-string \"%s\" --algo bm -j SNAT "
                 "--to-source %s",
                 r, p.c_str(), s.c_str());
    }
}

}  // namespace

extern "C" {

int mpppoe_start(void)
{
    int count = qd::cfg::num("PPPoERouteNum");
    if (count > kMaxRules)
        count = kMaxRules;
    int session = 1;
    for (int r = count; r >= 1; --r) {
        session = rule_session(r, session);
        add_rule(r, session);
    }
    return 0;
}

int mpppoe_stop(void)
{
    if (FILE *f = fopen(kRouteRecord, "re")) {
        char kind[8], dest[64];
        int unit;
        while (fscanf(f, "%7s %63s %d", kind, dest, &unit) == 3) {
            bool host = strcmp(kind, "host") == 0;
            if ((host || strcmp(kind, "net") == 0) && unit >= 0 && unit < kPppSessions)
                qd::runf("/sbin/route del -%s %s dev ppp%d", kind, shell_word(dest).c_str(), unit);
        }
        fclose(f);
        unlink(kRouteRecord);
    }
    for (int r = 1; r <= kMaxRules; ++r) {
        qd::runf("/bin/iptables -t mangle -F rule%d", r);
        qd::runf("/bin/iptables -t nat -F rule%d", r);
    }
    qd::run("iptables -t mangle -F POSTROUTING_MPPPoE_DNS");
    qd::run("iptables -t nat -F POSTROUTING_MPPPoE_DNS");
    return 0;
}

int mpppoe_restart(void)
{
    mpppoe_stop();
    if (qd::cfg::is("WanIPAssignment", "2"))
        mpppoe_start();
    return 0;
}

int unnumbered_ip_restart(void)
{
    if (qd::cfg::is("WanIPAssignment", "4"))
        return 0;
    qd::run("/bin/iptables -t mangle -F Unnumbered_IP_PREROUTING");
    qd::run("/bin/iptables -t nat -F Unnumbered_IP_POSTROUTING");
    qd::run("/bin/iptables -t filter -F Unnumbered_IP_FORWARD");
    if (!qd::cfg::is("WanIPAssignment", "2") || !qd::cfg::on("UnIPEnable"))
        return 0;

    std::string addr = qd::cfg::str("UnIPIPAddr"), mask = qd::cfg::str("UnIPNetmask");
    int session = qd::cfg::num("UnIPIFIndex");
    // A range needs host addresses: masks of 1 to 30 bits.
    if (!qd::is_ipv4(addr) || qd::mask_prefix(mask) < 0 || session < 1 || session > kPppSessions) {
        printf("unnumbered_ip_restart: no usable range in UnIPIPAddr \"%s\", UnIPNetmask \"%s\", UnIPIFIndex \"%s\"\n",
               addr.c_str(), mask.c_str(), qd::cfg::get("UnIPIFIndex"));
        return -1;
    }
    unsigned a = *qd::ipv4_value(addr), m = *qd::ipv4_value(mask);
    unsigned network = a & m;
    std::string first = qd::ipv4_text(network + 1);
    std::string last = qd::ipv4_text((network | ~m) - 1);
    qd::runf("/bin/iptables -t filter -A Unnumbered_IP_FORWARD -o br0 -d %s/%s -j ACCEPT", addr.c_str(), mask.c_str());
    qd::runf("/bin/iptables -t mangle -A Unnumbered_IP_PREROUTING -i ppp%d ! -d %s -m iprange --dst-range %s-%s -j "
             "ACCEPT",
             session - 1, addr.c_str(), first.c_str(), last.c_str());
    qd::runf("/bin/iptables -t nat -A Unnumbered_IP_POSTROUTING -o ppp%d ! -s %s -m iprange --src-range %s-%s -j "
             "ACCEPT",
             session - 1, addr.c_str(), first.c_str(), last.c_str());
    return 0;
}

int unnumbered_ip_restart_lock(void)
{
    firewall_sem_lock();
    int rc = unnumbered_ip_restart();
    firewall_sem_unlock();
    return rc;
}

}  // extern "C"
