// qd_utils: the service library's operations from the shell.
//
// One program under three names: run as "firewall" it is the firewall
// applet, as "pppctl" the PPP session applet, and under any other name its
// first argument is a command word.  Each is dispatched from one table
// below: the word, what it needs after it, the handler and the usage text.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qd/dhcps.h"
#include "qd/sys.h"
#include "qd_utils.h"
#include "qdutils.h"

namespace {

// ---------------------------------------------------------------------------
// Commands

// What a command takes after its word.
enum class Needs {
    nothing,  // extra words are ignored
    action,   // one of the handler's words (start, stop, ...)
    value,    // any one word
};

// A handler's result: the exit status, or kUsage to have the row's usage
// printed and its usage status returned.
constexpr int kUsage = INT_MIN;

struct Command {
    const char *word;
    Needs needs;
    int (*handler)(const char *arg);
    const char *usage;   // printed as it is, a line each
    int usage_status;
    const char *usage_missing = nullptr;  // for no action, when it differs
};

bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

int status_of(int rc) { return qd::exit_code(rc); }

int cmd_ntp(const char *a)
{
    if (is(a, "start"))
        return status_of(qd::run("/usr/sbin/ntp start &"));
    if (is(a, "stop"))
        return status_of(qd::run("killall -TERM ntp"));
    if (is(a, "restart"))
        return ntp_restart();
    return kUsage;
}

int cmd_wan_up(const char *) { return wan_up(), 1; }
int cmd_wan_down(const char *) { return wan_down(), 1; }
int cmd_wan_restart(const char *) { return wan_restart(), 0; }
int cmd_wan_sem_init(const char *) { return wan_sem_init(), 0; }

int cmd_wan_service(const char *a)
{
    if (is(a, "start"))
        return wan_service_start(), 0;
    if (is(a, "stop"))
        return wan_service_stop(), 0;
    return kUsage;
}

int cmd_static_route(const char *a)
{
    if (is(a, "start"))
        staticroute_add();
    else if (is(a, "stop"))
        staticroute_clear();
    else if (is(a, "restart"))
        staticroute_clear(), staticroute_add();
    else
        return kUsage;
    return 1;
}

int cmd_ddns(const char *a)
{
    // Another action does nothing.
    if (is(a, "start"))
        ddns_start();
    else if (is(a, "stop"))
        ddns_stop();
    return 1;
}

int cmd_upnp(const char *a)
{
    if (is(a, "start")) {
        char wan[10];
        getWanIfName2(wan);
        upnp_start(wan);
    } else if (is(a, "stop")) {
        upnp_stop();
    } else if (is(a, "restart")) {
        upnp_restart();
    } else {
        return kUsage;
    }
    return 0;
}

// Run by the PPP starts in a process of their own: the rules change under
// the firewall semaphore (mpppoe_* leave it to their callers).
int cmd_mppp_route(const char *a)
{
    int (*op)(void) = is(a, "start") ? mpppoe_start : is(a, "stop") ? mpppoe_stop : is(a, "restart") ? mpppoe_restart : nullptr;
    if (op) {
        firewall_sem_lock();
        op();
        firewall_sem_unlock();
    }
    return 0;
}

int cmd_syslog(const char *a)
{
    if (is(a, "start"))
        syslog_start();
    else if (is(a, "stop"))
        syslog_stop();
    else if (is(a, "restart"))
        syslog_restart();
    else
        return kUsage;
    return 1;
}

int cmd_dhcpr(const char *a)
{
    if (is(a, "start"))
        dhcpr_start();
    else if (is(a, "stop"))
        dhcpr_stop();
    else
        return kUsage;
    return 1;
}

int cmd_dhcp_lease_time(const char *a)
{
    errno = 0;
    char *end = nullptr;
    unsigned long long seconds = strtoull(a, &end, 10);
    if (*a == '-' || end == a || *end || errno || seconds < 1 || seconds > 4294967295ull) {
        printf("ERROR: DHCP lease time error!\n");
        return 0;
    }
    record_dhcp_lease_time(static_cast<unsigned>(seconds));
    return 0;
}

int cmd_nslookup(const char *a)
{
    printf(nslookup(a) != 0 ? "Name resolv fail!\n" : "Name resolv Success!\n");
    return 0;
}

// LAN service, operating modes, boot and stop; guest port.

int cmd_lan_service(const char *a)
{
    if (is(a, "start"))
        return lan_service_start(), 0;
    if (is(a, "stop"))
        return lan_service_stop(), 0;
    return kUsage;
}

int cmd_guestport(const char *a)
{
    if (is(a, "start"))
        return guestport_start(), 0;
    if (is(a, "stop"))
        return guestport_stop(), 0;
    if (is(a, "restart"))
        return guestport_restart(), 0;
    return kUsage;
}

int cmd_ifilter(const char *a)
{
    if (is(a, "start"))
        return ifilter_start(), 0;
    if (is(a, "stop"))
        return ifilter_stop(), 0;
    if (is(a, "restart"))
        return ifilter_restart(), 0;
    return kUsage;
}

int cmd_bridge(const char *a)
{
    if (is(a, "restart"))
        bridge_restart(1);
    else if (is(a, "BR"))
        bridge_to_router();
    else if (is(a, "RB"))
        router_to_bridge();
    else if (is(a, "WDS_start"))
        wds_bridge_start();
    else if (is(a, "WDS_stop"))
        wds_bridge_stop();
    else
        return kUsage;
    return 1;
}

int cmd_guestport_init(const char *) { return guestport_init(), 0; }
int cmd_lan_init(const char *) { return lan_init(), 0; }
int cmd_lan_restart(const char *) { return lan_restart(1), 0; }
int cmd_lan_restart_without_logout(const char *) { return lan_restart(0), 0; }
int cmd_killall(const char *) { return killall_services(), 0; }
int cmd_start_all_services(const char *) { return start_all_services(), 0; }
int cmd_set_dhcps_range(const char *) { return qd::set_dhcps_end(), 0; }

// Radios and WPS.

int cmd_wlan_init(const char *) { return wlan_init(), 0; }
int cmd_snooping_restart(const char *a) { return *a ? kUsage : (snooping_restart(), 0); }

int cmd_wps_restart(const char *a)
{
    if (*a)
        return kUsage;
    if (qd::cfg::is("WPSEnable", "1")) {
        WPS_Control(0);
        WPS_Control(1);
    }
    return 1;
}

int cmd_wps_ozmi(const char *)
{
    return qd::cfg::is("WIFIApCliEnable", "0") ? ozmi_wps_trigger() : ozmi_wps_wds_trigger();
}

int cmd_add_pppoe_default_gw(const char *) { return add_pppoe_default_gw(); }
int cmd_port_bridge_on(const char *) { return qd::utils::port_bridge_on(); }
int cmd_get_user_agent(const char *) { return qd::utils::get_user_agent(); }

const Command kCommands[] = {
    {"ntp", Needs::action, cmd_ntp, "Usage: qd_utils ntp start|stop|restart", 1},
    {"wan_up", Needs::nothing, cmd_wan_up, nullptr, 0},
    {"wan_down", Needs::nothing, cmd_wan_down, nullptr, 0},
    {"wan_service", Needs::action, cmd_wan_service, "Usage:\nqd_utils wan_servicce <start/stop>:", 0},
    {"static_route", Needs::action, cmd_static_route, "Usage:\nqd_utils static_route start/stop", 0},
    {"ddns", Needs::action, cmd_ddns, "Usage:\nqd_utils ddns start/stop", 0},
    {"upnp", Needs::action, cmd_upnp, "Usage:\nqd_utils upnp start/stop", 0},
    {"mppp_route", Needs::action, cmd_mppp_route, "Usage:\nqd_utils mppp_route start/stop/restart", 0},
    {"wan_sem_init", Needs::nothing, cmd_wan_sem_init, nullptr, 0},
    {"wan_restart", Needs::nothing, cmd_wan_restart, nullptr, 0},
    {"syslog", Needs::action, cmd_syslog, "Usage: qd_utils syslog start|stop|restart", 1},
    {"dhcpr", Needs::action, cmd_dhcpr, "Usage: qd_utils dhcpr [start|stop]", 1},
    {"dhcp_lease_time", Needs::value, cmd_dhcp_lease_time, "Usage: qd_utils dhcp_lease_time <seconds>", 0},
    {"nslookup", Needs::value, cmd_nslookup, "Usage: qd_utils nslookup <name>", 0},
    {"add_pppoe_default_gw", Needs::nothing, cmd_add_pppoe_default_gw, nullptr, 0},
    {"port_bridge_on", Needs::nothing, cmd_port_bridge_on, nullptr, 0},
    {"get_user_agent", Needs::nothing, cmd_get_user_agent, nullptr, 0},
    {"lan_service", Needs::action, cmd_lan_service, "Usage:\nqd_utils lan_servicce <start/stop>:", 0,
     "Usage:\nqd_utils lan_servicce start"},
    {"guestport", Needs::action, cmd_guestport, "Usage:\nqd_utils guestport <start/stop/restart>:", 0,
     "Usage:\nqd_utils guestport start"},
    {"guestport_init", Needs::nothing, cmd_guestport_init, nullptr, 0},
    {"ifilter", Needs::action, cmd_ifilter, "Usage:\nqd_utils ifilter <start/stop/restart>:", 0,
     "Usage:\nqd_utils ifilter start/stop/restart"},
    {"lan_init", Needs::nothing, cmd_lan_init, nullptr, 0},
    {"lan_restart", Needs::nothing, cmd_lan_restart, nullptr, 0},
    {"lan_restart_without_logout", Needs::nothing, cmd_lan_restart_without_logout, nullptr, 0},
    {"killall", Needs::nothing, cmd_killall, nullptr, 0},
    // The end of the boot (/etc/init.d/rcS).
    {"start_all_services", Needs::nothing, cmd_start_all_services, nullptr, 0},
    {"bridge", Needs::action, cmd_bridge, "Usage: qd_utils bridge [restart | BR | RB]", 1},
    {"SetDHCPSRange", Needs::nothing, cmd_set_dhcps_range, nullptr, 0},
    {"wlan_init", Needs::nothing, cmd_wlan_init, nullptr, 0},
    {"snooping_restart", Needs::nothing, cmd_snooping_restart, "Usage:\nqd_utils snooping_restart", 0},
    {"WPS_restart", Needs::nothing, cmd_wps_restart, "Usage:\nqd_utils WPS_restart", 1},
    {"WPS_OZMI", Needs::nothing, cmd_wps_ozmi, nullptr, 0},
};

int usage(const char *text, int status)
{
    printf("%s\n", text);
    return status;
}

int run_command(int argc, char **argv)
{
    for (const Command &c : kCommands) {
        if (!is(argv[1], c.word))
            continue;
        const char *arg = argc > 2 ? argv[2] : nullptr;
        if (c.needs != Needs::nothing && !arg)
            return usage(c.usage_missing ? c.usage_missing : c.usage, c.usage_status);
        int rc = c.handler(arg ? arg : "");
        return rc == kUsage ? usage(c.usage, c.usage_status) : rc;
    }
    printf("Argument Invalid!!\n");
    return -1;
}

// ---------------------------------------------------------------------------
// The firewall applet: the first argument is matched by substring, in the
// table's order (so "sem_init" is found before "init").

struct Keyword {
    const char *word;
    int (*handler)(int argc, char **argv);
};

int fw_sem_init(int, char **) { return firewall_sem_init(), 0; }

// The full rebuild ("prf_restart", "dmz_restart" and "mcl_restart" run it
// too, by substring).
int fw_restart(int, char **)
{
    char wan[10];
    if (getWanIfName2(wan) != 0 || !*wan) {
        printf("ERROR=> Can't get WAN interface name\n");
        return -1;
    }
    firewall_sem_lock();
    clear_all_rules();
    stop_forward();
    init_firewall();
    start_LAN_Firewall();
    start_WAN_Firewall(wan);
    start_masquerade(wan);
    start_forward();
    firewall_sem_unlock();
    return 0;
}

const Keyword kFirewall[] = {
    {"sem_init", fw_sem_init},
    {"restart", fw_restart},
};

const char kFirewallUsage[] =
    "Usage:\n"
    "\tfirewall [sem_init|init|clear|restart|lan_start|wan_start|mf_stop|mf_start]\n"
    "\t         [pf_stop|pf_start|dscp_stop|dscp_start|url_stop|url_start|vs_stop|vs_start]\n"
    "\t         [prf_stop|prf_start|dmz_stop|dmz_start|pt_stop|pt_start|mcl_stop|mcl_start]\n"
    "\t         [tr069_port_open|tr069_port_close|masq_start|masq_stop]\n"
    "\n\tsem_init: \t\tinit firewall semaphore\n"
    "\tinit: \t\tinit firewall\n"
    "\tclear: \tclear ALL rules\n"
    "\trestart: \tclear ALL rules and re-apply all rules, called when WAN restart\n"
    "\tlan_start: \tadd common rules, should be called when LAN configured in the first time\n"
    "\tpt_stop: \tVPN pass-through\n"
    "\tpt_start: \tVPN pass-through\n"
    "\tmasq_start: \tStart MASQUERADE on specific interface\n"
    "\tmasq_stop: \tStop MASQUERADE on specific interface\n"
    "\tforward_start: \tStart IP forward\n"
    "\tforward_stop: \tStop IP forward\n"
    "\n";

int firewall_applet(int argc, char **argv)
{
    const char *word = argc > 1 ? argv[1] : "";
    for (const Keyword &k : kFirewall)
        if (*word && strstr(word, k.word))
            return k.handler(argc, argv);
    fputs(kFirewallUsage, stdout);
    return -1;
}

// ---------------------------------------------------------------------------
// The PPP applet.

constexpr int kSessions = 5;

int pppctl_session(const char *arg)
{
    if (!arg)
        return 0;
    char *end = nullptr;
    long n = strtol(arg, &end, 10);
    return end != arg && *end == '\0' && n >= 1 && n <= kSessions ? static_cast<int>(n) : 0;
}

int pppctl_applet(int argc, char **argv)
{
    const char *word = argc > 1 ? argv[1] : "";
    const char *arg = argc > 2 ? argv[2] : nullptr;
    if (is(word, "stop"))
        return ps_stop();
    if (is(word, "start")) {
        init_interface_name();
        return ps_start();
    }
    if (is(word, "options")) {
        init_interface_name();
        return make_options();
    }
    int n = pppctl_session(arg);
    if (n && is(word, "ppp_stop"))
        return stop_single_pppd(n);
    if (n && is(word, "ppp_start"))
        return start_single_pppd(n);
    printf("Usage:\npppctl <stop/start/option/ppp_stop 1-%d/ppp_start 1-%d>\n", kSessions, kSessions);
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc <= 1) {
        printf("qd_utils:ERROR==>No argument!!\n");
        return 0;
    }
    const char *name = argv[0];
    if (is(name, "firewall") || is(name, "/usr/sbin/firewall")) {
        firewall_applet(argc, argv);
        return 1;
    }
    if (is(name, "pppctl") || is(name, "/usr/sbin/pppctl")) {
        pppctl_applet(argc, argv);
        return 1;
    }
    return run_command(argc, argv);
}
