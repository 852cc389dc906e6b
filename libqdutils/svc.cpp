/*
 * Implements the svc.h helpers with plain system calls and the configuration store, without a
 * shell. /proc entries are read and written through raw file descriptors. All three PPPoE session
 * accessors build their key through session_key. The process checks read /proc/<pid>/stat and
 * /proc/<pid>/cmdline, and wait_gone polls process_args every 10 ms, so a process counts as gone
 * once those files cannot be read or its state is Z.
 */
#include "svc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace qd::svc {
namespace {

// A small file read whole (/proc entries); "" when it cannot be read.
std::string read_small_file(const std::string &path)
{
    std::string s;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return s;
    char buf[1024];
    ssize_t n;
    // Stops at end of file, on a read error, or once 64 KiB is held; the size is checked after
    // each read, so the result can exceed 65536 by up to one buffer.
    while ((n = read(fd, buf, sizeof buf)) > 0 && s.size() < 65536)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

}  // namespace

bool leds_quiet()
{
    return qd::cfg::is("now_eco_mode", "2") && qd::cfg::is("userdefmode_led", "1");
}

bool clear_wan_lan_clash()
{
    constexpr int kLedDiag = 42;
    constexpr int kLedPower = 12;
    constexpr const char *kWanLanClash = "/tmp/WanLan";
    if (access(kWanLanClash, F_OK) != 0)
        return false;
    qd::cfg::set("Diagled_flag", "0");
    unlink(kWanLanClash);
    if (!leds_quiet()) {
        qd::runf("led %d off", kLedDiag);
        qd::runf("led %d on", kLedPower);
    }
    return true;
}

bool write_proc(const char *path, const char *value)
{
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    // A missing file counts as success, so writing both the ip_conntrack and nf_conntrack paths
    // succeeds on a kernel that has only one of them.
    if (fd < 0)
        return errno == ENOENT;
    size_t len = strlen(value);
    // A short write counts as failure.
    bool ok = write(fd, value, len) == static_cast<ssize_t>(len);
    close(fd);
    return ok;
}

std::string session_key(int n, const char *what) { return qd::format("PPPoE%d%s", n, what); }

const char *session_get(int n, const char *what) { return qd::cfg::get(session_key(n, what).c_str()); }

void session_set(int n, const char *what, const std::string &value)
{
    qd::cfg::set(session_key(n, what).c_str(), value);
}

std::vector<std::string> process_args(pid_t pid)
{
    std::vector<std::string> args;
    if (pid <= 0)
        return args;
    // A zombie has ended: it only waits for its parent.
    std::string stat = read_small_file(qd::format("/proc/%d/stat", static_cast<int>(pid)));
    // The command name in stat is in parentheses and may itself contain ')', so the last one is
    // found; the state letter comes one space after it.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z')
        return args;
    std::string cmdline = read_small_file(qd::format("/proc/%d/cmdline", static_cast<int>(pid)));
    size_t start = 0;
    // Arguments are NUL-separated with a trailing NUL, which gives no empty last argument. An
    // empty cmdline gives no arguments, so that process reads as gone.
    while (start < cmdline.size()) {
        size_t end = cmdline.find('\0', start);
        if (end == std::string::npos)
            end = cmdline.size();
        args.emplace_back(cmdline, start, end - start);
        start = end + 1;
    }
    return args;
}

std::optional<pid_t> read_pid_file(const char *path)
{
    FILE *f = fopen(path, "re");
    if (!f)
        return std::nullopt;
    char line[32] = {};
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!got)
        return std::nullopt;
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    // Nine digits at most keeps strtol within range; 0 and 1 are refused below.
    if (!is_number(text) || text.size() > 9)
        return std::nullopt;
    long pid = strtol(std::string(text).c_str(), nullptr, 10);
    if (pid <= 1)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool wait_gone(pid_t pid, unsigned seconds)
{
    double scale = qd::time_scale();
    // With seconds 5 and scale 0.001, scale becomes 0.01 and the limit 0.05 s, about six checks 10
    // ms apart.
    if (scale < 0.01)
        scale = 0.01;
    double limit = seconds * scale;
    const double step = 0.01;
    for (double waited = 0;; waited += step) {
        if (process_args(pid).empty())
            return true;
        if (waited >= limit)
            return false;
        timespec ts{0, static_cast<long>(step * 1e9)};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace qd::svc
