// Helpers shared by the firewall's source files (fw.h).
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fw.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace qd::fw {

namespace {

// Path of the script file that run_script writes, runs and then deletes when it is not batching.
constexpr const char *kScript = "/tmp/fw_spi.sh";

// Returns true when every character passes `ok`. An empty view also returns true, so the callers
// reject emptiness before they call it.
bool all_of(std::string_view v, bool (*ok)(char))
{
    for (char c : v) {
        if (!ok(c))
            return false;
    }
    return true;
}

bool alnum(char c)
{
    return isalnum(static_cast<unsigned char>(c)) != 0;
}

// Accepts 1 to 10 ASCII digits only. For example, "" and "12a" fail and "0042" passes.
bool digits(std::string_view v)
{
    return !v.empty() && v.size() <= 10 && all_of(v, [](char c) { return c >= '0' && c <= '9'; });
}

// Casts each byte through unsigned char before tolower, because tolower is undefined for negative
// values other than EOF.
std::string lower(std::string_view v)
{
    std::string s(v);
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------

void Script::addf(const char *fmt, ...)
{
    // Stores the formatted text exactly as given. run_script writes lines verbatim with fputs, so
    // callers end each line with "\n" themselves.
    va_list ap;
    va_start(ap, fmt);
    lines_.push_back(qd::vformat(fmt, ap));
    va_end(ap);
}

void Script::run_script(unsigned pause_s)
{
    // While batching, no file is written: each stored line goes to run() with one trailing newline
    // removed.
    if (batching()) {  // its lines join the batch
        for (std::string line : lines_) {
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            run(line);
        }
        return;
    }
    // If the file cannot be opened, the lines are dropped and there is no pause.
    fpSPIsh = fopen(kScript, "w");
    if (!fpSPIsh)
        return;
    for (const std::string &line : lines_)
        fputs(line.c_str(), fpSPIsh);
    fclose(fpSPIsh);
    fpSPIsh = nullptr;
    // One call makes the script executable, runs it and removes it, so the file exists only while
    // it runs.
    runf("chmod +x %s\n%s\nrm -f %s\n", kScript, kScript, kScript);
    // Waits pause_s seconds after the script has run.
    qd::sleep_s(pause_s);
}

void reset_table(const char *table)
{
    // "filter" is iptables' default table, so it is addressed without -t. Any other table name
    // gets "-t <table>".
    bool filter = strcmp(table, "filter") == 0;
    std::string ipt = filter ? std::string("/bin/iptables") : qd::format("/bin/iptables -t %s", table);
    // Flushes all rules, deletes the user chains and zeroes the counters before the built-in
    // policies are set.
    for (const char *op : {"-F", "-X", "-Z"})
        runf("%s %s", ipt.c_str(), op);
    using Chains = std::array<const char *, 3>;
    // The policy chains depend on the table: INPUT, OUTPUT and FORWARD for filter, and PREROUTING,
    // POSTROUTING and OUTPUT for the others.
    Chains builtin = filter ? Chains{"INPUT", "OUTPUT", "FORWARD"} : Chains{"PREROUTING", "POSTROUTING", "OUTPUT"};
    for (const char *chain : builtin)
        runf("%s -P %s ACCEPT", ipt.c_str(), chain);
}

bool proc_write(const char *path, const char *value, bool update, bool report)
{
    // "r+" needs the file to exist already and does not truncate it. "w" creates the file or
    // truncates it.
    FILE *f = fopen(path, update ? "r+" : "w");
    if (!f) {
        if (report)
            perror(path);
        return false;
    }
    fputs(value, f);
    fclose(f);
    return true;
}

// ---------------------------------------------------------------------------

bool wan_mode4()
{
    return qd::cfg::is("WanIPAssignment", "4");
}

bool pppoe_mode()
{
    return qd::cfg::is("WanIPAssignment", "2");
}

bool session_mode()
{
    // Session mode means PPPoE assignment with PPPoENumNow set to anything but "0".
    return pppoe_mode() && !qd::cfg::is("PPPoENumNow", "0");
}

std::vector<int> active_sessions()
{
    // Session numbers 1 to 5 whose PPPoE<n>No key is not "0", in ascending order.
    std::vector<int> out;
    for (int n = 1; n <= 5; ++n) {
        std::string key = qd::format("PPPoE%dNo", n);
        if (!qd::cfg::is(key.c_str(), "0"))
            out.push_back(n);
    }
    return out;
}

std::vector<std::string> wan_ifaces(const std::string &wan)
{
    // Outside session mode the single WAN name is returned. Otherwise the list holds one ppp
    // interface per active session.
    if (!session_mode())
        return {wan};
    std::vector<std::string> out;
    for (int n : active_sessions())
        out.push_back(ppp_if(n));
    return out;
}

std::vector<WanAddr> wan_addrs(const std::string &wan)
{
    // Outside session mode the address is the global szWANIP, so refresh_wan_ip should run first.
    if (!session_mode())
        return {{wan, szWANIP}};
    std::vector<WanAddr> out;
    for (int n : active_sessions()) {
        std::string ifname = ppp_if(n);
        char addr[32] = "";
        // A failed lookup leaves an empty address. Callers treat an empty address as "no address"
        // and leave out rules that need one.
        if (getIpAddr(ifname.c_str(), addr) != 0)
            addr[0] = '\0';
        out.push_back({ifname, addr});
    }
    return out;
}

std::string wan_name()
{
    char name[32] = "";
    if (getWanIfName(name) != 0)
        return {};
    return name;
}

std::string wan_name_or_say()
{
    std::string wan = wan_name();
    if (wan.empty())
        printf("ERROR=> Can't get WAN interface name\n");
    return wan;
}

void refresh_wan_ip()
{
    // The buffer is cleared before and after a failed read, so no partial result survives.
    memset(szWANIP, 0, sizeof szWANIP);
    if (getWANIP(szWANIP) != 0)
        memset(szWANIP, 0, sizeof szWANIP);
}

bool dmz_on()
{
    return qd::cfg::num("DMZEnable") != 0;
}

bool nat_on()
{
    return qd::cfg::on("NATTrans");
}

int log_level()
{
    return qd::cfg::num("FirewallLogLev");
}

// ---------------------------------------------------------------------------

bool is_mask(std::string_view v)
{
    // A bare number is a prefix length of at most two digits and at most 32: "24" passes, while
    // "33" and "024" fail. Anything else must be a dotted address.
    if (digits(v))
        return v.size() <= 2 && std::stoi(std::string(v)) <= 32;
    return is_ipv4(v);
}

bool is_addr(std::string_view v)
{
    size_t slash = v.find('/');
    std::string_view host = v.substr(0, slash);
    if (host.empty() || host.size() > 253 || !alnum(host[0]))
        return false;
    if (!all_of(host, [](char c) { return alnum(c) || c == '.' || c == '-' || c == '_'; }))
        return false;
    return slash == std::string_view::npos || is_mask(v.substr(slash + 1));
}

bool is_port(std::string_view v)
{
    // A port may start with ':', as in ":1024", and may hold letters, so service names pass.
    if (v.empty() || v.size() > 32 || !(alnum(v[0]) || v[0] == ':'))
        return false;
    return all_of(v, [](char c) { return alnum(c) || c == '-' || c == ':' || c == '_' || c == '.'; });
}

bool is_proto(std::string_view v)
{
    if (v.empty() || v.size() > 32 || !alnum(v[0]))
        return false;
    return all_of(v, [](char c) { return alnum(c) || c == '-' || c == '_'; });
}

bool is_ifname(std::string_view v)
{
    // Interface names are limited to 15 characters. '+' is allowed only as the last character:
    // "ppp+" passes and "pp+p" fails.
    if (v.empty() || v.size() > 15 || v[0] == '-' || v[0] == '+')
        return false;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (c == '+' && i + 1 != v.size())
            return false;
        if (!(alnum(c) || c == '.' || c == '_' || c == '-' || c == '+'))
            return false;
    }
    return true;
}

bool proto_has_ports(std::string_view proto)
{
    // The protocols whose match takes --dport, by name or number.
    static const char *const kWithPorts[] = {"tcp", "udp", "sctp", "dccp", "6", "17", "132", "33"};
    // The comparison ignores case, so "TCP" matches "tcp".
    std::string p = lower(proto);
    for (const char *name : kWithPorts) {
        if (p == name)
            return true;
    }
    return false;
}

bool is_port_range(std::string_view port)
{
    size_t dash = port.find('-');
    // Both sides must be digits: "1000-2000" is a range, but "1000-" and "-80" are not.
    return dash != std::string_view::npos && digits(port.substr(0, dash)) && digits(port.substr(dash + 1));
}

std::string dport(std::string_view port)
{
    std::string s(port);
    // The dash becomes iptables' range separator: "1000-2000" turns into "1000:2000". Other values
    // are returned unchanged.
    if (is_port_range(port))
        s[port.find('-')] = ':';
    return s;
}

std::string shown(std::string_view v)
{
    std::string s;
    for (char c : v)
        s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return s;
}

bool key_ok(const char *key, bool (*check)(std::string_view), const char *what)
{
    const char *v = qd::cfg::get(key);
    if (check(v))
        return true;
    // Reports the key, its shown value and what is being left out, then returns false.
    fprintf(stderr, "firewall: %s=\"%s\" is not usable: %s left out\n", key, shown(v).c_str(), what);
    return false;
}

void skip_record(const std::string &record, const char *why)
{
    fprintf(stderr, "firewall: %s skipped: %s\n", record.c_str(), why);
}

// ---------------------------------------------------------------------------

Lock::Lock()
{
    // Takes the firewall semaphore for the object's lifetime, and the destructor releases it.
    firewall_sem_lock();
}

Lock::~Lock()
{
    firewall_sem_unlock();
}

}  // namespace qd::fw
