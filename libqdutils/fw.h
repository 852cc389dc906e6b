// What the firewall's source files share: the way their command lines run,
// the WAN interfaces a rule is written for, the LAN prefix, the checks that
// store values pass before they reach a rule, and the firewall lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "qd/shell.h"

namespace qd::fw {

// ---------------------------------------------------------------------------
// Running the rule set's command lines

// Every command line of the firewall goes through these (the command runner,
// or the batch of rules when one is open: see fw_batch.cpp).
int run(const std::string &cmd);
int runf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// With FirewallBatchApply "1", the rules run while a BatchScope exists are
// collected and applied per table when it ends (or at batch_sync).
class BatchScope {
public:
    BatchScope();
    ~BatchScope();
    BatchScope(const BatchScope &) = delete;
    BatchScope &operator=(const BatchScope &) = delete;
};
bool batching();
// Applies what the batch holds (before something else reads or changes the
// tables).
void batch_sync();

// The protection script: lines are collected and then written to
// /tmp/fw_spi.sh (the exported stream fpSPIsh while it is written) and run
// with one command line.  Nothing is run when the file cannot be made.
class Script {
public:
    void add(const std::string &line) { lines_.push_back(line); }
    void addf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    bool empty() const { return lines_.empty(); }
    // Writes and runs the script, then waits `pause_s` seconds.
    void run_script(unsigned pause_s);

private:
    std::vector<std::string> lines_;
};

// Empties `table` ("filter", "nat" or "mangle"), removes its user chains,
// zeroes its counters and sets the policies of its built-in chains to
// ACCEPT: PREROUTING, POSTROUTING and OUTPUT, or for filter (written
// without "-t filter") INPUT, OUTPUT and FORWARD.
void reset_table(const char *table);

// Writes `value` into a /proc file opened for writing ("r+" when `update`).
// False when it cannot be opened; with `report` the path is then reported
// with perror.
bool proc_write(const char *path, const char *value, bool update = false, bool report = false);

// ---------------------------------------------------------------------------
// Modes and interfaces

bool wan_mode4();    // WanIPAssignment "4": the restart operations do nothing
bool pppoe_mode();   // WanIPAssignment "2"
// PPPoE mode with PPPoENumNow not "0": rules marked "for each active session"
// are written once per session.
bool session_mode();
// Sessions n (1 to 5) whose PPPoE<n>No is absent or not "0".
std::vector<int> active_sessions();
inline std::string ppp_if(int session) { return "ppp" + std::to_string(session - 1); }

// The interfaces a per-session rule is written for: each active session's
// ppp interface in session mode, else `wan` alone.
std::vector<std::string> wan_ifaces(const std::string &wan);

// A WAN interface with its address ("" when it has none).
struct WanAddr {
    std::string ifname, addr;
};
// Session mode: each active session with its interface's address; else
// `wan` with szWANIP.
std::vector<WanAddr> wan_addrs(const std::string &wan);

// getWanIfName as a string ("" when there is none).
std::string wan_name();
// The WAN name, or "" after printing "ERROR=> Can't get WAN interface name".
std::string wan_name_or_say();
// Refreshes szWANIP from the WAN interface (empty when it has no address).
void refresh_wan_ip();

// DMZEnable: on when its number is non-zero (an absent key is off).
bool dmz_on();
bool nat_on();  // NATTrans "1"
int log_level();  // FirewallLogLev

// ---------------------------------------------------------------------------
// Store values on rules
//
// Each check accepts what iptables takes at that position and refuses what
// would change the rule's meaning or break its command line.  Every text
// accepted is plain for the shell (qd::shell_plain).  Addresses and MAC
// addresses alone are checked with qd::is_ipv4 and qd::is_mac (check.h).

bool is_addr(std::string_view v);      // -s/-d: address or host name, optional /mask
bool is_mask(std::string_view v);      // dotted mask or prefix length
bool is_port(std::string_view v);      // port, service name or range (":" or "-")
bool is_proto(std::string_view v);     // protocol name or number
bool is_ifname(std::string_view v);    // interface name, "+" wildcard allowed

// A protocol that --dport applies to (by name or number).
bool proto_has_ports(std::string_view proto);
// "100-200" as --dport takes it: "100:200".  Other texts are unchanged.
std::string dport(std::string_view port);
// A port range of two numbers joined by "-".
bool is_port_range(std::string_view port);

// Whether the store key `key` passes `check`; when it does not, a message on
// standard error says that the rules using it (`what`) are left out.
bool key_ok(const char *key, bool (*check)(std::string_view), const char *what);

// Says on standard error that a list record was skipped and why.
void skip_record(const std::string &record, const char *why);

// Text of a value for a message (control characters shown as '?').
std::string shown(std::string_view v);

// ---------------------------------------------------------------------------
// Port forwarding entries (PortForwarding<index + 1>)

struct Forward {
    std::string app, en, wanif, wanip, proto, port, lanip, lanport;
    bool enabled() const { return en == "1"; }
};
// Reads an entry as parsePortForwarding does (aliases of explicit public
// addresses included).  False when a field is missing (silently) or a value
// is not usable on a rule (with a message).  An entry that cannot be used
// comes back with `en` "0".
bool read_forward(int index, Forward &f);
// The guest clients' ACCEPT rules of the NAT loop-back (GP_NAT_LOOPBACK).
void loopback_guest_accepts();

// ---------------------------------------------------------------------------
// The firewall semaphore, held for a scope.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
};

// The frame of the start, stop and restart operations: they do nothing (0)
// with WanIPAssignment "4"; else `body` runs under the firewall lock and
// they give 0.
template <class F>
int operation(F &&body)
{
    if (wan_mode4())
        return 0;
    Lock lock;
    body();
    return 0;
}

// The same for the operations on the WAN interface: -1 (after
// wan_name_or_say's message) when it has no name, else body(wan).
template <class F>
int wan_operation(F &&body)
{
    if (wan_mode4())
        return 0;
    Lock lock;
    std::string wan = wan_name_or_say();
    if (wan.empty())
        return -1;
    body(wan);
    return 0;
}

// ---------------------------------------------------------------------------
// Steps shared between the source files

// Set while firewall_restart runs (it adds the NAT-off SYN-flood allowance
// itself, after the WAN firewall).
extern bool rebuilding;

// The protection step: the script (DMZ off), then web management, NetBIOS
// and ping rules.  szWANIP is refreshed first.
void protect(const std::string &wan);
// Removes the protection chains with their hooks and empties GUI_ACCESS,
// NBT and PING of the mangle table (the rest of the mangle table stays).
void mangle_reset(const std::string &wan);
// The NAT-off allowance for web requests in SYNCFLOOD.
void nat_off_syncflood();
// Ping rules as the protection step writes them.
void ping_rules(const std::string &wan);
// Web management from the WAN: allowed or not, by the store.
void web_access(const std::string &wan);
// The not-allowed form alone.
void web_denied();
// Puts back the hooks of PASSTHROUGH_FILTER, IDENT and LAN_MCL when missing.
void rehook_common_chains();

}  // namespace qd::fw
