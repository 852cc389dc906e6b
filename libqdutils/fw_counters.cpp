// Packet counters of single firewall rules, read back by the user
// interface.  The device's iptables leaves the packet count of the rule it
// lists in /tmp/packet_num; each listing is preceded by a reset of that file
// so that a listing that leaves nothing reads as 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fw.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace {

namespace fw = qd::fw;

constexpr const char *kPacketNum = "/tmp/packet_num";

int read_packet_num()
{
    FILE *f = fopen(kPacketNum, "r");
    if (!f)
        return 0;
    char buf[64] = "";
    if (!fgets(buf, sizeof buf, f))
        buf[0] = '\0';
    fclose(f);
    return atoi(buf);
}

// Resets /tmp/packet_num, lists `listing` and reads the count left.
int count(const std::string &listing)
{
    fw::runf("echo 0 > %s", kPacketNum);
    fw::run(listing);
    return read_packet_num();
}

int step(const char *log_key)
{
    return qd::cfg::on(log_key) ? 2 : 1;  // the LOG rule comes first
}

}  // namespace

extern "C" {

int get_Blocked_PING_counter(int n)
{
    if (fw::wan_mode4())
        return 0;
    bool allowed;
    if (n == 0 || qd::cfg::on("WanPingEnable"))
        allowed = qd::cfg::on("WanPingEnable");
    else
        allowed = qd::cfg::on(qd::format("WanPingEnablePPP%d", n).c_str());
    if (allowed)
        return 0;
    return count(qd::format("/bin/iptables -t mangle -L %s %d -v -n", "PING", step("LogFirewallEnable")));
}

int get_Blocked_IDENT_counter(void)
{
    return count(qd::format("/bin/iptables -L %s %d -v -n", "IDENT", step("LogFirewallEnable")));
}

int get_Blocked_NBT_counter(void)
{
    if (fw::wan_mode4())
        return 0;
    int s = step("LogFirewallEnable");
    int sum = 0;
    for (int k = 1; k <= 4; ++k)
        sum += count(qd::format("/bin/iptables -t mangle -L %s %d -v -n", "NBT", k * s));
    if (FILE *f = fopen(kPacketNum, "w")) {
        fprintf(f, "%d\n", sum);
        fclose(f);
    }
    return sum;
}

int get_ipfilter_counter(int i)
{
    return count(qd::format("/bin/iptables -t filter -L %s %d -v -n", "PACKET_FILTER", i * step("LogIPFilterEnable")));
}

int get_ipfilter_counter_2(int i)
{
    return count(qd::format("/bin/iptables -t mangle -L %s %d -v -n", "PACKET_FILTER", i * step("LogIPFilterEnable")));
}

int get_Blocked_wired_counter(void)
{
    return 0;
}

int get_Blocked_wireless_counter(void)
{
    return 0;
}

}  // extern "C"
