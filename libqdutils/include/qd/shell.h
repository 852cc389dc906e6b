// Putting store and network texts on shell command lines.
//
// Every value that comes from the configuration store or from the network
// and goes into a command line passes through one of these.  A text made
// only of letters, digits and ._:/@%+=,- is returned unchanged, so ordinary
// values give byte-identical command lines; anything else is made inert:
//
//   shell_word(v)    for a bare word:   x;touch /tmp/f  ->  'x;touch /tmp/f'
//                    (a ' inside is written '\'')
//   shell_dquoted(v) for text placed inside a double-quoted position of the
//                    command ("...%s..."): " \ $ and ` get a backslash.
//
// An empty value stays empty, as it was on the command line before.
#pragma once

#include <string>
#include <string_view>

namespace qd {

inline bool shell_plain(std::string_view v)
{
    for (char c : v) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) {
            switch (c) {
            case '.': case '_': case ':': case '/': case '@': case '%':
            case '+': case '=': case ',': case '-':
                ok = true;
                break;
            default:
                break;
            }
        }
        if (!ok)
            return false;
    }
    return true;
}

inline std::string shell_word(std::string_view v)
{
    if (shell_plain(v))
        return std::string(v);
    std::string out = "'";
    for (char c : v) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

inline std::string shell_dquoted(std::string_view v)
{
    if (shell_plain(v))
        return std::string(v);
    std::string out;
    for (char c : v) {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace qd
