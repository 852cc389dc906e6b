// qd_utils as the shell runs it: dispatch by name and command word, the
// usage of each row, the pppctl and firewall applets, and the commands that
// do work of their own (the switch's WAN MAC entry, the update user agent).
#include <gtest/gtest.h>

#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <vector>

#include "nvram.h"
#include "qd/sys.h"
#include "qdtest/io.h"

namespace {

struct Result {
    int status;
    std::string out;
};

Result run(const std::string &cmd)
{
    auto r = qdtest::run_reading(cmd + " 2>&1");
    return {r.status, r.out};
}

std::string key(const char *name)
{
    const char *v = nvram_get(name);
    return v ? v : "";
}

// Returns the whole log file, or an empty string when it does not exist; callers keep its earlier
// length and compare only the part past it, so only lines added by one command are checked.
std::string stand_ins()
{
    return qdtest::try_read_file("/var/sim/log/standins").value_or("");
}

// Each row gives a command line, the exit status it must end with and its exact combined output; a
// null output means the text is not compared, only required to hold no "Usage".
TEST(QdUtils, Dispatch)
{
    struct Case {
        const char *cmd;
        int status;
        const char *out;
    } cases[] = {
        {"qd_utils", 0, "qd_utils:ERROR==>No argument!!\n"},
        {"qd_utils no_such_word", 255, "Argument Invalid!!\n"},
        {"qd_utils WAN_UP", 255, "Argument Invalid!!\n"},
        {"qd_utils wan_service", 0, "Usage:\nqd_utils wan_servicce <start/stop>:\n"},
        {"qd_utils wan_service restart", 0, "Usage:\nqd_utils wan_servicce <start/stop>:\n"},
        {"qd_utils ntp", 1, "Usage: qd_utils ntp start|stop|restart\n"},
        {"qd_utils ntp now", 1, "Usage: qd_utils ntp start|stop|restart\n"},
        {"qd_utils static_route", 0, "Usage:\nqd_utils static_route start/stop\n"},
        {"qd_utils ddns", 0, "Usage:\nqd_utils ddns start/stop\n"},
        {"qd_utils ddns restart", 1, ""},
        {"qd_utils upnp up", 0, "Usage:\nqd_utils upnp start/stop\n"},
        {"qd_utils mppp_route", 0, "Usage:\nqd_utils mppp_route start/stop/restart\n"},
        {"qd_utils mppp_route now", 0, ""},
        {"qd_utils syslog", 1, "Usage: qd_utils syslog start|stop|restart\n"},
        {"qd_utils dhcpr begin", 1, "Usage: qd_utils dhcpr [start|stop]\n"},
        {"qd_utils dhcp_lease_time", 0, "Usage: qd_utils dhcp_lease_time <seconds>\n"},
        {"qd_utils dhcp_lease_time 0", 0, "ERROR: DHCP lease time error!\n"},
        {"qd_utils dhcp_lease_time -5", 0, "ERROR: DHCP lease time error!\n"},
        {"qd_utils dhcp_lease_time 12x", 0, "ERROR: DHCP lease time error!\n"},
        {"qd_utils dhcp_lease_time 4294967296", 0, "ERROR: DHCP lease time error!\n"},
        {"qd_utils nslookup", 0, "Usage: qd_utils nslookup <name>\n"},
        {"qd_utils nslookup 'bad name;x'", 0, "Name resolv fail!\n"},
        {"qd_utils wan_sem_init", 0, ""},
        {"pppctl", 0, "qd_utils:ERROR==>No argument!!\n"},
        {"pppctl ppp_start 6", 1, "Usage:\npppctl <stop/start/option/ppp_stop 1-5/ppp_start 1-5>\n"},
        {"pppctl ppp_stop 0", 1, "Usage:\npppctl <stop/start/option/ppp_stop 1-5/ppp_start 1-5>\n"},
        {"pppctl ppp_stop", 1, "Usage:\npppctl <stop/start/option/ppp_stop 1-5/ppp_start 1-5>\n"},
        {"pppctl ppp_start 2x", 1, "Usage:\npppctl <stop/start/option/ppp_stop 1-5/ppp_start 1-5>\n"},
        {"pppctl option", 1, "Usage:\npppctl <stop/start/option/ppp_stop 1-5/ppp_start 1-5>\n"},
        {"/usr/sbin/pppctl options", 1, ""},
        {"/usr/sbin/firewall sem_init", 1, ""},
        {"qd_utils lan_service", 0, "Usage:\nqd_utils lan_servicce start\n"},
        {"qd_utils lan_service go", 0, "Usage:\nqd_utils lan_servicce <start/stop>:\n"},
        {"qd_utils guestport", 0, "Usage:\nqd_utils guestport start\n"},
        {"qd_utils guestport up", 0, "Usage:\nqd_utils guestport <start/stop/restart>:\n"},
        {"qd_utils ifilter", 0, "Usage:\nqd_utils ifilter start/stop/restart\n"},
        {"qd_utils ifilter on", 0, "Usage:\nqd_utils ifilter <start/stop/restart>:\n"},
        {"qd_utils bridge", 1, "Usage: qd_utils bridge [restart | BR | RB]\n"},
        {"qd_utils bridge rb", 1, "Usage: qd_utils bridge [restart | BR | RB]\n"},
        // Every other command that needs a word, without it.
        {"qd_utils default_chk", 0, "Usage: qd_utils default_chk <key>\n"},
        {"qd_utils save_config", 0, "Usage: qd_utils save_config <file>\n"},
        {"qd_utils load_config", 0, "Usage: qd_utils load_config <file>\n"},
        {"qd_utils getMAC", 0, "Usage: qd_utils getMAC <interface>\n"},
        {"qd_utils checkpptp", 0, "Usage: qd_utils checkpptp WAN|LAN\n"},
        {"qd_utils upnp", 0, "Usage:\nqd_utils upnp start/stop\n"},
        {"qd_utils dhcpr", 1, "Usage: qd_utils dhcpr [start|stop]\n"},
        // Commands that take no word, with one.
        {"qd_utils snooping_restart now", 0, "Usage:\nqd_utils snooping_restart\n"},
        {"qd_utils default now", 0, "Usage:\nqd_utils default\n"},
        {"qd_utils GetInfoTest x", 0, "Usage:\nqd_utils GetInfoTest\n"},
        {"qd_utils GetWanLinkInfo x", 0, "Usage:\nqd_utils GetWanLinkInfo\n"},
        {"qd_utils WPS_restart x", 1, "Usage:\nqd_utils WPS_restart\n"},
        {"qd_utils SetDHCPSRange x", 0, "Usage:\nqd_utils SetDHCPSRange\n"},
        // The applets by name only: the path must be theirs exactly.
        {"firewall", 0, "qd_utils:ERROR==>No argument!!\n"},
        {"/usr/sbin/qd_utils GetWanLinkInfo", 0, "Link down\n"},
        {"pppctl ppp_start 0", 1, "Usage:\npppctl <stop/start/option/ppp_stop 1-5/ppp_start 1-5>\n"},
        {"pppctl ppp_stop 6", 1, "Usage:\npppctl <stop/start/option/ppp_stop 1-5/ppp_start 1-5>\n"},
        {"pppctl ppp_stop 1", 1, nullptr},  // the session's stop, whatever it says
        {"pppctl ppp_stop 5", 1, nullptr},
        {"pppctl options", 1, ""},
        {"pppctl STOP", 1, "Usage:\npppctl <stop/start/option/ppp_stop 1-5/ppp_start 1-5>\n"},
    };
    // SCOPED_TRACE labels any failure with the command line of the row, since all rows share the
    // same two expectations.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        Result r = run(c.cmd);
        EXPECT_EQ(r.status, c.status);
        if (c.out) {
            EXPECT_EQ(r.out, c.out);
        } else {
            EXPECT_EQ(r.out.find("Usage"), std::string::npos) << r.out;
        }
    }
}

// The firewall applet's keywords, matched by substring in their order: the
// command lines each runs tell them apart (a full rebuild starts by
// flushing the mangle table).
TEST(QdUtils, FirewallKeywords)
{
    // The applet's full help, compared byte for byte for keywords that only print usage, including
    // the empty argument.
    const char *usage =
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
    // What the trace must show: nothing means no iptables line at all, some means at least one,
    // rebuild means also the mangle-table flush that starts a full rebuild.
    enum Runs { nothing, some, rebuild };
    struct Case {
        const char *args;
        Runs runs;
        const char *out;  // nullptr: not compared
    } cases[] = {
        {"sem_init", nothing, ""},
        {"init", some, nullptr},
        {"restart", rebuild, nullptr},
        {"prf_restart", rebuild, nullptr},
        {"dmz_restart", rebuild, nullptr},
        {"common_rules_restart", some, nullptr},
        {"wan_rules_restart", some, nullptr},
        {"forward_stop", nothing, ""},
        {"mf_stop", nothing, usage},
        {"tr069_port_open", nothing, usage},
        {"", nothing, usage},
        {"masq_start", nothing, "Usage:\n\tfirewall masq_start <Inerface Name>\n"},
        {"masq_stop", nothing, "Usage:\n\tfirewall masq_stop <Inerface Name>\n"},
        {"masq_start 'eth9;id'", nothing, "firewall masq_start: \"eth9;id\" is not an interface name\n"},
    };
    // The firewall semaphore is created before any keyword runs, so each keyword below meets an
    // existing one.
    run("firewall sem_init");
    // An assignment of "1" with router mode "1" lets the applet find a WAN interface name; the end
    // of the test sets "9" to see the opposite case.
    nvram_set("WanIPAssignment", "1");
    nvram_set("RouterMode", "1");
    // Both the bare applet name and its full path must give the same results for every row.
    for (const char *name : {"firewall", "/usr/sbin/firewall"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.args);
            // The old trace is removed so a keyword that runs nothing leaves no file, which reads
            // back as "".
            unlink("/tmp/fw.trace");
            // An empty row is passed as '' so the applet gets one empty argument rather than none;
            // QD_TRACE makes it log each command line with a "+ " prefix.
            Result r = run(std::string("QD_TRACE=/tmp/fw.trace ") + name + " " + (*c.args ? c.args : "''"));
            std::string trace = qdtest::try_read_file("/tmp/fw.trace").value_or("");
            // Every keyword, sem_init included, is expected to end with status 1.
            EXPECT_EQ(r.status, 1);
            if (c.out) {
                EXPECT_EQ(r.out, c.out);
            }
            EXPECT_EQ(trace.find("+ /bin/iptables") != std::string::npos, c.runs != nothing) << trace;
            EXPECT_EQ(trace.find("+ /bin/iptables -t mangle -F\n") != std::string::npos, c.runs == rebuild) << trace;
        }
    }
    // A WAN keyword without a WAN interface changes nothing.
    nvram_set("WanIPAssignment", "9");
    // Only the output from the "ERROR=>" marker on is compared, so lines printed before it do not
    // matter.
    Result r = run("QD_TRACE=/tmp/fw.trace firewall wan_rules_restart");
    EXPECT_EQ(r.out.substr(r.out.find("ERROR=>")), "ERROR=> Can't get WAN interface name\n");
    // All rules and chains of the filter, nat and mangle tables are flushed so later tests start
    // from an empty rule set.
    run("iptables -F; iptables -X; iptables -t nat -F; iptables -t nat -X; iptables -t mangle -F; iptables -t mangle -X");
}

// "restart" (and "prf_restart", by substring) rebuilds the rule set; with
// no WAN interface name it changes nothing.
TEST(QdUtils, FirewallRestart)
{
    run("firewall sem_init");
    nvram_set("WanIPAssignment", "9");
    Result r = run("firewall prf_restart");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.find("ERROR=>")), "ERROR=> Can't get WAN interface name\n") << r.out;
    // grep -c prints "0" when no line matches, so this shows the basic input chain was never
    // created.
    EXPECT_EQ(run("iptables -S | grep -c INPUT_BASIC_TABLE").out, "0\n");
    nvram_set("WanIPAssignment", "1");
    nvram_set("RouterMode", "1");
    // After a restart with a WAN interface, INPUT holds exactly one rule that mentions
    // INPUT_BASIC_TABLE.
    EXPECT_EQ(run("firewall restart >/dev/null; iptables -S INPUT | grep -c INPUT_BASIC_TABLE").out, "1\n");
    // Same cleanup as above, so the rules built here do not reach other tests.
    run("iptables -F; iptables -X; iptables -t nat -F; iptables -t nat -X; iptables -t mangle -F; iptables -t mangle -X");
}

TEST(QdUtils, SemaphoreInit)
{
    // ASSERT stops the test at once, since the semaphore checks below make no sense if either init
    // command failed.
    ASSERT_EQ(run("firewall sem_init").status, 1);
    ASSERT_EQ(run("qd_utils wan_sem_init").status, 0);
    // semget with flags 0 only opens an existing set, so a negative id means the key was never
    // created; each set's first semaphore must hold 1.
    for (int k : {6444, 567, 890}) {
        int id = semget(k, 1, 0);
        ASSERT_GE(id, 0) << k;
        EXPECT_EQ(semctl(id, 0, GETVAL), 1) << k;
    }
}

// The switch entry is written once per MAC in use, and rewritten (after
// clearing the table) only when the other MAC comes into use.
TEST(QdUtils, PortBridgeOn)
{
    // Worked row: pbever "1" with InternetDefMacUse "0" moves from the WAN MAC to the Internet
    // MAC, so the table is cleared, 0a0b0c0d0e0f is added and pbever becomes "2"; "1" or ""
    // selects the WAN MAC and pbever "1", and pbever "3" runs nothing and ends with status 2.
    struct Case {
        const char *pbever, *def_use;
        const char *switch_calls;  // stand-in log lines added
        const char *pbever_after;
        int status;
    } cases[] = {
        {"", "1", "switch add 0002030405aa 00000010 2\n", "1", 0},
        {"0", "0", "switch add 0a0b0c0d0e0f 00000010 2\n", "2", 0},
        {"1", "1", "", "1", 0},
        {"1", "0", "switch clear\nswitch add 0a0b0c0d0e0f 00000010 2\n", "2", 0},
        {"2", "0", "", "2", 0},
        {"2", "", "switch clear\nswitch add 0002030405aa 00000010 2\n", "1", 0},
        {"3", "1", "", "3", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("pbever ") + c.pbever + " InternetDefMacUse " + c.def_use);
        nvram_set("pbever", c.pbever);
        nvram_set("InternetDefMacUse", c.def_use);
        // Both MACs are stored uppercase with colons; the switch lines expect them lowercase with
        // the colons removed.
        nvram_set("WanMacAddr", "00:02:03:04:05:AA");
        nvram_set("InternetMacAddr", "0A:0B:0C:0D:0E:0F");
        std::string before = stand_ins();
        Result r = run("qd_utils port_bridge_on");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(stand_ins().substr(before.size()), c.switch_calls);
        EXPECT_EQ(key("pbever"), c.pbever_after);
    }
    // A MAC that is not one leaves the switch alone.
    nvram_set("pbever", "0");
    nvram_set("InternetDefMacUse", "0");
    nvram_set("InternetMacAddr", "0A:0B:0C:0D:0E:0F;reboot");
    std::string before = stand_ins();
    Result r = run("qd_utils port_bridge_on");
    EXPECT_EQ(r.out, "port_bridge_on: \"0A:0B:0C:0D:0E:0F;reboot\" is not a MAC address; switch left as it is\n");
    EXPECT_EQ(stand_ins(), before);
    EXPECT_EQ(key("pbever"), "0");
}

// Writes the text with fputs, so no newline is added (matching "echo -n" in the tool), and keeps
// the 32 hex digits that md5sum prints before the file name.
std::string md5(const std::string &text)
{
    FILE *f = fopen("/tmp/md5-in", "w");
    fputs(text.c_str(), f);
    fclose(f);
    auto r = qdtest::run_reading("md5sum /tmp/md5-in | cut -d ' ' -f 1");
    return r.out.substr(0, 32);
}

// Worked row "aad0": AutoSwitch 3 in router mode gives "a", AutoFwUpdateMode 3 gives "a",
// WanMethod 1 gives "d", and a final "0" is always added.
TEST(QdUtils, UserAgent)
{
    struct Case {
        std::vector<const char *> store;
        const char *code;
    } cases[] = {
        {{"AutoSwitch=3", "RouterMode=1", "AutoFwUpdateMode=3", "WanMethod=1"}, "aad0"},
        {{"AutoSwitch=3", "RouterMode=0", "AutoFwUpdateMode=2"}, "bb00"},
        {{"AutoSwitch=1", "RouterMode=1", "AutoFwUpdateMode=1", "WanMethod=2", "UnIPEnable=1"}, "ccf0"},
        {{"AutoSwitch=1", "RouterMode=0", "AutoFwUpdateMode=0"}, "d00"},
        {{"AutoSwitch=2", "RouterMode=0", "WIFIApCliEnable=0"}, "dd00"},
        {{"AutoSwitch=4", "RouterMode=0", "WIFIApCliEnable=1"}, "ed00"},
        {{"AutoSwitch=2", "RouterMode=1", "WanMethod=2", "UnIPEnable=0"}, "edc0"},
        {{"AutoSwitch=1", "RouterMode=1", "WanMethod=3"}, "cde0"},
        {{"AutoSwitch=1", "RouterMode=1", "WanMethod=4", "WanCheckStatus=2", "WanIPAssignment=1"}, "cdk0"},
        {{"AutoSwitch=1", "RouterMode=1", "WanMethod=4", "WanCheckStatus=3", "WanIPAssignment=1"}, "cdb0"},
        {{"AutoSwitch=1", "RouterMode=1", "WanMethod=4", "WanCheckStatus=5", "WanIPAssignment=2"}, "cda0"},
        {{"AutoSwitch=1", "RouterMode=1", "WanMethod=4", "WanCheckStatus=5", "WanIPAssignment=3"}, "cdk0"},
        {{"AutoSwitch=1", "RouterMode=1", "WanMethod=9"}, "cd0"},
    };
    // Every state key is unset before each row, so a key a row leaves out does not keep the
    // previous row's value.
    const char *keys[] = {"AutoSwitch", "RouterMode", "AutoFwUpdateMode", "WanMethod", "UnIPEnable",
                          "WIFIApCliEnable", "WanCheckStatus", "WanIPAssignment"};
    nvram_set("ModelName", "QXR-410TMN");
    nvram_set("Region", "JP");
    nvram_set("IdentificationInfo", "ID42");
    // The version field is the third word of this text, "2.60", which must also be stored as
    // CurrentFwVersion.
    nvram_set("FirmwareVersionCopy", "QXR-410TMN Version 2.60");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        for (const char *k : keys)
            nvram_unset(k);
        for (const char *kv : c.store) {
            std::string s = kv;
            // Each entry is split at its first '=', so the value itself may hold further '='
            // signs.
            nvram_set(s.substr(0, s.find('=')).c_str(), s.substr(s.find('=') + 1).c_str());
        }
        unlink("/tmp/ua.trace");
        Result r = run("QD_TRACE=/tmp/ua.trace qd_utils get_user_agent");
        std::string fields = std::string("QXR-410TMN-JP%ID42%2.60%") + c.code;
        std::string agent = "TalvenoBBS%" + fields + "%" + md5("quernsodTalvenoBBS%" + fields);
        EXPECT_EQ(key("AutoFwUpdateUserAgent"), agent);
        EXPECT_EQ(r.out, "AutoFwUpdateUserAgent = \"" + agent + "\"\n");
        EXPECT_EQ(key("CurrentFwVersion"), "2.60");
        // The trace must hold exactly the one digest command and its status line "= 0", with the
        // seed's fields in the same order as the agent's.
        EXPECT_EQ(qdtest::try_read_file("/tmp/ua.trace").value_or(""),
                  "+ echo -n quernsodTalvenoBBS%" + fields + " | md5sum | awk '{print $1}' > /tmp/device_info_md5\n= 0\n");
        // The tool removes the digest file after reading it back.
        EXPECT_FALSE(qdtest::try_read_file("/tmp/device_info_md5").has_value());
    }
    // Store texts reach the digest's command line as data only.
    nvram_set("IdentificationInfo", "x'$(touch /tmp/pwned)`touch /tmp/pwned`");
    run("qd_utils get_user_agent");
    EXPECT_FALSE(qdtest::try_read_file("/tmp/pwned").has_value());
    // The rows' last store (WanMethod 9) is still set, so the code is "cd0"; the agent's length
    // must equal the fields with the hostile text taken literally plus 32 digest characters.
    EXPECT_EQ(key("AutoFwUpdateUserAgent").size(), std::string("TalvenoBBS%QXR-410TMN-JP%x'$(touch /tmp/pwned)`touch /tmp/pwned`%2.60%cd0%").size() + 32);
}

}  // namespace
