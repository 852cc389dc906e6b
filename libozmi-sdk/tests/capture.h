// Standard output of a piece of test code, through a file in the working
// directory (the build tree).
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

namespace testpl {

inline std::string stdout_of(const std::function<void()> &fn)
{
    const char *path = "stdout.capture";
    fflush(stdout);
    int saved = dup(1);
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    fn();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string s;
    fd = open(path, O_RDONLY);
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    if (fd >= 0)
        close(fd);
    unlink(path);
    return s;
}

}  // namespace testpl
