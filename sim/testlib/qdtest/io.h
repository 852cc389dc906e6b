// Reading files in tests.
#pragma once

#include <fcntl.h>
#include <optional>
#include <string>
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

}  // namespace qdtest
