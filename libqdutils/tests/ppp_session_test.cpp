// PPPoE sessions: starting them, stopping one (which pppd gets which
// signal), and the default route among them.
//
// A stand-in pppd is python3 running a script named "call" in a folder of
// its own, started as "pppd call pppoe<k>", so that its command line is
// the real one's, for the pid file check and for `ps | grep`.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "qd/sys.h"
#include "qdutils.h"
#include "svc_helpers.h"

using namespace qdutest;

namespace {

constexpr const char *kFakeDir = "/tmp/fakepppd";

// With IGNORE_TERM set the script ignores SIGTERM, so only SIGKILL ends it. The ready marker is
// created after the handler is set, so once a test sees the marker the process already behaves as
// the case asks.
const char kFakeScript[] = R"(import os, signal, time
if os.environ.get("IGNORE_TERM"):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
open("/tmp/fakepppd/ready.%d" % os.getpid(), "w").close()
while True:
    time.sleep(60)
)";

// Starts a process whose command line is `name call pppoe<unit>`.
pid_t spawn(const char *name, int unit, bool ignore_term = false)
{
    // The mkdir result is ignored because the folder normally exists from an earlier spawn; the
    // script is likewise written only when it is missing.
    mkdir(kFakeDir, 0755);
    std::string script = std::string(kFakeDir) + "/call";
    if (!exists(script)) {
        FILE *f = fopen(script.c_str(), "w");
        fputs(kFakeScript, f);
        fclose(f);
    }
    // The peer name carries the unit: unit 0 gives "pppd call pppoe0", which these tests treat as
    // session 1's pppd, matching /var/run/ppp0.pid.
    std::string peer = qd::format("pppoe%d", unit);
    pid_t pid = fork();
    if (pid == 0) {
        // In the child, the chdir lets python find the relative "call" script. If chdir or exec
        // fails it exits 127, and the parent then times out waiting for the marker.
        if (chdir(kFakeDir) != 0)
            _exit(127);
        if (ignore_term)
            setenv("IGNORE_TERM", "1", 1);
        // argv[0] is `name` rather than python3, so /proc/<pid>/cmdline and ps show "<name> call
        // pppoe<unit>".
        execl("/usr/bin/python3", name, "call", peer.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string ready = qd::format("%s/ready.%d", kFakeDir, pid);
    // Polls up to 500 times at 10 ms, about 5 s. A failure is reported, but the pid is still
    // returned so the caller can kill and reap it.
    for (int i = 0; i < 500 && !exists(ready); ++i)
        usleep(10000);
    EXPECT_TRUE(exists(ready)) << name << " did not start";
    return pid;
}

// A live child makes waitpid with WNOHANG return 0. Once the child has been reaped, waitpid
// returns -1, so this stays false afterwards.
bool running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// The signal that ended `pid` (a child of the test), 0 when it is still
// running or ended otherwise.
int ended_by(pid_t pid)
{
    // Polls about 3 s. It returns -1 when the child exited without a signal, and 0 only when the
    // child is still running (or waitpid fails) after the last poll.
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        usleep(10000);
    }
    return 0;
}

void finish(pid_t pid)
{
    // SIGKILL cannot be ignored; the blocking waitpid then reaps the child so it leaves no zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void write_pid_file(int unit, const std::string &text)
{
    std::string path = qd::format("/var/run/ppp%d.pid", unit);
    FILE *f = fopen(path.c_str(), "w");
    // ASSERT in a void helper returns only from this helper; the calling test carries on.
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
}

void session_fixture()
{
    // The store is emptied, then holds session 1 enabled and in state 2, so each case can check
    // that a stop changes PPPoE1State.
    clear_store();
    load_store({"WanIPAssignment=2", "PPPoEDefault=1", "PPPoENum=2", "PPPoE1Enable=1", "PPPoE1No=1",
                "PPPoE1Username=alice", "PPPoE1State=2", "PPPoE1IP=10.64.64.100", "PPPoE1DNS1=203.0.113.1"});
}

// Whatever a pid file holds, only a running pppd of that very session is
// signalled: pid 0 would be the caller's own process group, and the others
// name a stranger or nobody.
TEST(StopSinglePppd, BadPidFilesHurtNobody)
{
    // Two live decoys the stop must spare: "sleeper call pppoe0" has the right peer but the wrong
    // name, and "pppd call pppoe3" belongs to another unit.
    pid_t stranger = spawn("sleeper", 0);
    pid_t other_session = spawn("pppd", 3);
    // The pid file texts are: empty, zero, non-numeric, negative, pid 1, each decoy's pid, the
    // test's own pid, and a decoy pid with trailing junk.
    const std::string cases[] = {"",
                                 "0\n",
                                 "x\n",
                                 "-1\n",
                                 "1\n",
                                 qd::format("%d\n", stranger),
                                 qd::format("%d\n", other_session),
                                 qd::format("%d\n", getpid()),
                                 qd::format("%dx\n", stranger)};
    for (const auto &text : cases) {
        SCOPED_TRACE("pid file \"" + text + "\"");
        session_fixture();
        write_pid_file(0, text);
        int rc = 0;
        // Every text must give the same result: return 1, both decoys alive, the "names no pppd"
        // message, and PPPoE1State set to 6.
        Output o = capture([&] { rc = stop_single_pppd(1); });
        EXPECT_EQ(rc, 1);
        EXPECT_TRUE(running(stranger));
        EXPECT_TRUE(running(other_session));
        EXPECT_NE(o.out.find("/var/run/ppp0.pid names no pppd of session 1"), std::string::npos) << o.out;
        EXPECT_EQ(key("PPPoE1State"), "6");
    }
    finish(stranger);
    finish(other_session);
}

TEST(StopSinglePppd, SignalsTheSessionsPppd)
{
    // Each case sets whether a valid pid file is written, whether the pppd ignores SIGTERM, the
    // starting PPPoE1State, and the signal expected to end the pppd.
    struct Case {
        const char *how;
        bool pid_file, ignore_term;
        const char *state;
        int signal;
    } cases[] = {
        {"pid file, ends on SIGTERM", true, false, "2", SIGTERM},
        {"pid file, ignores SIGTERM", true, true, "2", SIGKILL},
        {"pid file, state 0: SIGKILL at once", true, false, "0", SIGKILL},
        {"no pid file: process list", false, false, "2", SIGTERM},
        {"garbled pid file: process list", false, true, "7", SIGKILL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        session_fixture();
        nvram_set("PPPoE1State", c.state);
        // Unit 1's pppd runs alongside unit 0's to show that the stop reaches only session 1's
        // process.
        pid_t other = spawn("pppd", 1);
        pid_t pid = spawn("pppd", 0, c.ignore_term);
        // Clears a pid file left by the previous case. With neither flag set no file exists, and
        // the stop falls back to the process list; the last case uses ignore_term both to write a
        // garbled file and to make the pppd need SIGKILL.
        unlink("/var/run/ppp0.pid");
        if (c.pid_file)
            write_pid_file(0, qd::format("%d\nppp0\n", pid));
        else if (c.ignore_term)
            write_pid_file(0, "garbage\n");
        Output o = capture([] { stop_single_pppd(1); });
        // SIGKILL is expected when the pppd ignores SIGTERM, and also in state 0 even though that
        // pppd would end on SIGTERM.
        EXPECT_EQ(ended_by(pid), c.signal);
        EXPECT_TRUE(running(other)) << "session 2's pppd";
        // Only the no-file case checks the open-failure message and the "buf=" dump of the process
        // list.
        if (!c.pid_file && !c.ignore_term) {
            EXPECT_NE(o.out.find("ERROD=> Fail to open pid file(0)!\n"), std::string::npos) << o.out;
            EXPECT_NE(o.out.find("buf="), std::string::npos) << o.out;
        }
        finish(other);
    }
}

TEST(StopSinglePppd, SessionOutsideOneToFive)
{
    // Zero, above five, negative and large indices must each return -1 with the exact message, run
    // no command and leave PPPoE1State at 2, for both stop and start.
    for (int n : {0, 6, -1, 100}) {
        SCOPED_TRACE(n);
        session_fixture();
        Trace trace;
        int rc = 0;
        Output o = capture([&] { rc = stop_single_pppd(n); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(o.out, "ERROD=> invalid ppp index!\n");
        EXPECT_TRUE(trace.commands().empty());
        EXPECT_EQ(key("PPPoE1State"), "2");
        rc = 0;
        o = capture([&] { rc = start_single_pppd(n); });
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(trace.commands().empty());
    }
}

TEST(StopSinglePppd, Golden)
{
    // With ppp0.pid removed, the recorded run never depends on a file left by earlier tests.
    unlink("/var/run/ppp0.pid");
    check_golden("stop_single_pppd", [] { stop_single_pppd(1); });
}

TEST(PppSessions, StartGoldens)
{
    stub("pppd");
    stub("qd_utils");
    init_interface_name();
    check_golden("pppoe_start", [] { pppoe_start(); });
    // Session 2 uses ppp1.pid, which is removed before each start so both recorded starts begin
    // alike.
    unlink("/var/run/ppp1.pid");
    check_golden("start_single_pppd", [] { start_single_pppd(2); });
    unlink("/var/run/ppp1.pid");
    check_golden("start_single_pppd_manual", [] { start_single_pppd(2); });
    check_golden("stop_pppd", [] { stop_pppd(); });
}

TEST(PppSessions, DefaultRoute)
{
    // def is PPPoEDefault, num is PPPoENum, state is the default session's state, and commands is
    // the exact expected sequence.
    struct Case {
        const char *def, *num, *state;
        std::vector<std::string> commands;
    } cases[] = {
        {"3", "3", "4",
         {"route del default dev vlan0002", "route del default dev ppp2", "route del default dev ppp1",
          "route del default dev ppp0", "route add default dev vlan0002"}},
        {"3", "3", "2",
         {"route del default dev vlan0002", "route del default dev ppp2", "route del default dev ppp1",
          "route del default dev ppp0", "route add default dev ppp2"}},
        {"1", "1", "7", {"route del default dev vlan0002", "route del default dev ppp0", "route add default dev ppp0"}},
        {"2", "", "2", {"route del default dev vlan0002", "route add default dev ppp1"}},
        {"5", "99", "2",
         {"route del default dev vlan0002", "route del default dev ppp4", "route del default dev ppp3",
          "route del default dev ppp2", "route del default dev ppp1", "route del default dev ppp0",
          "route add default dev ppp4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("PPPoEDefault ") + c.def + " PPPoENum " + c.num + " state " + c.state);
        clear_store();
        nvram_set("PPPoEDefault", c.def);
        nvram_set("PPPoENum", c.num);
        // Only the default session's state is set, e.g. PPPoE3State when def is "3".
        nvram_set(qd::format("PPPoE%sState", c.def).c_str(), c.state);
        Trace trace;
        EXPECT_EQ(add_pppoe_default_gw(), 0);
        EXPECT_EQ(trace.commands(), c.commands);
    }
}

// A default session outside 1 to 5 leaves the routes as they are.
TEST(PppSessions, DefaultSessionOutOfRange)
{
    // "0" and "6" are numbers outside 1-5, while "" and "x" are not numbers at all; each must
    // return -1 and run nothing.
    for (const char *def : {"0", "6", "", "x"}) {
        SCOPED_TRACE(def);
        clear_store();
        nvram_set("PPPoEDefault", def);
        nvram_set("PPPoENum", "5");
        Trace trace;
        int rc = 0;
        Output o = capture([&] { rc = add_pppoe_default_gw(); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(o.out, std::string("add_pppoe_default_gw: PPPoEDefault \"") + def +
                             "\" is not a session (1-5); default route left as it is\n");
        EXPECT_TRUE(trace.commands().empty());
    }
}

}  // namespace
