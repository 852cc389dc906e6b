// Reading the configuration store without null checks.
//
// Absent keys read as "", numbers as atoi() of the value (so an absent key is
// 0), and flags compare the value as text.
//
// str(), num(), is() and on() read the value while the store is held, so
// they are safe in a process whose threads use the store at the same time
// (the button daemon's workers).  get() hands out the store's own pointer,
// which another thread's store call may free: not for threaded code.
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
inline std::string str(const char *key)
{
    std::string v;
    nvram_get_with(key, [](const char *value, void *arg) { static_cast<std::string *>(arg)->assign(value); }, &v);
    return v;
}
inline int num(const char *key)
{
    int n = 0;
    nvram_get_with(key, [](const char *value, void *arg) { *static_cast<int *>(arg) = atoi(value); }, &n);
    return n;
}
inline bool is(const char *key, const char *value)
{
    struct Compare {
        const char *want;
        bool same;
    } c{value, *value == '\0'};
    nvram_get_with(
        key, [](const char *v, void *arg) {
            auto *cmp = static_cast<Compare *>(arg);
            cmp->same = strcmp(v, cmp->want) == 0;
        },
        &c);
    return c.same;
}
inline bool on(const char *key) { return is(key, "1"); }
inline int set(const char *key, const std::string &value) { return nvram_set(key, value.c_str()); }

// The same with keys made at run time ("WIFISsid1" + "_5g").
inline std::string str(const std::string &key) { return str(key.c_str()); }
inline int num(const std::string &key) { return num(key.c_str()); }
inline bool is(const std::string &key, const char *value) { return is(key.c_str(), value); }
inline bool on(const std::string &key) { return on(key.c_str()); }
inline int set(const std::string &key, const std::string &value) { return set(key.c_str(), value); }

}  // namespace qd::cfg
