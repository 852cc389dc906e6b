// Command execution and waiting: the two seams every program goes through.
//
// Every shell command line of the system is run by qd::run() and every wait
// goes through qd::sleep_s()/qd::sleep_ms().  These are the only places that
// read the environment to change behaviour:
//
//   QD_TRACE=<file>       each command line is appended to <file> before it
//                         runs ("+ " and the line; further lines of a
//                         multi-line command start with "> "), and its exit
//                         status after it ends ("= <status>", or
//                         "= signal <n>" when a signal ended the shell, or
//                         "= -1" when it could not be started).
//   QD_TIME_SCALE=<x>     every wait lasts <x> times its nominal length;
//                         0 means do not wait at all.  Unset, empty or
//                         unparsable means 1.
#pragma once

#include <cstdarg>
#include <string>

namespace qd {

// printf into a std::string: no fixed work areas, no truncation.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// system() semantics: runs `cmd` with /bin/sh -c and returns the wait status
// (or -1 when the shell could not be started).
int run(const char *cmd);
inline int run(const std::string &cmd) { return run(cmd.c_str()); }
// format() then run().
int runf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends `text` to the file at `path` (created 0644 when missing) with one
// write, so that lines of processes appending at the same time do not mix.
// false when the file cannot be opened.
bool append_file(const char *path, const std::string &text);

// Replaces the file at `path` with `text` (mode `mode`): written to a
// temporary file beside it, every write and the close checked, then renamed
// over it, so that a reader (a driver, a shell) finds the old file or the
// new one whole, never a part.  false, with the old file untouched, on any
// failure (full file system, unwritable folder).
bool replace_file(const char *path, const std::string &text, unsigned mode);

// Writes "<pid>\n" to the pid file at `path`; false (and no file left)
// when it cannot be written whole.
bool write_pid_file(const char *path, int pid);

// Exit code of a run() result: WEXITSTATUS for a normal exit, otherwise -1.
int exit_code(int status);

// sleep()/usleep() semantics, scaled by QD_TIME_SCALE.  Both return early
// when a signal handler runs; sleep_s returns the unslept nominal seconds.
unsigned sleep_s(unsigned seconds);
int sleep_ms(unsigned milliseconds);

// The factor applied to every wait (see QD_TIME_SCALE above).
double time_scale();

}  // namespace qd
