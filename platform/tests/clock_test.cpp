// The device's clock: the emulated one is the host's plus an offset that
// the `date` stand-in moves; the host's own clock never changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "qd/hw.h"
#include "testio.h"

using qdtest::sh;
using qdtest::write_file;

namespace {

long long device_now() { return static_cast<long long>(qd::hw::clock_now().tv_sec); }

TEST(Clock, FollowsDateAndLeavesTheHostClockAlone)
{
    unlink("/var/sim/hw/clock");
    EXPECT_LE(std::llabs(device_now() - time(nullptr)), 1) << "no offset: the host's time";

    auto r = sh("date -s '2001-02-03 04:05:06' >/dev/null && date '+%Y-%m-%d %H:%M'");
    EXPECT_EQ(r.out, "2001-02-03 04:05\n");
    EXPECT_LE(std::llabs(device_now() - 981173106), 2);
    EXPECT_GT(time(nullptr), 1700000000) << "the host's clock must not move";
    // The positional form sets it too.
    EXPECT_EQ(sh("date 030405062010 >/dev/null && date +%F").out, "2010-03-04\n");
    EXPECT_LE(std::llabs(device_now() - 1267679160), 2);

    for (const char *bad : {"", "garbage\n", "12x\n"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(write_file("/var/sim/hw/clock", bad));
        EXPECT_LE(std::llabs(device_now() - time(nullptr)), 1) << "an unreadable offset counts as none";
    }
    unlink("/var/sim/hw/clock");
}

}  // namespace
