// Small helpers shared by the library's tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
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
