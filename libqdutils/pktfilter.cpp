// The packet filter, VPN and IPv6 pass-through, management-access chains
// and the time-scheduled blocking of client MAC addresses.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/time.h>

#include "fw.h"
#include "qd/cfg.h"
#include "qd/hw.h"
#include "qd/sys.h"
#include "qdutils.h"

using qd::shell_word;

namespace {

namespace fw = qd::fw;

constexpr const char *kFilter = "PACKET_FILTER";
constexpr const char *kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

struct FilterEntry {
    std::string op, dir, src, dst, proto, port;
};

bool read_filter(int i, FilterEntry &e)
{
    std::string name = qd::format("IPFilter%d", i);
    std::string rec = qd::cfg::get(name.c_str());
    auto op = qd::record_field(rec, "_op"), dir = qd::record_field(rec, "_dir");
    auto src = qd::record_field(rec, "_src_ip"), dst = qd::record_field(rec, "_dst_ip");
    auto proto = qd::record_field(rec, "_proto"), port = qd::record_tail(rec, "_port");
    if (!op || !dir || !src || !dst || !proto || !port)
        return false;
    e = FilterEntry{*op, *dir, *src, *dst, *proto, *port};
    if (e.op.empty())
        return false;
    const char *bad = !e.src.empty() && !fw::is_addr(e.src)   ? "_src_ip= is not an address"
                      : !e.dst.empty() && !fw::is_addr(e.dst) ? "_dst_ip= is not an address"
                      : !fw::is_proto(e.proto)                ? "_proto= is not a protocol"
                      : !e.port.empty() && !fw::is_port(e.port) ? "_port= is not a port"
                      : !e.port.empty() && !fw::proto_has_ports(e.proto) ? "a port is given for a protocol without ports"
                                                                         : nullptr;
    if (bad) {
        fw::skip_record(name, bad);
        return false;
    }
    e.port = fw::dport(e.port);
    return true;
}

// The start of an entry's rules in `table`: its chain, protocol and source
// ("/bin/iptables -t filter -A PACKET_FILTER -p tcp -s 10.0.0.1").
std::string filter_stem(const char *table, const FilterEntry &e)
{
    std::string stem = qd::format("/bin/iptables -t %s -A %s -p %s", table, kFilter, e.proto.c_str());
    if (!e.src.empty())
        stem += " -s " + e.src;
    return stem;
}

// The end of an entry's rules: " --dport <port>" for an entry with a port.
std::string port_match(const FilterEntry &e)
{
    return e.port.empty() ? std::string() : " --dport " + e.port;
}

// The rules of one stem for action `op` ("1" accept, "0" drop, other reject;
// `reject` is the ending of the last: REJECT in filter, DROP in mangle).
void filter_action(const std::string &stem, const std::string &op, const char *reject, bool log)
{
    if (op == "1") {
        fw::runf("%s -j ACCEPT", stem.c_str());
    } else if (op == "0") {
        if (log)
            fw::runf("%s -j LOG --log-prefix \"IPFILTER_DROP\"", stem.c_str());
        fw::runf("%s -j DROP", stem.c_str());
    } else {
        if (log)
            fw::runf("%s -j LOG --log-prefix \"IPFILTER_REJECT\"", stem.c_str());
        fw::runf("%s -j %s", stem.c_str(), reject);
    }
}

// One DROP rule of the access schedule.
void schedule_drop(const std::string &mac, const std::string &start, const std::string &stop, int weekday)
{
    fw::runf("iptables -A ACCESS_CONTROL -m mac --mac-source %s -m time --timestart %s --timestop %s --weekdays %s -j "
             "DROP",
             mac.c_str(), start.c_str(), stop.c_str(), kWeekdays[weekday]);
}

// The access-control chains of the LAN, then of the WAN (-1 when the WAN
// has no name).
int add_MCL()
{
    add_MCL_LAN();
    std::string wan = fw::wan_name_or_say();
    if (wan.empty())
        return -1;
    add_MCL_WAN(wan.c_str());
    return 0;
}

}  // namespace

extern "C" {

void add_packet_filter(void)
{
    const char *wan = fw::pppoe_mode() ? "ppp+" : "vlan0002";
    bool log = qd::cfg::on("LogIPFilterEnable");
    bool routed = !fw::nat_on();
    for (int i = 1; i <= 32; ++i) {
        FilterEntry e;
        if (!read_filter(i, e))
            continue;
        bool from_wan = e.dir == "0";
        std::string stem = filter_stem("filter", e);
        if (!e.dst.empty())
            stem += " -d " + e.dst;
        stem += from_wan ? qd::format(" -i %s -o %s", wan, "br0") : qd::format(" -i %s -o %s", "br0", wan);
        stem += port_match(e);

        // Routed without NAT, traffic from the WAN to the router itself is
        // caught in the mangle table.
        std::string mangle;
        if (routed && from_wan) {
            const char *dst = e.dst.empty() ? qd::cfg::get("LanIPAddr") : e.dst.c_str();
            if (!e.dst.empty() || fw::key_ok("LanIPAddr", qd::is_ipv4, "the packet filter's rule for the router")) {
                mangle = filter_stem("mangle", e) + qd::format(" -d %s -i %s", dst, wan) + port_match(e);
            }
        }
        filter_action(stem, e.op, "REJECT", log);
        if (!mangle.empty())
            filter_action(mangle, e.op, "DROP", log);
    }
    fw::runf("/bin/iptables -t filter -A %s -j RETURN", kFilter);
    fw::runf("/bin/iptables -t mangle -A %s -j RETURN", kFilter);
    if (qd::cfg::on("IPFilter_Change") && qd::cfg::on("ifilterEnabled")) {
        fw::run("qd_utils ifilter restart &");
        qd::cfg::set("IPFilter_Change", "0");
    }
}

void stop_packet_filter(void)
{
    fw::runf("/bin/iptables -t filter -F %s", kFilter);
    fw::runf("/bin/iptables -t mangle -F %s", kFilter);
}

int ipf_start(void)
{
    return fw::operation([] { add_packet_filter(); });
}

int ipf_stop(void)
{
    return fw::operation([] { stop_packet_filter(); });
}

int ipf_restart(void)
{
    return fw::operation([] {
        stop_packet_filter();
        stop_forward();
        qd::sleep_s(1);
        start_forward();
        add_packet_filter();
    });
}

// PPTPPassthrough "0" blocks PPTP through the router; an absent key (the
// empty text) does not.
void add_NAT_Passthrough(void)
{
    if (qd::cfg::is("PPTPPassthrough", "0"))
        fw::runf("/bin/iptables -A %s -p tcp --dport 1723 -j DROP", "PASSTHROUGH_FILTER");
    fw::runf("/bin/iptables -A %s -j RETURN", "PASSTHROUGH_FILTER");
}

void stop_NAT_Passthrough(void)
{
    fw::runf("/bin/iptables -t filter -F %s", "PASSTHROUGH_FILTER");
}

// The IPv6 pass-through itself is the control tool's (it loads the module
// and switches it); the service library only runs it.
void Enable_IPV6_Passthrough(void)
{
    if (qd::cfg::on("IPV6Passthrough"))
        fw::run("/usr/sbin/v6relay_ctl 1");
    else
        fw::run("/usr/sbin/v6relay_ctl 0");
}

void Disable_IPV6_Passthrough(void)
{
    fw::run("/usr/sbin/v6relay_ctl 0");
}

int vpn_pt_start(void)
{
    return fw::operation([] {
        add_NAT_Passthrough();
        Enable_IPV6_Passthrough();
    });
}

int vpn_pt_stop(void)
{
    return fw::operation([] {
        Disable_IPV6_Passthrough();
        stop_NAT_Passthrough();
    });
}

int vpn_pt_restart(void)
{
    return fw::operation([] {
        stop_NAT_Passthrough();
        qd::sleep_s(1);
        add_NAT_Passthrough();
        Enable_IPV6_Passthrough();
    });
}

void add_MCL_LAN(void)
{
    // HTTPLANAccessEnable and HTTPWLANAccessEnable add no rule: the chain
    // stays open.
    fw::runf("/bin/iptables -t filter -A %s -j RETURN", "LAN_MCL");
}

void stop_MCL_LAN(void)
{
    fw::runf("/bin/iptables -t filter -F %s", "LAN_MCL");
}

// The access-control operations take the lock before looking at the mode.
int mcl_start(void)
{
    fw::Lock lock;
    if (fw::wan_mode4())
        return 0;
    return add_MCL();
}

int mcl_stop(void)
{
    fw::Lock lock;
    if (fw::wan_mode4())
        return 0;
    stop_MCL_LAN();
    stop_MCL_WAN();
    return 0;
}

int mcl_restart(void)
{
    fw::Lock lock;
    if (fw::wan_mode4())
        return 0;
    stop_MCL_LAN();
    stop_MCL_WAN();
    qd::sleep_s(1);
    return add_MCL();
}

void get_time_zone(void)
{
    timeval now = qd::hw::clock_now();
    time_t t = now.tv_sec;
    struct tm tm;
    localtime_r(&t, &tm);
    year = tm.tm_year + 1900;
    day = tm.tm_mday;
    rhour = tm.tm_hour;
    min = tm.tm_min;
    sec = tm.tm_sec;
    rweek_day = tm.tm_wday;

    // The offset after "GMT": "+N", "-N", "+N:30", "-N:30", "+N:45", "-N:45"
    // (no offset: none).
    const char *tz = strstr(qd::cfg::get("DatetimeTimezone"), "GMT");
    int shift = 0, flag = 0;
    if (tz && tz[3]) {
        char sign = tz[3];
        int n = 0, minutes = 0, used = 0;
        if (sign != '+' && sign != '-')
            return;
        int got = sscanf(tz + 4, "%d%n:%d", &n, &used, &minutes);
        if (got < 1 || n < 0 || n > 14)
            return;
        bool plus = sign == '+';
        if (got == 1 || tz[4 + used] != ':') {
            shift = plus ? -n : n;
        } else if (minutes == 30) {
            shift = plus ? -n - 1 : n;
            flag = 1;
        } else if (minutes == 45) {
            shift = plus ? -n - 1 : n;
            flag = plus ? 2 : 3;
        } else {
            return;  // any other minutes: no change
        }
    }
    time_flag = flag;
    hour = rhour + shift;
    week_day = rweek_day;
    if (hour < 0) {
        hour += 24;
        week_day = (week_day + 6) % 7;
    } else if (hour > 23) {
        hour -= 24;
        week_day = (week_day + 1) % 7;
    }
}

// With Access_Control_Check not "1" the chain is removed whatever the
// clients' schedules say.  A blocked hour that reaches past midnight in the
// matcher's time ends its day at 23:59:59 (the time match takes no
// "24:00"); the part after midnight, with shifted minutes, is a second rule
// on the next weekday.
void do_access_control(void)
{
    bool check = qd::cfg::on("Access_Control_Check");
    if (check) {
        fw::run("iptables -F ACCESS_CONTROL");
        fw::run("iptables -D FORWARD -t filter -j ACCESS_CONTROL");
        fw::run("iptables -X ACCESS_CONTROL");
        fw::run("iptables -N ACCESS_CONTROL");
        fw::run("iptables -I FORWARD 1 -t filter -j ACCESS_CONTROL");
    } else {
        fw::run("iptables -F ACCESS_CONTROL > /dev/null 2>&1");
        fw::run("iptables -D FORWARD -t filter -j ACCESS_CONTROL > /dev/null 2>&1");
        fw::run("iptables -X ACCESS_CONTROL > /dev/null 2>&1");
    }
    int clients = qd::cfg::num("Access_Control_MAC_Num");
    for (int i = 0; i < clients; ++i) {
        get_time_zone();
        std::string sched = qd::cfg::str(qd::format("Access_Control_Sche_%d_%d", rweek_day, i).c_str());
        std::string enable_key = qd::format("Access_Control_MAC_Enable_%d", i);
        bool blocked = rhour >= 0 && static_cast<size_t>(rhour) < sched.size() && sched[rhour] == '0';
        qd::cfg::set(enable_key.c_str(), blocked ? "Disabled" : "Enabled");
        if (!blocked || !check)
            continue;
        std::string mac_key = qd::format("Access_Control_MAC_%d", i);
        if (!fw::key_ok(mac_key.c_str(), qd::is_mac, "the client's schedule rule"))
            continue;
        std::string mac = qd::cfg::get(mac_key.c_str());
        static const int kMinutes[] = {0, 30, 15, 45};
        int mm = kMinutes[time_flag >= 0 && time_flag <= 3 ? time_flag : 0];
        std::string start = qd::format("%02d:%02d", hour, mm);
        if (hour < 23) {
            schedule_drop(mac, start, qd::format("%02d:%02d", hour + 1, mm), week_day);
        } else {
            schedule_drop(mac, start, "23:59:59", week_day);
            if (mm)
                schedule_drop(mac, "00:00", qd::format("00:%02d", mm), (week_day + 1) % 7);
        }
    }
}

}  // extern "C"
