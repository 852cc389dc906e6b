// What the service benchmarks (wan_bench, lan_bench) measure with: CPU
// time, the monotonic clock, and the command lines a runner's trace holds.
#pragma once

#include <fstream>
#include <string>
#include <sys/resource.h>
#include <time.h>

namespace qdubench {

inline double seconds(const timeval &tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// CPU time (user and system) of RUSAGE_SELF or RUSAGE_CHILDREN.
inline double cpu(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// The calling process's user CPU time alone.
inline double user_cpu()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return seconds(ru.ru_utime);
}

inline double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The command lines ("+ " records) of a runner's trace file.
inline long commands(const char *trace)
{
    std::ifstream in(trace);
    std::string line;
    long n = 0;
    while (std::getline(in, line))
        if (line.compare(0, 2, "+ ") == 0)
            ++n;
    return n;
}

}  // namespace qdubench
