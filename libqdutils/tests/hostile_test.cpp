// Store values and server answers that would run commands if a shell read
// them as code: every one that reaches a command line, in the library and
// in the address scripts, stays data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qd/shell.h"
#include "qd/sys.h"
#include "qdutils.h"
#include "svc_helpers.h"

using namespace qdutest;

namespace {

// The marker file every hostile value tries to create; each check fails if it exists after the
// code under test has run.
const char kPwned[] = "/tmp/pwned";

// Each value tries to create the marker through a different shell construct: a command separator,
// command substitution, backquotes, breaking out of single or double quotes, a newline, a pipe or
// an and-list. The last four begin with a well-formed address, MAC or domain, so only their tail
// carries the command.
const std::vector<std::string> kHostile = {
    "x;touch /tmp/pwned",
    "$(touch /tmp/pwned)",
    "`touch /tmp/pwned`",
    "x' ; touch /tmp/pwned ; '",
    "x\" ; touch /tmp/pwned ; \"",
    "x\ntouch /tmp/pwned",
    "x|touch /tmp/pwned",
    "x&&touch /tmp/pwned",
    "1.2.3.4;touch /tmp/pwned",
    "192.0.2.1 $(touch /tmp/pwned)",
    "00:11:22:33:44:55;touch /tmp/pwned",
    "*.example.com;touch /tmp/pwned",
};

// The store keys whose values reach a command line, and the operation
// that puts them there.
struct Family {
    const char *what;
    std::vector<std::string> base;  // the rest of a usable configuration
    // Each key gets each hostile value in turn, one key at a time, on top of `base`.
    std::vector<const char *> keys;
    // The operation that reads the keys; it is always run under capture, so its output stays out
    // of the test log.
    void (*op)();
};

const Family kFamilies[] = {
    {"DDNS (dyndns)",
     {"DDNSModuleEnable=1", "DDNSSType=dyndns"},
     {"DDNSDyndnsHost", "DDNSUser", "DDNSPassword"},
     [] { ddns_start(); }},
    {"DDNS (changeip)",
     {"DDNSModuleEnable=1", "DDNSSType=changeip", "WanIPAssignment=1"},
     {"DDNSDyndnsHost", "DDNSUser", "DDNSPassword"},
     [] { ddns_start(); }},
    {"DDNS (tzo)",
     {"DDNSModuleEnable=1", "DDNSSType=tzo"},
     {"DDNSTzoDomain", "DDNSKey", "DDNSEmail"},
     [] { ddns_start(); }},
    {"syslog", {"RlogEnable=1"}, {"RlogServer"}, [] { syslog_start(); }},
    {"DHCP relay", {"DHCPSEnable=0", "DHCPRelayEnable=1"}, {"DHCPSRelayServer1"}, [] { dhcpr_start(); }},
    {"static route",
     {"RouterMode=1", "LanIPAddr=192.168.0.1", "LanNetmask=255.255.255.0",
      "StaticRoute1=_ip=10.1.0.0;_netmask=255.255.0.0;_gw=192.168.0.9;_metric=2;"},
     {"StaticRoute1"},
     [] { staticroute_add(); }},
    {"WAN MAC",
     {"RouterMode=1", "InternetDefMacUse=0", "WanIPAssignment=1"},
     {"InternetMacAddr"},
     [] { wan_restart(); }},
    {"default WAN MAC", {"RouterMode=1", "WanIPAssignment=1"}, {"WanMacAddr"}, [] { wan_restart(); }},
    {"route rule (ip)",
     {"WanIPAssignment=2", "PPPoE1Name=a", "PPPoERouteNum=1", "PPPoERouteRule1Name=a", "PPPoERouteRule1DstType=ip"},
     {"PPPoERouteRule1Data", "PPPoE1IP"},
     [] { mpppoe_start(); }},
    {"route rule (network)",
     {"WanIPAssignment=2", "PPPoE1Name=a", "PPPoERouteNum=1", "PPPoERouteRule1Name=a",
      "PPPoERouteRule1DstType=network"},
     {"PPPoERouteRule1Data"},
     [] { mpppoe_start(); }},
    {"route rule (name)",
     {"WanIPAssignment=2", "PPPoE1Name=a", "PPPoERouteNum=1", "PPPoERouteRule1Name=a", "PPPoERouteRule1DstType=name"},
     {"PPPoERouteRule1Data"},
     [] { mpppoe_start(); }},
    {"route rule (src)",
     {"WanIPAssignment=2", "PPPoE1Name=a", "PPPoERouteNum=1", "PPPoERouteRule1Name=a", "PPPoERouteRule1Type=src"},
     {"PPPoERouteRule1Data"},
     [] { mpppoe_start(); }},
    {"unnumbered range",
     {"WanIPAssignment=2", "UnIPEnable=1", "UnIPIPAddr=203.0.113.65", "UnIPNetmask=255.255.255.248",
      "UnIPIFIndex=1"},
     {"UnIPIPAddr", "UnIPNetmask", "UnIPIFIndex"},
     [] { unnumbered_ip_restart(); }},
    {"UPnP",
     {"UPnPIGDEnable=1", "UPnPUUID=u", "LanIPAddr=192.168.0.1", "LanNetmask=255.255.255.0",
      "FirmwareVersion=QXR Ver.2.60(R1)"},
     {"UPnPUUID", "LanIPAddr", "LanNetmask", "FirmwareVersion"},
     [] { upnp_start("vlan0002"); }},
    {"PPPoE default route", {"PPPoENum=2", "PPPoEDefault=1"}, {"PPPoEDefault", "PPPoENum"}, [] {
         add_pppoe_default_gw();
     }},
};

// The suite is run once per process: it copies and stubs programs system-wide and leaves the
// semaphores initialised.
class Hostile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The copy must be taken before qd_utils is stubbed on the next line, or UserAgentDigest
        // would run the stub instead of the real binary.
        sh("cp /usr/sbin/qd_utils /tmp/qd_utils.real");
        for (const char *p : {"updatedd", "miniupnpd", "dhcrelay", "qd_utils", "/usr/shell/udhcpc.sh"})
            stub(p);
        capture([] {
            firewall_sem_init();
            wan_sem_init();
        });
    }
    // Removes the marker before each test, so a leftover from an earlier run cannot fail it.
    void SetUp() override { unlink(kPwned); }
};

TEST_F(Hostile, LibraryOperations)
{
    // Every family, key and hostile value is tried together. Each combination starts from a
    // cleared store plus `base`, so values from one try never carry into the next.
    for (const auto &f : kFamilies) {
        for (const char *k : f.keys) {
            for (const auto &v : kHostile) {
                SCOPED_TRACE(std::string(f.what) + ": " + k + "=" + v);
                clear_store();
                load_store(f.base);
                std::string value = v;
                if (std::string(k) == "StaticRoute1") {
                    for (const char *field : {"_ip=", "_netmask=", "_gw=", "_metric="}) {
                        std::string rec = "_ip=10.1.0.0;_netmask=255.255.0.0;_gw=192.168.0.9;_metric=2;";
                        size_t at = rec.find(field) + strlen(field);
                        rec.replace(at, rec.find(';', at) - at, v);
                        nvram_set(k, rec.c_str());
                        capture(f.op);
                        EXPECT_FALSE(exists(kPwned)) << field;
                    }
                    continue;
                }
                // Wraps the value in the same "QXR Ver.…(R1)" form the base uses, so the hostile
                // text sits inside an otherwise usable version string.
                if (std::string(k) == "FirmwareVersion")
                    value = "QXR Ver." + v + "(R1)";
                nvram_set(k, value.c_str());
                capture(f.op);
                EXPECT_FALSE(exists(kPwned));
                // Clears the marker so one failing combination does not also fail every later one.
                unlink(kPwned);
            }
        }
    }
    // Removes whatever routes the static-route family added while its operation ran.
    capture([] { staticroute_clear(); });
}

TEST_F(Hostile, UserAgentDigest)
{
    for (const auto &v : kHostile) {
        SCOPED_TRACE(v);
        for (const char *k : {"ModelName", "Region", "IdentificationInfo", "FirmwareVersionCopy"}) {
            clear_store();
            nvram_set(k, v.c_str());
            // Runs the copy saved in SetUpTestSuite, because qd_utils itself is a stub here.
            sh("/tmp/qd_utils.real get_user_agent >/dev/null");
            EXPECT_FALSE(exists(kPwned)) << k;
            unlink(kPwned);
        }
    }
}

// The static-address script refuses what is no address, and changes
// nothing.
TEST_F(Hostile, StaticAddressScript)
{
    for (const auto &v : kHostile) {
        for (const char *k : {"WANStaticIP", "WANStaticNetmask", "WANStaticGateway", "WANStaticDNS1", "WANStaticDNS2"}) {
            SCOPED_TRACE(std::string(k) + "=" + v);
            clear_store();
            load_store({"WANStaticIP=203.0.113.2", "WANStaticNetmask=255.255.255.0", "WANStaticGateway=203.0.113.1",
                        "WANStaticDNS1=203.0.113.1"});
            nvram_set(k, v.c_str());
            auto r = qdtest::run_reading("/usr/shell/staticip.sh start 2>&1");
            // The script must refuse with status 1 and name the rejected key followed by a quote.
            // It must also leave no current WAN address and no /tmp/staticip.up behind.
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(std::string("staticip.sh: ") + k + " \""), std::string::npos) << r.out;
            EXPECT_EQ(key("WanCurrentIP"), "");
            EXPECT_FALSE(exists("/tmp/staticip.up"));
            EXPECT_FALSE(exists(kPwned));
            unlink(kPwned);
        }
    }
}

// What a DHCP server or PPP peer sends reaches the scripts in their
// environment and arguments: checked, quoted, never run.
TEST_F(Hostile, ServerAnswersToTheScripts)
{
    // The interface is brought up so the event script has a real link to configure.
    sh("ip link set vlan0002 up");
    for (const auto &v : kHostile) {
        SCOPED_TRACE(v);
        clear_store();
        load_store({"RouterMode=1", "PPPoEDefault=1", "PPPoE1State=2"});
        // Quotes the value, so the test's own shell passes it whole as one word; any command it
        // runs would therefore have to come from the scripts.
        std::string q = qd::shell_word(v);
        // udhcpc's event script: a bad address or mask refuses the lease.
        for (const char *var : {"ip", "subnet"}) {
            std::string env = std::string("interface=vlan0002 ip=203.0.113.150 subnet=255.255.255.0 ") + var + "=" + q;
            // A hostile ip or subnet makes the script refuse the lease with status 1, so no WAN
            // address is stored.
            EXPECT_EQ(sh(env + " /usr/shell/udhcpc-event.sh bound >/dev/null 2>&1"), 1);
            EXPECT_EQ(key("WanCurrentIP"), "");
        }
        // The other values are left out.
        for (const char *var : {"router", "dns", "domain", "lease"}) {
            std::string env = std::string("interface=vlan0002 ip=203.0.113.150 subnet=255.255.255.0 router=203.0.113.1 "
                                          "dns=203.0.113.1 domain=isp.test lease=3600 ") +
                              var + "=" + q;
            // A hostile router, dns, domain or lease does not stop the lease: status is 0 and the
            // address is stored, but nothing of the value reaches resolv.conf.
            EXPECT_EQ(sh(env + " /usr/shell/udhcpc-event.sh bound >/dev/null 2>&1"), 0) << var;
            EXPECT_EQ(key("WanCurrentIP"), "203.0.113.150");
            EXPECT_EQ(read_file("/etc/resolv.conf").find("touch"), std::string::npos) << var;
            sh("interface=vlan0002 /usr/shell/udhcpc-event.sh deconfig");
        }
        // A hostile interface name still lets the script end with status 0, and the marker check
        // below covers it.
        EXPECT_EQ(sh(std::string("interface=") + q + " /usr/shell/udhcpc-event.sh bound >/dev/null 2>&1"), 0);
        // pppd's ip-up: a bad local address is refused, bad DNS servers left
        // out; refresh-dns writes only addresses.
        EXPECT_EQ(sh("DNS1=" + q + " DNS2=" + q + " /etc/ppp/ip-up ppp0 /dev/null 0 10.64.64.100 " + q +
                     " >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(key("PPPoE1IP"), "10.64.64.100");
        EXPECT_EQ(key("PPPoE1DNS1"), "");
        // With a hostile local address, ip-up refuses with status 1.
        EXPECT_EQ(sh("/etc/ppp/ip-up ppp0 /dev/null 0 " + q + " 10.64.64.1 >/dev/null 2>&1"), 1);
        // A hostile DNS server placed straight into the store is still kept out of resolv.conf,
        // which stays empty.
        nvram_set("PPPoE1DNS1", v.c_str());
        EXPECT_EQ(sh("/usr/shell/refresh-dns"), 0);
        EXPECT_EQ(read_file("/etc/resolv.conf"), "");
        EXPECT_FALSE(exists(kPwned));
        unlink(kPwned);
    }
}

}  // namespace
