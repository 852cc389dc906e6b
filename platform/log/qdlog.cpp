// libqdlog: event messages to the system log.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <syslog.h>

#include "qd/sys.h"
#include "qdlog.h"

namespace {

// openlog() keeps the tag pointer it is given, so the tag lives here, not in
// the caller's (possibly temporary) buffer.
std::mutex g_tag_lock;
char *g_tag = nullptr;

}  // namespace

extern "C" {

int nLogLevel = 0;

void setLogLevel(int level, const char *ident)
{
    nLogLevel = level;
    std::lock_guard<std::mutex> hold(g_tag_lock);
    char *tag = ident ? strdup(ident) : nullptr;
    // Given no tag, openlog() keeps the one it has.
    openlog(tag, LOG_NDELAY, LOG_USER);
    if (tag) {
        // The previous tag is no longer referenced once openlog() has returned.
        free(g_tag);
        g_tag = tag;
    }
}

void addLog(int level, const char *format, ...)
{
    if (level <= 0 || level > nLogLevel || !format)
        return;
    int priority = level == 1 ? LOG_ERR : level == 2 ? LOG_INFO : LOG_DEBUG;
    va_list ap;
    va_start(ap, format);
    vsyslog(priority, format, ap);
    va_end(ap);
}

int clearLog(void)
{
    return qd::runf("echo >%s\necho >%s", "/tmp/CPE_log", "/tmp/CPE_log.0");
}

}  // extern "C"
