// The cost of one radiocfg run against one nvram get, each a process of
// its own, from a full store (scripts/bench-radiocfg runs it in the
// sandbox, on the host and under qemu-mipsel):
//
//   radiocfg_bench FIXTURE RUNS RADIOCFG... -- NVRAM_GET...
//
// The store gets FIXTURE's key=value lines (both radios' keys) and 2,000
// other keys; WIFIApply "0" has radiocfg write both profiles.  The two
// commands run alternately RUNS times each after one run of each not
// counted; printed: the mean wall time of each and their ratio.
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <vector>

#include "nvram.h"

extern char **environ;

namespace {

double now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs argv to its end; its wall time in ms, or -1 when it failed.
double timed(std::vector<char *> &argv)
{
    double t0 = now_ms();
    // What the command prints is not wanted.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double t = now_ms() - t0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: radiocfg_bench FIXTURE RUNS RADIOCFG... -- NVRAM_GET...\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "r");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    char line[1024];
    int keys = 0;
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = '\0';
        char *eq = strchr(line, '=');
        if (line[0] == '#' || !eq)
            continue;
        *eq = '\0';
        keys += nvram_set(line, eq + 1) == 0;
    }
    fclose(f);
    for (int i = 0; i < 2000; ++i) {
        std::string k = "BenchOther" + std::to_string(i), v = "value of another service's key " + std::to_string(i);
        keys += nvram_set(k.c_str(), v.c_str()) == 0;
    }
    nvram_set("WIFIApply", "0");
    int runs = atoi(argv[2]);
    std::vector<char *> a, b;
    int i = 3;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i)
        a.push_back(argv[i]);
    for (++i; i < argc; ++i)
        b.push_back(argv[i]);
    a.push_back(nullptr);
    b.push_back(nullptr);
    if (runs < 1 || a.size() < 2 || b.size() < 2 || timed(a) < 0 || timed(b) < 0) {
        fprintf(stderr, "radiocfg_bench: a command failed\n");
        return 1;
    }
    double ta = 0, tb = 0;
    for (int r = 0; r < runs; ++r) {
        double x = timed(a), y = timed(b);
        if (x < 0 || y < 0) {
            fprintf(stderr, "radiocfg_bench: a command failed\n");
            return 1;
        }
        ta += x;
        tb += y;
    }
    ta /= runs;
    tb /= runs;
    printf("store: %d keys; %d runs each\n", keys, runs);
    printf("radiocfg, both profiles  %8.2f ms\n", ta);
    printf("nvram get                %8.2f ms\n", tb);
    printf("ratio                    %8.2f (goal < 5: %s)\n", ta / tb, ta / tb < 5 ? "met" : "MISSED");
    return 0;
}
