// qd_utils: the service library's operations from the shell.
//
// One program under three names: run as "firewall" it is the firewall
// applet, as "pppctl" the PPP session applet, and under any other name its
// first argument is a command word.  Each is dispatched from one table
// below (kCommands, kFirewall, kPppctl): what the tool does is read there.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nvram.h"
#include "qd/cfg.h"
#include "qd/dhcps.h"
#include "qd/sys.h"
#include "qd_utils.h"
#include "qdlog.h"
#include "qdutils.h"

namespace {

// Exact equality, used by the command table and pppctl. The firewall applet matches by substring
// instead.
bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

// ---------------------------------------------------------------------------
// Commands

// What a command takes after its word.
enum class Needs {
    // The handler receives "" when no word is given.
    nothing,  // extra words are ignored
    // The handler receives "" here, because a present word never reaches it.
    none,     // an extra word prints the usage
    // A missing word prints usage_missing (or usage). An unknown word is left for the handler to
    // answer with kUsage.
    action,   // one of the handler's words (start, stop, ...)
    // The word is passed to the handler unchecked.
    value,    // any one word
};

// A handler's result: the exit status, or kUsage to have the row's usage
// printed and its usage status returned.
constexpr int kUsage = INT_MIN;

// One row of kCommands. run_command matches word exactly, checks the second argument against
// needs, then calls the handler with that argument or "".
struct Command {
    const char *word;
    Needs needs;
    int (*handler)(const char *arg);
    // Null on the Needs::nothing rows, which print no usage of their own.
    const char *usage;   // printed as it is, a line each
    // The exit status returned with the usage text: 1 on the ntp, syslog, dhcpr, bridge and
    // WPS_restart rows, 0 on the others.
    int usage_status;
    // Set only on lan_service, guestport and ifilter, whose text for a missing word differs from
    // the one for an unknown word.
    const char *usage_missing = nullptr;  // for no action, when it differs
};

// Turns the value qd::run returns into the tool's exit status, through qd::exit_code.
int status_of(int rc) { return qd::exit_code(rc); }

// The settings files of the configuration store go up to this size.
constexpr int kConfigMax = 0x410000;

// "start" puts the daemon in the background with '&', so qd::run does not wait for it. "restart"
// returns ntp_restart's own value.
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

// The comma operator discards what each call returns, so these exit with fixed statuses: 1 for
// wan_up and wan_down, 0 for wan_restart and wan_sem_init.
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

// "restart" clears the routes before adding them. Every recognised action exits 1.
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
    // Only "start" needs the WAN interface name, read into a 10-byte buffer before upnp_start.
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
    // An unknown word leaves op null, so nothing runs and the command still exits 0 without
    // printing usage.
    int (*op)(void) = is(a, "start") ? mpppoe_start : is(a, "stop") ? mpppoe_stop : is(a, "restart") ? mpppoe_restart : nullptr;
    if (op) {
        // The semaphore is held only around the one operation.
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

// Accepts a plain decimal from 1 to 4294967295. "86400" is recorded, while "0", "12s" and
// "99999999999" print the error. Both paths exit 0.
int cmd_dhcp_lease_time(const char *a)
{
    // Cleared first so that an ERANGE left by earlier code does not reject a valid number.
    errno = 0;
    char *end = nullptr;
    unsigned long long seconds = strtoull(a, &end, 10);
    // strtoull accepts a leading minus and negates the result modulo 2^64, so
    // "-18446744073709551615" would parse as 1 without the '-' test.
    if (*a == '-' || end == a || *end || errno || seconds < 1 || seconds > 4294967295ull) {
        printf("ERROR: DHCP lease time error!\n");
        return 0;
    }
    record_dhcp_lease_time(static_cast<unsigned>(seconds));
    return 0;
}

int cmd_nslookup(const char *a)
{
    // A nonzero result from nslookup counts as failure. Either way the exit status is 0.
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

// "restart" calls bridge_restart with 1. "BR" and "RB" switch bridge to router and router to
// bridge. Every recognised word exits 1.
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
// This command and lan_restart_without_logout differ only in the flag passed, 1 here and 0 below.
int cmd_lan_restart(const char *) { return lan_restart(1), 0; }
int cmd_lan_restart_without_logout(const char *) { return lan_restart(0), 0; }
int cmd_killall(const char *) { return killall_services(), 0; }
int cmd_start_all_services(const char *) { return start_all_services(), 0; }
int cmd_set_dhcps_range(const char *) { return qd::set_dhcps_end(), 0; }

// Radios and WPS.

int cmd_wlan_init(const char *) { return wlan_init(), 0; }
int cmd_snooping_restart(const char *) { return snooping_restart(), 0; }

int cmd_wps_restart(const char *)
{
    // Does nothing unless WPSEnable is "1". Otherwise it stops WPS with 0, then starts it with 1.
    // It exits 1 in both cases.
    if (qd::cfg::is("WPSEnable", "1")) {
        WPS_Control(0);
        WPS_Control(1);
    }
    return 1;
}

int cmd_wps_ozmi(const char *)
{
    // With WIFIApCliEnable "0" the plain trigger runs. Any other value runs the WDS trigger, and
    // that trigger's result is the exit status.
    return qd::cfg::is("WIFIApCliEnable", "0") ? ozmi_wps_trigger() : ozmi_wps_wds_trigger();
}

int cmd_add_pppoe_default_gw(const char *) { return add_pppoe_default_gw(); }

// The configuration store as a whole.

int cmd_default(const char *) { return factory_default(), 0; }
// Writes the configuration store to /tmp/conf.tmp, capped at kConfigMax.
int cmd_save_oldconfig(const char *) { return nvram_save_config_to_ram("/tmp/conf.tmp", kConfigMax), 0; }
// file is the word given. Needs::value ensures it is present, though it is not checked further.
int cmd_save_config(const char *file) { return save_config(file, kConfigMax), 0; }
int cmd_load_config(const char *file) { return load_config(file, kConfigMax), 0; }

// Information and the system log.

int cmd_boot_log(const char *)
{
    // Sets the level before the one entry is added. Exits 0.
    setLogLevel(2, "BOOT");
    addLog(2, "Boot up successfully!!\n");
    return 0;
}

int cmd_get_mac(const char *ifname)
{
    // "vlan0001"/"vlan0002" copy the stored text, which may be long.
    std::vector<char> mac(8192 + 18);
    // Exits 0 whatever getMacAddr does.
    getMacAddr(ifname, mac.data());
    return 0;
}

int cmd_get_info_test(const char *)
{
    // Zero-filled, so a getter that writes nothing prints an empty value. Sixteen bytes fit a
    // dotted quad and its terminator.
    char ip[16] = {}, mask[16] = {}, gw[16] = {};
    printf("WAN Info:\n");
    getWANIP(ip);
    printf("IP: %s\n", ip);
    getNetmask("vlan0002", mask);
    printf("Netmask: %s\n", mask);
    getDefaultGw(gw);
    printf("Gateway: %s\n", gw);
    return 0;
}

int cmd_get_wan_link_info(const char *)
{
    if (!getWanLinkStatus()) {
        printf("Link down\n");
        return 0;
    }
    printf("WAN Lnk Info:\n");
    int speed = getWanLinkSpeed();
    // Speed code 2 prints 1000Mbps and 1 prints 100Mbps. Any other value prints 10Mbps.
    printf("%s\n", speed == 2 ? "\t1000Mbps" : speed == 1 ? "\t100Mbps" : "\t10Mbps");
    printf("%s\n", getWanLinkMultiplexing() ? "\tFull Duplex" : "\tHalf Duplex");
    return 0;
}

int cmd_get_auto_fw_update_time(const char *)
{
    // Both times are printed as the stored text, not converted.
    printf("Time to get firmware list = %s\n", qd::cfg::str("GetFwListTime").c_str());
    printf("Time to update firmware   = %s\n", qd::cfg::str("UpdateFwTime").c_str());
    return 0;
}

// The commands that do work of their own (qd_utils.h).

int cmd_output_countdown(const char *) { qd::utils::output_countdown(); }
int cmd_eco_logout(const char *) { return qd::utils::eco_logout(); }
int cmd_br_iso_mac(const char *) { return qd::utils::br_iso_mac(); }
int cmd_default_chk(const char *key) { return qd::utils::default_chk(key); }
int cmd_version(const char *) { return qd::utils::version(); }
int cmd_check_mac(const char *) { return qd::utils::check_mac(), 0; }
int cmd_wds_detect(const char *) { return qd::utils::wds_detect(); }
int cmd_pptpip(const char *) { return qd::utils::pptpip(); }
int cmd_checkpptp(const char *which) { return qd::utils::checkpptp(which); }
int cmd_killpptp(const char *) { return qd::utils::killpptp(), 0; }
int cmd_set_session_number(const char *) { return qd::utils::set_session_number(); }
int cmd_reset_channel(const char *) { return qd::utils::reset_channel(); }
int cmd_reset_dfs(const char *) { return qd::utils::reset_dfs(); }
int cmd_port_bridge_on(const char *) { return qd::utils::port_bridge_on(); }
int cmd_get_user_agent(const char *) { return qd::utils::get_user_agent(); }

// Searched top to bottom for the first exact match of the first argument.
const Command kCommands[] = {
    {"ntp", Needs::action, cmd_ntp, "Usage: qd_utils ntp start|stop|restart", 1},
    {"output_countdwon", Needs::nothing, cmd_output_countdown, nullptr, 0},
    {"eco_logout", Needs::nothing, cmd_eco_logout, nullptr, 0},
    {"br_iso_mac", Needs::nothing, cmd_br_iso_mac, nullptr, 0},
    {"default_chk", Needs::value, cmd_default_chk, "Usage: qd_utils default_chk <key>", 0},
    {"version", Needs::nothing, cmd_version, nullptr, 0},
    {"wan_up", Needs::nothing, cmd_wan_up, nullptr, 0},
    {"wan_down", Needs::nothing, cmd_wan_down, nullptr, 0},
    {"wan_service", Needs::action, cmd_wan_service, "Usage:\nqd_utils wan_servicce <start/stop>:", 0},
    {"lan_service", Needs::action, cmd_lan_service, "Usage:\nqd_utils lan_servicce <start/stop>:", 0,
     "Usage:\nqd_utils lan_servicce start"},
    {"guestport", Needs::action, cmd_guestport, "Usage:\nqd_utils guestport <start/stop/restart>:", 0,
     "Usage:\nqd_utils guestport start"},
    {"guestport_init", Needs::nothing, cmd_guestport_init, nullptr, 0},
    {"ifilter", Needs::action, cmd_ifilter, "Usage:\nqd_utils ifilter <start/stop/restart>:", 0,
     "Usage:\nqd_utils ifilter start/stop/restart"},
    {"snooping_restart", Needs::none, cmd_snooping_restart, "Usage:\nqd_utils snooping_restart", 0},
    {"default", Needs::none, cmd_default, "Usage:\nqd_utils default", 0},
    {"static_route", Needs::action, cmd_static_route, "Usage:\nqd_utils static_route start/stop", 0},
    {"ddns", Needs::action, cmd_ddns, "Usage:\nqd_utils ddns start/stop", 0},
    {"upnp", Needs::action, cmd_upnp, "Usage:\nqd_utils upnp start/stop", 0},
    {"mppp_route", Needs::action, cmd_mppp_route, "Usage:\nqd_utils mppp_route start/stop/restart", 0},
    {"lan_init", Needs::nothing, cmd_lan_init, nullptr, 0},
    {"wlan_init", Needs::nothing, cmd_wlan_init, nullptr, 0},
    {"lan_restart", Needs::nothing, cmd_lan_restart, nullptr, 0},
    {"lan_restart_without_logout", Needs::nothing, cmd_lan_restart_without_logout, nullptr, 0},
    {"wan_sem_init", Needs::nothing, cmd_wan_sem_init, nullptr, 0},
    {"wan_restart", Needs::nothing, cmd_wan_restart, nullptr, 0},
    {"save_oldconfig", Needs::nothing, cmd_save_oldconfig, nullptr, 0},
    {"save_config", Needs::value, cmd_save_config, "Usage: qd_utils save_config <file>", 0},
    {"load_config", Needs::value, cmd_load_config, "Usage: qd_utils load_config <file>", 0},
    {"killall", Needs::nothing, cmd_killall, nullptr, 0},
    {"syslog", Needs::action, cmd_syslog, "Usage: qd_utils syslog start|stop|restart", 1},
    {"boot_log", Needs::nothing, cmd_boot_log, nullptr, 0},
    {"getMAC", Needs::value, cmd_get_mac, "Usage: qd_utils getMAC <interface>", 0},
    {"dhcpr", Needs::action, cmd_dhcpr, "Usage: qd_utils dhcpr [start|stop]", 1},
    {"dhcp_lease_time", Needs::value, cmd_dhcp_lease_time, "Usage: qd_utils dhcp_lease_time <seconds>", 0},
    {"nslookup", Needs::value, cmd_nslookup, "Usage: qd_utils nslookup <name>", 0},
    {"GetInfoTest", Needs::none, cmd_get_info_test, "Usage:\nqd_utils GetInfoTest", 0},
    {"GetWanLinkInfo", Needs::none, cmd_get_wan_link_info, "Usage:\nqd_utils GetWanLinkInfo", 0},
    {"bridge", Needs::action, cmd_bridge, "Usage: qd_utils bridge [restart | BR | RB]", 1},
    {"WPS_restart", Needs::none, cmd_wps_restart, "Usage:\nqd_utils WPS_restart", 1},
    {"SetDHCPSRange", Needs::none, cmd_set_dhcps_range, "Usage:\nqd_utils SetDHCPSRange", 0},
    {"check_MAC", Needs::nothing, cmd_check_mac, nullptr, 0},
    {"wds_detect", Needs::nothing, cmd_wds_detect, nullptr, 0},
    {"pptpip", Needs::nothing, cmd_pptpip, nullptr, 0},
    {"checkpptp", Needs::action, cmd_checkpptp, "Usage: qd_utils checkpptp WAN|LAN", 0},
    {"killpptp", Needs::nothing, cmd_killpptp, nullptr, 0},
    {"set_session_number", Needs::nothing, cmd_set_session_number, nullptr, 0},
    {"reset_channel", Needs::nothing, cmd_reset_channel, nullptr, 0},
    {"add_pppoe_default_gw", Needs::nothing, cmd_add_pppoe_default_gw, nullptr, 0},
    {"WPS_OZMI", Needs::nothing, cmd_wps_ozmi, nullptr, 0},
    {"reset_dfs", Needs::nothing, cmd_reset_dfs, nullptr, 0},
    {"port_bridge_on", Needs::nothing, cmd_port_bridge_on, nullptr, 0},
    {"get_user_agent", Needs::nothing, cmd_get_user_agent, nullptr, 0},
    {"get_auto_fw_update_time", Needs::nothing, cmd_get_auto_fw_update_time, nullptr, 0},
    // The end of the boot (/etc/init.d/rcS).
    {"start_all_services", Needs::nothing, cmd_start_all_services, nullptr, 0},
};

// Prints the text with a trailing newline. Multi-line usages carry their own embedded newlines.
int usage(const char *text, int status)
{
    printf("%s\n", text);
    return status;
}

// argv[1] always exists because main returns early when argc is 1. Words after argv[2] are
// ignored. For example, "qd_utils ntp" prints the ntp usage and exits 1, "qd_utils default x"
// prints its usage and exits 0, and "qd_utils wan_up x" runs wan_up.
int run_command(int argc, char **argv)
{
    for (const Command &c : kCommands) {
        if (!is(argv[1], c.word))
            continue;
        const char *arg = argc > 2 ? argv[2] : nullptr;
        if ((c.needs == Needs::action || c.needs == Needs::value) && !arg)
            return usage(c.usage_missing ? c.usage_missing : c.usage, c.usage_status);
        if (c.needs == Needs::none && arg)
            return usage(c.usage, c.usage_status);
        // Absent words become "", so no handler has to test for null.
        int rc = c.handler(arg ? arg : "");
        return rc == kUsage ? usage(c.usage, c.usage_status) : rc;
    }
    // Returned from main, -1 becomes exit status 255.
    printf("Argument Invalid!!\n");
    return -1;
}

// ---------------------------------------------------------------------------
// The firewall applet: the first argument is matched by substring, in the
// table's order (so "sem_init" is found before "init", and the
// "..._rules_restart" words before "restart").  Every rule change runs
// under the firewall semaphore.

enum class Takes {
    // No name; the action receives "".
    nothing,
    wan,    // the WAN interface (getWanIfName2)
    iface,  // an interface name, the second argument
};

// locked is false only on the sem_init row, which sets up the semaphore that every other row
// takes.
struct Keyword {
    const char *word;
    Takes takes;
    bool locked;
    void (*action)(const char *ifname);
};

void fw_sem_init(const char *) { firewall_sem_init(); }
// Forwarding is stopped while the firewall is initialised and turned back on afterwards.
void fw_init(const char *) { stop_forward(), init_firewall(), start_forward(); }
void fw_clear(const char *) { clear_all_rules(); }
void fw_wan_start(const char *wan) { start_WAN_Firewall(wan), start_masquerade(wan), start_forward(); }
void fw_wan_stop(const char *wan) { stop_WAN_Firewall(wan), stop_masquerade(wan); }
void fw_lan_start(const char *) { start_LAN_Firewall(); }
void fw_common_stop(const char *) { stop_common_rules(); }
void fw_common_start(const char *) { add_common_rules(); }
void fw_common_restart(const char *) { stop_common_rules(), add_common_rules(); }
void fw_wan_rules_stop(const char *wan) { stop_wan_rules(wan); }
void fw_wan_rules_start(const char *wan) { add_wan_rules(wan); }
void fw_wan_rules_restart(const char *wan) { stop_wan_rules(wan), add_wan_rules(wan); }
void fw_unip_restart(const char *) { unnumbered_ip_restart(); }
void fw_pt_stop(const char *) { stop_NAT_Passthrough(); }
void fw_pt_start(const char *) { add_NAT_Passthrough(); }
void fw_masq_start(const char *ifname) { start_masquerade(ifname); }
void fw_masq_stop(const char *ifname) { stop_masquerade(ifname); }
void fw_forward_stop(const char *) { stop_forward(); }
void fw_forward_start(const char *) { start_forward(); }
// The full rebuild ("prf_restart", "dmz_restart" and "mcl_restart" run it
// too, by substring).
void fw_restart(const char *wan)
{
    // Rules are cleared and forwarding stopped before anything is rebuilt. Forwarding comes back
    // last, after the LAN, WAN and masquerade rules are in place.
    clear_all_rules();
    stop_forward();
    init_firewall();
    start_LAN_Firewall();
    start_WAN_Firewall(wan);
    start_masquerade(wan);
    start_forward();
}

// For example, "firewall dmz_restart" matches only the last row and runs the full rebuild, while
// "firewall url_start" matches no row and prints kFirewallUsage.
const Keyword kFirewall[] = {
    {"sem_init", Takes::nothing, false, fw_sem_init},
    {"init", Takes::nothing, true, fw_init},
    {"clear", Takes::nothing, true, fw_clear},
    {"wan_start", Takes::wan, true, fw_wan_start},
    {"wan_stop", Takes::wan, true, fw_wan_stop},
    {"lan_start", Takes::nothing, true, fw_lan_start},
    {"common_rules_stop", Takes::nothing, true, fw_common_stop},
    {"common_rules_start", Takes::nothing, true, fw_common_start},
    {"common_rules_restart", Takes::nothing, true, fw_common_restart},
    {"wan_rules_stop", Takes::wan, true, fw_wan_rules_stop},
    {"wan_rules_start", Takes::wan, true, fw_wan_rules_start},
    {"wan_rules_restart", Takes::wan, true, fw_wan_rules_restart},
    {"unip_restart", Takes::nothing, true, fw_unip_restart},
    {"pt_stop", Takes::nothing, true, fw_pt_stop},
    {"pt_start", Takes::nothing, true, fw_pt_start},
    {"masq_start", Takes::iface, true, fw_masq_start},
    {"masq_stop", Takes::iface, true, fw_masq_stop},
    {"forward_stop", Takes::nothing, true, fw_forward_stop},
    {"forward_start", Takes::nothing, true, fw_forward_start},
    {"restart", Takes::wan, true, fw_restart},
};

// Printed when no row's word occurs in the first argument.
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

// The name is resolved before the lock is taken, so a lookup that fails returns -1 without
// touching the semaphore. Once the action runs, the result is always 0.
int run_keyword(const Keyword &k, int argc, char **argv)
{
    char wan[10] = {};
    const char *name = "";
    if (k.takes == Takes::wan) {
        // Fails both when the lookup returns nonzero and when it leaves the name empty.
        if (getWanIfName2(wan) != 0 || !*wan) {
            printf("ERROR=> Can't get WAN interface name\n");
            return -1;
        }
        name = wan;
    } else if (k.takes == Takes::iface) {
        if (argc < 3) {
            printf("Usage:\n\tfirewall %s <Inerface Name>\n", k.word);
            return -1;
        }
        name = argv[2];
        // It reaches iptables' command lines.
        if (!qd::utils::is_ifname(name)) {
            printf("firewall %s: \"%s\" is not an interface name\n", k.word, name);
            return -1;
        }
    }
    // The lock and unlock bracket only the action, and both use the same locked flag.
    if (k.locked)
        firewall_sem_lock();
    k.action(name);
    if (k.locked)
        firewall_sem_unlock();
    return 0;
}

// Runs the first row whose word occurs anywhere in argv[1], not only at its start.
int firewall_applet(int argc, char **argv)
{
    const char *word = argv[1];
    for (const Keyword &k : kFirewall)
        if (strstr(word, k.word))
            return run_keyword(k, argc, argv);
    fputs(kFirewallUsage, stdout);
    return -1;
}

// ---------------------------------------------------------------------------
// The PPP applet: exact words; the session commands take a number 1 to 5.

constexpr int kSessions = 5;

struct PppWord {
    const char *word;
    bool session;
    int (*action)(int n);
};

// init_interface_name runs before start and options but not before stop.
int ppp_stop(int) { return ps_stop(); }
int ppp_start(int) { return init_interface_name(), ps_start(); }
int ppp_options(int) { return init_interface_name(), make_options(); }

const PppWord kPppctl[] = {
    {"stop", false, ppp_stop},
    {"start", false, ppp_start},
    {"options", false, ppp_options},
    {"ppp_stop", true, stop_single_pppd},
    {"ppp_start", true, start_single_pppd},
};

// The session number 1 to 5 of `arg`, or 0.
int pppctl_session(const char *arg)
{
    // Examples: "3" and "03" give 3, while "6", "2x" and "" give 0, because "" leaves end at arg.
    if (!arg)
        return 0;
    char *end = nullptr;
    long n = strtol(arg, &end, 10);
    return end != arg && *end == '\0' && n >= 1 && n <= kSessions ? static_cast<int>(n) : 0;
}

int pppctl_applet(int argc, char **argv)
{
    for (const PppWord &p : kPppctl) {
        if (!is(argv[1], p.word))
            continue;
        // Only the session rows read argv[2]. A missing or bad number breaks out of the loop to
        // the usage line.
        int n = p.session ? pppctl_session(argc > 2 ? argv[2] : nullptr) : 0;
        if (p.session && !n)
            break;
        return p.action(n);
    }
    printf("Usage:\npppctl <stop/start/option/ppp_stop 1-%d/ppp_start 1-%d>\n", kSessions, kSessions);
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    // Messages in order with the output of the commands run meanwhile.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // A missing command word prints an error but still exits 0.
    if (argc <= 1) {
        printf("qd_utils:ERROR==>No argument!!\n");
        return 0;
    }
    const char *name = argv[0];
    // The applet is chosen only by an exact argv[0], either the bare name or the /usr/sbin path.
    // Any other path, such as ./firewall, reaches run_command, which reads argv[1] as a command
    // word.
    if (is(name, "firewall") || is(name, "/usr/sbin/firewall")) {
        firewall_applet(argc, argv);
        // The applet's own result is discarded. Both applets always exit 1.
        return 1;
    }
    if (is(name, "pppctl") || is(name, "/usr/sbin/pppctl")) {
        pppctl_applet(argc, argv);
        return 1;
    }
    return run_command(argc, argv);
}
