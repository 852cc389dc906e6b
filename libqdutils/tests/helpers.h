// Small helpers shared by the library's tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "nvram.h"
#include "qdtest/io.h"

namespace qdutest {

inline std::string read_file(const std::string &path)
{
    return qdtest::try_read_file(path).value_or("");
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs a shell command line of the test's own (not through the library).
inline int sh(const std::string &cmd)
{
    int status = system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets `key`, or removes it when `value` is null.
inline void store(const char *key, const char *value)
{
    if (value)
        nvram_set(key, value);
    else
        nvram_unset(key);
}

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Removes every key of the store.
inline void clear_store()
{
    std::vector<std::string> keys;
    nvram_foreach(
        [](const char *key, const char *, void *arg) {
            static_cast<std::vector<std::string> *>(arg)->push_back(key);
            return 0;
        },
        &keys);
    for (const auto &k : keys)
        nvram_unset(k.c_str());
}

// Runs a command of the test's own outside the runner's trace (QD_TRACE is
// taken away while it runs).
inline int quiet(const std::string &cmd)
{
    std::string trace = getenv("QD_TRACE") ? getenv("QD_TRACE") : "";
    unsetenv("QD_TRACE");
    int rc = sh(cmd);
    if (!trace.empty())
        setenv("QD_TRACE", trace.c_str(), 1);
    return rc;
}

// The runner's trace for the time the object lives: the command lines run
// by this process and by the programs it starts (they inherit QD_TRACE).
class Trace {
public:
    explicit Trace(std::string path = "/tmp/qdutest.trace") : path_(std::move(path))
    {
        unlink(path_.c_str());
        setenv("QD_TRACE", path_.c_str(), 1);
    }
    ~Trace() { unsetenv("QD_TRACE"); }
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    // The command lines ("+ " records, with "> " continuation lines).
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto &l : lines_of(read_file(path_))) {
            if (l.compare(0, 2, "+ ") == 0)
                out.push_back(l.substr(2));
            else if (l.compare(0, 2, "> ") == 0)
                out.push_back(l);
        }
        return out;
    }
    // The command lines that did not end with status 0, each followed by
    // its status record ("= 1").
    std::vector<std::string> failures() const
    {
        std::vector<std::string> out;
        std::string cmd;
        for (const auto &l : lines_of(read_file(path_))) {
            if (l.compare(0, 2, "+ ") == 0)
                cmd = l.substr(2);
            else if (l.compare(0, 2, "> ") == 0)
                cmd += "\n" + l;
            else if (l.compare(0, 2, "= ") == 0 && l != "= 0")
                out.push_back(cmd + " " + l);
        }
        return out;
    }
    // The trace as written: "+ command" records, "> " continuation lines
    // and "= status" records.
    std::string text() const { return read_file(path_); }
    void clear() const { unlink(path_.c_str()); }

private:
    std::string path_;
};

// The trace of what `fn` runs.
template <class F>
std::string traced(F &&fn)
{
    Trace trace;
    fn();
    return trace.text();
}

struct Output {
    std::string out, err;
};

// What `fn` writes to standard output and standard error.
template <class F>
Output capture(F &&fn)
{
    fflush(stdout);
    fflush(stderr);
    char out_path[] = "/tmp/qdutest-out.XXXXXX";
    char err_path[] = "/tmp/qdutest-err.XXXXXX";
    int out_fd = mkstemp(out_path);
    int err_fd = mkstemp(err_path);
    int saved_out = dup(1), saved_err = dup(2);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    fn();
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    close(out_fd);
    close(err_fd);
    Output o{read_file(out_path), read_file(err_path)};
    unlink(out_path);
    unlink(err_path);
    return o;
}

}  // namespace qdutest
