/*
 * Validates and parses text values: dotted IPv4 addresses to and from a host-order number,
 * netmasks and their prefix lengths, digit strings, host names, MAC addresses, and the fields of
 * "name=value;" records. ipv4_value is the parser beneath is_ipv4, is_netmask and mask_prefix, and
 * field_start does the field lookup for both record_field and record_tail. No function keeps
 * state.
 */
#include "check.h"

#include <cctype>

#include "qd/sys.h"

namespace qd {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the value of field `name` starts, or npos.
size_t field_start(std::string_view record, std::string_view name)
{
    // The "=" is part of the key, so "_port" never matches inside "_portx=".
    std::string key = std::string(name) + "=";
    size_t at = 0;
    while ((at = record.find(key, at)) != std::string_view::npos) {
        // A hit counts only at a field boundary, so for "_port" the text "_dst_port=" is skipped
        // and the search resumes one character later.
        if (at == 0 || record[at - 1] == ';')
            return at + key.size();
        ++at;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<unsigned> ipv4_value(std::string_view text)
{
    unsigned value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t start = i;
        unsigned part = 0;
        // At most three digits per part, so in "1234.0.0.0" the part stops at "123" and then fails
        // on the '4' where a dot is needed.
        while (i < text.size() && is_digit(text[i]) && i - start < 3)
            part = part * 10 + static_cast<unsigned>(text[i++] - '0');
        if (i == start || part > 255)
            return std::nullopt;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return value;
}

bool is_ipv4(std::string_view text) { return ipv4_value(text).has_value(); }

std::string ipv4_text(unsigned value)
{
    return qd::format("%u.%u.%u.%u", (value >> 24) & 255u, (value >> 16) & 255u, (value >> 8) & 255u, value & 255u);
}

bool is_netmask(std::string_view text)
{
    auto v = ipv4_value(text);
    if (!v)
        return false;
    unsigned inverted = ~*v;
    return (inverted & (inverted + 1)) == 0;  // ones, then only zeros
}

int mask_prefix(std::string_view mask)
{
    // The table holds the masks of 1 to 30 bits, written in full.
    if (!is_netmask(mask))
        return -1;
    unsigned v = *ipv4_value(mask);
    if (ipv4_text(v) != mask)
        return -1;
    int bits = 0;
    // Counts the leading ones, so 0xFFFFFF00 gives 24.
    for (unsigned m = v; m & 0x80000000u; m <<= 1)
        ++bits;
    return bits >= 1 && bits <= 30 ? bits : -1;
}

bool is_number(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!is_digit(c))
            return false;
    return true;
}

bool is_hostname(std::string_view text)
{
    if (text.empty() || text.size() > 253)
        return false;
    size_t label = 0;
    for (char c : text) {
        if (c == '.') {
            // A leading dot or a doubled dot makes an empty label. The final check on label
            // rejects a trailing dot.
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        bool ok = isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        if (!ok || ++label > 63)
            return false;
    }
    return label > 0;
}

bool is_mac(std::string_view text)
{
    if (text.size() != 17)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Indexes 2, 5, 8, 11 and 14 must be colons.
        if (i % 3 == 2) {
            if (text[i] != ':')
                return false;
        } else if (!isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> record_field(std::string_view record, std::string_view name)
{
    size_t start = field_start(record, name);
    if (start == std::string_view::npos)
        return std::nullopt;
    size_t end = record.find(';', start);
    if (end == std::string_view::npos)
        return std::nullopt;  // every value is ended by ";"
    return std::string(record.substr(start, end - start));
}

std::optional<std::string> record_tail(std::string_view record, std::string_view name)
{
    size_t start = field_start(record, name);
    if (start == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = record.substr(start);
    // Only one final ';' is dropped.
    if (!rest.empty() && rest.back() == ';')
        rest.remove_suffix(1);
    return std::string(rest);
}

}  // namespace qd
