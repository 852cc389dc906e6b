// A daemon ended by a fatal signal: its clean-up runs, and the process
// ends by that same signal, never with exit status 0.  Each case runs in a
// child process, whose wait status and clean-up are checked.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qd/fatal.h"

namespace {

// What the child's handlers did, one byte each, on a pipe: 'C' and the
// signal from the clean-up, 'P' from the handler that was there before,
// 'A' when that handler was given the address that faulted.
int g_events = -1;
void *g_fault_address = nullptr;

void note(char c)
{
    ssize_t r = write(g_events, &c, 1);
    (void)r;
}

void cleanup(int sig)
{
    note('C');
    note(static_cast<char>(sig));
}

// The clean-up of a daemon whose pid file lists itself, as the session
// process's does: a SIGTERM to its own process, whose handler exits 0.
void cleanup_signalling_itself(int sig)
{
    cleanup(sig);
    kill(getpid(), SIGTERM);
}

void prior_handler(int, siginfo_t *info, void *)
{
    note('P');
    if (info->si_addr == g_fault_address)
        note('A');
    _exit(42);
}

void install_prior(int sig)
{
    struct sigaction sa = {};
    sa.sa_sigaction = prior_handler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// None before (a sanitizer build has its own there otherwise).
void install_none(int sig)
{
    signal(sig, SIG_DFL);
}

void exit_zero(int)
{
    _exit(0);
}

struct Ended {
    int status = 0;
    std::string events;
};

Ended run_child(const std::function<void()> &body)
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        g_events = p[1];
        body();
        _exit(0);
    }
    close(p[1]);
    Ended e;
    char buf[64];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        e.events.append(buf, static_cast<size_t>(n));
    close(p[0]);
    waitpid(pid, &e.status, 0);
    return e;
}

std::string cleaned_up(int sig)
{
    return std::string("C") + static_cast<char>(sig);
}

std::string describe(int status)
{
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// A signal sent to the process ends it by that signal, after the clean-up;
// a handler that was there before is not involved (there is no fault of
// its own to report).
TEST(FatalSignal, SentSignalEndsTheProcessByItself)
{
    const int sent[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
    for (int sig : sent) {
        Ended e = run_child([sig] {
            install_prior(sig);
            qd::handle_fatal_signals(cleanup);
            kill(getpid(), sig);
        });
        EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == sig) << strsignal(sig) << ": " << describe(e.status);
        EXPECT_EQ(e.events, cleaned_up(sig)) << strsignal(sig);
    }

    Ended e = run_child([] {
        qd::handle_fatal_signals(cleanup);
        abort();
    });
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == SIGABRT) << describe(e.status);
    EXPECT_EQ(e.events, cleaned_up(SIGABRT));
}

// A SIGTERM that the clean-up sends to its own process (whose SIGTERM
// handler exits 0) cannot turn the crash into exit status 0.
TEST(FatalSignal, CrashIsNotOvertakenByAnOrderlyExit)
{
    Ended e = run_child([] {
        signal(SIGTERM, exit_zero);
        qd::handle_fatal_signals(cleanup_signalling_itself);
        kill(getpid(), SIGSEGV);
    });
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == SIGSEGV) << describe(e.status);
    EXPECT_EQ(e.events, cleaned_up(SIGSEGV));
}

int deeper(volatile int n)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(n);
    if (n < 0)
        return 0;
    return deeper(n + 1) + frame[0];
}

// Faults of the process itself: after the clean-up the handler that was
// there before (a sanitizer's reporter) gets the fault as it happened;
// without one the process ends by the signal.  A stack overflow runs the
// clean-up too.
TEST(FatalSignal, FaultGoesToThePriorHandlerAfterTheCleanup)
{
    struct Case {
        const char *what;
        void (*before)(int);
        bool overflow;  // a stack overflow instead of a bad access
        bool ends_by_signal;
        const char *after_cleanup;
    } cases[] = {
        {"bad access, handler before", install_prior, false, false, "PA"},
        {"bad access, none before", install_none, false, true, ""},
        {"stack overflow, none before", install_none, true, true, ""},
    };
    for (const Case &c : cases) {
        void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(page, MAP_FAILED);
        g_fault_address = page;
        Ended e = run_child([&] {
            c.before(SIGSEGV);
            qd::handle_fatal_signals(cleanup);
            if (c.overflow)
                deeper(0);
            else
                *static_cast<volatile int *>(page) = 1;
        });
        munmap(page, 4096);
        if (c.ends_by_signal) {
            EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == SIGSEGV) << c.what << ": " << describe(e.status);
        } else {
            EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 42) << c.what << ": " << describe(e.status);
        }
        EXPECT_EQ(e.events, cleaned_up(SIGSEGV) + c.after_cleanup) << c.what;
    }
}

}  // namespace
