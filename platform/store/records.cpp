/*
 * Validates keys and values, converts between Entries and "key=value\0" record areas, parses the
 * text of the factory defaults, and provides the CRC-32 and little-endian helpers used by the slot
 * and file formats. parse_records is strict and stops at the first bad record. parse_defaults is
 * lenient: it skips bad lines and reports them. Both apply check_key and check_value, so any
 * stored record holds a valid key.
 */
#include "records.h"

#include <array>
#include <cstring>
#include <map>
#include <set>

#include "qd/sys.h"

namespace qd::store {

std::string check_key(std::string_view key)
{
    if (key.empty())
        return "empty key";
    if (key.size() > kMaxKey)
        return format("key longer than %zu bytes", kMaxKey);
    // The bytes are tested in order: '=' first, then white space, then other control bytes, then
    // non-ASCII. The first byte that fails decides the message, so "a\tb" is reported as white
    // space, not as a control character.
    for (unsigned char c : key) {
        if (c == '=')
            return "key contains '='";
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            return "key contains white space";
        if (c < 0x20 || c == 0x7f)
            return "key contains a control character";
        if (c >= 0x80)
            return "key contains a non-ASCII byte";
    }
    return {};
}

// An empty value is allowed; only the length and embedded NUL bytes are refused.
std::string check_value(std::string_view value)
{
    if (value.size() > kMaxValue)
        return format("value longer than %zu bytes", kMaxValue);
    if (value.find('\0') != std::string_view::npos)
        return "value contains a NUL byte";
    return {};
}

bool parse_records(const char *data, size_t len, Entries &out, std::string &err)
{
    out.clear();
    // seen holds views into `data`, so `data` must stay alive for the whole parse.
    std::set<std::string_view> seen;
    size_t pos = 0;
    while (pos < len) {
        const void *nul = memchr(data + pos, '\0', len - pos);
        if (!nul) {
            err = format("record at offset %zu is not terminated", pos);
            return false;
        }
        std::string_view rec(data + pos, static_cast<size_t>(static_cast<const char *>(nul) - (data + pos)));
        // The split is at the first '=', so the value may contain '=': for example, "a=b=c" gives
        // key "a" and value "b=c".
        size_t eq = rec.find('=');
        if (eq == std::string_view::npos) {
            err = format("record at offset %zu has no '='", pos);
            return false;
        }
        std::string_view key = rec.substr(0, eq), value = rec.substr(eq + 1);
        std::string why = check_key(key);
        if (why.empty())
            why = check_value(value);
        if (!why.empty()) {
            err = format("record at offset %zu: %s", pos, why.c_str());
            return false;
        }
        if (!seen.insert(key).second) {
            err = format("record at offset %zu repeats key %.*s", pos, static_cast<int>(key.size()), key.data());
            return false;
        }
        out.emplace_back(std::string(key), std::string(value));
        // Skip past the record and its NUL; the loop ends exactly at len, or fails on an
        // unterminated tail.
        pos += rec.size() + 1;
    }
    return true;
}

std::string encode_records(const Entries &entries)
{
    std::string out;
    size_t total = 0;
    for (const auto &e : entries)
        total += record_size(e.first, e.second);
    out.reserve(total);
    for (const auto &e : entries) {
        out += e.first;
        out += '=';
        out += e.second;
        out += '\0';
    }
    return out;
}

Entries parse_defaults(std::string_view text, std::vector<std::string> &problems)
{
    std::map<std::string, size_t> index;
    Entries out;
    size_t lineno = 0;
    while (!text.empty()) {
        ++lineno;
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // A CRLF line ending is accepted.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t first = line.find_first_not_of(" \t");
        // Blank lines, lines of only spaces or tabs, and lines whose first non-blank character is
        // '#' are skipped. The key itself is taken from the start of the line, so an indented key
        // fails check_key as white space.
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            problems.push_back(format("line %zu: no '='", lineno));
            continue;
        }
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        std::string why = check_key(key);
        if (why.empty())
            why = check_value(value);
        if (!why.empty()) {
            problems.push_back(format("line %zu: %s", lineno, why.c_str()));
            continue;
        }
        auto it = index.find(std::string(key));
        if (it != index.end()) {
            // A repeated key updates the value in place and keeps the position where the key first
            // appeared.
            out[it->second].second = std::string(value);
        } else {
            index.emplace(std::string(key), out.size());
            out.emplace_back(std::string(key), std::string(value));
        }
    }
    return out;
}

// The inversion on entry and exit lets `crc` chain calls: crc32(b, nb, crc32(a, na)) equals the
// CRC of a followed by b.
uint32_t crc32(const void *data, size_t len, uint32_t crc)
{
    // The reflected byte table is built once, on the first call.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const auto *p = static_cast<const unsigned char *>(data);
    crc = ~crc;
    for (size_t i = 0; i < len; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Stores v least-significant byte first, the inverse of get_le32.
void put_le32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t get_le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace qd::store
