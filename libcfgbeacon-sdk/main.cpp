// Process entry of the discovery daemon: options, signals, the single
// instance per interface, the listeners.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <net/if.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "beacon.h"
#include "qd/fatal.h"

namespace {

using namespace cfgbeacon;

void remove_own_pid_file(int)
{
    if (g_listener_pid_file[0])
        unlink(g_listener_pid_file);
}

// Signal 16 (SIGUSR1): a child has ended; reap it without blocking.
void reap_child(int)
{
    int saved = errno;
    waitpid(-1, nullptr, WNOHANG);
    errno = saved;
}

void install_handlers()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = cfgbeacon_exit;
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = reap_child;
    sigaction(SIGUSR1, &sa, nullptr);
    // A crash removes the pid file and still ends by its signal.
    qd::handle_fatal_signals(remove_own_pid_file);
}

// A process that has ended but is not reaped yet.
bool zombie(int pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[512];
    bool z = false;
    if (fgets(line, sizeof line, f)) {
        const char *close = strrchr(line, ')');
        z = close && close[1] == ' ' && close[2] == 'Z';
    }
    fclose(f);
    return z;
}

// A listener of this interface is running: its pid file names a live
// process.  A file left by a process that has ended is removed.
bool listener_running(const char *ifname, int child)
{
    std::string path = pid_file(ifname, child);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    FILE *f = fopen(path.c_str(), "r");
    int pid = 0;
    if (f) {
        if (fscanf(f, "%d", &pid) != 1)
            pid = 0;
        fclose(f);
    }
    if (pid > 0 && (kill(pid, 0) == 0 || errno == EPERM) && !zombie(pid))
        return true;
    unlink(path.c_str());
    return false;
}

void usage(const char *prog)
{
    printf("usage: %s -i <interface> [-n] [-d] [-o] [--nofork]\n", prog);
}

enum { OPT_NOFORK = 0x100, OPT_HELP };

const struct option kLongOptions[] = {
    {"interface", required_argument, nullptr, 'i'},
    {"nostandalone", no_argument, nullptr, 'n'},
    {"debug", no_argument, nullptr, 'd'},
    {"nofork", no_argument, nullptr, OPT_NOFORK},
    {"odm_debug", no_argument, nullptr, 'o'},
    {"terminate", required_argument, nullptr, 't'},
    {"version", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

extern "C" {

unsigned int return_option(void) { return cfgbeacon_app_options; }

void cfgbeacon_exit(int)
{
    remove_own_pid_file(0);
    _exit(0);
}

}  // extern "C"

__attribute__((visibility("default"))) int main(int argc, char **argv)
{
    install_handlers();
    const char *prog = argc > 0 && argv[0] ? argv[0] : "cfgbeacon";
    std::string ifname;
    bool have_if = false;
    int c;
    while ((c = getopt_long(argc, argv, "ndi:t:vo", kLongOptions, nullptr)) != -1) {
        switch (c) {
        case 'i':
            ifname = optarg;
            have_if = true;
            break;
        case 'n':
            cfgbeacon_app_options |= CFGBEACON_OPT_NOSTANDALONE;
            break;
        case 'd':
            cfgbeacon_app_options |= CFGBEACON_OPT_DEBUG;
            break;
        case OPT_NOFORK:
            cfgbeacon_app_options |= CFGBEACON_OPT_NOFORK;
            break;
        case 'o':
            s_odm_cfgbeacon_debug = 1;
            break;
        case 'v':
            printf("cfgbeacon version 1.0\n");
            return 0;
        case 't':  // stops nothing: the listeners end by signal
            return 0;
        default:  // --help and unknown options
            usage(prog);
            return 0;
        }
    }
    if (!have_if) {
        usage(prog);
        return 1;
    }
    // Listening on an interface that does not exist would leave no
    // listener while reporting success.
    if (ifname.empty() || ifname.size() >= IFNAMSIZ || if_nametoindex(ifname.c_str()) == 0) {
        fprintf(stderr, "%s: no interface %s\n", prog, ifname.c_str());
        return 1;
    }
    if (listener_running(ifname.c_str(), 0) || listener_running(ifname.c_str(), 1)) {
        fprintf(stderr, "%s: already serving %s\n", prog, ifname.c_str());
        return -1;
    }
    return start_cfgbeacon_server(ifname.c_str()) < 0 ? 1 : 0;
}
