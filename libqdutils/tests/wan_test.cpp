// The WAN service's two layers: golden command sequences per mode (the
// address clients and the programs the layers start are stubs here; the
// scripts and daemons themselves have their own tests), the order of the
// semaphores, and the mended faults of the link layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qd/sys.h"
#include "qdutils.h"
#include "svc_helpers.h"

using namespace qdutest;

namespace {

void cable(const char *how) { ASSERT_EQ(sh(std::string("/sim/bin/cable wan ") + how), 0); }

class Wan : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sh("cp /usr/sbin/qd_utils /tmp/qd_utils.real");
        for (const char *p : {"/usr/shell/staticip.sh", "/usr/shell/udhcpc.sh", "pppctl", "qd_utils", "miniupnpd",
                              "pppoe-relay", "updatedd", "hw_nat"})
            stub(p);
        capture([] {
            firewall_sem_init();
            wan_sem_init();
        });
    }
    void SetUp() override
    {
        unlink("/tmp/WanLan");
        cable("unplug");
    }
};

TEST_F(Wan, UpPerMode)
{
    cable("plug");
    check_golden("wan_up_static", [] { wan_up(); }, any_port);
    check_golden("wan_up_dhcp", [] { wan_up(); });
    check_golden("wan_up_pppoe_relay", [] { wan_up(); });
}

// Cable out: only the LED step of a WAN/LAN clash, whatever the mode.
TEST_F(Wan, UpWithTheCableOut)
{
    ASSERT_EQ(sh("touch /tmp/WanLan"), 0);
    check_golden("wan_up_cable_out", [] { wan_up(); });
    EXPECT_FALSE(exists("/tmp/WanLan"));
    EXPECT_EQ(read_file("/var/sim/hw/led/42"), "off\n");
    EXPECT_EQ(read_file("/var/sim/hw/led/12"), "on\n");

    // Quiet LEDs in the user's eco mode.
    ASSERT_EQ(sh("touch /tmp/WanLan"), 0);
    nvram_set("now_eco_mode", "2");
    nvram_set("userdefmode_led", "1");
    Trace trace;
    wan_up();
    EXPECT_TRUE(trace.commands().empty()) << joined(trace.commands());
    EXPECT_EQ(key("Diagled_flag"), "0");
}

TEST_F(Wan, Down)
{
    ASSERT_EQ(sh("led 48 on"), 0);
    check_golden("wan_down_router", [] { wan_down(); });
    EXPECT_EQ(read_file("/var/sim/hw/led/48"), "off\n");
    check_golden("wan_down_bridge", [] { wan_down(); });
}

// A mode changed while the cable is out must not leave "persist" pppds
// that dial when it returns.
TEST_F(Wan, DownStopsPppdWhateverTheLink)
{
    clear_store();
    load_store({"WanIPAssignment=1", "RouterMode=1"});
    // A program named pppd (sleep's code), as killall finds it by name.
    ASSERT_EQ(sh("mkdir -p /tmp/fakebin && cp /usr/bin/sleep /tmp/fakebin/pppd"), 0);
    pid_t pppd = fork();
    if (pppd == 0) {
        execl("/tmp/fakebin/pppd", "pppd", "60", static_cast<char *>(nullptr));
        _exit(127);
    }
    usleep(100000);
    capture([] { wan_down(); });
    int status = 0;
    EXPECT_EQ(waitpid(pppd, &status, 0), pppd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(Wan, RestartWithTheUsersMac)
{
    cable("plug");
    check_golden("wan_restart_custom_mac", [] { wan_restart(); }, any_port);
    EXPECT_EQ(qdtest::run_reading("cat /sys/class/net/vlan0002/address").out, "0a:0b:0c:0d:0e:0f\n");

    // A MAC that is not one is left unprogrammed, with a message.
    for (const char *bad : {"0A:0B:0C:0D:0E", "0A:0B:0C:0D:0E:0F;reboot", "$(reboot)", ""}) {
        SCOPED_TRACE(bad);
        nvram_set("InternetMacAddr", bad);
        Trace trace;
        Output o = capture([] { wan_restart(); });
        for (const auto &c : trace.commands()) {
            EXPECT_EQ(c.find("/sbin/ifconfig vlan0002"), std::string::npos) << c;
            EXPECT_EQ(c.find("port_bridge_on"), std::string::npos) << c;
        }
        EXPECT_NE(o.out.find(std::string("wan_restart: WAN MAC address \"") + bad + "\" is not a MAC address"),
                  std::string::npos)
            << o.out;
    }
}

// The firewall's rebuild, as firewall_restart runs it alone on the same
// store, is one line "(firewall_restart)" in the WAN's goldens.
class WanService : public Wan {
protected:
    static std::vector<std::string> collapse(std::vector<std::string> cmds, const std::vector<std::string> &fw)
    {
        if (fw.empty())
            return cmds;
        auto at = std::search(cmds.begin(), cmds.end(), fw.begin(), fw.end());
        if (at == cmds.end())
            return cmds;
        at = cmds.erase(at, at + static_cast<long>(fw.size()));
        cmds.insert(at, "(firewall_restart)");
        return cmds;
    }

    void golden(const std::string &name)
    {
        SCOPED_TRACE(name);
        Golden g = load_golden(name);
        std::vector<std::string> fw;
        {
            clear_store();
            load_store(g["store"]);
            capture([] { mpppoe_stop(); });  // no routes recorded
            Trace trace;
            capture([] { firewall_restart(); });
            fw = trace.commands();
        }
        clear_store();
        load_store(g["store"]);
        capture([] { mpppoe_stop(); });
        Trace trace;
        Output o = capture([] { wan_service_start(); });
        EXPECT_EQ(joined(collapse(trace.commands(), fw)), joined(g["commands"]));
        EXPECT_EQ(joined(keys_now(g)), joined(g["keys"]));
        if (g.has("stdout")) {
            // The firewall's own messages are its goldens' business.
            std::string out;
            for (const auto &l : lines_of(o.out))
                if (std::find(g["stdout"].begin(), g["stdout"].end(), l) != g["stdout"].end())
                    out += l + "\n";
            EXPECT_EQ(out, joined(g["stdout"]));
        }
    }
};

TEST_F(WanService, StartPerMode)
{
    ASSERT_EQ(sh("ip addr add 203.0.113.2/24 dev vlan0002; ip link set vlan0002 up; "
                 "ip addr add 192.168.0.1/24 dev br0; ip link set br0 up"),
              0);
    for (int unit = 0; unit < 5; ++unit)
        sh(qd::format("ip link add ppp%d type veth peer name p-ppp%d && ip link set ppp%d up", unit, unit, unit));
    golden("wan_service_start_static");
    golden("wan_service_start_pppoe");
    check_golden("wan_service_start_unknown", [] { wan_service_start(); });
}

// upnp_stop's flushes and the mppp_route command take the firewall
// semaphore; wan_down keeps the WAN semaphore until its keys are cleared.
TEST_F(Wan, Semaphores)
{
    clear_store();
    load_store({"WanIPAssignment=2", "RouterMode=1", "UPnPIGDEnable=1"});
    EXPECT_FALSE(finishes_while_held(firewall_sem_lock, firewall_sem_unlock, [] { upnp_stop(); }));
    EXPECT_FALSE(finishes_while_held(firewall_sem_lock, firewall_sem_unlock,
                                     [] { qdutest::sh("/tmp/qd_utils.real mppp_route restart"); }));
    EXPECT_TRUE(finishes_while_held(firewall_sem_lock, firewall_sem_unlock, [] { mpppoe_restart(); }))
        << "its callers hold the lock";
    EXPECT_FALSE(finishes_while_held(wan_sem_lock, wan_sem_unlock, [] { wan_down(); }));

    // wan_down clears the WAN keys before it gives the semaphore back: a
    // wan_up waiting for it finds them cleared, and what its client then
    // stores stays.  (The address script stands still until told to go.)
    nvram_set("WanCurrentIP", "203.0.113.9");
    stall_script("/usr/shell/staticip.sh", "down");
    pid_t down = fork();
    if (down == 0) {
        capture([] { wan_down(); });
        _exit(0);
    }
    wait_stalled("down");
    int seen[2];
    ASSERT_EQ(pipe(seen), 0);
    pid_t up = fork();
    if (up == 0) {
        wan_sem_lock();
        std::string v = key("WanCurrentIP");
        nvram_set("WanCurrentIP", "203.0.113.10");
        wan_sem_unlock();
        (void)!write(seen[1], v.data(), v.size());
        _exit(0);
    }
    usleep(100000);
    let_go("down");
    waitpid(down, nullptr, 0);
    waitpid(up, nullptr, 0);
    close(seen[1]);
    EXPECT_EQ(qdtest::read_all(seen[0]), "") << "the keys as the waiting wan_up found them";
    EXPECT_EQ(key("WanCurrentIP"), "203.0.113.10");
    stub("/usr/shell/staticip.sh");
}

}  // namespace
