// lan_bench [RUNS]: the cost of the LAN's boot and of the router/bridge
// transitions at the time scale the environment gives (scripts/bench-lan:
// 0, no waits).
//
// Inside the device sandbox, with the daemons and the service tool's
// background runs stubbed (they would otherwise add their own processes'
// work while the next phase runs).  Phases:
//
//   boot  lan_init, guestport_init, lan_service_stop, lan_service_start
//         (the in-process part of the boot, router mode)
//   RB    router_to_bridge
//   BR    bridge_to_router
//
// For each: the command lines run (counted once, with the runner's
// trace), the wall time, the CPU time of one command start (the runner
// starting "true": fork, the shell, exec) and the caller's own CPU per
// command line less what the runner itself costs it: the library's share,
// whose goal is under 1% of one command start.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "nvram.h"
#include "qd/sys.h"
#include "qdutils.h"
#include "bench_clock.h"

namespace {

using namespace qdubench;

void stub(const char *path)
{
    std::string script = "#!/bin/sh\nexit 0\n";
    unlink(path);
    FILE *f = fopen(path, "w");
    if (!f)
        return;
    fputs(script.c_str(), f);
    fclose(f);
    chmod(path, 0755);
}

void set(const char *k, const char *v) { nvram_set(k, v); }

void boot()
{
    set("RouterMode", "1");
    set("WanIPAssignment", "1");
    lan_init();
    guestport_init();
    lan_service_stop();
    lan_service_start();
}

void rb()
{
    set("RouterMode", "0");
    set("WanIPAssignment", "0");
    router_to_bridge();
}

void br()
{
    set("RouterMode", "1");
    set("WanIPAssignment", "1");
    bridge_to_router();
}

struct Phase {
    const char *name;
    void (*op)();
    long cmds = 0;
    double wall = 0, self = 0, user = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 10;
    if (runs < 1)
        return 2;
    FILE *report = fdopen(dup(2), "w");
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
        return 1;
    system("/sim/bin/make-ifaces --no-bridges");
    for (const char *p : {"/usr/sbin/qd_utils", "/usr/sbin/firewall", "/usr/shell/udhcpc.sh", "/usr/shell/udhcpd.sh",
                          "/usr/shell/udhcpd_gp.sh", "/usr/shell/dnsmasq.sh", "/usr/shell/staticip.sh",
                          "/usr/sbin/ntp", "/usr/sbin/miniupnpd"})
        stub(p);
    const char *keys[][2] = {{"LanMacAddr", "00:0c:43:30:52:01"}, {"WanMacAddr", "00:0c:43:30:52:02"},
                             {"LanIPAddr", "192.168.0.1"},        {"LanNetmask", "255.255.255.0"},
                             {"DHCPSEnable", "1"},                {"DHCPSIPStart", "192.168.0.100"},
                             {"DHCPSMaxUser", "50"},              {"DHCPSDNSRelayEnable", "1"},
                             {"NATTrans", "1"},                   {"BrMethod", "0"},
                             {"WPSEnable", "1"},                  {"WIFIWscConfStatus", "2"},
                             {"WanMethod", "1"}};
    for (auto &kv : keys)
        set(kv[0], kv[1]);
    firewall_sem_init();
    wan_sem_init();

    Phase phases[] = {{"boot", boot}, {"RB", rb}, {"BR", br}};
    const char *trace = "/tmp/lan_bench.trace";
    for (Phase &p : phases) {
        unlink(trace);
        setenv("QD_TRACE", trace, 1);
        p.op();
        unsetenv("QD_TRACE");
        p.cmds = commands(trace);
    }
    for (int i = 0; i < runs; ++i) {
        for (Phase &p : phases) {
            double w0 = now(), s0 = cpu(RUSAGE_SELF), u0 = user_cpu();
            p.op();
            p.wall += now() - w0;
            p.self += cpu(RUSAGE_SELF) - s0;
            p.user += user_cpu() - u0;
        }
    }

    // One command start, and what the runner costs the caller by itself.
    const int kBare = 300;
    double r0 = cpu(RUSAGE_SELF), ru0 = user_cpu(), c0 = cpu(RUSAGE_CHILDREN);
    for (int i = 0; i < kBare; ++i)
        qd::run("true");
    double per_run = (cpu(RUSAGE_SELF) - r0) / kBare;
    double per_run_user = (user_cpu() - ru0) / kBare;
    double start = (cpu(RUSAGE_SELF) - r0 + cpu(RUSAGE_CHILDREN) - c0) / kBare;

    // The library's work is in user space; the caller's system time grows
    // with how long each child runs (waking, reaping), whatever the library
    // does, so it is shown apart.
    fprintf(report, "LAN boot and mode transitions, %d runs (one command start: %.2f ms CPU; the runner's own %.1f us, %.1f us of it user)\n",
            runs, start * 1e3, per_run * 1e6, per_run_user * 1e6);
    fprintf(report, "  %-5s %9s %12s %22s %16s %26s\n", "phase", "commands", "wall", "library CPU / command",
            "/ command start", "caller's CPU less runner's");
    for (const Phase &p : phases) {
        double n = static_cast<double>(p.cmds * runs);
        double lib = p.user / n - per_run_user;
        double all = p.self / n - per_run;
        fprintf(report, "  %-5s %9ld %9.1f ms %19.1f us %15.2f %% %19.1f us (%.2f %%)\n", p.name, p.cmds,
                p.wall / runs * 1e3, lib * 1e6, lib / start * 100, all * 1e6, all / start * 100);
    }
    return 0;
}
