/*
 * Turns the engine's profile section names into a kind and a band, then builds from them the store
 * key names that the station callbacks write. parse_section is called first, and the key builders
 * take its result. Each key is a kind-specific base, then "Key", "Key<n>" or "KeyIdx" where
 * needed, then "_5g" for band 0. Kind none yields an empty base.
 */
#include "profile.h"

#include <cstring>

namespace ozmi::sta {

Section parse_section(const char *name)
{
    Section s;
    if (!name)
        return s;
    std::string n = name;
    const struct {
        const char *prefix;
        Kind kind;
    } prefixes[] = {{"p_wirelessSW40", Kind::wep64},
                    {"p_wirelessSW104", Kind::wep128},
                    {"p_wirelessSTKP", Kind::tkip},
                    {"p_wirelessSAES", Kind::aes}};
    // There is no break, so the last matching prefix wins. Since none of the four prefixes is a
    // prefix of another, at most one can match.
    for (const auto &p : prefixes)
        if (n.compare(0, strlen(p.prefix), p.prefix) == 0)
            s.kind = p.kind;
    // The word after the last underscore is checked first, so "p_wirelessSAES_11aIF_11bg" is band
    // 1 despite the "11a" inside it. A name with no underscore is taken whole as its last word.
    std::string last = n.substr(n.rfind('_') == std::string::npos ? 0 : n.rfind('_') + 1);
    if (last == "11a")
        s.band = 0;
    else if (last == "11bg" || last == "11g")
        s.band = 1;
    else if (n.find("11a") != std::string::npos)
        s.band = 0;
    else if (n.find("11g") != std::string::npos)
        s.band = 1;
    return s;
}

namespace {

const char *base(Kind k)
{
    switch (k) {
    case Kind::wep64:
        return "WIFIOZMIProfileW64";
    case Kind::wep128:
        return "WIFIOZMIProfileW128";
    case Kind::tkip:
        return "WIFIOZMIProfileTKP";
    case Kind::aes:
        return "WIFIOZMIProfileAES";
    default:
        return "";
    }
}

const char *sfx(const Section &s) { return s.band == 0 ? "_5g" : ""; }

}  // namespace

std::string ssid_key(const Section &s) { return std::string(base(s.kind)) + sfx(s); }

std::string key_key(const Section &s, int n)
{
    if (s.kind == Kind::wep64 || s.kind == Kind::wep128)
        return std::string(base(s.kind)) + "Key" + std::to_string(n) + sfx(s);
    return std::string(base(s.kind)) + "Key" + sfx(s);
}

std::string index_key(const Section &s)
{
    if (s.kind == Kind::wep64 || s.kind == Kind::wep128)
        return std::string(base(s.kind)) + "KeyIdx" + sfx(s);
    return "";
}

}  // namespace ozmi::sta
