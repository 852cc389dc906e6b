// Text helpers for values written into option files and command lines.
#include <cstring>

#include "qdutils.h"

namespace {

// transformstr takes at most this many characters (its result is twice as
// long plus the terminator).
constexpr size_t kTransformMax = 64;

}  // namespace

extern "C" {

int isBlank(const char *text)
{
    return text && strchr(text, ' ') ? 1 : 0;
}

void escape_account(char *out, const char *in)
{
    if (!out || !in)
        return;
    for (; *in; ++in) {
        if (*in == '"' || *in == '\\')
            *out++ = '\\';
        *out++ = *in;
    }
}

void transformstr(char *text)
{
    if (!text)
        return;
    char work[2 * kTransformMax + 2] = {};
    size_t len = strnlen(text, kTransformMax);
    for (size_t i = 0; i < len; ++i) {
        work[2 * i] = '\\';
        work[2 * i + 1] = text[i];
    }
    memcpy(text, work, 2 * len + 1);
}

}  // extern "C"
