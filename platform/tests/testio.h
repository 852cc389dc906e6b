// Files and shell command lines in tests.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace qdtest
