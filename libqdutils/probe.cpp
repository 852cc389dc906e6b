// What the WAN type detection keeps between its steps: the list of methods
// found to work, and the detector's own processes (found, counted and
// stopped through the process list).
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qdutils.h"
#include "svc.h"

namespace {

// The pids of the processes whose `ps` line holds `pattern` (any case),
// listed into `file` and read back; the file is removed.  false when the
// list cannot be read.
bool list_processes(const char *pattern, const char *file, std::vector<std::string> &pids)
{
    qd::runf("ps | grep -i '%s' | grep -v grep | sed 's/^[ ]*//g' | cut -d ' ' -f 1 > %s", pattern, file);
    FILE *f = fopen(file, "re");
    if (!f)
        return false;
    char line[64];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = '\0';
        if (*line)
            pids.emplace_back(line);
    }
    fclose(f);
    unlink(file);
    return true;
}

int kill_checker(const char *pattern, const char *file)
{
    std::vector<std::string> pids;
    if (!list_processes(pattern, file, pids)) {
        printf("Kill Wan chk Process Error: Can't access %s !\n", file);
        return -1;
    }
    if (!pids.empty() && qd::is_number(pids.front()))
        qd::runf("kill %s", pids.front().c_str());
    qd::cfg::set("WanCheckPhase", "0");
    return 0;
}

}  // namespace

extern "C" {

int append_AT_Start(const char *name)
{
    if (!name)
        return -1;
    size_t used = strnlen(AT_Start, sizeof AT_Start);
    size_t len = strlen(name);
    if (used + len + 1 >= sizeof AT_Start)
        return -1;
    memcpy(AT_Start + used, name, len);
    AT_Start[used + len] = ',';
    AT_Start[used + len + 1] = '\0';
    return 0;
}

int AT_Start_commit(void)
{
    std::string list(AT_Start, strnlen(AT_Start, sizeof AT_Start));
    if (!list.empty() && list.back() == ',')
        list.pop_back();
    qd::cfg::set("Internet_AT_Start", list);
    return 0;
}

int kill_uplink_probe_process_bg(void)
{
    return kill_checker("uplink_probe 1", "/tmp/uplink_probe_bg.pid");
}

int kill_uplink_probe_process_br(void)
{
    return kill_checker("uplink_probe 2", "/tmp/uplink_probe_br.pid");
}

int check_uplink_probe_process(int type)
{
    const char *file = type == 1 ? "/tmp/uplink_probe_bg.pid"
                       : type == 2 ? "/tmp/uplink_probe_br.pid"
                                   : "/tmp/uplink_probe_mu.pid";
    std::vector<std::string> pids;
    if (!list_processes(qd::format("uplink_probe %d", type).c_str(), file, pids)) {
        printf("Check Wan chk Process Error: Can't access %s !\n", file);
        return -1;
    }
    return static_cast<int>(pids.size());
}

int check_opmode_sense_process(void)
{
    const char *file = "/tmp/auto_switch_process";
    std::vector<std::string> pids;
    if (!list_processes("opmode_sense", file, pids)) {
        printf("Check auto_switch Process Error: Can't access %s !\n", file);
        return -1;
    }
    return static_cast<int>(pids.size());
}

}  // extern "C"
