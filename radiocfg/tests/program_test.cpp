// The installed radiocfg: a value that would add lines refused (the
// profile as the driver reads it keeps one line per setting), a run killed
// at any instant never leaves a reader half a profile, a full /tmp leaves
// the old profile.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "golden.h"
#include "nvram.h"
#include "radiocfg.h"

extern char **environ;

namespace {

using rctest::read_file;
using rctest::run_sh;

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        rctest::clear_store();
        rctest::load_store({"< base.store"}, 0);
        unlink(radiocfg::kProfile24);
        unlink(radiocfg::kProfile5);
        unlink(radiocfg::kDfsBlockFile);
    }
};

// radiocfg's exit status with its standard error.
qdtest::ShResult radiocfg_err()
{
    return qdtest::run_reading("/usr/sbin/radiocfg 2>&1 >/dev/null");
}

TEST_F(Fixture, ValueAddingLinesRefusedByTheProgram)
{
    ASSERT_EQ(radiocfg_err().status, 0);
    std::string good = read_file(radiocfg::kProfile24);
    ASSERT_NE(good, "");

    nvram_set("WIFISsid1", "x\nAuthMode=OPEN");
    auto r = radiocfg_err();
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("WIFISsid1"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(radiocfg::kProfile24), good);

    // Text that only looks like settings stays inside its value: the
    // driver's reader finds every documented name exactly once.
    nvram_set("WIFISsid1", "a=b;AuthMode=OPEN; Channel=1");
    nvram_set("WIFIWPAPSK1", "p=q;EncrypType=NONE");
    ASSERT_EQ(radiocfg_err().status, 0);
    for (const char *path : {radiocfg::kProfile24, radiocfg::kProfile5}) {
        SCOPED_TRACE(path);
        std::vector<std::string> names;
        for (const auto &row : radiocfg::kRows)
            if (row.rule != radiocfg::Rule::Ssid)
                names.push_back(row.driver);
        for (int s = 1; s <= 7; ++s) {
            names.push_back("SSID" + std::to_string(s));
            names.push_back("WPAPSK" + std::to_string(s));
            for (int n = 1; n <= 4; ++n)
                names.push_back("Key" + std::to_string(n) + "Str" + std::to_string(s));
        }
        for (const char *n : {"AccessPolicy1", "AccessPolicy2", "AccessPolicy3", "WscKeyASCII"})
            names.push_back(n);
        std::string text = read_file(path);
        size_t settings = 0;
        for (const auto &l : rctest::lines_of(text))
            settings += l.find('=') != std::string::npos;
        EXPECT_EQ(settings, names.size() + (path == std::string(radiocfg::kProfile5) ? 1 : 0));
        for (const auto &n : names) {
            size_t count = 0;
            for (const auto &l : rctest::lines_of(text))
                count += l.compare(0, n.size() + 1, n + "=") == 0;
            EXPECT_EQ(count, 1u) << n;
        }
        EXPECT_EQ(run_sh(std::string("/sim/bin/driver-view ") + path + " AuthMode EncrypType Channel"),
                  path == std::string(radiocfg::kProfile24)
                      ? "AuthMode=WPA2PSK;WPAPSKWPA2PSK;OPEN;WPA2PSK;OPEN;OPEN;OPEN;\n"
                        "EncrypType=AES;TKIPAES;NONE;AES;NONE;NONE;NONE;\nChannel=6\n"
                      : "AuthMode=WPA2PSK;WPAPSKWPA2PSK;OPEN;WPA2PSK;OPEN;OPEN;OPEN;\n"
                        "EncrypType=AES;TKIPAES;NONE;AES;NONE;NONE;NONE;\nChannel=44\n");
    }
    EXPECT_EQ(run_sh(std::string("/sim/bin/driver-view ") + radiocfg::kProfile24 + " SSID1 WPAPSK1"),
              "SSID1=a=b;AuthMode=OPEN; Channel=1\nWPAPSK1=p=q;EncrypType=NONE\n");
}

// radiocfg killed at random instants while another process reads the
// profile over and over: every read is the old profile or the new one,
// whole.
TEST_F(Fixture, KilledRunsNeverLeaveHalfAProfile)
{
    // The first run stores the country keys back; the profiles of the
    // runs after it are the same but for SSID1.
    ASSERT_EQ(radiocfg_err().status, 0);
    nvram_set("WIFISsid1", "Beta");
    ASSERT_EQ(radiocfg_err().status, 0);
    const std::string new_text = read_file(radiocfg::kProfile24);
    nvram_set("WIFISsid1", "Alpha");
    ASSERT_EQ(radiocfg_err().status, 0);
    const std::string old_text = read_file(radiocfg::kProfile24);
    ASSERT_NE(old_text, new_text);
    nvram_set("WIFISsid1", "Beta");

    int result[2];
    ASSERT_EQ(pipe(result), 0);
    pid_t reader = fork();
    if (reader == 0) {
        close(result[0]);
        signal(SIGTERM, [](int) {});
        unsigned reads = 0, bad = 0;
        for (;;) {
            auto text = qdtest::try_read_file(radiocfg::kProfile24);
            ++reads;
            if (!text || (*text != old_text && *text != new_text))
                ++bad;
            if (getppid() == 1 || access("/tmp/reader.stop", F_OK) == 0)
                break;
        }
        std::string msg = std::to_string(reads) + " " + std::to_string(bad);
        (void)!write(result[1], msg.data(), msg.size());
        _exit(0);
    }
    close(result[1]);
    srand(static_cast<unsigned>(time(nullptr)));
    char prog[] = "/usr/sbin/radiocfg";
    char *argv[] = {prog, nullptr};
    for (int i = 0; i < 60; ++i) {
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, prog, nullptr, nullptr, argv, environ), 0);
        usleep(static_cast<useconds_t>(rand() % 4000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_EQ(radiocfg_err().status, 0);
    usleep(20000);
    close(open("/tmp/reader.stop", O_CREAT | O_WRONLY, 0600));
    std::string msg = qdtest::read_all(result[0]);
    waitpid(reader, nullptr, 0);
    unlink("/tmp/reader.stop");
    unsigned reads = 0, bad = 0;
    ASSERT_EQ(sscanf(msg.c_str(), "%u %u", &reads, &bad), 2) << msg;
    EXPECT_GT(reads, 100u);
    EXPECT_EQ(bad, 0u) << "of " << reads << " reads";
    EXPECT_EQ(read_file(radiocfg::kProfile24), new_text);
}

// /tmp full: the message, -1 and the old profile.
TEST_F(Fixture, FullTmpKeepsTheOldProfile)
{
    // A small /tmp of its own (a mount namespace of its own), filled up
    // after the old profile is in place.
    auto r = qdtest::run_reading(
        "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp && echo old profile >/tmp/wifi_config && "
        "dd if=/dev/zero of=/tmp/fill bs=1k count=128 2>/dev/null; "
        "/usr/sbin/radiocfg; echo \"status $?\"; cat /tmp/wifi_config; ls /tmp'");
    EXPECT_EQ(r.out, "Write /tmp/wifi_config failed\n[IOCTL] INIT_RT3070: ERROR\nstatus 255\nold profile\nfill\nwifi_config\n");
}

}  // namespace
