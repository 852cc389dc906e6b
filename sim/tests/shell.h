// Small helpers for tests that run inside the device sandbox.
#pragma once

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "qdtest/io.h"

namespace simtest {

struct Result {
    int code;         // exit code, or -1 when a signal ended the shell
    std::string out;  // standard output
};

// Runs `cmd` with /bin/sh -c and collects its standard output.
inline Result sh(const std::string &cmd)
{
    qdtest::ShResult r = qdtest::run_reading(cmd);
    return {r.status, std::move(r.out)};
}

// The file's contents; "" when it cannot be read.
inline std::string read_file(const std::string &path)
{
    return qdtest::try_read_file(path).value_or("");
}

inline bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// The last line of a text, without its newline.
inline std::string last_line(const std::string &text)
{
    std::string t = text;
    if (!t.empty() && t.back() == '\n')
        t.pop_back();
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

}  // namespace simtest
