// The cost of a full firewall rebuild, inside the device sandbox:
//
//   sim/sandbox --install <build>/stage -- <build>/libqdutils/tests/firewall_bench [runs]
//
// For the fixture whose rebuild runs the most command lines: the commands
// run, the wall time of a rebuild, this process's CPU time per command (the
// shells and programs it starts excluded) split into starting a command
// through the runner and the library's own work, as a ratio to one iptables
// call through the runner, and the wall time of the batch apply
// (FirewallBatchApply "1") as a ratio to one command per rule.
// Medians of the runs.  Waits are not waited (QD_TIME_SCALE=0).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "fw_env.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace {

const char *const kFixtures[] = {"dhcp_nat", "static", "pppoe_1_3", "dmz",       "log3",
                                 "guest",    "unnumbered", "nat_off", "portfwd", "pktfilter"};

double now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double cpu_s(int who)
{
    rusage ru;
    getrusage(who, &ru);
    auto s = [](const timeval &tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

size_t commands_of_rebuild()
{
    std::string trace = qdutest::traced([] { qdutest::capture([] { firewall_restart(); }); });
    size_t n = 0;
    for (size_t at = 0; (at = trace.find("+ ", at)) != std::string::npos; at += 2) {
        if (at == 0 || trace[at - 1] == '\n')
            ++n;
    }
    return n;
}

struct Timing {
    double wall, self_cpu;
};

Timing rebuild()
{
    double w0 = now_s(), c0 = cpu_s(RUSAGE_SELF);
    qdutest::capture([] { firewall_restart(); });
    return {now_s() - w0, cpu_s(RUSAGE_SELF) - c0};
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 7;
    if (runs < 1)
        runs = 1;
    setenv("QD_TIME_SCALE", "0", 1);
    firewall_sem_init();

    std::string biggest;
    size_t most = 0;
    for (const char *f : kFixtures) {
        if (!fwtest::load_fixture(f))
            return 1;
        size_t n = commands_of_rebuild();
        if (n > most) {
            most = n;
            biggest = f;
        }
    }
    fwtest::load_fixture(biggest);

    // One iptables call as the rebuild makes it: a shell and iptables.
    std::vector<double> call;
    for (int i = 0; i < 50; ++i) {
        double t0 = now_s();
        qd::run("/bin/iptables -t filter -A INPUT -i lo -j ACCEPT");
        call.push_back(now_s() - t0);
        qd::run("/bin/iptables -t filter -D INPUT -i lo -j ACCEPT");
    }

    // What starting a command costs this process, whatever the command.
    double r0 = cpu_s(RUSAGE_SELF);
    for (int i = 0; i < 200; ++i)
        qd::run("true");
    double runner = (cpu_s(RUSAGE_SELF) - r0) / 200;

    std::vector<double> wall, self, batch_wall;
    for (int i = 0; i < runs; ++i) {
        Timing t = rebuild();
        wall.push_back(t.wall);
        self.push_back(t.self_cpu);
    }
    nvram_set("FirewallBatchApply", "1");
    for (int i = 0; i < runs; ++i)
        batch_wall.push_back(rebuild().wall);
    nvram_unset("FirewallBatchApply");

    double per_cmd_self = median(self) / static_cast<double>(most);
    double own = per_cmd_self - runner;
    double one_call = median(call);
    printf("firewall rebuild, fixture %s, medians of %d runs\n", biggest.c_str(), runs);
    printf("  commands run                               %zu\n", most);
    printf("  wall time, one command per rule            %.1f ms\n", median(wall) * 1e3);
    printf("  one iptables call (a shell and iptables)   %.2f ms\n", one_call * 1e3);
    printf("  this process's CPU time per command        %.1f us\n", per_cmd_self * 1e6);
    printf("    of which starting the command (runner)   %.1f us\n", runner * 1e6);
    printf("    of which the library's own               %.1f us = %.2f %% of one iptables call (goal: under 1 %%)\n",
           own * 1e6, 100.0 * own / one_call);
    printf("  wall time, batch apply                     %.1f ms\n", median(batch_wall) * 1e3);
    printf("  batch apply faster by                      %.1fx (goal: at least 50x)\n",
           median(wall) / median(batch_wall));
    return 0;
}
