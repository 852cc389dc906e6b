/*
 * Runs shell commands through system(). When QD_TRACE names a file, each command is appended to it
 * as a "+ " record before it runs, and its outcome as a "= " record after it ends.
 */
#include "qd/sys.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qd {
namespace {

void trace_write(const std::string &record)
{
    const char *path = getenv("QD_TRACE");
    if (path && *path)
        append_file(path, record);
}

std::string trace_command(const char *cmd)
{
    std::string rec = "+ ";
    // Every line after the first of a multi-line command gets a "> " prefix. For example, "a\nb"
    // is traced as "+ a\n> b\n".
    for (const char *c = cmd; *c; ++c) {
        rec += *c;
        if (*c == '\n')
            rec += "> ";
    }
    rec += '\n';
    return rec;
}

std::string trace_status(int status)
{
    // -1 is system() failing by itself. A command killed by a signal is traced as "= signal N",
    // any other end as "= " and its exit code.
    if (status == -1)
        return "= -1\n";
    if (WIFSIGNALED(status))
        return format("= signal %d\n", WTERMSIG(status));
    return format("= %d\n", WEXITSTATUS(status));
}

}  // namespace

bool append_file(const char *path, const std::string &text)
{
    // O_APPEND lets several processes add to the same trace file without overwriting each other's
    // records.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    return true;
}

int run(const char *cmd)
{
    if (!cmd)
        return -1;
    trace_write(trace_command(cmd));
    int status = system(cmd);
    trace_write(trace_status(status));
    return status;
}

int runf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string cmd = vformat(fmt, ap);
    va_end(ap);
    return run(cmd);
}

// Gives -1 both when system() failed and when the command ended by a signal, so only a normal exit
// yields a code.
int exit_code(int status)
{
    if (status != -1 && WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

}  // namespace qd
