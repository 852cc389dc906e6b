// The small services around one outside daemon or kernel setting each:
// dynamic DNS (updatedd), NTP, the system log (syslogd), the DHCP relay
// (dhcrelay), connection tracking and QoS.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "qdutils.h"
#include "svc.h"

using qd::shell_word;

namespace {

constexpr const char *kLogFile = "/tmp/CPE_LOG";

std::string word(const char *key) { return shell_word(qd::cfg::get(key)); }

bool type_is(const char *type, const char *name, size_t n) { return strncasecmp(type, name, n) == 0; }

// The updatedd command line of DDNSSType, or "" after saying why there is
// none.
std::string ddns_command()
{
    const char *type = qd::cfg::get("DDNSSType");
    if (type_is(type, "dyndns", 6))
        return qd::format("/usr/sbin/updatedd -s dyndns -n %s -u %s:%s &", word("DDNSDyndnsHost").c_str(),
                          word("DDNSUser").c_str(), word("DDNSPassword").c_str());
    if (type_is(type, "changeip", 8)) {
        char wan[10];
        if (getWanIfName2(wan) != 0) {
            printf("Start DDNS ERROR => no WAN interface for changeip!!\n");
            return {};
        }
        return qd::format("/usr/sbin/updatedd -S changeip -i %s -n %s -u %s:%s &", wan, word("DDNSDyndnsHost").c_str(),
                          word("DDNSUser").c_str(), word("DDNSPassword").c_str());
    }
    if (type_is(type, "tzo", 3))
        return qd::format("/usr/sbin/updatedd -S tzo -n %s -k %s -e %s &", word("DDNSTzoDomain").c_str(),
                          word("DDNSKey").c_str(), word("DDNSEmail").c_str());
    if (type_is(type, "TalDDNS", 7))
        return "/usr/sbin/updatedd -S talddns &";
    printf("Start DDNS ERROR => Unknown DDNS mode!!\n");
    return {};
}

// A remote log server: an address or a host name, with an optional ":port".
bool is_log_server(const std::string &server)
{
    std::string host = server;
    size_t colon = server.rfind(':');
    if (colon != std::string::npos) {
        std::string port = server.substr(colon + 1);
        if (!qd::is_number(port) || port.size() > 5 || atoi(port.c_str()) > 65535)
            return false;
        host = server.substr(0, colon);
    }
    return qd::is_ipv4(host) || qd::is_hostname(host);
}

const char *const kUdpTimeouts[] = {"/proc/sys/net/ipv4/netfilter/ip_conntrack_udp_timeout",
                                    "/proc/sys/net/netfilter/nf_conntrack_udp_timeout"};
const char *const kIcmpTimeouts[] = {"/proc/sys/net/ipv4/netfilter/ip_conntrack_icmp_timeout",
                                     "/proc/sys/net/netfilter/nf_conntrack_icmp_timeout"};

void write_timeouts(const char *value)
{
    for (const char *path : kUdpTimeouts)
        qd::svc::write_proc(path, value);
    for (const char *path : kIcmpTimeouts)
        qd::svc::write_proc(path, value);
}

}  // namespace

extern "C" {

int ddns_start(void)
{
    if (!qd::cfg::on("DDNSModuleEnable"))
        return 0;
    // The type is checked first: an unknown one leaves a running client be.
    std::string cmd = ddns_command();
    if (cmd.empty())
        return -1;
    qd::run("killall -q -TERM updatedd");
    printf("%s\n", cmd.c_str());
    qd::run(cmd);
    return 0;
}

int ddns_stop(void)
{
    qd::run("killall -q -TERM updatedd");
    return 0;
}

int ddns_restart(void)
{
    ddns_stop();
    return ddns_start();
}

int ntp_restart(void)
{
    qd::run("killall -TERM ntp");
    qd::sleep_s(5);
    qd::run("/usr/sbin/ntp start &");
    return 0;
}

int syslog_start(void)
{
    if (!qd::cfg::on("RlogEnable")) {
        qd::runf("syslogd -O %s &", kLogFile);
        return 0;
    }
    std::string server = qd::cfg::str("RlogServer");
    if (!is_log_server(server)) {
        printf("syslog_start: RlogServer \"%s\" is not an address or host name; syslogd not started\n",
               server.c_str());
        return -1;
    }
    // A server given by name: "-s 100" (as the device's syslogd wants it).
    if (check_ip(server.c_str()) != 0)
        qd::runf("syslogd -s 100 -R %s -L -O %s &", server.c_str(), kLogFile);
    else
        qd::runf("syslogd -R %s -L -O %s &", server.c_str(), kLogFile);
    return 0;
}

int syslog_stop(void)
{
    qd::run("killall syslogd");
    return 0;
}

int syslog_restart(void)
{
    syslog_stop();
    qd::sleep_s(1);
    return syslog_start();
}

int dhcpr_start(void)
{
    if (!qd::cfg::is("DHCPSEnable", "0") || !qd::cfg::on("DHCPRelayEnable"))
        return 0;
    std::string server = qd::cfg::str("DHCPSRelayServer1");
    if (server.empty()) {
        printf("ERROR=>DHCP Relay Server is empty!!\n");
        return -1;
    }
    if (!qd::is_ipv4(server)) {
        printf("ERROR=>DHCP Relay Server \"%s\" is not an address!!\n", server.c_str());
        return -1;
    }
    qd::runf("dhcrelay %s &", server.c_str());
    return 0;
}

int dhcpr_stop(void)
{
    qd::run("killall -q dhcrelay");
    return 0;
}

// Forwarding off and the UDP and ICMP time-outs at 0, so that existing
// connection entries expire.
int conntrack_stop(void)
{
    qd::svc::write_proc("/proc/sys/net/ipv4/ip_forward", "0");
    write_timeouts("0");
    return 0;
}

int conntrack_start(void)
{
    qd::svc::write_proc("/proc/sys/net/ipv4/ip_forward", "1");
    write_timeouts("30");
    qd::svc::write_proc("/proc/sys/net/ipv4/netfilter/ip_conntrack_tcp_timeout_established", "2500");
    return 0;
}

int qos_restart(void)
{
    qd::run("/usr/sbin/qos restart");
    return 0;
}

}  // extern "C"
