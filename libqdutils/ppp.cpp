// PPPoE sessions: pppd's option files, starting and stopping the daemons,
// the default route among the sessions, and the discovery relay between
// the LAN and the WAN.
//
// Session n (1 to 5) is unit k = n - 1: interface ppp<k>, option file
// /tmp/options.<k> (read by the peer file /etc/ppp/peers/pppoe<k>), pid file
// /var/run/ppp<k>.pid.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qdutils.h"
#include "svc.h"

using qd::svc::kPppSessions;
using qd::svc::session_get;
using qd::svc::session_set;

namespace {

// How long pppd may take to end its session (LCP terminate, PADT, ip-down)
// after SIGTERM before it is killed.
constexpr unsigned kPppdEndSeconds = 10;

const char *const kSessionAddressKeys[] = {"IP", "DNS1", "DNS2", "Netmask", "Gateway"};

std::string options_path(int unit) { return qd::format("/tmp/options.%d", unit); }

// A text for a quoted pppd option: a backslash before '"' and '\'.
std::string escaped(const char *text)
{
    std::string out(2 * strlen(text) + 1, '\0');
    escape_account(&out[0], text);
    out.resize(strlen(out.c_str()));
    return out;
}

bool session_in_use(int n)
{
    return qd::cfg::is(qd::svc::session_key(n, "Enable").c_str(), "1") && atoi(session_get(n, "No")) != 0;
}

// The option file of session n.  An option whose value must be a number is
// left out when the value is not one (pppd would take the next line as its
// value and reject the file).
std::string options_text(int n)
{
    std::string o;
    auto line = [&o](const std::string &text) {
        o += text;
        o += '\n';
    };
    auto numeric = [&](const char *option, const char *value) {
        if (qd::is_number(value))
            line(qd::format("%s %s", option, value));
    };

    line(qd::format("linkname \"%s\"", escaped(session_get(n, "Name")).c_str()));
    if (n == qd::cfg::num("PPPoEDefault"))
        line("defaultroute");
    // Only session 1 asks for a fixed address; PPPoE1IP is also its status
    // key, so an empty or garbled value asks for none.
    const char *fixed = qd::cfg::get("PPPoE1IP");
    if (n == 1 && qd::cfg::is("PPPoE1IPFixed", "1") && qd::is_ipv4(fixed))
        line(qd::format("%s:", fixed));
    else
        line("noipdefault");
    line("usepeerdns");
    line(qd::format("user \"%s\"", escaped(session_get(n, "Username")).c_str()));
    line(qd::format("password \"%s\"", escaped(session_get(n, "Password")).c_str()));
    line("-detach");

    const char *auth = session_get(n, "AuthType");
    if (strcmp(auth, "PAP") == 0) {
        line("refuse-chap");
        line("refuse-mschap");
        line("refuse-mschap-v2");
        line("refuse-eap");
    } else if (strcmp(auth, "CHAP") == 0) {
        line("refuse-pap");
        line("refuse-eap");
    }

    const char *mode = session_get(n, "Mode");
    bool manual = strcmp(mode, "manual") == 0;
    if (strcmp(mode, "demand") == 0) {
        line("demand");
        numeric("idle", session_get(n, "Idletime"));
    } else if (manual) {
        numeric("idle", session_get(n, "Idletime"));
    }
    if (!manual)
        line("persist");
    line("maxfail 0");
    line("holdoff 30");
    if (strcmp(session_get(n, "KeepAlive"), "1") == 0) {
        numeric("lcp-echo-interval", session_get(n, "Redialtime"));
        line("lcp-echo-failure 6");
    }
    numeric("mtu", session_get(n, "MTU"));
    numeric("mru", session_get(n, "MRU"));
    line(qd::format("unit %d", n - 1));
    line("plugin rp-pppoe.so ");
    const char *ac = session_get(n, "AC");
    if (*ac)
        line(qd::format("rp_pppoe_ac \"%s\"", escaped(ac).c_str()));
    const char *service = session_get(n, "Service");
    if (*service)
        line(qd::format("rp_pppoe_service \"%s\"", escaped(service).c_str()));
    line(qd::svc::kWanVlan);
    line("");
    return o;
}

// The file holds the account's password: it is made for the owner only.
bool write_private(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0;
    const char *p = text.data();
    size_t left = text.size();
    while (ok && left > 0) {
        ssize_t w = write(fd, p, left);
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    return close(fd) == 0 && ok;
}

// Before a demand-dialled session starts: a resolver file from the sessions,
// and the LAN's DNS relay started again on it.
void refresh_dns()
{
    qd::run("/usr/shell/refresh-dns");
    qd::sleep_s(1);
    qd::run("/usr/shell/dnsmasq.sh stop");
    qd::sleep_s(1);
    qd::run("/usr/shell/dnsmasq.sh start");
}

void dial(int n)
{
    if (strcmp(session_get(n, "Mode"), "demand") == 0)
        refresh_dns();
    std::string cmd = qd::format("pppd call pppoe%i &", n - 1);
    printf("%s\n", cmd.c_str());
    qd::run(cmd);
    qd::sleep_s(5);
}

void clear_session_address(int n)
{
    for (const char *what : kSessionAddressKeys)
        session_set(n, what, "");
}

// Whether `pid` is a running pppd of peer pppoe<unit> ("pppd call pppoe<k>").
bool is_session_pppd(pid_t pid, int unit)
{
    std::vector<std::string> args = qd::svc::process_args(pid);
    if (args.empty())
        return false;
    const std::string &prog = args[0];
    size_t slash = prog.rfind('/');
    if (prog.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "pppd") != 0)
        return false;
    std::string peer = qd::format("pppoe%d", unit);
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "call" && args[i + 1] == peer)
            return true;
    return false;
}

// The pids of session `unit`'s pppd from the process list, as the pid file
// is missing.
std::vector<pid_t> pppd_from_process_list(int unit)
{
    std::vector<pid_t> pids;
    std::string list = qd::format("/tmp/pppoe%d_id", unit);
    qd::runf("ps | grep \"pppd call pppoe%d\" > %s", unit, list.c_str());
    FILE *f = fopen(list.c_str(), "re");
    if (!f)
        return pids;
    std::string peer = qd::format("pppoe%d", unit);
    char buf[512];
    while (fgets(buf, sizeof buf, f)) {
        buf[strcspn(buf, "\n")] = '\0';
        printf("buf=%s\n", buf);
        if (strstr(buf, "grep"))
            break;
        if (!strstr(buf, peer.c_str()))
            continue;
        long pid = strtol(buf, nullptr, 10);
        if (pid > 1)
            pids.push_back(static_cast<pid_t>(pid));
    }
    fclose(f);
    unlink(list.c_str());
    return pids;
}

// Ends one pppd of the session: SIGTERM lets it end the session (PADT,
// ip-down); SIGKILL when it is still there after a while, or at once when
// the session's state is "0".
void end_pppd(pid_t pid, bool kill_at_once)
{
    if (!kill_at_once) {
        kill(pid, SIGTERM);
        if (qd::svc::wait_gone(pid, kPppdEndSeconds))
            return;
    }
    kill(pid, SIGKILL);
    qd::svc::wait_gone(pid, 1);
}

}  // namespace

extern "C" {

int make_options(void)
{
    for (int unit = 0; unit < kPppSessions; ++unit)
        unlink(options_path(unit).c_str());
    // Read once: with detection on, every session is written.
    bool autodetect = qd::cfg::num("PPPoEAutoDetect") != 0;
    for (int n = 1; n <= kPppSessions; ++n) {
        if (!autodetect && !session_in_use(n))
            continue;
        if (autodetect)
            qd::cfg::set("PPPoEAutoDetect", "0");
        std::string path = options_path(n - 1);
        if (!write_private(path, options_text(n))) {
            printf("ERROR in writing %s\n", path.c_str());
            return -1;
        }
    }
    return 1;
}

int pppoe_start(void)
{
    if (make_options() < 0) {
        printf("Creating options file Failed.....\n");
        return -1;
    }
    qd::runf("ifconfig %s up", WanIf);
    for (int n = 1; n <= kPppSessions; ++n) {
        clear_session_address(n);
        if (*session_get(n, "Username") && session_in_use(n) && strcmp(session_get(n, "Mode"), "manual") != 0)
            dial(n);
        qd::sleep_s(3);
    }
    qd::run("/usr/sbin/qd_utils mppp_route restart");
    return 1;
}

int ps_start(void) { return pppoe_start(); }

int stop_pppd(void)
{
    for (int n = 1; n <= kPppSessions; ++n)
        session_set(n, "State", "6");
    qd::run("killall -q -TERM pppd");
    return 1;
}

int ps_stop(void) { return stop_pppd(); }

int stop_single_pppd(int n)
{
    if (n < 1 || n > kPppSessions) {
        printf("ERROD=> invalid ppp index!\n");
        return -1;
    }
    int unit = n - 1;
    bool kill_at_once = strcmp(session_get(n, "State"), "0") == 0;
    std::string pid_path = qd::format("/var/run/ppp%d.pid", unit);

    // Only a running pppd of this very session is signalled: an empty,
    // garbled or stale pid file names nobody (pid 0 would be our own process
    // group) or a stranger.
    // A pid file that names no such pppd is passed over for the process
    // list, as a missing one is.
    std::vector<pid_t> pids;
    if (access(pid_path.c_str(), F_OK) != 0) {
        printf("ERROD=> Fail to open pid file(%d)!\n", unit);
        pids = pppd_from_process_list(unit);
    } else if (auto pid = qd::svc::read_pid_file(pid_path.c_str()); pid && is_session_pppd(*pid, unit)) {
        pids.push_back(*pid);
    } else {
        printf("stop_single_pppd: %s names no pppd of session %d\n", pid_path.c_str(), n);
        pids = pppd_from_process_list(unit);
    }
    for (pid_t pid : pids)
        if (is_session_pppd(pid, unit))
            end_pppd(pid, kill_at_once);

    session_set(n, "State", "6");
    clear_session_address(n);
    if (n == qd::cfg::num("PPPoEDefault"))
        qd::cfg::set("WanCurrentIP", "");
    qd::run("/usr/shell/refresh-dns");
    qd::run("/usr/shell/dnsmasq.sh stop");
    qd::sleep_s(1);
    qd::run("/usr/shell/dnsmasq.sh start");
    qd::sleep_s(5);
    add_pppoe_default_gw();
    return 1;
}

int start_single_pppd(int n)
{
    if (stop_single_pppd(n) < 0)
        return -1;
    if (make_options() < 0) {
        printf("ERROR=> Fail to createoptions file .....\n");
        return -1;
    }
    if (!*session_get(n, "Username") || strcmp(session_get(n, "Enable"), "1") != 0)
        return 0;
    if (!qd::cfg::is("PPPoE_manual", "1"))
        dial(n);
    qd::cfg::set("PPPoE_manual", "0");
    qd::run("/usr/sbin/qd_utils mppp_route restart");
    add_pppoe_default_gw();
    return 1;
}

int add_pppoe_default_gw(void)
{
    const char *def = qd::cfg::get("PPPoEDefault");
    int n = atoi(def);
    if (n < 1 || n > kPppSessions) {
        printf("add_pppoe_default_gw: PPPoEDefault \"%s\" is not a session (1-%d); default route left as it is\n", def,
               kPppSessions);
        return -1;
    }
    qd::runf("route del default dev %s", qd::svc::kWanVlan);
    int count = qd::cfg::num("PPPoENum");
    if (count > kPppSessions)
        count = kPppSessions;
    for (int unit = count - 1; unit >= 0; --unit)
        qd::runf("route del default dev ppp%d", unit);
    const char *state = session_get(n, "State");
    if (strcmp(state, "2") == 0 || strcmp(state, "7") == 0)
        qd::runf("route add default dev ppp%d", n - 1);
    else
        qd::runf("route add default dev %s", qd::svc::kWanVlan);
    return 0;
}

int pppoe_relay(void) { return 1; }

int pppoe_relay_stop(void) { return 1; }

int start_pppoe_relay(void)
{
    if (qd::cfg::on("PPPoERelayEnable"))
        qd::runf("/sbin/pppoe-relay -S %s -C %s", qd::svc::kWanVlan, qd::svc::kLanBridge);
    return 0;
}

int stop_pppoe_relay(void)
{
    qd::run("/usr/bin/killall -q pppoe-relay");
    return 0;
}

int restart_pppoe_relay(void)
{
    stop_pppoe_relay();
    qd::sleep_s(1);
    return start_pppoe_relay();
}

}  // extern "C"
