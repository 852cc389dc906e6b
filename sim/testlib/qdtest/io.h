// Reading files in tests.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qdtest {

// Everything left to read on `fd`, which is then closed.
inline std::string read_all(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// The whole file, or nothing when it cannot be opened.
inline std::optional<std::string> try_read_file(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return read_all(fd);
}

struct ShResult {
    int status;  // exit code, -1 when a signal ended the shell or it did not run
    std::string out;
};

// Runs a shell command line with /bin/sh -c; its standard output.
inline ShResult run_reading(const std::string &cmd)
{
    ShResult r{-1, {}};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    if (st != -1 && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    return r;
}

}  // namespace qdtest
