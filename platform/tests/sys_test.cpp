// The command runner's trace and the time scale of waits.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "child.h"
#include "qd/sys.h"
#include "testio.h"

using qdtest::child_output;
using qdtest::put;
using qdtest::read_file;

namespace {

// The result has no fixed size limit: a 5000-character argument comes back whole inside the
// brackets, 5002 characters in all, and an empty argument with "%s" gives an empty string.
TEST(Format, GrowsPastAnyWorkArea)
{
    EXPECT_EQ(qd::format("iwpriv %s set SSID=%s", "ra0", "net"), "iwpriv ra0 set SSID=net");
    std::string big(5000, 'x');
    EXPECT_EQ(qd::format("[%s]", big.c_str()), "[" + big + "]");
    EXPECT_EQ(qd::format("%s", ""), "");
}

TEST(Runner, TracesEachCommandAndItsStatus)
{
    const char *trace = "/tmp/runner.trace";
    // The trace file is removed first because the test compares its whole contents, so lines from
    // an earlier run must not be there.
    unlink(trace);
    // The lambda writes its result with put to the descriptor it is given, and child_output
    // returns that text, which the test then compares.
    std::string out = child_output([trace](int out) {
        setenv("QD_TRACE", trace, 1);
        int a = qd::run("true");
        int b = qd::runf("exit %d", 3);
        // A two-line command is traced as one "+" line for the first line, a ">" line for each
        // further line and a single "=" status line.
        int c = qd::run("echo one >/tmp/r1\necho two >/tmp/r2");
        // The shell kills itself with signal 9, so exit_code gives -1 and the trace shows "=
        // signal 9" instead of a number.
        int d = qd::run("kill -9 $$");
        put(out, qd::format("%d %d %d %d", qd::exit_code(a), qd::exit_code(b), qd::exit_code(c), qd::exit_code(d)));
    });
    EXPECT_EQ(out, "0 3 0 -1");
    EXPECT_EQ(read_file(trace), "+ true\n"
                                "= 0\n"
                                "+ exit 3\n"
                                "= 3\n"
                                "+ echo one >/tmp/r1\n"
                                "> echo two >/tmp/r2\n"
                                "= 0\n"
                                "+ kill -9 $$\n"
                                "= signal 9\n");
    // The second line of the two-line command really ran, not just the first.
    EXPECT_EQ(read_file("/tmp/r2"), "two\n");
}

TEST(Runner, NoTraceWithoutTheVariable)
{
    std::string out = child_output([](int out) {
        unsetenv("QD_TRACE");
        // Without QD_TRACE, run still returns the status: "exit 7" gives 7.
        put(out, std::to_string(qd::exit_code(qd::run("exit 7"))));
    });
    EXPECT_EQ(out, "7");
}

// How long sleep_s(1) takes, in milliseconds, under a given QD_TIME_SCALE
// (nullptr: unset).
long one_second_under(const char *scale)
{
    std::string out = child_output([scale](int out) {
        if (scale)
            setenv("QD_TIME_SCALE", scale, 1);
        else
            unsetenv("QD_TIME_SCALE");
        auto t0 = std::chrono::steady_clock::now();
        // sleep_s returns the seconds still left, so 0 means the wait ran to its end; any other
        // value is reported as -1.
        unsigned left = qd::sleep_s(1);
        // The extra 100 ms wait means both sleep_s and sleep_ms are measured together, 1100 ms
        // nominal.
        qd::sleep_ms(100);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        put(out, std::to_string(left == 0 ? ms.count() : -1));
    });
    return std::stol(out);
}

TEST(Sleep, TimeScaleShortensEveryWait)
{
    // A scale of "0" brings both waits close to nothing.
    EXPECT_LT(one_second_under("0"), 50);
    long scaled = one_second_under("0.1");  // 1.1 s nominal -> 110 ms
    EXPECT_GE(scaled, 105);
    // The upper bound is well under the unscaled 1100 ms, so passing it shows the scale was
    // applied.
    EXPECT_LT(scaled, 900);
    // An unset or unparsable scale leaves the full 1100 ms.
    EXPECT_GE(one_second_under(nullptr), 1100);
    EXPECT_GE(one_second_under("nonsense"), 1100);
}

TEST(Sleep, ASignalEndsTheWaitEarly)
{
    std::string out = child_output([](int out) {
        unsetenv("QD_TIME_SCALE");
        // An empty handler makes SIGALRM interrupt the sleep without ending the process. The alarm
        // fires after one second, so sleep_s(5) reports 4 seconds left.
        signal(SIGALRM, [](int) {});
        alarm(1);
        unsigned left = qd::sleep_s(5);
        put(out, std::to_string(left));
    });
    EXPECT_EQ(out, "4");
}

}  // namespace
