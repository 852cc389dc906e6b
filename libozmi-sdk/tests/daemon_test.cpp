// The setup daemon's process entry, run as the device runs it: a test
// daemon (the library's main() and the test platform layer) started in the
// device sandbox, with its pid files, syslog lines and platform-layer calls
// checked afterwards.  Waits are scaled by QD_TIME_SCALE (set for this test).
#include <gtest/gtest.h>

#include "qdtest/io.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char *kAp = OZMI_TESTD_AP;
const char *kSta = OZMI_TESTD_STA;
const char *kPlLog = "/tmp/ozmi-pl.log";
const char *kMsgFile = "/tmp/dbgOZMImsg.txt";
const char *kSyslog = "/var/sim/log/syslog";

std::string read_file(const std::string &path)
{
    return qdtest::try_read_file(path).value_or("");
}

void write_file(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool wait_for(const std::function<bool()> &done, int seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void sh(const std::string &cmd)
{
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

struct Result {
    int status = -1;
    std::string out;
};

// Runs `prog args...` with standard output to a file, until the process
// started ends (a daemon's session process may live on).
Result run(const char *prog, const std::vector<std::string> &args)
{
    static int serial = 0;
    std::string out = "/tmp/daemon-out." + std::to_string(++serial);
    pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own: a stray kill(0, ...) stays inside it.
        setpgid(0, 0);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        std::vector<char *> argv{const_cast<char *>(prog)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out);
    return r;
}

// The syslog capture's lines since the test started.
class Syslog {
public:
    Syslog() : start_(read_file(kSyslog).size()) {}
    std::string text() const { return read_file(kSyslog).substr(start_); }
    // Waits until `line` appears `n` times; returns the text then.
    std::string wait(const std::string &line, size_t n = 1) const
    {
        wait_for([&] { return count(text(), line) >= n; }, 5);
        return text();
    }

private:
    size_t start_;
};

class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sh("rm -rf /var/run/ozmi-*.pid /tmp/ozmi-pl.log /tmp/dbgOZMImsg.txt /tmp/ozmi-pl");
    }
    static std::string pl_log() { return read_file(kPlLog); }
};

// Command lines that end before any session: what is printed, logged and
// called.
TEST_F(DaemonTest, EntryWithoutSession)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> printed;  // each must appear on standard output
        bool quiet;                        // nothing at all on standard output
        const char *pl_calls;
        bool ended;  // "End, restart AccessPoint" logged
    } cases[] = {
        {"no mode", {"-i", "ra1"}, {}, true, "", false},
        {"no mode, debug", {"-d", "-i", "ra1"},
         {"No option for running mode!", " --interface or -i <device name> \n", "this usage\n"}, false, "", false},
        {"unknown mode word", {"-d", "-i", "ra1", "-m", "bridge"}, {"No option for running mode!"}, false, "", false},
        {"no interface", {"-d", "-m", "ap"}, {"No interface defined!"}, false, "", false},
        {"empty interface", {"-d", "-m", "ap", "-i", ""}, {"No interface defined!"}, false, "", false},
        {"--help", {"--help", "-i", "ra1", "-m", "ap"}, {}, true, "", false},
        {"--help, debug", {"-d", "--help", "-i", "ra1", "-m", "ap"}, {"running by foreground\n"}, false, "", false},
        {"-h is unknown", {"-d", "-h", "-i", "ra1", "-m", "ap"}, {"call from super daemon (inetd)\n"}, false, "", false},
        {"-n", {"-n", "-i", "ra1", "-m", "ap"}, {}, true, "ra1 PL_EndOzmiMain(ra1)\n", true},
        {"-n, debug", {"-d", "-n", "-i", "ra1", "-m", "sta"}, {"start at debug mode", "no standalone mode"}, false,
         "ra1 PL_EndOzmiMain(ra1)\n", true},
    };
    for (const Case &c : cases) {
        SetUp();
        Syslog log;
        Result r = run(kAp, c.args);
        EXPECT_EQ(r.status, 0) << c.what;
        if (c.quiet) {
            EXPECT_EQ(r.out, "") << c.what;
        }
        for (const std::string &p : c.printed)
            EXPECT_NE(r.out.find(p), std::string::npos) << c.what << ": " << p << "\n" << r.out;
        EXPECT_EQ(pl_log(), c.pl_calls) << c.what;
        EXPECT_FALSE(exists("/var/run/ozmi-ra1.pid")) << c.what;
        std::string s = log.wait(c.ended ? "OZMI: OZMI End, restart AccessPoint" : "OZMI: OZMI Start");
        EXPECT_EQ(count(s, "<14>"), c.ended ? 2u : 1u) << c.what << "\n" << s;
        EXPECT_EQ(count(s, "OZMI: OZMI Start"), 1u) << c.what;
        EXPECT_EQ(count(s, "OZMI: OZMI End, restart AccessPoint"), c.ended ? 1u : 0u) << c.what;
    }
}

TEST_F(DaemonTest, VersionLine)
{
    Result r = run(kAp, {"-v", "-i", "ra1", "-m", "ap"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("ozmi version 1\\.01 \\(BUILD:[A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} "
                                                   "[0-9]{2}:[0-9]{2}:[0-9]{2}\\)\n")))
        << r.out;
    EXPECT_EQ(pl_log(), "");
}

TEST_F(DaemonTest, StalePidFileBlocksUntilTerminated)
{
    write_file("/var/run/ozmi-ra1.pid", "4242\n");
    Syslog log;
    Result r = run(kAp, {"-d", "-i", "ra1", "-m", "ap"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("OZMI already runnging server on ra1 (/var/run/ozmi-ra1.pid is exist)\n"), std::string::npos)
        << r.out;
    std::string s = log.wait("OZMI: OZMI already runnging server on ra1");
    EXPECT_NE(s.find("<13>"), std::string::npos) << s;  // LOG_USER | LOG_NOTICE
    EXPECT_EQ(read_file("/var/run/ozmi-ra1.pid"), "4242\n");
    EXPECT_EQ(pl_log(), "");

    // -t removes it, and the next start goes ahead.
    EXPECT_EQ(run(kAp, {"-t", "ra1"}).status, 0);
    EXPECT_FALSE(exists("/var/run/ozmi-ra1.pid"));
    EXPECT_EQ(run(kAp, {"-n", "-i", "ra1", "-m", "ap"}).status, 0);
    EXPECT_EQ(pl_log(), "ra1 PL_EndOzmiMain(ra1)\n");
}

TEST_F(DaemonTest, TerminateSignalsOnlyRealProcessIds)
{
    // 0 and -1 would reach this test's process group or every process.
    write_file("/var/run/ozmi-ra1.pid", "0\n-1\nnot a pid\n");
    EXPECT_EQ(run(kAp, {"-t", "ra1"}).status, 0);
    EXPECT_FALSE(exists("/var/run/ozmi-ra1.pid"));

    Result r = run(kAp, {"-d", "-t", "ra1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("could not open pid file: No such file or directory"), std::string::npos) << r.out;
}

TEST_F(DaemonTest, TerminateStopsARunningSession)
{
    sh("ip link set ra1 up");
    Syslog log;
    ASSERT_EQ(run(kAp, {"-i", "ra1", "-m", "ap"}).status, 0);
    // The parent has written the pid of the session process before it ended.
    std::string pid_text = read_file("/var/run/ozmi-ra1.pid");
    ASSERT_FALSE(pid_text.empty());
    pid_t pid = static_cast<pid_t>(atoi(pid_text.c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0);
    // A second start while it runs is refused.
    EXPECT_EQ(run(kAp, {"-i", "ra1", "-m", "ap"}).status, 0);
    log.wait("OZMI: OZMI already runnging server on ra1");

    EXPECT_EQ(run(kAp, {"-t", "ra1"}).status, 0);
    EXPECT_TRUE(wait_for([&] {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    }));
    EXPECT_FALSE(exists("/var/run/ozmi-ra1.pid"));
    // Ended early: no outcome, no end notification.
    std::string calls = pl_log();
    EXPECT_EQ(calls.find("PL_SetError"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("PL_EndOzmiMain"), std::string::npos) << calls;
    EXPECT_EQ(count(log.text(), "End, restart AccessPoint"), 0u);
}

// A signal that ends the session process: the pid file goes in every case;
// a fatal signal ends the process by itself (its wait status tells the
// crash), a stop request (SIGTERM, SIGHUP) with exit status 0.
TEST_F(DaemonTest, SignalEndingASession)
{
    sh("ip link set ra1 up");
    // The session process is the daemon's child; once the daemon's first
    // process has ended it becomes this test's, so its wait status is seen.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << strerror(errno);
    struct Case {
        int sig;
        bool ends_by_signal;
    } cases[] = {{SIGSEGV, true}, {SIGABRT, true}, {SIGBUS, true}, {SIGTERM, false}, {SIGHUP, false}};
    for (const Case &c : cases) {
        SetUp();
        Syslog log;
        ASSERT_EQ(run(kAp, {"-i", "ra1", "-m", "ap"}).status, 0);
        pid_t pid = static_cast<pid_t>(atoi(read_file("/var/run/ozmi-ra1.pid").c_str()));
        ASSERT_GT(pid, 0) << strsignal(c.sig);
        ASSERT_EQ(kill(pid, c.sig), 0) << strsignal(c.sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid) << strsignal(c.sig) << ": " << strerror(errno);
        std::string ended = WIFSIGNALED(status) ? std::string("signal ") + strsignal(WTERMSIG(status))
                                                : "exit " + std::to_string(WEXITSTATUS(status));
        EXPECT_EQ(ended, c.ends_by_signal ? std::string("signal ") + strsignal(c.sig) : "exit 0");
        EXPECT_FALSE(exists("/var/run/ozmi-ra1.pid")) << strsignal(c.sig);
        // Ended early: no outcome, no end notification, no end line.
        EXPECT_EQ(pl_log().find("PL_EndOzmiMain"), std::string::npos) << strsignal(c.sig) << "\n" << pl_log();
        EXPECT_EQ(count(log.text(), "End, restart AccessPoint"), 0u) << strsignal(c.sig);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(DaemonTest, PidFileOfASessionThatEndsAtOnceIsRemoved)
{
    // No such interface: the session fails as soon as it starts.
    const int rounds = 20;
    for (int i = 1; i <= rounds; ++i) {
        ASSERT_EQ(run(kAp, {"-i", "nosuch0", "-m", "ap"}).status, 0);
        ASSERT_TRUE(wait_for([&] { return count(pl_log(), "PL_EndOzmiMain(nosuch0)") == static_cast<size_t>(i); }));
        EXPECT_FALSE(exists("/var/run/ozmi-nosuch0.pid")) << "round " << i;
        sh("rm -f /var/run/ozmi-nosuch0.pid");
    }
    EXPECT_EQ(count(pl_log(), "nosuch0 PL_SetError(ERROR 1)"), static_cast<size_t>(rounds));
    EXPECT_NE(read_file(kMsgFile).find("could not bind sock to device : No such device\n"), std::string::npos);
}

TEST_F(DaemonTest, UnwritablePidFileLeavesOneSessionToReportItsEnd)
{
    ASSERT_EQ(mount("ozmi-ro", "/run", "tmpfs", MS_RDONLY, nullptr), 0) << strerror(errno);
    Syslog log;
    Result r = run(kAp, {"-i", "nosuch0", "-m", "ap"});
    bool ended = wait_for([&] { return count(pl_log(), "PL_EndOzmiMain") >= 1; });
    std::string s = log.wait("End, restart AccessPoint");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    umount("/run");
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(ended);
    s = log.text();
    EXPECT_EQ(count(s, "OZMI: OZMI could not create pid file"), 1u) << s;
    EXPECT_EQ(count(s, "OZMI: OZMI End, restart AccessPoint"), 1u) << s;
    EXPECT_EQ(count(pl_log(), "PL_EndOzmiMain(nosuch0)"), 1u) << pl_log();
    EXPECT_EQ(count(pl_log(), "PL_SetError(ERROR 1)"), 1u) << pl_log();
}

TEST_F(DaemonTest, StaRestartIsTheStationRole)
{
    sh("ip link set apcli0 up");
    std::string calls[2], messages[2];
    const char *modes[2] = {"sta", "sta_restart"};
    for (int i = 0; i < 2; ++i) {
        SetUp();
        Result r = run(kSta, {"--nofork", "-i", "apcli0", "-m", modes[i]});
        EXPECT_EQ(r.status, 0) << modes[i];
        calls[i] = pl_log();
        messages[i] = read_file(kMsgFile);
    }
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_EQ(messages[0], messages[1]);
    EXPECT_NE(calls[0].find("apcli0 PL_GetVendorName()\n"), std::string::npos) << calls[0];  // the station's request
    // No access point answered: result 2, reported as code 102.
    EXPECT_NE(calls[0].find("apcli0 PL_SetError(ERROR 102)\napcli0 PL_CheckSecured()\napcli0 PL_LightLED(12,5)\n"
                            "apcli0 PL_EndOzmiMain(apcli0)\n"),
              std::string::npos)
        << calls[0];
    EXPECT_EQ(messages[0], "STA : Retry over (-1)\n");
}

// Each build carries its own role's session only.  Asked for the other
// role, it reports the role's internal failure, so the platform layer still
// hears of the end.
TEST_F(DaemonTest, BuildAskedForTheOtherRole)
{
    struct Case {
        const char *build;
        const char *mode;
        const char *calls;
        const char *logged;
    } cases[] = {
        {kSta, "ap",
         "apcli0 PL_Notify_OzmiServerStart()\napcli0 PL_SetError(ERROR 1)\napcli0 PL_Notify_OzmiServerEnd(ERROR 1)\n"
         "apcli0 PL_IsOzmiMode()\napcli0 PL_LightLED(2,5)\napcli0 PL_EndOzmiMain(apcli0)\n",
         "OZMI: OZMI ERROR 1\n"},
        {kAp, "sta",
         "apcli0 PL_SetError(ERROR 110)\napcli0 PL_CheckSecured()\napcli0 PL_LightLED(12,5)\n"
         "apcli0 PL_EndOzmiMain(apcli0)\n",
         "OZMI: OZMI ERROR 110\n"},
    };
    for (const Case &c : cases) {
        SetUp();
        // Not in Ozmi mode: the failure LED action is 5.
        sh("mkdir -p /tmp/ozmi-pl && echo 'ozmi_mode 0' >/tmp/ozmi-pl/apcli0.conf");
        Syslog log;
        EXPECT_EQ(run(c.build, {"--nofork", "-i", "apcli0", "-m", c.mode}).status, 0) << c.mode;
        EXPECT_EQ(pl_log(), c.calls) << c.mode;
        std::string s = log.wait("End, restart AccessPoint");
        EXPECT_EQ(count(s, c.logged), 1u) << c.mode << "\n" << s;
    }
}

}  // namespace
