/*
 * Sleeps for a time scaled by the factor in QD_TIME_SCALE, read once per process. A factor of 0
 * skips every wait, and 0.1 makes each wait ten times shorter. An interrupted wait reports what is
 * left in nominal, unscaled time.
 */
#include "qd/sys.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace qd {
namespace {

double parse_scale()
{
    const char *s = getenv("QD_TIME_SCALE");
    if (!s || !*s)
        return 1.0;
    char *end = nullptr;
    double v = strtod(s, &end);
    // Trailing text, a non-finite value or a negative value is ignored, and the factor stays 1.
    if (end == s || *end != '\0' || !std::isfinite(v) || v < 0)
        return 1.0;
    return v;
}

// Waits `nominal_ns` scaled; returns the unslept part in nominal nanoseconds
// when a signal interrupted the wait.
long long scaled_wait(long long nominal_ns)
{
    double scale = time_scale();
    if (scale == 0 || nominal_ns <= 0)
        return 0;
    double real = static_cast<double>(nominal_ns) * scale;
    // Clamped below the largest long long (about 9.22e18) so the cast cannot overflow.
    if (real > 9.0e18)
        real = 9.0e18;
    long long ns = static_cast<long long>(real);
    timespec want{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    timespec rem{0, 0};
    if (nanosleep(&want, &rem) == 0)
        return 0;
    if (errno != EINTR)
        return 0;
    // The remainder is divided back by the scale. For example, with scale 0.5, 1 s left in real
    // time is 2 s nominal.
    double left = (static_cast<double>(rem.tv_sec) * 1e9 + static_cast<double>(rem.tv_nsec)) / scale;
    return static_cast<long long>(left);
}

}  // namespace

double time_scale()
{
    // Parsed on first use only, so later changes to the environment are not seen.
    static const double scale = parse_scale();
    return scale;
}

unsigned sleep_s(unsigned seconds)
{
    long long left = scaled_wait(static_cast<long long>(seconds) * 1000000000LL);
    // For example, 1.4 s left gives 1, and 1.5 s gives 2.
    return static_cast<unsigned>((left + 500000000LL) / 1000000000LL);  // rounded, as sleep() does
}

int sleep_ms(unsigned milliseconds)
{
    long long left = scaled_wait(static_cast<long long>(milliseconds) * 1000000LL);
    // Any interruption makes it fail with errno EINTR, whatever the remainder.
    if (left > 0) {
        errno = EINTR;
        return -1;
    }
    return 0;
}

}  // namespace qd
