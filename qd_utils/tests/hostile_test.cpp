// Hostile store values through the installed qd_utils: values that reach
// its command lines (the PPTP session end, the PPTP secrets, the update
// user agent's digest, the gateway's ARP request, the switch entry) never
// run anything (the canary /tmp/pwned
// is never made, a relative "pwned" included: the program runs in /tmp),
// never remove anything outside the intended folder, never
// kill a process they do not name, and never break the secrets of the
// other users.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "svc_helpers.h"

using namespace qdutest;

namespace {

constexpr const char *kCanary = "/tmp/pwned";

struct Case {
    const char *what;
    std::vector<std::string> store;
    const char *command;
    const char *runs;      // a command line that must still run ("" for none)
    const char *never;     // text no command line may hold ("" for none)
};

TEST(Hostile, NothingRunsOrGoes)
{
    const std::string touch = "touch /tmp/pwned";
    const Case cases[] = {
        // killpptp: the user a single path component, the id one process.
        {"user up the tree", {"PPTPDeleteid=4242", "PPTPDeleteuser=../../keep"}, "killpptp", "", "rm "},
        {"user a folder", {"PPTPDeleteid=4242", "PPTPDeleteuser=a/../../keep"}, "killpptp", "", "rm "},
        {"user empty", {"PPTPDeleteid=4242", "PPTPDeleteuser="}, "killpptp", "", "rm "},
        {"user dot dot", {"PPTPDeleteid=4242", "PPTPDeleteuser=.."}, "killpptp", "", "rm "},
        {"user with ;", {"PPTPDeleteid=4242", "PPTPDeleteuser=x;touch pwned"}, "killpptp",
         "rm -rf /tmp/pptpd/status/'x;touch pwned'", ""},
        {"user with $()", {"PPTPDeleteid=4242", "PPTPDeleteuser=$(" + touch + ")"}, "killpptp", "", "kill"},
        {"user with ``", {"PPTPDeleteid=4242", "PPTPDeleteuser=`id`;x"}, "killpptp",
         "rm -rf /tmp/pptpd/status/'`id`;x'", ""},
        {"id of everything", {"PPTPDeleteid=1 -1", "PPTPDeleteuser=alice"}, "killpptp", "", "kill"},
        {"id -1", {"PPTPDeleteid=-1", "PPTPDeleteuser=alice"}, "killpptp", "", "kill"},
        {"id with $()", {"PPTPDeleteid=$(" + touch + ")", "PPTPDeleteuser=alice"}, "killpptp", "", "kill"},
        // The update user agent's digest.
        {"model with $()", {"ModelName=$(" + touch + ")", "Region=a b;" + touch, "IdentificationInfo=`" + touch + "`"},
         "get_user_agent", "", ""},
        // The gateway of the bridge isolation MAC; its other steps still run.
        {"gateway with ;", {"RouterMode=0", "BrMethod=0", "WanCurrentGateway=192.168.0.254;" + touch}, "br_iso_mac",
         "/usr/sbin/qd_utils get_user_agent", "arping"},
        {"gateway with $()", {"RouterMode=0", "BrMethod=1", "BrDefaultGateway=$(" + touch + ")"}, "br_iso_mac",
         "/usr/sbin/qd_utils get_user_agent", "arping"},
        // The switch's MAC entry.
        {"MAC with ;", {"InternetDefMacUse=0", "InternetMacAddr=00:11:22:33:44:55;" + touch}, "port_bridge_on", "",
         "switch"},
    };
    sh("mkdir -p /tmp/keep && touch /tmp/keep/file");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sh("rm -f /tmp/pwned; mkdir -p /tmp/pptpd/status/alice /tmp/pptpd/status/bob");
        // A process the id must not reach.
        pid_t victim = fork();
        if (victim == 0) {
            execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
            _exit(127);
        }
        clear_store();
        load_store(c.store);
        Trace trace;
        std::string commands;
        capture([&] { sh(std::string("cd /tmp && /usr/sbin/qd_utils ") + c.command); });
        for (const auto &l : trace.commands())
            commands += l + "\n";
        EXPECT_FALSE(exists(kCanary));
        EXPECT_TRUE(exists("/tmp/keep/file"));
        EXPECT_TRUE(exists("/tmp/pptpd/status/bob"));
        EXPECT_EQ(waitpid(victim, nullptr, WNOHANG), 0) << "the process outside was ended";
        if (*c.runs) {
            EXPECT_NE(commands.find(c.runs), std::string::npos) << commands;
        }
        if (*c.never) {
            EXPECT_EQ(commands.find(c.never), std::string::npos) << commands;
        }
        kill(victim, SIGKILL);
        waitpid(victim, nullptr, 0);
    }
}

// The secrets file holds the users that can be written safely, each line
// whole; a password that would run a command is written as it is.
TEST(Hostile, PptpSecretsOfTheOthersStayWhole)
{
    clear_store();
    load_store({"WanCurrentIP=10.0.0.2", "LanIPAddr=192.168.0.1", "PPTPEnable=1", "PPTPAuth=CHAP", "PPTPUserNum=6",
                "PPTPUserName0=alice", "PPTPUserPassword0=a1", "PPTPUserMethod0=0",
                "PPTPUserName1=eve", "PPTPUserPassword1=x\" * \"y", "PPTPUserMethod1=0",
                "PPTPUserName2=bob", "PPTPUserPassword2=$(touch /tmp/pwned)", "PPTPUserMethod2=1",
                "PPTPUserName3=mal\nlory", "PPTPUserPassword3=m", "PPTPUserMethod3=0",
                "PPTPUserName4=carol", "PPTPUserPassword4=c\\", "PPTPUserMethod4=0",
                "PPTPUserName5=dan", "PPTPUserPassword5=d';touch /tmp/pwned;'", "PPTPUserMethod5=2",
                "PPTPUserFixIP5=192.168.0.50", "PPTPDNS=auto", "PPTPMtu=1400"});
    stub("/usr/sbin/pptpd");
    sh("rm -f /tmp/pwned");
    Output o = capture([] { sh("/usr/sbin/qd_utils pptpip"); });
    EXPECT_FALSE(exists(kCanary));
    std::string want = "\"alice\"       pptpd   \"a1\"       DHCP\n"
                       "\"bob\"       pptpd   \"$(touch /tmp/pwned)\"       *\n"
                       "\"dan\"       pptpd   \"d';touch /tmp/pwned;'\"       192.168.0.50\n";
    EXPECT_EQ(read_file("/etc/ppp/chap-secrets"), want);
    EXPECT_EQ(read_file("/etc/ppp/pap-secrets"), want);
    for (int user : {1, 3, 4})
        EXPECT_NE(o.out.find("user " + std::to_string(user) + "'s name or password"), std::string::npos) << o.out;
}

}  // namespace
