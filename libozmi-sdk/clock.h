// Session time: receive waits and time limits, in nominal seconds scaled by
// the time scale of the sleep seam (QD_TIME_SCALE; 0 = do not wait).
#pragma once

#include <ctime>

namespace ozmi {

// Waits at most `seconds` for `fd` to become readable: 1 readable, 0 the
// wait ended without data (time-out or signal), -1 error.
int wait_readable(int fd, unsigned seconds);

// Counts from its construction.
class Stopwatch {
public:
    Stopwatch();
    // Whether strictly more than `limit` whole nominal seconds have passed.
    bool over(unsigned limit) const;

private:
    timespec start_;
};

}  // namespace ozmi
