#include <cerrno>
#include <cmath>
#include <sys/select.h>

#include "clock.h"
#include "qd/sys.h"

namespace ozmi {

int wait_readable(int fd, unsigned seconds)
{
    double us = static_cast<double>(seconds) * 1e6 * qd::time_scale();
    if (us > 1e15)
        us = 1e15;
    long long total = static_cast<long long>(us);
    timeval tv{static_cast<time_t>(total / 1000000), static_cast<suseconds_t>(total % 1000000)};
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    int r = select(fd + 1, &set, nullptr, nullptr, &tv);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    return r > 0 ? 1 : 0;
}

Stopwatch::Stopwatch() { clock_gettime(CLOCK_MONOTONIC, &start_); }

bool Stopwatch::over(unsigned limit) const
{
    double scale = qd::time_scale();
    if (scale == 0)
        return true;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double real = static_cast<double>(now.tv_sec - start_.tv_sec) + static_cast<double>(now.tv_nsec - start_.tv_nsec) / 1e9;
    return std::floor(real / scale) > static_cast<double>(limit);
}

}  // namespace ozmi
