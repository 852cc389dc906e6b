// Golden files of the driver profiles (tests/golden/*.golden): a store in,
// both profiles and the store's changes out.
//
//   [store]          key=value lines loaded into an empty store; "< file"
//                    loads a fixture file of the folder first; "key" alone
//                    removes the key
//   [file <path>]    a file put in place before the run (verbatim)
//   [wifi_config]    /tmp/wifi_config afterwards: "< file" starts from a
//   [wifi_config_5g] fixture profile, then "NAME=VALUE" replaces the line
//                    of NAME (a "\n" in VALUE starts a new line), "-NAME"
//                    drops it.  No section: the file must not exist.
//   [keys]           the store's changes: "key=value" for each key added or
//                    changed, "-key" for each removed, in key order
//   [exit]           the exit status (0 when absent)
//
// "$UPTIME", "$UPTIME+N" and "$UPTIME-N" in [store] and [file] stand for
// the system's uptime in seconds when the test runs; in [keys] "$UPTIME" is
// any uptime of the run.  Lines starting with "#" are comments.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nvram.h"
#include "qdtest/io.h"
#include "qdtest/store.h"
#include "radiocfg.h"

namespace rctest {

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

inline std::string read_file(const std::string &path)
{
    return qdtest::try_read_file(path).value_or("");
}

inline void write_file(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

using qdtest::store_now;

inline void clear_store()
{
    for (const auto &kv : store_now())
        nvram_unset(kv.first.c_str());
}

inline std::string golden_path(const std::string &name)
{
    return std::string(RC_GOLDEN_DIR) + "/" + name;
}

// "$UPTIME", "$UPTIME+N", "$UPTIME-N" replaced.
inline std::string with_uptime(std::string text, long uptime)
{
    for (size_t p; (p = text.find("$UPTIME")) != std::string::npos;) {
        size_t end = p + 7;
        long v = uptime;
        if (end < text.size() && (text[end] == '+' || text[end] == '-')) {
            size_t digits = end + 1;
            while (digits < text.size() && isdigit(static_cast<unsigned char>(text[digits])))
                ++digits;
            long n = atol(text.substr(end + 1, digits - end - 1).c_str());
            v = text[end] == '+' ? v + n : v - n;
            end = digits;
        }
        text.replace(p, end - p, std::to_string(v));
    }
    return text;
}

struct Golden {
    std::map<std::string, std::vector<std::string>> sections;
    bool has(const std::string &s) const { return sections.count(s) != 0; }
    std::vector<std::string> get(const std::string &s) const
    {
        auto it = sections.find(s);
        return it == sections.end() ? std::vector<std::string>{} : it->second;
    }
};

inline Golden load_golden(const std::string &name)
{
    Golden g;
    std::string text = read_file(golden_path(name + ".golden"));
    EXPECT_FALSE(text.empty()) << "no golden " << name;
    std::string section;
    for (const auto &l : lines_of(text)) {
        if (l.size() > 2 && l[0] == '[' && l.back() == ']') {
            section = l.substr(1, l.size() - 2);
            g.sections[section];
            continue;
        }
        bool verbatim = section.compare(0, 5, "file ") == 0;
        if (!verbatim && (l.empty() || l[0] == '#'))
            continue;
        if (!section.empty())
            g.sections[section].push_back(l);
    }
    return g;
}

inline void load_store(const std::vector<std::string> &lines, long uptime)
{
    for (const auto &raw : lines) {
        if (raw.empty() || raw[0] == '#')
            continue;
        if (raw.compare(0, 2, "< ") == 0) {
            load_store(lines_of(read_file(golden_path(raw.substr(2)))), uptime);
            continue;
        }
        std::string l = with_uptime(raw, uptime);
        size_t eq = l.find('=');
        if (eq == std::string::npos)
            nvram_unset(l.c_str());
        else
            ASSERT_EQ(nvram_set(l.substr(0, eq).c_str(), l.substr(eq + 1).c_str()), 0) << l;
    }
}

// A profile as a golden section describes it.
inline std::string expected_profile(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    for (const auto &l : lines) {
        if (l.compare(0, 2, "< ") == 0) {
            out = lines_of(read_file(golden_path(l.substr(2))));
            continue;
        }
        std::string name = l[0] == '-' ? l.substr(1) : l.substr(0, l.find('='));
        std::string value = l;
        for (size_t p; (p = value.find("\\n")) != std::string::npos;)
            value.replace(p, 2, "\n");
        bool found = false;
        for (auto &o : out) {
            if (o.compare(0, name.size() + 1, name + "=") == 0) {
                o = l[0] == '-' ? std::string("\x01") : value;
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found) << "no line " << name << " to replace";
    }
    std::string text;
    for (const auto &o : out)
        if (o != "\x01")
            text += o + "\n";
    return text;
}

// The store's changes from `before` to now, as [keys] shows them.
inline std::vector<std::string> store_diff(const std::map<std::string, std::string> &before, long up0, long up1)
{
    std::vector<std::string> out;
    auto after = store_now();
    std::map<std::string, int> keys;
    for (const auto &kv : before)
        keys[kv.first];
    for (const auto &kv : after)
        keys[kv.first];
    for (const auto &k : keys) {
        auto b = before.find(k.first);
        auto a = after.find(k.first);
        if (a == after.end()) {
            out.push_back("-" + k.first);
            continue;
        }
        if (b != before.end() && b->second == a->second)
            continue;
        std::string v = a->second;
        if (k.first.compare(0, 15, "WIFIDFS_UpTime_") == 0) {
            long n = atol(v.c_str());
            if (n >= up0 && n <= up1 && v == std::to_string(n))
                v = "$UPTIME";
        }
        out.push_back(k.first + "=" + v);
    }
    return out;
}

// A shell command's standard output.
inline std::string run_sh(const std::string &cmd)
{
    return qdtest::run_reading(cmd).out;
}

inline std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\n";
    return s;
}

// Loads golden `name`, runs `op` (its result is the exit status) and checks
// both profiles, the store's changes and the exit status.
template <class F>
void check_golden(const std::string &name, F &&op)
{
    SCOPED_TRACE("golden " + name);
    Golden g = load_golden(name);
    clear_store();
    unlink(radiocfg::kProfile24);
    unlink(radiocfg::kProfile5);
    unlink(radiocfg::kDfsBlockFile);
    long up0 = radiocfg::uptime_seconds();
    load_store(g.get("store"), up0);
    for (const auto &[section, lines] : g.sections) {
        if (section.compare(0, 5, "file ") != 0)
            continue;
        std::string text = joined(lines);
        while (text.size() > 1 && text[text.size() - 2] == '\n')
            text.pop_back();
        write_file(section.substr(5), with_uptime(text, up0));
    }
    auto before = store_now();
    int rc = op();
    long up1 = radiocfg::uptime_seconds();
    EXPECT_EQ(rc, g.has("exit") ? atoi(g.get("exit").at(0).c_str()) : 0);
    for (const char *which : {"wifi_config", "wifi_config_5g"}) {
        std::string path = std::string("/tmp/") + which;
        auto text = qdtest::try_read_file(path);
        if (!g.has(which)) {
            EXPECT_FALSE(text) << path << " written";
            continue;
        }
        ASSERT_TRUE(text) << path << " not written";
        EXPECT_EQ(*text, expected_profile(g.get(which))) << path;
    }
    if (g.has("keys")) {
        EXPECT_EQ(joined(store_diff(before, up0, up1)), joined(g.get("keys")));
    }
}

}  // namespace rctest
