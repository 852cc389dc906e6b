/*
 * Turns nominal seconds into real waits and limits by multiplying them by the sleep seam's time
 * scale, with peer time never scaled below kPeerScaleFloor. A Stopwatch takes a monotonic start at
 * construction. over() divides the real elapsed time by the scale, and wait_readable() waits only
 * for what is left of the limit, through the same select helper that the free wait_readable uses.
 */
#include <cerrno>
#include <cmath>
#include <sys/select.h>

#include "clock.h"
#include "qd/sys.h"

namespace ozmi {
namespace {

int select_readable(int fd, double real_seconds)
{
    if (real_seconds < 0)
        real_seconds = 0;
    if (real_seconds > 1e9)
        real_seconds = 1e9;
    // Clamping to 0..1e9 keeps the microsecond count inside long long, and a deadline already past
    // becomes a zero-time poll.
    long long us = static_cast<long long>(real_seconds * 1e6);
    timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    int r = select(fd + 1, &set, nullptr, nullptr, &tv);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    return r > 0 ? 1 : 0;
}

}  // namespace

double peer_scale()
{
    double s = qd::time_scale();
    return s < kPeerScaleFloor ? kPeerScaleFloor : s;
}

int wait_readable(int fd, unsigned seconds) { return select_readable(fd, seconds * peer_scale()); }

Stopwatch::Stopwatch(Kind kind) : kind_(kind) { clock_gettime(CLOCK_MONOTONIC, &start_); }

double Stopwatch::scale() const { return kind_ == peer ? peer_scale() : qd::time_scale(); }

double Stopwatch::elapsed() const
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start_.tv_sec) + static_cast<double>(now.tv_nsec - start_.tv_nsec) / 1e9;
}

bool Stopwatch::over(unsigned limit) const
{
    double s = scale();
    if (s == 0)
        return true;
    return std::floor(elapsed() / s) > static_cast<double>(limit);
}

int Stopwatch::wait_readable(int fd, unsigned limit) const
{
    return select_readable(fd, limit * scale() - elapsed());
}

}  // namespace ozmi
