// The firewall's command lines, and their batch apply.
//
// Every command line of the rule set goes through fw::run.  With the store
// key FirewallBatchApply "1", a full rebuild (firewall_restart) collects its
// iptables rules instead and applies them with one
// "iptables-restore --noflush" per table: the same rules in the same order,
// without a process per rule.
//
// A line that would fail when run on its own (deleting a rule or chain that
// is not there, adding to a chain that is not there, inserting past a
// chain's end, creating a chain twice) would fail the whole table's
// restore: the batch keeps a model of each table (chains and their rules,
// known from the rebuild's own flush of everything) and leaves such lines
// out, which is what running them on their own comes to.  What reads the
// tables (listings, checks) or may change them behind the batch (other
// programs) first applies what was collected.  A restore that fails is
// applied again one command at a time.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fw.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace qd::fw {

namespace {

constexpr const char *kBatchFile = "/tmp/fw_batch";
const char *const kTables[] = {"mangle", "nat", "filter"};

// Targets that are extensions, not chains.  ROUTE is only in the device's
// kernel: its lines are run on their own, so that a kernel without it
// fails only them.
const std::set<std::string> kTargets = {"ACCEPT", "DROP",   "RETURN",     "QUEUE",    "LOG",  "REJECT",
                                        "DNAT",   "SNAT",   "MASQUERADE", "REDIRECT", "MARK", "TCPMSS",
                                        "CONNMARK", "NOTRACK", "CT"};

// Commands that neither read the tables nor change them: they run at once,
// in the middle of a batch.
bool independent(const std::string &cmd)
{
    return cmd.compare(0, 9, "ifconfig ") == 0 || cmd.compare(0, 5, "echo ") == 0 ||
           cmd.compare(0, 21, "/usr/sbin/v6relay_ctl") == 0;
}

// Splits a command line into words as the shell would for the forms the
// firewall writes ('...', "..." with \" \\ \$ \`, plain words).  False for
// anything else the shell would act on (operators, redirections,
// substitutions).
bool split(const std::string &line, std::vector<std::string> &words)
{
    std::string w;
    bool in_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            if (in_word)
                words.push_back(w);
            w.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
                return false;
            w.append(line, i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                if (line[j] == '$' || line[j] == '`')
                    return false;
                if (line[j] == '\\' && j + 1 < line.size() && strchr("\"\\$`", line[j + 1]))
                    ++j;
                w += line[j];
            }
            if (j >= line.size())
                return false;
            i = j;
        } else if (strchr("|&;<>()$`\\*?[]{}~#", c)) {
            return false;
        } else {
            w += c;
        }
    }
    if (in_word)
        words.push_back(w);
    return true;
}

// A word as iptables-restore reads it.
std::string restore_word(const std::string &w)
{
    if (!w.empty() && w.find_first_of(" \t\"\\'") == std::string::npos)
        return w;
    std::string out = "\"";
    for (char c : w) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

struct Table {
    std::set<std::string> builtin;
    std::map<std::string, std::vector<std::string>> chains;  // rules as text
    std::set<std::string> ever;                              // user chains ever made
    bool known = false;  // the model holds what the kernel holds
    std::vector<std::string> lines;     // collected, in restore syntax
    std::vector<std::string> commands;  // the same, as command lines
};

// One iptables command, parsed.
struct Op {
    std::string table = "filter", verb, chain;
    std::vector<std::string> rest;  // after the chain (and the -I position)
    long pos = 0;                   // -I position (0: none)
};

bool parse(const std::vector<std::string> &w, Op &op)
{
    if (w.empty() || (w[0] != "/bin/iptables" && w[0] != "iptables"))
        return false;
    std::vector<std::string> args;
    for (size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "-t" && i + 1 < w.size())
            op.table = w[++i];
        else
            args.push_back(w[i]);
    }
    if (args.empty())
        return false;
    op.verb = args[0];
    static const std::set<std::string> kVerbs = {"-A", "-I", "-D", "-N", "-X", "-F", "-Z", "-P"};
    if (!kVerbs.count(op.verb))
        return false;  // listings and checks read the tables
    size_t i = 1;
    if (i < args.size() && args[i][0] != '-')
        op.chain = args[i++];
    if (op.verb == "-I" && i < args.size() && !args[i].empty() &&
        args[i].find_first_not_of("0123456789") == std::string::npos)
        op.pos = atol(args[i++].c_str());
    op.rest.assign(args.begin() + static_cast<long>(i), args.end());
    if ((op.verb == "-A" || op.verb == "-I" || op.verb == "-D" || op.verb == "-N" || op.verb == "-P") &&
        op.chain.empty())
        return false;
    for (const char *t : kTables) {
        if (op.table == t)
            return true;
    }
    return false;
}

std::string jump_of(const std::vector<std::string> &rest)
{
    for (size_t i = 0; i + 1 < rest.size(); ++i) {
        if (rest[i] == "-j")
            return rest[i + 1];
    }
    return {};
}

std::string join(const std::vector<std::string> &w)
{
    std::string s;
    for (const std::string &x : w)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

class Batch {
public:
    Batch()
    {
        tables_["filter"].builtin = {"INPUT", "FORWARD", "OUTPUT"};
        tables_["nat"].builtin = {"PREROUTING", "INPUT", "OUTPUT", "POSTROUTING"};
        tables_["mangle"].builtin = {"PREROUTING", "INPUT", "FORWARD", "OUTPUT", "POSTROUTING"};
    }

    // Takes a command line into the batch: true when it was taken (or
    // left out as one that would fail), false when it must be run now.
    bool take(const std::string &cmd)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start <= cmd.size()) {
            size_t nl = cmd.find('\n', start);
            if (nl == std::string::npos)
                nl = cmd.size();
            std::string line = cmd.substr(start, nl - start);
            if (!line.empty())
                lines.push_back(line);
            start = nl + 1;
        }
        std::vector<Op> ops;
        for (std::string line : lines) {
            static const std::string kQuiet = " > /dev/null 2>&1";
            if (line.size() > kQuiet.size() && line.compare(line.size() - kQuiet.size(), kQuiet.size(), kQuiet) == 0)
                line.resize(line.size() - kQuiet.size());
            std::vector<std::string> w;
            Op op;
            if (!split(line, w) || !parse(w, op) || jump_of(op.rest) == "ROUTE")
                return false;
            // Until the rebuild's flush of everything, the model does not
            // know the table: only whole-table commands are taken.
            bool whole_table = ((op.verb == "-F" || op.verb == "-X") && op.chain.empty()) || op.verb == "-Z" ||
                               op.verb == "-P";
            if (!tables_[op.table].known && !whole_table)
                return false;
            ops.push_back(op);
        }
        for (size_t k = 0; k < ops.size(); ++k)
            apply(ops[k], lines[k]);
        return true;
    }

    // Applies what was collected, one restore per table.
    void sync()
    {
        for (const char *name : kTables) {
            Table &t = tables_[name];
            if (t.lines.empty())
                continue;
            std::string text = std::string("*") + name + "\n";
            for (const std::string &l : t.lines)
                text += l + "\n";
            text += "COMMIT\n";
            bool ok = false;
            if (FILE *f = fopen(kBatchFile, "w")) {
                ok = fputs(text.c_str(), f) >= 0;
                ok = fclose(f) == 0 && ok;
            }
            if (ok)
                ok = qd::exit_code(qd::runf("iptables-restore --noflush < %s", kBatchFile)) == 0;
            unlink(kBatchFile);
            if (!ok) {
                fprintf(stderr, "firewall: the %s table's batch was not applied: applying it rule by rule\n", name);
                for (const std::string &c : t.commands)
                    qd::run(c);
            }
            t.lines.clear();
            t.commands.clear();
        }
    }

private:
    // Models `op` and collects it, or leaves it out when it would fail.
    void apply(const Op &op, const std::string &cmd)
    {
        Table &t = tables_[op.table];
        auto exists = [&](const std::string &c) { return t.builtin.count(c) || t.chains.count(c); };
        const std::string rule = join(op.rest);
        bool ok = true;
        if (op.verb == "-F") {
            if (op.chain.empty()) {
                for (auto &[name, rules] : t.chains)
                    rules.clear();
            } else if (exists(op.chain)) {
                t.chains[op.chain].clear();
            } else {
                ok = false;
            }
        } else if (op.verb == "-X") {
            if (op.chain.empty()) {
                // Every user chain goes once no rule refers to it; the
                // rebuild flushes first, after which the model is whole.
                for (auto it = t.chains.begin(); it != t.chains.end();)
                    it = t.builtin.count(it->first) ? std::next(it) : t.chains.erase(it);
                t.known = true;
            } else if (!t.chains.count(op.chain) || t.builtin.count(op.chain) || referenced(t, op.chain)) {
                ok = false;
            } else {
                t.chains.erase(op.chain);
            }
        } else if (op.verb == "-N") {
            if (exists(op.chain)) {
                ok = false;
            } else {
                t.chains[op.chain];
                t.ever.insert(op.chain);
            }
        } else if (op.verb == "-Z" || op.verb == "-P") {
            ok = op.verb == "-Z" || exists(op.chain);
        } else {
            std::string target = jump_of(op.rest);
            bool target_ok = target.empty() || kTargets.count(target) || exists(target) ||
                             (!t.ever.count(target) && !t.builtin.count(target));
            std::vector<std::string> &rules = t.chains[op.chain];
            if (!exists(op.chain)) {
                t.chains.erase(op.chain);
                ok = false;
            } else if (op.verb == "-A") {
                ok = target_ok;
                if (ok)
                    rules.push_back(rule);
            } else if (op.verb == "-I") {
                size_t pos = op.pos ? static_cast<size_t>(op.pos) : 1;
                ok = target_ok && pos >= 1 && pos <= rules.size() + 1;
                if (ok)
                    rules.insert(rules.begin() + static_cast<long>(pos - 1), rule);
            } else {  // -D
                ok = false;
                for (auto it = rules.begin(); it != rules.end(); ++it) {
                    if (*it == rule) {
                        rules.erase(it);
                        ok = true;
                        break;
                    }
                }
            }
        }
        if (!ok)
            return;  // it would fail on its own: it changes nothing
        std::vector<std::string> w;
        split(cmd.substr(0, cmd.find(" > /dev/null")), w);
        std::string line;
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[i] == "-t") {
                ++i;
                continue;
            }
            line += (line.empty() ? "" : " ") + restore_word(w[i]);
        }
        t.lines.push_back(line);
        t.commands.push_back(cmd);
    }

    static bool referenced(const Table &t, const std::string &chain)
    {
        for (const auto &[name, rules] : t.chains) {
            for (const std::string &r : rules) {
                size_t j = r.rfind("-j " + chain);
                if (j != std::string::npos && j + 3 + chain.size() == r.size())
                    return true;
                if (j != std::string::npos && r[j + 3 + chain.size()] == ' ')
                    return true;
            }
        }
        return false;
    }

    std::map<std::string, Table> tables_;
};

std::unique_ptr<Batch> g_batch;

}  // namespace

BatchScope::BatchScope()
{
    if (qd::cfg::on("FirewallBatchApply") && !g_batch)
        g_batch = std::make_unique<Batch>();
}

BatchScope::~BatchScope()
{
    if (g_batch) {
        g_batch->sync();
        g_batch.reset();
    }
}

bool batching()
{
    return g_batch != nullptr;
}

void batch_sync()
{
    if (g_batch)
        g_batch->sync();
}

int run(const std::string &cmd)
{
    if (g_batch) {
        if (g_batch->take(cmd))
            return 0;
        if (!independent(cmd))
            g_batch->sync();
    }
    return qd::run(cmd);
}

int runf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string cmd = qd::vformat(fmt, ap);
    va_end(ap);
    return run(cmd);
}

}  // namespace qd::fw
