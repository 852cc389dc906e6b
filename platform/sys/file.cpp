/*
 * Writes whole files. replace_file puts new contents in place through a temporary file beside the
 * target, and write_pid_file writes one process id on its own line.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "qd/sys.h"

namespace qd {

bool replace_file(const char *path, const std::string &text, unsigned mode)
{
    std::string tmp = std::string(path) + ".XXXXXX";
    // mkstemp turns the six X's into a unique name in the target's directory, so the rename below
    // replaces the target in one step.
    int fd = mkstemp(&tmp[0]);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // The descriptor is closed even after a failed write, and the temporary file is removed on any
    // failure, so path keeps its old contents.
    ok = close(fd) == 0 && ok && rename(tmp.c_str(), path) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

bool write_pid_file(const char *path, int pid)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return false;
    bool ok = fprintf(f, "%d\n", pid) > 0;
    ok = fclose(f) == 0 && ok;
    // A pid file that could not be completely written is removed rather than left partial.
    if (!ok)
        unlink(path);
    return ok;
}

}  // namespace qd
