// Reading the configuration store without null checks.
//
// Absent keys read as "", numbers as atoi() of the value (so an absent key is
// 0), and flags compare the value as text.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "nvram.h"

namespace qd::cfg {

inline const char *get(const char *key)
{
    const char *v = nvram_get(key);
    return v ? v : "";
}
inline std::string str(const char *key) { return get(key); }
inline int num(const char *key) { return atoi(get(key)); }
inline bool is(const char *key, const char *value) { return strcmp(get(key), value) == 0; }
inline bool on(const char *key) { return is(key, "1"); }
inline int set(const char *key, const std::string &value) { return nvram_set(key, value.c_str()); }

}  // namespace qd::cfg
