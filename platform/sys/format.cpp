/*
 * Formats printf-style into a std::string, formatting a second time only when the text does not
 * fit a 256-byte stack buffer.
 */
#include "qd/sys.h"

#include <cstdio>

namespace qd {

std::string vformat(const char *fmt, va_list ap)
{
    va_list again;
    // The first vsnprintf uses up ap, so the copy serves the second pass.
    va_copy(again, ap);
    char small[256];
    int n = vsnprintf(small, sizeof small, fmt, ap);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n));
        // The extra byte is the terminating null that std::string keeps past size(). For example,
        // n = 300 writes 300 characters and the null.
        vsnprintf(&out[0], out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

std::string format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

}  // namespace qd
