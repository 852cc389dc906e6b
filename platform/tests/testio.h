// Files and shell command lines in tests.
#pragma once

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qdtest/io.h"

namespace qdtest {

// The whole file, or "<absent>" when it cannot be opened.
inline std::string read_file(const std::string &path)
{
    return try_read_file(path).value_or("<absent>");
}

// Replaces the file's contents; false when it cannot.
inline bool write_file(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

// Runs a shell command line; its stdout and stderr together.
inline ShResult sh(const std::string &cmd)
{
    return run_reading(cmd + " 2>&1");
}

inline bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The device sandbox's syslog capture: one datagram a line, "<PRI>" first
// (docs/sim.md).
inline const char kSyslogCapture[] = "/var/sim/log/syslog";

// The captured lines after the first `skip`.
inline std::vector<std::string> syslog_lines(size_t skip = 0)
{
    std::vector<std::string> lines;
    std::string all = try_read_file(kSyslogCapture).value_or("");
    size_t at = 0, n = 0;
    for (size_t end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
        if (n++ >= skip)
            lines.push_back(all.substr(at, end - at));
    }
    return lines;
}

// The lines logged after the first `skip`, up to a marker that `send` logs
// now (by default with syslog() from this process); the marker's own line is
// left out.  The capture writes each message a moment after it was sent, in
// the order sent: once the marker is there, so is everything before it.
inline std::vector<std::string> syslog_since(
    size_t skip, const std::function<void(const std::string &)> &send = [](const std::string &m) {
        syslog(LOG_INFO, "%s", m.c_str());
    })
{
    static int markers;
    std::string marker = "qdtest marker " + std::to_string(getpid()) + "." + std::to_string(++markers);
    send(marker);
    for (int i = 0; i < 500; ++i) {
        std::vector<std::string> lines = syslog_lines(skip);
        if (!lines.empty() && ends_with(lines.back(), ": " + marker)) {
            lines.pop_back();
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {"<the marker never reached " + std::string(kSyslogCapture) + ">"};
}

// The number of captured lines once everything logged so far is in (a
// marker logged now has arrived, and is counted): a count taken without it
// can miss a line still on its way, which then shows up as logged later.
inline size_t syslog_settled()
{
    size_t before = syslog_lines().size();
    return before + syslog_since(before).size() + 1;
}

}  // namespace qdtest
