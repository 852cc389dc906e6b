// libqdlog inside the device sandbox: what reaches the syslog capture
// (/var/sim/log/syslog, one datagram a line, "<PRI>" first) and what
// clearLog() runs.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qdlog.h"
#include "testio.h"

namespace {

using qdtest::read_file;

const char kCapture[] = "/var/sim/log/syslog";

// The captured lines after the first `skip`.
std::vector<std::string> captured(size_t skip)
{
    std::vector<std::string> lines;
    std::string all = read_file(kCapture);
    size_t at = 0, n = 0;
    for (size_t end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
        if (n++ >= skip)
            lines.push_back(all.substr(at, end - at));
    }
    return lines;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The lines logged after the first `skip`, up to and including a final
// marker sent now.  The capture writes each message a moment after it was
// sent, in the order sent: once the marker is there, so is everything before.
std::vector<std::string> logged_since(size_t skip)
{
    static int markers;
    std::string marker = "marker " + std::to_string(++markers);
    setLogLevel(1, "QDTEST");
    addLog(1, "%s", marker.c_str());
    for (int i = 0; i < 500; ++i) {
        std::vector<std::string> lines = captured(skip);
        if (!lines.empty() && ends_with(lines.back(), "QDTEST: " + marker)) {
            lines.pop_back();
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the marker never reached " << kCapture;
    return captured(skip);
}

size_t line_count()
{
    return captured(0).size();
}

// Calls made when the library has just been loaded, before any test (and so
// before any setLogLevel) runs.
struct BeforeSetLogLevel : ::testing::Environment {
    void SetUp() override
    {
        level_at_start = nLogLevel;
        for (int level : {1, 2, 3, 7})
            addLog(level, "before setLogLevel, level %d", level);
    }
    static inline int level_at_start = -1;
};
const auto *g_before = ::testing::AddGlobalTestEnvironment(new BeforeSetLogLevel);

TEST(QdLog, NothingIsLoggedBeforeSetLogLevel)
{
    EXPECT_EQ(BeforeSetLogLevel::level_at_start, 0);
    for (const auto &line : logged_since(0))
        EXPECT_EQ(line.find("before setLogLevel"), std::string::npos) << line;
}

TEST(QdLog, ThresholdAndPriority)
{
    // <PRI> is facility user (8) plus the priority: 11 error, 14 info, 15 debug.
    struct Case {
        int threshold;
        int level;
        const char *pri;  // nullptr: nothing written
    } cases[] = {
        {2, 3, nullptr}, {2, 2, "<14>"},      {2, 1, "<11>"},      {2, 0, nullptr},
        {2, -1, nullptr}, {2, INT_MIN, nullptr},
        {3, 3, "<15>"},  {3, 4, nullptr},     {7, 7, "<15>"},      {7, 4, "<15>"},
        {1, 1, "<11>"},  {1, 2, nullptr},
        {0, 1, nullptr}, {0, 0, nullptr},     {-1, -1, nullptr},   {-1, 1, nullptr},
        {INT_MAX, INT_MAX, "<15>"}, {INT_MAX, 0, nullptr},
    };
    size_t skip = line_count();
    std::vector<std::string> want;
    for (size_t i = 0; i < std::size(cases); ++i) {
        setLogLevel(cases[i].threshold, "QDTEST");
        EXPECT_EQ(nLogLevel, cases[i].threshold);
        addLog(cases[i].level, "case %zu: level %d", i, cases[i].level);
        if (cases[i].pri)
            want.push_back(std::string(cases[i].pri) + " QDTEST: case " + std::to_string(i) + ": level " +
                           std::to_string(cases[i].level));
    }
    std::vector<std::string> got = logged_since(skip);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // "<PRI>" then the time stamp, then "TAG: message".
        std::string pri = want[i].substr(0, want[i].find(' '));
        std::string rest = want[i].substr(pri.size());
        EXPECT_EQ(got[i].rfind(pri, 0), 0u) << got[i] << " | want " << want[i];
        EXPECT_TRUE(ends_with(got[i], rest)) << got[i] << " | want " << want[i];
    }
}

TEST(QdLog, MessagesAsTheCallersWriteThem)
{
    size_t skip = line_count();
    setLogLevel(2, "BOOT");
    addLog(2, "Boot up successfully!!\n");
    addLog(2, "OZMI %s\n", "ERROR Busy");
    addLog(2, "%d%% of %s", 50, "two\nlines");
    std::vector<std::string> got = logged_since(skip);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(ends_with(got[0], " BOOT: Boot up successfully!!")) << got[0];
    EXPECT_TRUE(ends_with(got[1], " BOOT: OZMI ERROR Busy")) << got[1];
    EXPECT_TRUE(ends_with(got[2], " BOOT: 50% of two\\nlines")) << got[2];
}

// The tag outlives the caller's buffer; a null tag keeps the current one.
TEST(QdLog, TagIsKeptFromTheCallersBuffer)
{
    size_t skip = line_count();
    {
        std::string *heap = new std::string("FIREW");
        char stack[16];
        strcpy(stack, "NAT");
        setLogLevel(3, heap->c_str());
        delete heap;
        addLog(3, "one");
        setLogLevel(3, stack);
        strcpy(stack, "XXX");
        addLog(3, "two");
    }
    setLogLevel(3, nullptr);
    addLog(3, "three");
    std::vector<std::string> got = logged_since(skip);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(ends_with(got[0], " FIREW: one")) << got[0];
    EXPECT_TRUE(ends_with(got[1], " NAT: two")) << got[1];
    EXPECT_TRUE(ends_with(got[2], " NAT: three")) << got[2];
}

TEST(QdLog, ClearLogEmptiesBothFilesThroughTheRunner)
{
    const char *trace = "/tmp/qdlog.trace";
    unlink(trace);
    unlink("/tmp/CPE_log.0");
    ASSERT_TRUE(qdtest::write_file("/tmp/CPE_log", "old lines\nmore\n"));

    setenv("QD_TRACE", trace, 1);
    int status = clearLog();
    unsetenv("QD_TRACE");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("/tmp/CPE_log"), "\n");
    EXPECT_EQ(read_file("/tmp/CPE_log.0"), "\n");
    EXPECT_EQ(read_file(trace), "+ echo >/tmp/CPE_log\n"
                                "> echo >/tmp/CPE_log.0\n"
                                "= 0\n");
}

}  // namespace
