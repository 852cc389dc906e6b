// The generators that run commands: the UPnP identifier stored through the
// nvram command, and port numbers seeded by the free memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "helpers.h"
#include "nvram.h"
#include "qdutils.h"

using qdutest::exists;
using qdutest::read_file;

namespace {

// While QD_TRACE names this file, each command run is logged to it as "+ <command>" followed by "=
// <status>". Each test unlinks the file first so the read sees only its own lines.
const char kTrace[] = "/tmp/random-cmd.trace";

TEST(RandomCommands, UuidIsStoredThroughTheNvramCommand)
{
    unlink(kTrace);
    // Tracing is on only around the call, so later commands are not logged.
    setenv("QD_TRACE", kTrace, 1);
    genuuid();
    unsetenv("QD_TRACE");
    const char *stored = nvram_get("UPnPUUID");
    ASSERT_NE(stored, nullptr);
    std::string uuid = stored;
    ASSERT_EQ(uuid.size(), 36u) << uuid;
    // The expected form is lowercase hex in groups of 8-4-4-4-12, with dashes at offsets 8, 13, 18
    // and 23.
    for (size_t i = 0; i < uuid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(uuid[i], '-') << uuid;
        else
            EXPECT_NE(std::string("0123456789abcdef").find(uuid[i]), std::string::npos) << uuid;
    }
    EXPECT_EQ(read_file(kTrace), "+ nvram set UPnPUUID=" + uuid + "\n= 0\n");
}

TEST(RandomCommands, PortNumbersFromTheFreeMemory)
{
    // gen takes the base port, and the UPnP wrapper passes 1000 as a second argument. copy is
    // where the /proc/meminfo snapshot is written.
    struct Case {
        const char *what;
        int (*gen)(int base);
        int base;
        const char *copy;
    } cases[] = {
        {"UPnP", [](int base) { return generateRandomByMAC(base, 1000); }, 51000, "/tmp/meminfo"},
        {"WPS UPnP", generateRandomByMem, 61000, "/tmp/meminfo_wps"},
    };
    for (const auto &c : cases) {
        unlink(kTrace);
        setenv("QD_TRACE", kTrace, 1);
        int port = c.gen(c.base);
        unsetenv("QD_TRACE");
        // The port falls in [base, base+1000), e.g. 51000 to 51999 for UPnP.
        EXPECT_GE(port, c.base) << c.what;
        EXPECT_LT(port, c.base + 1000) << c.what;
        EXPECT_EQ(read_file(kTrace), std::string("+ cat /proc/meminfo > ") + c.copy + "\n= 0\n") << c.what;
        // The snapshot exists only while the generator reads it.
        EXPECT_FALSE(exists(c.copy)) << c.what << ": the copy is removed";
    }
}

}  // namespace
