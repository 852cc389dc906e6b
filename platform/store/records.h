// The store's record format and limits, shared by the in-memory region, the
// flash image and the settings files.
//
// A record area is a sequence of "key=value\0" records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qd::store {

constexpr size_t kMaxKey = 64;
constexpr size_t kMaxValue = 8191;
constexpr size_t kSlotSize = 128 * 1024;       // one flash image slot
constexpr size_t kImageHeader = 32;
constexpr size_t kCapacity = kSlotSize - kImageHeader;  // bytes of records

using Entry = std::pair<std::string, std::string>;
using Entries = std::vector<Entry>;

// Empty string when `key` is a valid key, otherwise why it is not.
std::string check_key(std::string_view key);
// Empty string when `value` may be stored, otherwise why not.
std::string check_value(std::string_view value);

inline size_t record_size(std::string_view key, std::string_view value)
{
    return key.size() + value.size() + 2;
}

// Parses a record area.  Every record must be NUL-terminated, hold a valid
// key and "=", and no key may repeat.  On failure returns false with the
// reason in `err`.
bool parse_records(const char *data, size_t len, Entries &out, std::string &err);
// The record area of `entries` (in the given order).
std::string encode_records(const Entries &entries);

// The factory defaults file: "key=value" lines, "#" comments and blank lines.
// Bad lines are skipped and described in `problems`; a later line for the
// same key wins.
Entries parse_defaults(std::string_view text, std::vector<std::string> &problems);

uint32_t crc32(const void *data, size_t len, uint32_t crc = 0);
void put_le32(unsigned char *p, uint32_t v);
uint32_t get_le32(const unsigned char *p);

}  // namespace qd::store
