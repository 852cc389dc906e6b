// Process entry of the setup daemons: command line, pid file, signals, the
// session process and its end.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "dpl.h"
#include "qd/fatal.h"
#include "ozmi_sdk.h"
#include "qd/sys.h"
#include "session.h"
#include "trace.h"

namespace {

constexpr unsigned kVersionMajor = 1;
constexpr unsigned kVersionMinor = 1;
constexpr const char *kProgramWord = "ozmi";

// The pid file the signal handler removes, prepared before it can run.
char *g_handler_pid_file = nullptr;

std::string pid_file(const char *name) { return qd::format(OZMI_PID_FILE_FORMAT, name); }

void free_ifname()
{
    free(ifname);
    ifname = nullptr;
}

// atoi() of one line, without the C library (also used in the signal
// handler).
long line_pid(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool neg = false;
    if (p < end && (*p == '-' || *p == '+'))
        neg = *p++ == '-';
    long v = 0;
    while (p < end && *p >= '0' && *p <= '9' && v < 100000000L)
        v = v * 10 + (*p++ - '0');
    return neg ? -v : v;
}

// SIGTERM to every pid listed, one per line, except `self` (pass 0 to
// signal them all).  Only real process ids are signalled: a 0 or a
// negative number would reach a whole process group (or every process)
// instead.
void signal_listed(const char *buf, size_t len, pid_t self)
{
    const char *p = buf, *end = buf + len;
    while (p < end) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!eol)
            eol = end;
        long pid = line_pid(p, eol);
        if (pid > 0 && pid != self)
            kill(static_cast<pid_t>(pid), SIGTERM);
        p = eol + 1;
    }
}

// The clean-up of the signal handlers: stop the other processes the pid
// file lists and remove it.  The session process is itself the one listed;
// it does not signal itself, so that a crash is not overtaken by its own
// SIGTERM.  Only async-signal-safe calls here.
void remove_pid_file(int)
{
    if (!g_handler_pid_file)
        return;
    int fd = open(g_handler_pid_file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n > 0)
        signal_listed(buf, static_cast<size_t>(n), getpid());
    unlink(g_handler_pid_file);
}

// SIGHUP, SIGTERM: the session is stopped; the clean-up, then exit status 0.
void exit_handler(int sig)
{
    remove_pid_file(sig);
    _exit(0);
}

// SIGUSR1: reap a child that has ended (never blocks).
void child_handler(int)
{
    int saved = errno;
    waitpid(-1, nullptr, WNOHANG);
    errno = saved;
}

// The fatal signals (SIGSEGV, SIGABRT, ...) run the same clean-up and then
// end the process by the signal itself (qd/fatal.h).
void install_handlers()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sa.sa_handler = exit_handler;
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = child_handler;
    sigaction(SIGUSR1, &sa, nullptr);
    qd::handle_fatal_signals(remove_pid_file);
}

void usage()
{
    OZMI_TRACE("ozmi", " --interface or -i <device name> ");
    OZMI_TRACE("ozmi", " --mode or -m <ap or sta(sta_restart)> : running at ap mode or sta mode ");
    OZMI_TRACE("ozmi", "running at debug mode");
    OZMI_TRACE("ozmi", "running by foreground");
    OZMI_TRACE("ozmi", "call from super daemon (inetd)");
    OZMI_TRACE("ozmi", " --terminate or -t <device name> ");
    OZMI_TRACE("ozmi", "this usage");
}

int stop_daemon(const char *name)
{
    std::string path = pid_file(name);
    FILE *f = fopen(path.c_str(), "r");
    if (!f) {
        OZMI_TRACE("ozmi", "could not open pid file: %s", strerror(errno));
        return -1;
    }
    char line[256];
    while (fgets(line, sizeof line, f))
        signal_listed(line, strlen(line), 0);
    fclose(f);
    unlink(path.c_str());
    free_ifname();
    return 0;
}

bool write_pid_file(const char *name, pid_t pid)
{
    struct stat st;
    if (stat("/var/run", &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return qd::write_pid_file(pid_file(name).c_str(), static_cast<int>(pid));
}

// Each build carries the session of its own role.  Asked for the other
// role (the wrong build in place), the session cannot run: that is
// reported as the role's internal failure, so the platform layer still
// learns that the session has ended.
int run_session(const char *name)
{
    bool ap = (return_option() & OZMI_OPT_AP) != 0;
#if defined(OZMI_ROLE_AP)
    if (ap)
        return ozmi::standalone_ap(name);
#elif defined(OZMI_ROLE_STA)
    if (!ap)
        return ozmi::standalone_sta(name);
#else
#error "main.cpp is built for one role: OZMI_ROLE_AP or OZMI_ROLE_STA"
#endif
    OZMI_TRACE("ozmi", "%s mode is not in this build", ap ? "ap" : "sta");
    if (ap) {
        DPL_Notify_OzmiServerStart();
        ozmi::report_ap(1);
        return 1;
    }
    ozmi::report_sta(10);
    return 10;
}

enum { OPT_NOFORK = 0x100, OPT_HELP };

const struct option kLongOptions[] = {
    {"interface", required_argument, nullptr, 'i'},
    {"mode", required_argument, nullptr, 'm'},
    {"debug", no_argument, nullptr, 'd'},
    {"nofork", no_argument, nullptr, OPT_NOFORK},
    {"nostandalone", no_argument, nullptr, 'n'},
    {"terminate", required_argument, nullptr, 't'},
    {"version", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

extern "C" {

int start_server(const char *name)
{
    ip_id = static_cast<unsigned short>(time(nullptr) & 0xFFFF);
    unsigned int opts = return_option();
    if (opts & OZMI_OPT_NOSTANDALONE) {
        OZMI_TRACE("ozmi", "no standalone mode");
        return 0;
    }
    if (opts & OZMI_OPT_NOFORK)
        return run_session(name);

    // The child waits until the parent has written the pid file, so that a
    // session that ends at once cannot remove the file before it exists.
    int gate[2] = {-1, -1};
    if (pipe(gate) != 0)
        gate[0] = gate[1] = -1;
    pid_t pid = fork();
    if (pid < 0) {
        if (gate[0] >= 0) {
            close(gate[0]);
            close(gate[1]);
        }
        syslog(LOG_NOTICE, "%s could not create child process\n", SyslogOzmiTitle);
        return run_session(name);
    }
    if (pid > 0) {
        if (gate[0] >= 0)
            close(gate[0]);
        // Without a pid file the session still runs, and its own process
        // reports its end; the parent has nothing more to do either way.
        if (!write_pid_file(name, pid))
            syslog(LOG_NOTICE, "%s could not create pid file\n", SyslogOzmiTitle);
        if (gate[1] >= 0)
            close(gate[1]);
        exit(0);
    }
    if (gate[1] >= 0)
        close(gate[1]);
    if (gate[0] >= 0) {
        char c;
        while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
        close(gate[0]);
    }
    OZMI_TRACE("ozmi", "---- Start !! ozmi child process (ifname=%s).", name);
    return run_session(name);
}

}  // extern "C"

__attribute__((visibility("default"))) int main(int argc, char **argv)
{
    // Trace lines are whole even when a signal ends the process.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ozmi::set_options(OZMI_OPT_MSGFILE);
    install_handlers();
    openlog(SyslogOzmiTitle, 0, LOG_USER);
    syslog(LOG_INFO, "%s Start\n", SyslogOzmiTitle);

    const char *prog = argc > 0 && argv[0] ? argv[0] : kProgramWord;
    int c;
    while ((c = getopt_long(argc, argv, "ndi:t:vm:", kLongOptions, nullptr)) != -1) {
        switch (c) {
        case 'i':
            free(ifname);
            ifname = strdup(optarg);
            if (!ifname) {
                syslog(LOG_INFO, "%s Internal Error\n", SyslogOzmiTitle);
                return 0;
            }
            break;
        case 'm':
            if (strcmp(optarg, "ap") == 0)
                ozmi::add_options(OZMI_OPT_AP);
            else if (strcmp(optarg, "sta") == 0)
                ozmi::add_options(OZMI_OPT_STA);
            else if (strcmp(optarg, "sta_restart") == 0)
                ozmi::add_options(OZMI_OPT_STA_RESTART);
            break;
        case 'd':
            ozmi::add_options(OZMI_OPT_MSGFILE);
            s_talveno_debug = 1;
            s_odm_debug = 1;
            break;
        case OPT_NOFORK:
            ozmi::add_options(OZMI_OPT_NOFORK);
            break;
        case 'n':
            ozmi::add_options(OZMI_OPT_NOSTANDALONE);
            break;
        case 't':
            stop_daemon(optarg);
            free_ifname();
            exit(0);
        case 'v':
            printf("%s version %u.%02u (BUILD:%s %s)\n", kProgramWord, kVersionMajor, kVersionMinor, __DATE__,
                   __TIME__);
            free_ifname();
            return 0;
        default:  // --help and unknown options
            usage();
            free_ifname();
            return 0;
        }
    }

    if (!(return_option() & (OZMI_OPT_AP | OZMI_OPT_STA | OZMI_OPT_STA_RESTART))) {
        OZMI_TRACE("ozmi", "%s : No option for running mode!", prog);
        usage();
        free_ifname();
        return 0;
    }
    if (!ifname || !*ifname) {
        OZMI_TRACE("ozmi", "%s : No interface defined!", prog);
        usage();
        free_ifname();
        return 0;
    }

    std::string path = pid_file(ifname);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        syslog(LOG_NOTICE, "%s already runnging server on %s\n", SyslogOzmiTitle, ifname);
        if (s_odm_debug)
            printf("%s already runnging server on %s (%s is exist)\n", SyslogOzmiTitle, ifname, path.c_str());
        free_ifname();
        return 0;
    }
    if ((return_option() & OZMI_OPT_MSGFILE) && s_talveno_debug)
        OZMI_TRACE("ozmi", "start at debug mode");
    g_handler_pid_file = strdup(path.c_str());

    start_server(ifname);

    unlink(path.c_str());
    DPL_EndOzmiMain(ifname);
    free_ifname();
    syslog(LOG_INFO, "%s End, restart AccessPoint\n", SyslogOzmiTitle);
    return 0;
}
