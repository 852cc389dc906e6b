// The end of a daemon by a fatal signal.
//
// A daemon leaves state behind it (its pid file) that must go even when it
// crashes, and a crash must still show as one: the daemon's clean-up runs,
// then the process ends by the very signal that arrived, with the default
// action, so its wait status tells which signal it was (and a core is
// written where cores are enabled).
//
// A fault of the process itself (si_code > 0: a bad access, an illegal
// instruction, ...) is first handed to the handler that was in place before
// the daemon's, when there was one: that is how a sanitizer build still
// prints its report of the fault.  A fatal signal sent by another process
// (kill, abort()'s own) has nothing to report and ends the process at once.
//
// The signals: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS and SIGABRT.
// The handler runs on an alternate signal stack (one is set up when the
// thread has none), so a stack overflow still runs the clean-up.
#pragma once

#include <csignal>

namespace qd {

// The daemon's clean-up, given the signal.  It runs in the signal handler
// with every signal blocked: async-signal-safe calls only (open, read,
// unlink, kill, ...; no malloc, no stdio, no syslog).
using FatalCleanup = void (*)(int sig);

// Installs the handler of the fatal signals; call it once, early in main().
// 0, or -1 when a handler could not be installed.
int handle_fatal_signals(FatalCleanup cleanup);

}  // namespace qd
