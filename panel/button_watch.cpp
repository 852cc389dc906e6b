// button_watch: the front-panel daemon.  Polls the GPIO lines every 200 ms
// (reset button, setup button, mode switch, power switch) and acts on held
// buttons and settled switch positions; three worker threads run the
// service library's periodic wireless chores beside it.
//
// Started by the service library as "/usr/sbin/button_watch &", stopped
// with "/usr/bin/killall -q -TERM button_watch".
#include <climits>
#include <cstdio>
#include <pthread.h>

#include "panel.h"
#include "poll.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace {

using namespace qd::panel;

// Worker threads: each first waits 15 s (and 2 s more than the one before
// it, so that they start two seconds apart), then calls its chore for ever.
struct Worker {
    int (*chore)();
    unsigned every_s;
    const char *init_failed;
    const char *stack_failed;
    const char *create_failed;
};

const Worker kWorkers[] = {
    {DetectWpsForWin7, 2, "Fail to init pthread timer thread!!", "Fail to set pthread stack size thread!!",
     "Fail to create pthread timer thread!!"},
    {DetectWpsForWin7_5g, 2, "Fail to init pthread timer thread!!", "Fail to set pthread stack size thread!!",
     "Fail to create pthread timer thread!!"},
    {SavewMACConfig, 10, "Fail to init pthread 2 timer thread!!", "Fail to set pthread 2 stack size thread!!",
     "Fail to create pthread 2 timer thread!!"},
};

// 16 KiB, as on the device (the chores' measured peak stays well below:
// see panel/tests); a sanitizer's instrumented frames need several times
// that, and a C library may refuse less than its PTHREAD_STACK_MIN (glibc
// on MIPS: 128 KiB).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kWorkerStack = 16384 * 8;
#else
constexpr size_t kWorkerStack = 16384;
#endif

struct WorkerStart {
    const Worker *w;
    unsigned first_wait_s;
};

void *work(void *arg)
{
    const auto *start = static_cast<const WorkerStart *>(arg);
    poll_wait_ms(start->first_wait_s * 1000);
    for (;;) {
        start->w->chore();
        poll_wait_ms(start->w->every_s * 1000);
    }
    return nullptr;
}

void start_workers()
{
    static WorkerStart starts[3];
    size_t stack = kWorkerStack > static_cast<size_t>(PTHREAD_STACK_MIN) ? kWorkerStack
                                                                         : static_cast<size_t>(PTHREAD_STACK_MIN);
    for (unsigned i = 0; i < 3; ++i) {
        const Worker &w = kWorkers[i];
        starts[i] = {&w, 15 + 2 * i};
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) {
            printf("%s\n", w.init_failed);
            continue;
        }
        if (pthread_attr_setstacksize(&attr, stack) != 0)
            printf("%s\n", w.stack_failed);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t t;
        if (pthread_create(&t, &attr, work, &starts[i]) != 0)
            printf("%s\n", w.create_failed);
        pthread_attr_destroy(&attr);
    }
}

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string err;
    if (!gpio_inputs(kPanelLines, sizeof kPanelLines / sizeof kPanelLines[0], err))
        fprintf(stderr, "%s\n", err.c_str());
    start_workers();
    PollState state;
    for (;;) {
        poll_once(state);
        poll_wait_ms(kPollMs);
    }
}
