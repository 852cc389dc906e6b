// Helpers for the tests of the service operations: a store set from a
// fixture, the command lines an operation ran (from the runner's trace),
// recording stubs in place of programs, and the golden files that pin what
// an operation does.
//
// A golden file (tests/golden/<name>.golden) is a fixture and its outcome,
// in sections:
//
//   [store]            key=value lines loaded into an empty store
//   [commands]         the command lines run, in order (a line of a
//                      multi-line command starts with "> ")
//   [keys]             key=value lines the store holds afterwards
//                      ("key=" for an empty or absent key)
//   [stdout]           what the operation printed
//   [stubs]            the calls of stubbed programs ("name args...")
//   [file <path>]      the contents of a file afterwards
//
// Lines starting with "#" are comments; empty lines are kept only inside
// [file] and [stdout] sections.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "helpers.h"
#include "nvram.h"

namespace qdutest {

inline std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\n";
    return s;
}

inline std::vector<std::string> golden_lines(const std::string &file);

// Loads "key=value" lines (comments and blank lines skipped; "< file"
// loads a fixture file of the golden folder).
inline void load_store(const std::vector<std::string> &lines)
{
    for (const auto &l : lines) {
        if (l.empty() || l[0] == '#')
            continue;
        if (l.compare(0, 2, "< ") == 0) {
            load_store(golden_lines(l.substr(2)));
            continue;
        }
        size_t eq = l.find('=');
        ASSERT_NE(eq, std::string::npos) << l;
        nvram_set(l.substr(0, eq).c_str(), l.substr(eq + 1).c_str());
    }
}

inline std::string key(const char *name)
{
    const char *v = nvram_get(name);
    return v ? v : "";
}

constexpr const char *kStubLog = "/tmp/stubs.log";

// Replaces a program by one that appends its name and arguments to
// /tmp/stubs.log and exits 0 (in the sandbox's writable overlays).  A bare
// name is replaced in every folder of the PATH (/bin, /sbin, /usr/bin,
// /usr/sbin are separate overlays), a path only there.
inline void stub(const std::string &program)
{
    std::vector<std::string> paths;
    if (program.find('/') != std::string::npos)
        paths.push_back(program);
    else
        for (const char *dir : {"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/"})
            paths.push_back(dir + program);
    std::string name = program.substr(program.rfind('/') + 1);
    std::string script = "#!/bin/sh\necho \"" + name + " $*\" >>" + kStubLog + "\nexit 0\n";
    for (const auto &path : paths) {
        unlink(path.c_str());
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
        close(fd);
    }
}

inline std::vector<std::string> stub_calls() { return lines_of(read_file(kStubLog)); }

struct Golden {
    std::map<std::string, std::vector<std::string>> sections;
    bool has(const std::string &s) const { return sections.count(s) != 0; }
    const std::vector<std::string> &operator[](const std::string &s) const { return sections.at(s); }
};

#ifndef QDU_GOLDEN_DIR
#error "QDU_GOLDEN_DIR must name the golden files' folder"
#endif

inline std::vector<std::string> golden_lines(const std::string &file)
{
    std::string path = std::string(QDU_GOLDEN_DIR) + "/" + file;
    std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << "no fixture " << path;
    return lines_of(text);
}

inline Golden load_golden(const std::string &name)
{
    Golden g;
    std::string path = std::string(QDU_GOLDEN_DIR) + "/" + name + ".golden";
    std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << "no golden file " << path;
    std::string section;
    for (const auto &l : lines_of(text)) {
        if (!l.empty() && l[0] == '[' && l.back() == ']') {
            section = l.substr(1, l.size() - 2);
            g.sections[section];
            continue;
        }
        bool verbatim = section == "stdout" || section.compare(0, 5, "file ") == 0;
        if (!verbatim && (l.empty() || l[0] == '#'))
            continue;
        if (!section.empty())
            g.sections[section].push_back(l);
    }
    // Trailing empty lines of verbatim sections separate them from the next.
    for (auto &[s, lines] : g.sections)
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
    return g;
}

// The keys of the [keys] section as the store holds them now.
inline std::vector<std::string> keys_now(const Golden &g)
{
    std::vector<std::string> out;
    for (const auto &l : g["keys"]) {
        std::string k = l.substr(0, l.find('='));
        out.push_back(k + "=" + key(k.c_str()));
    }
    return out;
}

// The start of a golden file written anew: its leading comment kept, then
// the store it loads, the commands run, and its [keys] as the store holds
// them now.
inline std::string golden_head(const std::string &path, const Golden &g, const std::vector<std::string> &commands)
{
    std::string text;
    for (const auto &l : lines_of(read_file(path))) {
        if (!l.empty() && l[0] == '[')
            break;
        text += l + "\n";
    }
    text += "[store]\n" + joined(g["store"]) + "\n[commands]\n" + joined(commands);
    if (g.has("keys"))
        text += "\n[keys]\n" + joined(keys_now(g));
    return text;
}

inline std::string file_text(const std::string &path)
{
    std::string t = read_file(path);
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    return t;
}

// A command line with the UPnP daemon's port (" -p 51xxx", chosen at
// random) shown as "PORT", for goldens of what starts the daemon.
inline std::string any_port(const std::string &line)
{
    std::string out = line;
    size_t p = out.find(" -p 51");
    if (p != std::string::npos)
        out.replace(p + 4, 5, "PORT");
    return out;
}

// Loads the golden file's store, runs `op` with the trace on and checks
// every section the file has.
template <class F>
void check_golden(const std::string &name, F &&op, std::string (*normalize)(const std::string &) = nullptr)
{
    SCOPED_TRACE("golden " + name);
    Golden g = load_golden(name);
    clear_store();
    load_store(g.has("store") ? g["store"] : std::vector<std::string>{});
    unlink(kStubLog);
    Output out;
    std::vector<std::string> commands;
    {
        Trace trace;
        out = capture(op);
        commands = trace.commands();
    }
    std::vector<std::string> stubs = stub_calls();
    if (normalize) {
        for (auto &c : commands)
            c = normalize(c);
        for (auto &c : stubs)
            c = normalize(c);
    }
    if (g.has("commands")) {
        EXPECT_EQ(joined(commands), joined(g["commands"]));
    }
    if (g.has("keys")) {
        EXPECT_EQ(joined(keys_now(g)), joined(g["keys"]));
    }
    if (g.has("stdout")) {
        EXPECT_EQ(out.out, joined(g["stdout"]));
    }
    if (g.has("stubs")) {
        EXPECT_EQ(joined(stubs), joined(g["stubs"]));
    }
    for (const auto &[section, lines] : g.sections) {
        if (section.compare(0, 5, "file ") != 0)
            continue;
        std::string want = joined(lines);
        if (!want.empty())
            want.pop_back();
        EXPECT_EQ(file_text(section.substr(5)), want) << section;
    }
}

// A script at `path` that stands still until the test lets it go:
// stall_script("/usr/shell/x.sh", "x") makes it, wait_stalled("x") waits
// until a run of it has started, let_go("x") lets every run end.
inline void write_script(const char *path, const std::string &body)
{
    unlink(path);
    FILE *f = fopen(path, "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\n%s", body.c_str());
    fclose(f);
    chmod(path, 0755);
}

inline void stall_script(const char *path, const std::string &tag)
{
    unlink(("/tmp/" + tag + ".started").c_str());
    unlink(("/tmp/" + tag + ".go").c_str());
    write_script(path, "touch /tmp/" + tag + ".started; while [ ! -e /tmp/" + tag + ".go ]; do sleep 0.02; done\n");
}

inline void wait_stalled(const std::string &tag)
{
    while (!exists("/tmp/" + tag + ".started"))
        usleep(10000);
}

inline void let_go(const std::string &tag) { sh("touch /tmp/" + tag + ".go"); }

// Holding `lock` in another process, `op` waits for it: returns whether op
// had finished before the lock was given back.
template <class Op>
bool finishes_while_held(int (*lock)(), int (*unlock)(), Op op)
{
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0)
        return true;
    pid_t holder = fork();
    if (holder == 0) {
        lock();
        (void)!write(ready[1], "x", 1);
        char c;
        (void)!read(done[0], &c, 1);
        unlock();
        _exit(0);
    }
    char c;
    (void)!read(ready[0], &c, 1);
    pid_t worker = fork();
    if (worker == 0) {
        capture(op);
        _exit(0);
    }
    usleep(300000);
    bool finished = waitpid(worker, nullptr, WNOHANG) == worker;
    (void)!write(done[1], "x", 1);
    waitpid(holder, nullptr, 0);
    if (!finished)
        waitpid(worker, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
    return finished;
}

}  // namespace qdutest
