// The `nvram` command as scripts run it, inside the device sandbox.
#include <gtest/gtest.h>

#include <string>

#include "testio.h"

namespace {

using qdtest::sh;
using Result = qdtest::ShResult;

class NvramCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Removing the flash image and the shared-memory file gives each test a fresh store; mkdir
        // -p keeps the later commits from failing on a missing directory.
        sh("mkdir -p /var/sim/flash; rm -f /var/sim/flash/nvram /var/run/nvram.shm");
    }
};

TEST_F(NvramCommand, FormsAndResults)
{
    // Status 1 means absent or refused, 2 a usage error. The escaped space and semicolons reach
    // nvram inside one argument instead of splitting the shell command, so List holds "a;b;NULL;".
    // set splits at the first '=', so Eq holds "x=y", and unsetting an absent key still succeeds.
    struct Case {
        std::string cmd;
        int status;
        std::string out;  // "" = no output at all
    } cases[] = {
        {"nvram get NoSuchKey", 1, ""},
        {"nvram set WIFISsid=My\\ Net", 0, ""},
        {"nvram get WIFISsid", 0, "My Net\n"},
        {"nvram set List=a\\;b\\;NULL\\;", 0, ""},
        {"nvram get List", 0, "a;b;NULL;\n"},
        {"nvram set Empty=", 0, ""},
        {"nvram get Empty", 0, "\n"},
        {"nvram set Eq=x=y", 0, ""},
        {"nvram get Eq", 0, "x=y\n"},
        {"nvram unset Eq", 0, ""},
        {"nvram get Eq", 1, ""},
        {"nvram unset Eq", 0, ""},
        {"nvram set =v", 1, "nvram: cannot set \"\": empty key\n"},
        {"nvram set 'a b=v'", 1, "nvram: cannot set a b: key contains white space\n"},
        {"nvram get ''", 1, ""},
        {"nvram set NoValue", 2, "nvram: set needs <key>=<value>\nusage: nvram set <key>=<value>\n"},
        {"nvram get", 2, "usage: nvram get <key>\n"},
        {"nvram commit extra", 2, "usage: nvram commit\n"},
    };
    for (const auto &c : cases) {
        Result r = sh(c.cmd);
        EXPECT_EQ(r.status, c.status) << c.cmd;
        EXPECT_EQ(r.out, c.out) << c.cmd;
    }
    // With no arguments the full usage text comes out with status 2.
    Result none = sh("nvram");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out,
              "usage:\n  nvram get <key>\n  nvram set <key>=<value>\n  nvram unset <key>\n  nvram commit\n"
              "  nvram show\n");
    Result unknown = sh("nvram frob");
    EXPECT_EQ(unknown.status, 2);
    // Only the start is compared: an unknown command prints its error and then the usage.
    EXPECT_EQ(unknown.out.rfind("nvram: unknown command frob\nusage:\n", 0), 0u) << unknown.out;
}

TEST_F(NvramCommand, ShowListsEveryKeySorted)
{
    ASSERT_EQ(sh("nvram set zz=1 && nvram set aa=2 && nvram set mm='x y'").status, 0);
    Result r = sh("nvram show");
    EXPECT_EQ(r.status, 0);
    // Each pair is searched with a newline on both sides, so only a whole line matches, not a key
    // ending in aa or a value beginning 2.
    size_t aa = r.out.find("\naa=2\n"), mm = r.out.find("\nmm=x y\n"), zz = r.out.find("\nzz=1\n");
    ASSERT_NE(aa, std::string::npos) << r.out;
    ASSERT_NE(mm, std::string::npos);
    ASSERT_NE(zz, std::string::npos);
    EXPECT_LT(aa, mm);
    EXPECT_LT(mm, zz);
    // RouterMode is never set here, so its single line comes from the store's starting contents.
    EXPECT_EQ(sh("nvram show | grep -c RouterMode=").out, "1\n");
}

// A value holding newlines cannot pass for further lines of `show`: newline
// and backslash come out escaped, while `get` gives the value as it is.
TEST_F(NvramCommand, ShowEscapesNewlinesAndBackslashes)
{
    const std::string value = "hello\nLanIPAddr=6.6.6.6\\n\\\\x\n";  // ends in a newline
    ASSERT_EQ(sh("nvram set 'note=" + value + "'").status, 0);
    Result show = sh("nvram show");
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.out.find("\nnote=hello\\nLanIPAddr=6.6.6.6\\\\n\\\\\\\\x\\n\n"), std::string::npos) << show.out;
    // Exactly one line starts with LanIPAddr=, so the value adds none of its own.
    EXPECT_EQ(sh("nvram show | grep -c '^LanIPAddr='").out, "1\n");
    Result get = sh("nvram get note");
    EXPECT_EQ(get.status, 0);
    // get adds its own newline after the value's trailing one.
    EXPECT_EQ(get.out, value + "\n");
}

TEST_F(NvramCommand, CommitPersistsAcrossAReboot)
{
    ASSERT_EQ(sh("nvram set kept=1 && nvram commit && nvram set lost=1").status, 0);
    // Removing the shared-memory file stands for a reboot: only what commit wrote to flash comes
    // back.
    sh("rm -f /var/run/nvram.shm");
    EXPECT_EQ(sh("nvram get kept").out, "1\n");
    EXPECT_EQ(sh("nvram get lost").status, 1);
}

}  // namespace
