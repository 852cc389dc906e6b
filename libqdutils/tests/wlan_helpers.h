// Helpers of the wireless tests: the emulated radios reset between tests,
// the emulated driver's answers, threads with the button daemon's stacks,
// and golden files (tests/golden/wlan) that can be written anew.
//
// A wireless golden is a golden of svc_helpers.h with two differences: a
// command line that ends in a newline shows it as "\n", and in [file ...]
// sections the random WPS keys read <wsc_random_key_24g> and
// <wsc_random_key_5g>.  The external registrar's random port reads PORT.
//
// To write them anew from what the operations do now (then read the
// difference before committing it):
//
//   touch libqdutils/tests/golden/wlan/UPDATE
//   B=build/h-wlan; G=$PWD/libqdutils/tests/golden/wlan
//   sim/sandbox --install $B/stage --bind-rw $G -- $B/libqdutils/tests/wlan_test
//   rm libqdutils/tests/golden/wlan/UPDATE
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <pthread.h>
#include <string>
#include <vector>

#include "svc_helpers.h"

namespace qdutest {

// The button daemon's worker threads have 16 KiB stacks; a sanitizer's
// instrumented frames need several times that, and glibc on MIPS refuses
// stacks below its PTHREAD_STACK_MIN of 128 KiB (the device's C library
// takes 16 KiB).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kWorkerStack = 16384 * 8;
#else
constexpr size_t kWorkerStack = 16384;
#endif
inline size_t worker_stack()
{
    const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
    return kWorkerStack > least ? kWorkerStack : least;
}

// Runs each of `fns` in a thread of its own with the worker stack, all
// started together; returns once all have ended.
inline void run_in_workers(const std::vector<std::function<void()>> &fns)
{
    struct Arg {
        pthread_barrier_t *barrier;
        const std::function<void()> *fn;
    };
    pthread_barrier_t barrier;
    pthread_barrier_init(&barrier, nullptr, static_cast<unsigned>(fns.size()));
    std::vector<pthread_t> threads(fns.size());
    std::vector<Arg> args(fns.size());
    for (size_t i = 0; i < fns.size(); ++i) {
        args[i] = {&barrier, &fns[i]};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        ASSERT_EQ(pthread_attr_setstacksize(&attr, worker_stack()), 0);
        ASSERT_EQ(pthread_create(
                      &threads[i], &attr,
                      [](void *p) -> void * {
                          auto *a = static_cast<Arg *>(p);
                          pthread_barrier_wait(a->barrier);
                          (*a->fn)();
                          return nullptr;
                      },
                      &args[i]),
                  0);
        pthread_attr_destroy(&attr);
    }
    for (pthread_t t : threads)
        pthread_join(t, nullptr);
    pthread_barrier_destroy(&barrier);
}

// Replaces the file at `path` with `text`.
inline void put_file(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

// The emulated driver's state files of radio `iface`.
inline void driver_file(const std::string &iface, const std::string &name, const std::string &text)
{
    sh("mkdir -p /var/sim/hw/wifi/" + iface);
    put_file("/var/sim/hw/wifi/" + iface + "/" + name, text);
}

// The radios as at power-on: down, out of br0, no driver state, no WPS
// description files or client lists, no registrar.
inline void reset_radios()
{
    quiet("for i in ra0 ra1 ra2 ra3 rai0 rai1 rai2 rai3; do brctl delif br0 $i; ip link set $i down; done "
          ">/dev/null 2>&1; rm -rf /var/sim/hw/wifi /var/sim/hw/eth /tmp/wsc_dual_a /tmp/wsc_dual_g /tmp/wMAC*; "
          "killall -q upnp_wps; rm -f /var/run/upnp_wps.pid /tmp/stubs.log; true");
}

// The interfaces bridged into br0, sorted.
inline std::string bridged()
{
    return qdtest::run_reading("ls /sys/class/net/br0/brif | sort | tr '\\n' ' '").out;
}

// The command lines as a wireless golden shows them.
inline std::vector<std::string> wlan_commands(const std::vector<std::string> &raw)
{
    std::vector<std::string> out;
    for (const auto &c : raw) {
        if (c == "> " && !out.empty()) {
            out.back() += "\\n";
            continue;
        }
        std::string line = c;
        size_t p = line.find(" -n 61");
        if (p != std::string::npos && line.size() >= p + 9)
            line.replace(p + 4, 5, "PORT");
        out.push_back(line);
    }
    return out;
}

inline std::string with_key_names(std::string text)
{
    for (const char *k : {"wsc_random_key_24g", "wsc_random_key_5g"}) {
        std::string v = key(k);
        if (v.empty())
            continue;
        for (size_t p; (p = text.find(v)) != std::string::npos;)
            text.replace(p, v.size(), std::string("<") + k + ">");
    }
    return text;
}

inline bool wlan_update_mode() { return exists(std::string(QDU_GOLDEN_DIR) + "/wlan/UPDATE"); }

// Loads golden `name` (tests/golden/wlan/<name>.golden), runs `op` with the
// trace on and checks (or, in update mode, writes) every section it has.
inline void wlan_golden(const std::string &name, const std::function<void()> &op)
{
    SCOPED_TRACE("golden wlan/" + name);
    std::string path = std::string(QDU_GOLDEN_DIR) + "/wlan/" + name + ".golden";
    Golden g = load_golden("wlan/" + name);
    clear_store();
    load_store(g.has("store") ? g["store"] : std::vector<std::string>{});
    unlink(kStubLog);
    Output out;
    std::vector<std::string> commands;
    {
        Trace trace;
        out = capture(op);
        commands = wlan_commands(trace.commands());
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &[section, lines] : g.sections)
        if (section.compare(0, 5, "file ") == 0)
            files.emplace_back(section, with_key_names(file_text(section.substr(5))));

    if (!wlan_update_mode()) {
        EXPECT_EQ(joined(commands), joined(g["commands"]));
        if (g.has("keys")) {
            EXPECT_EQ(joined(keys_now(g)), joined(g["keys"]));
        }
        if (g.has("stdout")) {
            EXPECT_EQ(out.out, joined(g["stdout"]));
        }
        for (const auto &[section, text] : files) {
            std::string want = joined(g[section]);
            if (!want.empty())
                want.pop_back();
            EXPECT_EQ(text, want) << section;
        }
        return;
    }
    std::string text = golden_head(path, g, commands);
    if (g.has("stdout"))
        text += "\n[stdout]\n" + out.out;
    for (const auto &[section, body] : files)
        text += "\n[" + section + "]\n" + body + "\n";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

}  // namespace qdutest
