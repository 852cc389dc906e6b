// Running test code in child processes.
//
// Every store call of the tests happens in a forked child, so that each
// scenario starts in a process that has not opened the store yet, as a new
// program does.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testio.h"

namespace qdtest {

inline void put(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// A child running `fn(out)`; wait() returns what it wrote to `out` and keeps
// its standard error in err().  Children are expected to write little.
class Child {
public:
    explicit Child(const std::function<void(int out)> &fn)
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(out[0]);
            close(err[0]);
            dup2(err[1], 2);
            fn(out[1]);
            _exit(0);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { wait(); }

    std::string wait()
    {
        if (pid_ > 0) {
            out_text_ = read_all(out_);
            err_text_ = read_all(err_);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return out_text_;
    }
    const std::string &err() { wait(); return err_text_; }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string out_text_, err_text_;
};

// Runs `fn` in a child and returns what it wrote to `out`; its standard
// error goes to *err when given.
inline std::string child_output(const std::function<void(int out)> &fn, std::string *err = nullptr)
{
    Child c(fn);
    std::string s = c.wait();
    if (err)
        *err = c.err();
    return s;
}

// Runs `fn` in a child; returns its exit code (or 128 + signal).
inline int in_child(const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qdtest
