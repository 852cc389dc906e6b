// wlan_bench MODE RUNS: the button daemon's periodic wireless chores, for
// counting their instructions under callgrind (scripts/bench-wlan runs it
// with two RUNS values and takes the difference, so that start-up and
// set-up do not count).
//
//   detect  DetectWpsForWin7 while nothing happens: the access point waits
//           for an external registrar (unconfigured, no session of ours),
//           so each poll reads the store and asks the driver for ra0's WPS
//           state, which is 0
//   wmac    SavewMACConfig with 32 associated stations, all known from the
//           previous pass
//
// Runs inside the device sandbox (the emulated driver's files, /tmp).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "nvram.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace {

bool put(const char *path, const std::string &text)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return false;
    fputs(text.c_str(), f);
    return fclose(f) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || (strcmp(argv[1], "detect") != 0 && strcmp(argv[1], "wmac") != 0)) {
        fprintf(stderr, "usage: wlan_bench detect|wmac RUNS\n");
        return 2;
    }
    int runs = atoi(argv[2]);
    mkdir("/var/sim/hw/wifi", 0755);
    mkdir("/var/sim/hw/wifi/ra0", 0755);
    if (strcmp(argv[1], "detect") == 0) {
        nvram_set("WIFIOZMIActive", "0");
        nvram_set("WIFIWscConfStatus", "1");
        nvram_set("WscTrigger", "0");
        if (!put("/var/sim/hw/wifi/ra0/wps_status", "0\n"))
            return 1;
        int found = 0;
        for (int i = 0; i < runs; ++i)
            found += DetectWpsForWin7();
        return found == 0 ? 0 : 1;
    }
    std::string stations;
    for (int i = 0; i < 32; ++i)
        stations += qd::format("02:00:00:00:%02x:%02x 9\n", i, 255 - i);
    if (!put("/var/sim/hw/wifi/ra0/stations", stations))
        return 1;
    unlink("/tmp/wMACtmp");
    if (SavewMACConfig() != 0)
        return 1;
    for (int i = 0; i < runs; ++i)
        if (SavewMACConfig() != 0)
            return 1;
    return 0;
}
