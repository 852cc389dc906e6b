// Session time: waits and time limits, in nominal seconds scaled by the time
// scale of the sleep seam (QD_TIME_SCALE).
//
// Two kinds of time:
//   plain  scaled exactly like a sleep: at scale 0 a plain limit has passed
//          as soon as it is set.
//   peer   waits on the other end of the exchange (receive waits and the
//          access point's session limit).  They are scaled too, but never
//          below kPeerScaleFloor: a wait for an answer that lasted 0 would
//          make every exchange fail however quickly the peer answers.  At
//          scale 0 the 2-second receive wait lasts 20 ms and the 180-second
//          session limit 1.8 s, while a successful exchange, which never
//          waits for a time-out, runs at full speed.
#pragma once

#include <ctime>

namespace ozmi {

constexpr double kPeerScaleFloor = 0.01;

// The scale of peer time: qd::time_scale(), but at least kPeerScaleFloor.
double peer_scale();

// Waits at most `seconds` of peer time for `fd` to become readable:
// 1 readable, 0 the wait ended without data (time-out or signal), -1 error.
int wait_readable(int fd, unsigned seconds);

// Counts from its construction.
class Stopwatch {
public:
    enum Kind { plain, peer };
    explicit Stopwatch(Kind kind = peer);
    // Whether strictly more than `limit` whole nominal seconds have passed.
    bool over(unsigned limit) const;
    // Waits for `fd` until `limit` nominal seconds after the start: 1
    // readable, 0 the time is up (or a signal came), -1 error.
    int wait_readable(int fd, unsigned limit) const;

private:
    double scale() const;
    double elapsed() const;  // real seconds
    Kind kind_;
    timespec start_;
};

}  // namespace ozmi
