// Process-wide state of the engine and the protocol log.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ozmi_sdk.h"
#include "qd/sys.h"
#include "trace.h"

extern "C" {
char *ifname = nullptr;
int s_talveno_debug = 0;
int s_odm_debug = 0;
const char *SyslogOzmiTitle = "OZMI";
unsigned short ip_id = 0;
// Eight bytes of identifier; DecodePacket stores the bound client's identifier here, and all zeros
// means no client is bound.
unsigned char SeqID[8] = {0};
// Five letters plus the terminator fill the six bytes; callers pass key length 5.
unsigned char DefaultWEP[6] = "VORTA";
}

namespace {
// set_options replaces these bits, add_options ORs bits in, and return_option reads them from C.
unsigned int g_options = 0;
}

namespace ozmi {

void set_options(unsigned int bits) { g_options = bits; }
void add_options(unsigned int bits) { g_options |= bits; }

void trace_at(const char *module, int line, const char *func, const char *fmt, ...)
{
    // With tracing off, the message is not even formatted.
    if (!s_talveno_debug)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = qd::vformat(fmt, ap);
    va_end(ap);
    // A newline is added only when missing, so an empty message prints as a blank line.
    if (text.empty() || text.back() != '\n')
        text += '\n';
    printf("%s(%d) %s: %s", module, line, func, text.c_str());
    fflush(stdout);
}

int logf(const char *file, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = qd::vformat(fmt, ap);
    va_end(ap);
    return Ozmilog(file, text.c_str());
}

std::string mac_text(const unsigned char *m)
{
    return qd::format("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

}  // namespace ozmi

extern "C" {

unsigned int return_option(void) { return g_options; }

// A null message is logged as empty. It is always traced, and a null file means trace only and a
// return of 0; otherwise the result is -1 if the append fails.
int Ozmilog(const char *file, const char *message)
{
    if (!message)
        message = "";
    OZMI_TRACE("ozmi", "%s", message);
    if (!file)
        return 0;
    // One write per message, so lines of the two daemons never interleave.
    return qd::append_file(file, message) ? 0 : -1;
}

}  // extern "C"
