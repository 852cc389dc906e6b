// panel_bench RUNS: RUNS idle polls of the button daemon (buttons released,
// switch at router, nothing to do), for counting their instructions under
// callgrind.  scripts/bench-panel runs it with two RUNS values and takes
// the difference, so that start-up does not count.  Runs inside the device
// sandbox (the emulated panel: no /var/sim/hw/gpio file is the idle one).
#include <cstdio>
#include <cstdlib>

#include "nvram.h"
#include "panel.h"
#include "poll.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: panel_bench RUNS\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    nvram_set("boot_ok", "1");
    qd::panel::PollState state;
    for (int i = 0; i < runs; ++i)
        qd::panel::poll_once(state);
    return state.settle == 0 && state.reset_polls == 0 ? 0 : 1;
}
