// wifi_lamp: the wireless LEDs (41 unencrypted, 44 wireless/security) and,
// for the timed commands, a process that lives while its pattern runs.
// One instance at a time: a new one ends the previous one
// (/tmp/wifi_lamp.pid).
//
//   wifi_lamp ozmi start|end|timeout
//   wifi_lamp check ANY
//
// Commands and arguments are matched by their beginning.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "panel.h"
#include "qd/cfg.h"
#include "qd/fatal.h"
#include "qd/sys.h"

namespace {

using namespace qd::panel;
namespace cfg = qd::cfg;

constexpr const char *kPidFile = "/tmp/wifi_lamp.pid";

// 2.4 GHz security check: LED 41 (and G_band_led "1") while an enabled
// SSID is unencrypted and the router was not configured by Ozmi, else LED
// 44.
void check_24()
{
    cfg::set("G_band_led", "0");
    if (!(cfg::is("WIFIApCliStatus", "1") && cfg::is("WIFIApCliMethod", "2"))) {
        bool open = false;
        if (cfg::num("WIFISecMode") == 1) {
            open = cfg::is("WIFIEncrypType0", "NONE");
        } else {
            for (int k = 0; k <= 3 && !open; ++k)
                open = cfg::on(qd::format("WIFISsid%dEnable", k)) && cfg::is(qd::format("WIFIEncrypType%d", k), "NONE");
        }
        if (open && cfg::num("WIFIOZMIMode") == 0) {
            led_set_off(44);
            led_set_on(41);
            cfg::set("G_band_led", "1");
            return;
        }
    }
    if (leds_dimmed())
        return;
    led_set_on(44);
    led_set_off(41);
}

// The 30-minute blink of LED 44 after a session that ended without
// result, then the security check.
void blink_30min()
{
    cfg::set("WDS_OZMI_Running", "0");
    led_set_off(41);
    led_blink(44, 3);
    qd::sleep_s(1800);
    led_stop_blink(44);
    check_24();
}

void ozmi_start()
{
    led_set_off(41);
    led_blink(44, 4);
}

void ozmi_end()
{
    led_stop_blink(44);
    check_24();
}

void check_any() { check_24(); }

struct Action {
    const char *arg;  // matched as the argument's beginning; nullptr: any
    void (*run)();
};

const Action kOzmi[] = {{"start", ozmi_start}, {"end", ozmi_end}, {"timeout", blink_30min}, {nullptr, nullptr}};
const Action kCheck[] = {{nullptr, check_any}, {nullptr, nullptr}};

// The commands, in the order of the usage text.  Rows without actions are
// commands of this tool that this build does not carry yet: their usage
// line is printed, the command is refused as an unknown one.
struct Command {
    const char *name;  // matched as the command word's beginning
    const char *usage;
    const Action *actions;
};

const Command kCommands[] = {
    {"wps", "\twifi_lamp wps [start | timeout]\n", nullptr},
    {"ozmi", "\twifi_lamp ozmi [start |end | timeout]\n", kOzmi},
    {"check", "\twifi_lamp check [security]\n", kCheck},
    {"wireless", "\twifi_lamp wireless\n", nullptr},
    {"wds", "\twifi_lamp wds [connect | disconnect]\n", nullptr},
};

bool begins(const char *word, const char *with) { return strncmp(word, with, strlen(with)) == 0; }

int usage()
{
    fputs("usage:\n", stderr);
    for (const Command &c : kCommands)
        fputs(c.usage, stderr);
    return 0;
}

const Action *find(const char *command, const char *arg)
{
    for (const Command &c : kCommands) {
        if (!begins(command, c.name))
            continue;
        for (const Action *a = c.actions; a && a->run; ++a)
            if (!a->arg || begins(arg, a->arg))
                return a;
        return nullptr;
    }
    return nullptr;
}

// The pid file names a running wifi_lamp: anything else in it (a stale
// number a new process may have taken, 0, -1, text) is not killed.
pid_t running_instance()
{
    int fd = open(kPidFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[32] = "";
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    buf[n > 0 ? n : 0] = '\0';
    char *end = nullptr;
    long pid = strtol(buf, &end, 10);
    if (end == buf || (*end != '\0' && *end != '\n') || pid <= 1 || pid == getpid() || pid > 0x7fffffffL)
        return 0;
    char comm[32] = "";
    fd = open(qd::format("/proc/%ld/comm", pid).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    n = read(fd, comm, sizeof comm - 1);
    close(fd);
    comm[n > 0 ? n : 0] = '\0';
    return strcmp(comm, "wifi_lamp\n") == 0 ? static_cast<pid_t>(pid) : 0;
}

// The pid file goes with the process that wrote it (only while it still
// names this process: a newer instance may have taken it over).
char own_pid[16];
size_t own_pid_len;

void drop_pid_file(int)
{
    int fd = open(kPidFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buf[16];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n == static_cast<ssize_t>(own_pid_len) && memcmp(buf, own_pid, own_pid_len) == 0)
        unlink(kPidFile);
}

void on_term(int sig)
{
    drop_pid_file(sig);
    signal(sig, SIG_DFL);
    raise(sig);
}

void take_pid_file()
{
    pid_t old = running_instance();
    if (old >= 0) {
        if (old > 0)
            qd::runf("kill %d > /tmp/wifi.tmp 2> /tmp/wifi.tmp", static_cast<int>(old));
        led_stop_blink(44);
        unlink("/tmp/wifi.tmp");
    }
    own_pid_len = static_cast<size_t>(snprintf(own_pid, sizeof own_pid, "%d\n", static_cast<int>(getpid())));
    std::string tmp = qd::format("%s.%d", kPidFile, static_cast<int>(getpid()));
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        bool ok = write(fd, own_pid, own_pid_len) == static_cast<ssize_t>(own_pid_len);
        close(fd);
        if (!ok || rename(tmp.c_str(), kPidFile) != 0)
            unlink(tmp.c_str());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("[Enter Test] in wifi_lamp.c main()\n");
    if (argc < 3)
        return usage();
    if (cfg::is("WIFIModuleEnable", "0") && cfg::is("WIFIModuleEnable_5g", "0")) {
        printf("This command is invalid while wireless is disabled\n");
        return -1;
    }
    if (cfg::is("WPSEnable", "0") && begins(argv[1], "wps")) {
        printf("This command is invalid while WPS is disabled\n");
        return -1;
    }
    const Action *action = find(argv[1], argv[2]);
    if (!action)
        return usage();
    qd::handle_fatal_signals(drop_pid_file);
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    take_pid_file();
    action->run();
    drop_pid_file(0);
    return 0;
}
