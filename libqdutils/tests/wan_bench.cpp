// wan_bench FIXTURE [RUNS]: the cost of the WAN service's start.
//
// Loads the store fixture, makes the five sessions' interfaces and the
// LAN and WAN addresses, runs wan_service_start once with the command
// runner's trace on to count its command lines, then RUNS times (default
// 10) at the time scale the environment gives (scripts/bench-wan: 0).
// Prints,
// per start: the command lines run, the wall time, the CPU time of one
// command line (its shell and iptables), and the calling process's CPU time
// per command line, split into what the command runner (system()) costs by
// itself and what is left for the library.
// Runs inside the device sandbox.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "nvram.h"
#include "qd/sys.h"
#include "qdutils.h"
#include "bench_clock.h"

namespace {

using namespace qdubench;

int quiet(const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

bool load(const char *path)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            nvram_set(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: wan_bench FIXTURE [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 10;
    if (!load(argv[1]) || runs < 1) {
        fprintf(stderr, "wan_bench: cannot read %s\n", argv[1]);
        return 2;
    }
    nvram_set("RouterMode", "1");
    nvram_set("LanIPAddr", "192.168.0.1");
    nvram_set("LanNetmask", "255.255.255.0");
    for (int unit = 0; unit < 5; ++unit)
        quiet("ip link add ppp" + std::to_string(unit) + " type veth peer name p-ppp" + std::to_string(unit) +
              " && ip link set ppp" + std::to_string(unit) + " up");
    quiet("ip addr add 192.168.0.1/24 dev br0; ip link set br0 up; ip link set vlan0002 up");
    quiet("ip addr add 198.51.100.10/32 dev ppp0");
    // The report goes to the standard error the bench was given; what the
    // service and its commands print goes nowhere.
    FILE *report = fdopen(dup(2), "w");
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
        return 1;
    firewall_sem_init();
    wan_sem_init();

    // The first start makes what later ones replace; its trace counts the
    // command lines (the trace itself is not timed).
    const char *trace = "/tmp/wan_bench.trace";
    unlink(trace);
    setenv("QD_TRACE", trace, 1);
    wan_service_start();
    unsetenv("QD_TRACE");
    long cmds = commands(trace);

    double wall = 0, self = 0, children = 0;
    for (int i = 0; i < runs; ++i) {
        double w0 = now(), s0 = cpu(RUSAGE_SELF), c0 = cpu(RUSAGE_CHILDREN);
        wan_service_start();
        wall += now() - w0;
        self += cpu(RUSAGE_SELF) - s0;
        children += cpu(RUSAGE_CHILDREN) - c0;
    }
    double per_cmd_self = self / static_cast<double>(cmds * runs);
    double per_cmd_child = children / static_cast<double>(cmds * runs);

    // What the command runner (system()) costs the caller by itself.
    const int kBare = 300;
    double r0 = cpu(RUSAGE_SELF);
    for (int i = 0; i < kBare; ++i)
        qd::run("true");
    double per_run = (cpu(RUSAGE_SELF) - r0) / kBare;
    fprintf(report,
            "wan_service_start, five PPPoE sessions, %d runs:\n"
            "  command lines per start       %ld\n"
            "  wall time per start           %.1f ms\n"
            "  CPU of one command line       %.2f ms (its shell and program, mostly iptables)\n"
            "  caller's CPU per command line %.1f us, of which\n"
            "    the runner (system())       %.1f us\n"
            "    the library                 %.1f us\n"
            "  library / command line        %.2f %% (with the runner %.2f %%)\n",
            runs, cmds, wall / runs * 1e3, per_cmd_child * 1e3, per_cmd_self * 1e6, per_run * 1e6,
            (per_cmd_self - per_run) * 1e6, (per_cmd_self - per_run) / per_cmd_child * 100,
            per_cmd_self / per_cmd_child * 100);
    return 0;
}
