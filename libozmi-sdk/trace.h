// Trace lines and the protocol log.
//
// A trace line goes to standard output when s_talveno_debug is set:
//   <module>(<source line>) <function>: <text>
// Protocol log messages go through Ozmilog() to the session's message file.
#pragma once

#include <string>

namespace ozmi {

void trace_at(const char *module, int line, const char *func, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Ozmilog() of a formatted message.
int logf(const char *file, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The option word (return_option()).
void set_options(unsigned int bits);
void add_options(unsigned int bits);

// "%02X:%02X:%02X:%02X:%02X:%02X"
std::string mac_text(const unsigned char *mac);

}  // namespace ozmi

#define OZMI_TRACE(module, ...) ::ozmi::trace_at(module, __LINE__, __func__, __VA_ARGS__)
