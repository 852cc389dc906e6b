// The firewall tests' device: a fixture store and the interfaces' addresses,
// and the real iptables of the sandbox's network namespace (the runner's
// trace and the tests' own commands are helpers.h's).
//
// A fixture is a file tests/firewall/<name>.store, read after base.store:
//
//   Key=value       a store key (later lines win; "Key" alone removes it)
//   @veth <if>      make interface <if> (a veth pair with p-<if>)
//   @addr <if> <a>  give <if> the address <a> (address/prefix) and bring it up
//   # ...           a comment
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"
#include "nvram.h"
#include "qdutils.h"

#ifndef QD_FW_FIXTURES
#error "QD_FW_FIXTURES: the folder of the fixtures and goldens"
#endif

namespace fwtest {

inline std::string fixture_dir()
{
    return QD_FW_FIXTURES;
}

// Empties every table of the real iptables, with ACCEPT policies, and takes
// the fixture interfaces' addresses away.
inline void reset_net()
{
    qdutest::quiet("for t in filter nat mangle raw; do iptables-legacy -t $t -F; iptables-legacy -t $t -X; "
          "iptables-legacy -t $t -Z; done; "
          "for c in INPUT FORWARD OUTPUT; do iptables-legacy -P $c ACCEPT; done; "
          "for i in ppp0 ppp1 ppp2 ppp3 ppp4; do ip link del $i 2>/dev/null; done; "
          "for i in br0 br1 vlan0002; do ip addr flush dev $i; done; true");
}

struct Fixture {
    std::vector<std::string> veths;
    std::vector<std::pair<std::string, std::string>> addrs;
    std::map<std::string, std::string> keys;
    std::set<std::string> removed;
};

inline bool read_fixture_file(const std::string &path, Fixture &f)
{
    std::string text = qdutest::read_file(path);
    if (text.empty()) {
        fprintf(stderr, "%s: no fixture\n", path.c_str());
        return false;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '@') {
            std::istringstream w(line.substr(1));
            std::string what, iface, addr;
            w >> what >> iface >> addr;
            if (what == "veth")
                f.veths.push_back(iface);
            else if (what == "addr")
                f.addrs.emplace_back(iface, addr);
            else {
                fprintf(stderr, "%s: %s\n", path.c_str(), line.c_str());
                return false;
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            f.keys.erase(line);
            f.removed.insert(line);
        } else {
            f.keys[line.substr(0, eq)] = line.substr(eq + 1);
            f.removed.erase(line.substr(0, eq));
        }
    }
    return true;
}

// Loads fixture `name`: a fresh store and network, then its keys and
// interfaces.  `extra` keys are set last.  False (with a message) when the
// fixture cannot be loaded.
inline bool load_fixture(const std::string &name, const std::map<std::string, std::string> &extra = {})
{
    Fixture f;
    if (!read_fixture_file(fixture_dir() + "/base.store", f) ||
        (name != "base" && !read_fixture_file(fixture_dir() + "/" + name + ".store", f)))
        return false;
    for (const auto &[k, v] : extra)
        f.keys[k] = v;
    qdutest::clear_store();
    reset_net();
    bool ok = true;
    for (const auto &[k, v] : f.keys)
        ok = nvram_set(k.c_str(), v.c_str()) == 0 && ok;
    for (const std::string &i : f.veths)
        ok = qdutest::quiet("ip link add " + i + " type veth peer name p-" + i) == 0 && ok;
    for (const auto &[i, a] : f.addrs)
        ok = qdutest::quiet("ip addr add " + a + " dev " + i + " && ip link set " + i + " up") == 0 && ok;
    if (!ok)
        fprintf(stderr, "fixture %s: not loaded whole\n", name.c_str());
    return ok;
}

// The rule set as iptables-save shows it, without counters and comments.
inline std::string ruleset()
{
    auto r = qdtest::run_reading("iptables-legacy-save 2>&1 | sed -e '/^#/d' -e 's/\\[[0-9]*:[0-9]*\\]$/[]/'");
    return r.out;
}

// Each chain's rules ("table chain" -> rule lines, in order; the policy and
// the chain's existence included as a line of their own).
using Chains = std::map<std::string, std::vector<std::string>>;

inline Chains chains(const std::string &save)
{
    Chains out;
    std::istringstream in(save);
    std::string line, table;
    while (std::getline(in, line)) {
        if (line.size() > 1 && line[0] == '*') {
            table = line.substr(1);
        } else if (line.size() > 1 && line[0] == ':') {
            std::string name = line.substr(1, line.find(' ') - 1);
            out[table + " " + name].push_back(line);
        } else if (line.compare(0, 3, "-A ") == 0) {
            std::string name = line.substr(3, line.find(' ', 3) - 3);
            out[table + " " + name].push_back(line);
        }
    }
    return out;
}

// The rule set of each chain as a set (insert positions aside).
inline std::map<std::string, std::set<std::string>> chain_sets(const std::string &save)
{
    std::map<std::string, std::set<std::string>> out;
    for (const auto &[name, rules] : chains(save))
        out[name] = std::set<std::string>(rules.begin(), rules.end());
    return out;
}

}  // namespace fwtest
