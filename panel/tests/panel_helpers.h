// What the panel's sandboxed tests share: the store, the emulated LEDs and
// panel, commands and the runner's trace.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "nvram.h"
#include "qdtest/io.h"

namespace paneltest {

inline std::string read_file(const std::string &path) { return qdtest::try_read_file(path).value_or(""); }

// Shell command line; its standard output, and its exit status in `status`.
inline std::string out(const std::string &cmd, int *status = nullptr)
{
    auto r = qdtest::run_reading(cmd);
    if (status)
        *status = r.status;
    return r.out;
}
inline int sh(const std::string &cmd) { return qdtest::run_reading(cmd + " >/dev/null 2>&1").status; }

inline std::string key(const char *name)
{
    const char *v = nvram_get(name);
    return v ? v : "";
}

inline void clear_store()
{
    std::vector<std::string> keys;
    nvram_foreach(
        [](const char *k, const char *, void *arg) {
            static_cast<std::vector<std::string> *>(arg)->push_back(k);
            return 0;
        },
        &keys);
    for (const auto &k : keys)
        nvram_unset(k.c_str());
}

inline void load_store(const std::vector<std::string> &lines)
{
    for (const auto &l : lines) {
        size_t eq = l.find('=');
        ASSERT_NE(eq, std::string::npos) << l;
        nvram_set(l.substr(0, eq).c_str(), l.substr(eq + 1).c_str());
    }
}

// LED `id` as the emulated driver shows it ("off" when never set).
inline std::string led(int id)
{
    std::string s = read_file("/var/sim/hw/led/" + std::to_string(id));
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s.empty() ? "off" : s;
}
inline void leds_off() { sh("rm -f /var/sim/hw/led/*"); }

// The command lines run through the runner while this lives.
class Trace {
public:
    explicit Trace(const char *path = "/tmp/panel.trace") : path_(path)
    {
        unlink(path);
        setenv("QD_TRACE", path, 1);
    }
    ~Trace() { unsetenv("QD_TRACE"); }
    // "+ " lines without the prefix.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> cmds;
        std::string text = read_file(path_);
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (line.compare(0, 2, "+ ") == 0)
                cmds.push_back(line.substr(2));
            at = nl == std::string::npos ? text.size() : nl + 1;
        }
        return cmds;
    }

private:
    std::string path_;
};

// Waits up to `seconds` for `ok`; its last answer.
template <typename F>
bool eventually(F ok, double seconds = 10)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ok()) {
        if (std::chrono::steady_clock::now() > until)
            return ok();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace paneltest
