// The end of a daemon by a fatal signal: its clean-up, then the same
// signal with the default action (qd/fatal.h).
#include "qd/fatal.h"

#include <cstddef>
#include <cstdlib>
#include <unistd.h>

namespace qd {
namespace {

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
constexpr size_t kCount = sizeof kFatal / sizeof kFatal[0];
constexpr size_t kAltStackSize = 16384;

FatalCleanup g_cleanup = nullptr;
struct sigaction g_prior[kCount];  // what each signal did before
struct sigaction g_default;        // SIG_DFL, prepared outside the handler
void *g_alt_stack = nullptr;

const struct sigaction *prior_of(int sig)
{
    for (size_t i = 0; i < kCount; ++i)
        if (kFatal[i] == sig)
            return &g_prior[i];
    return nullptr;
}

bool is_handler(const struct sigaction &sa)
{
    if (sa.sa_flags & SA_SIGINFO)
        return sa.sa_sigaction != nullptr;
    return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN && sa.sa_handler != nullptr;
}

// Every signal is blocked while this runs (sa_mask is full), so a SIGTERM
// arriving meanwhile cannot turn the crash into the orderly exit of its own
// handler.
void on_fatal(int sig, siginfo_t *info, void *context)
{
    if (g_cleanup)
        g_cleanup(sig);

    const struct sigaction *prior = prior_of(sig);
    if (info && info->si_code > 0 && prior && is_handler(*prior)) {
        sigaction(sig, prior, nullptr);
        if (prior->sa_flags & SA_SIGINFO)
            prior->sa_sigaction(sig, info, context);
        else
            prior->sa_handler(sig);
    }

    // Raised while blocked, the signal is pending; unblocking it alone
    // delivers it at once, with the default action.
    sigaction(sig, &g_default, nullptr);
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + sig);  // not reached: none of these signals is ignored by default
}

// A stack overflow is reported on the stack that overflowed unless the
// handler has a stack of its own.
void ensure_alt_stack()
{
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    size_t size = static_cast<size_t>(SIGSTKSZ) > kAltStackSize ? static_cast<size_t>(SIGSTKSZ) : kAltStackSize;
    if (!g_alt_stack)
        g_alt_stack = malloc(size);
    if (!g_alt_stack)
        return;
    stack_t ss;
    ss.ss_sp = g_alt_stack;
    ss.ss_size = size;
    ss.ss_flags = 0;
    sigaltstack(&ss, nullptr);
}

}  // namespace

int handle_fatal_signals(FatalCleanup cleanup)
{
    g_cleanup = cleanup;
    g_default = {};
    g_default.sa_handler = SIG_DFL;
    sigemptyset(&g_default.sa_mask);
    ensure_alt_stack();

    struct sigaction sa = {};
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&sa.sa_mask);
    int r = 0;
    for (size_t i = 0; i < kCount; ++i) {
        struct sigaction before;
        if (sigaction(kFatal[i], &sa, &before) != 0) {
            r = -1;
            continue;
        }
        // Installed again: what came before is still the first one's.
        if (!((before.sa_flags & SA_SIGINFO) && before.sa_sigaction == on_fatal))
            g_prior[i] = before;
    }
    return r;
}

}  // namespace qd
