// The configuration store across processes, reboots, kills and bad input.
// Runs in the device sandbox: the store lives in /var/run and /var/sim/flash.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <random>
#include <sys/stat.h>
#include <vector>

#include "child.h"
#include "image.h"
#include "nvram.h"
#include "qd/sys.h"
#include "store.h"
#include "testio.h"

using namespace qd::store;
using qdtest::Child;
using qdtest::child_output;
using qdtest::in_child;
using qdtest::put;
using qdtest::read_file;
using qdtest::write_file;

namespace {

// The flash partition as a file; slot 1 starts kSlotSize bytes in.
const char *kFlashFile = "/var/sim/flash/nvram";
// Where nvram_upgrade writes, as the last test reads back.
const char *kFirmwareFile = "/var/sim/flash/firmware";

// Overwrites bytes in place at offset at: opened without O_TRUNC, so the rest of the file is kept.
void patch_file(const char *path, off_t at, const std::string &bytes)
{
    int fd = open(path, O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Everything in the store, as "key=value\n" lines, read by a new process.
std::string dump(std::string *err = nullptr)
{
    // Runs in a child so the store is read as a fresh process loads it, not from this process's
    // state; err, when given, receives the child's standard error.
    return child_output(
        [](int out) {
            // The fd travels through the void* argument because the callback is a plain function
            // without captures.
            nvram_foreach(
                [](const char *k, const char *v, void *fd) {
                    put(*static_cast<int *>(fd), std::string(k) + "=" + v + "\n");
                    return 0;
                },
                &out);
        },
        err);
}

// The value of `key` as a new process reads it ("<absent>" when there is none).
std::string value_of(const char *key)
{
    return child_output([key](int out) {
        const char *v = nvram_get(key);
        put(out, v ? v : "<absent>");
    });
}

std::string defaults_dump()
{
    std::vector<std::string> problems;
    // Problems are ignored; sorting by key matches the order dump lists the store in, which every
    // comparison with dump() relies on.
    Entries e = parse_defaults(read_file(kDefaultsPath), problems);
    std::sort(e.begin(), e.end());
    std::string s;
    for (const auto &kv : e)
        s += kv.first + "=" + kv.second + "\n";
    return s;
}

// A reboot loses the memory of the store and keeps the flash.
void reboot()
{
    // Removing the region file drops the in-memory store; the next process to use the store
    // rebuilds it from the flash image, or from the defaults when there is none.
    unlink(kRegionPath);
}

class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Errors are ignored when the directories already exist.
        mkdir("/var/sim", 0755);
        mkdir("/var/sim/flash", 0755);
        unlink(kFlashFile);
        unlink(kFirmwareFile);
        // With no flash image and no region, each test starts as a first boot.
        reboot();
    }
};

TEST_F(Store, FirstBootHoldsTheFactoryDefaults)
{
    // "<absent>" here means the defaults file is missing, which would make the comparison
    // meaningless.
    ASSERT_NE(read_file(kDefaultsPath), "<absent>") << kDefaultsPath << " is not installed";
    EXPECT_EQ(dump(), defaults_dump());
}

TEST_F(Store, SetIsVisibleToOtherProcessesAtOnce)
{
    // A reader that has the key cached sees another process's change at its
    // very next get.
    int ready[2], go[2];
    // Two pipes form a handshake: the reader writes to ready once it has read the key, then blocks
    // on go until the changes are made.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // Setup runs in its own process so this test process never loads the store itself.
    ASSERT_EQ(in_child([] { return nvram_set("shared", "before"); }), 0);
    Child reader([&](int out) {
        auto show = [out](const char *k) {
            const char *v = nvram_get(k);
            put(out, std::string(v ? v : "<absent>") + ";");
        };
        show("shared");
        char c;
        // A failed handshake stops the reader early, leaving its output short so the final check
        // fails.
        if (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1)
            return;
        show("shared");
        show("added");
        show("RouterMode");
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(in_child([] {
                  // Bitwise | runs all three calls and is nonzero if any of them is.
                  return nvram_set("shared", "after") | nvram_set("added", "1") | nvram_unset("RouterMode");
              }),
              0);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    // Each of the three changes, the unset of RouterMode included, must show at the reader's very
    // next get.
    EXPECT_EQ(reader.wait(), "before;after;1;<absent>;");
}

// A process that commits after another changed the store still sees that
// change (the commit reads the records without marking its cache fresh),
// and nvram_get_with hands over the same values.
TEST_F(Store, CommitKeepsOtherProcessesChangesVisible)
{
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    Child committer([&](int out) {
        auto copy = [](const char *k) {
            std::string v = "<absent>";
            // v stays "<absent>" when no value is handed over, as for the first copy, made before
            // other exists.
            nvram_get_with(k, [](const char *value, void *arg) { *static_cast<std::string *>(arg) = value; }, &v);
            return v;
        };
        nvram_set("mine", "1");
        put(out, copy("other") + ";");
        char c;
        if (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1)
            return;
        // This commit comes after another process added other; the get after it must still find
        // that value.
        nvram_commit();
        const char *v = nvram_get("other");
        put(out, std::string(v ? v : "<absent>") + ";" + copy("other") + ";" + copy("mine") + ";");
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(in_child([] { return nvram_set("other", "theirs"); }), 0);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    // Absent before, then theirs from both nvram_get and nvram_get_with, then this process's own
    // mine.
    EXPECT_EQ(committer.wait(), "<absent>;theirs;theirs;1;");
}

TEST_F(Store, GetsAbsentKeysAndKeepsPointersForTheNextOperation)
{
    std::string out = child_output([](int out) {
        std::string r;
        // An unknown key and a null key both give null rather than failing.
        r += nvram_get("no_such_key") ? "found;" : "null;";
        r += nvram_get(nullptr) ? "found;" : "null;";
        nvram_set("k", "one");
        // Test, then use: two gets of one key in one expression.
        r += std::string(nvram_get("k") ? nvram_get("k") : "") + ";";
        const char *held = nvram_get("k");
        // Another process changes the value; this process's next get sees
        // the change, and the pointer it held still reads the old value.
        if (fork() == 0)
            _exit(nvram_set("k", "two"));
        wait(nullptr);
        // held was taken before the change and still reads one while a new get returns two, giving
        // null;null;one;two;one;null in all.
        r += std::string(nvram_get("k")) + ";" + held + ";";
        nvram_unset("k");
        r += nvram_get("k") ? "found" : "null";
        put(out, r);
    });
    EXPECT_EQ(out, "null;null;one;two;one;null");
}

TEST_F(Store, BadInputIsRefusedAndChangesNothing)
{
    // keep gives dump a known entry and is the key tried at the value length limit.
    ASSERT_EQ(in_child([] { return nvram_set("keep", "me"); }), 0);
    std::string before = dump();
    struct Case {
        const char *what;
        const char *key;
        std::string value;
    } cases[] = {
        {"empty key", "", "v"},
        {"null key", nullptr, "v"},
        {"key with =", "a=b", "v"},
        {"key with a space", "a b", "v"},
        {"key with a tab", "a\tb", "v"},
        {"key with a newline", "a\nb", "v"},
        {"key with a control character", "a\x1b", "v"},
        {"key over 64 bytes", "k123456789012345678901234567890123456789012345678901234567890123456", "v"},
        {"value over 8191 bytes", "keep", std::string(8192, 'v')},
    };
    // Each refusal returns -1 and writes a "cannot set" message to standard error.
    for (const auto &c : cases) {
        std::string err;
        std::string r = child_output(
            [&c](int out) { put(out, std::to_string(nvram_set(c.key, c.value.c_str()))); }, &err);
        EXPECT_EQ(r, "-1") << c.what;
        EXPECT_NE(err.find("nvram: cannot set"), std::string::npos) << c.what << ": " << err;
    }
    EXPECT_EQ(child_output([](int out) {
                  // A null value and an empty key for unset are refused too.
                  put(out, std::to_string(nvram_set("keep", nullptr)) + std::to_string(nvram_unset("")));
              }),
              "-1-1");
    // No refused call may have changed the store.
    EXPECT_EQ(dump(), before);
}

TEST_F(Store, FullStoreRefusesTheSetThatDoesNotFit)
{
    // Fill the store with 8000-byte values until one more does not fit.
    std::string err;
    std::string r = child_output(
        [](int out) {
            std::string big(8000, 'x');
            int i = 0;
            // Keys fill0, fill1, ... are set until the first refusal; i counts the sets that
            // succeeded, so fill<i> is the refused one.
            while (nvram_set(("fill" + std::to_string(i)).c_str(), big.c_str()) == 0)
                ++i;
            put(out, std::to_string(i));
        },
        &err);
    int stored = std::stoi(r);
    // More than ten 8000-byte values must fit before the store is full.
    EXPECT_GT(stored, 10);
    EXPECT_NE(err.find("the store is full"), std::string::npos) << err;
    std::string full = dump();
    // The refused key must not be stored at all.
    EXPECT_EQ(full.find("fill" + std::to_string(stored) + "="), std::string::npos);
    // A change that shrinks a value still works in a full store.
    EXPECT_EQ(in_child([] { return nvram_set("fill0", "small"); }), 0);
    EXPECT_EQ(value_of("fill0"), "small");
}

TEST_F(Store, ConcurrentSettersLoseNoUpdate)
{
    constexpr int kProcs = 8, kKeys = 250;
    int gate[2];
    // The gate pipe holds all children until the parent closes its write end.
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            // Each child drops its copy of the write end; otherwise its read would never see end
            // of file.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);  // all start together
            int bad = 0;
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "p" + std::to_string(p) + "_" + std::to_string(k);
                // bad collects every result; a failure of either set makes the child exit 1.
                bad |= nvram_set(key.c_str(), std::to_string(p * 1000 + k).c_str());
                // last<p> is rewritten 250 times, so its final value 249 checks that the latest
                // write of a key wins.
                bad |= nvram_set(("last" + std::to_string(p)).c_str(), std::to_string(k).c_str());
            }
            _exit(bad ? 1 : 0);
        }
        pids.push_back(pid);
    }
    // Closing both ends makes read in every child return 0 at once, starting them together.
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : pids) {
        int status;
        waitpid(pid, &status, 0);
        // Each child must exit normally with 0, meaning all its sets succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string all = dump();
    int missing = 0;
    for (int p = 0; p < kProcs; ++p) {
        for (int k = 0; k < kKeys; ++k) {
            std::string line = "p" + std::to_string(p) + "_" + std::to_string(k) + "=" +
                               std::to_string(p * 1000 + k) + "\n";
            // Each key's exact line must be present, e.g. p3_17=3017 from 3 * 1000 + 17; missing
            // counts lost updates.
            missing += all.find(line) == std::string::npos;
        }
        EXPECT_NE(all.find("last" + std::to_string(p) + "=" + std::to_string(kKeys - 1) + "\n"),
                  std::string::npos);
    }
    EXPECT_EQ(missing, 0);
}

TEST_F(Store, OnlyCommittedValuesSurviveAReboot)
{
    ASSERT_EQ(in_child([] {
                  // a=1 is committed; b=2 and a=3 stay only in memory.
                  return nvram_set("a", "1") | nvram_commit() | nvram_set("b", "2") | nvram_set("a", "3");
              }),
              0);
    EXPECT_EQ(value_of("a"), "3");
    reboot();
    // After the reboot only the committed a=1 comes back and b is gone.
    EXPECT_EQ(value_of("a"), "1");
    EXPECT_EQ(value_of("b"), "<absent>");
}

TEST_F(Store, DamagedFlashFallsBackToFactoryDefaults)
{
    // The message below names slot 0, the one this single commit wrote.
    ASSERT_EQ(in_child([] { return nvram_set("mine", "1") | nvram_commit(); }), 0);
    reboot();
    // The byte replaced lies in the records, so the records checksum fails while the header stays
    // valid.
    patch_file(kFlashFile, kImageHeader + 2, "\x5a");  // a byte of the records
    std::string err;
    std::string after = dump(&err);
    EXPECT_NE(err.find("the saved settings are damaged (slot 0: checksum mismatch); starting from the factory "
                       "defaults"),
              std::string::npos)
        << err;
    // With the only saved slot damaged, the store starts from the defaults.
    EXPECT_EQ(after, defaults_dump());
}

// Damage done to the slot at `base` of the flash partition's bytes; returns
// the reason the store must give for it.
using Damage = std::string (*)(std::string &flash, size_t base);

uint32_t records_length(const std::string &flash, size_t base)
{
    // The records length sits at offset 12 of the slot header, little-endian.
    return get_le32(reinterpret_cast<const unsigned char *>(flash.data()) + base + 12);
}

// The slot's image rewritten with `extra` records appended and its
// checksums made right again.
void reseal_with(std::string &flash, size_t base, const std::string &extra)
{
    const auto *h = reinterpret_cast<const unsigned char *>(flash.data()) + base;
    // The sequence at offset 8 and the old records are kept, extra goes after them, and make_slot
    // computes fresh checksums, so only the records' content is wrong.
    std::string image = make_slot(get_le32(h + 8), flash.substr(base + kImageHeader, get_le32(h + 12)) + extra);
    // The new image is written over the start of the slot; bytes past it are left as they were.
    flash.replace(base, image.size(), image);
}

std::string flip(std::string &flash, size_t at, const char *why)
{
    // XOR with 0x40 changes exactly one bit.
    flash[at] = static_cast<char>(flash[at] ^ 0x40);
    return why;
}

// The partition as the emulated flash reads it: erased bytes past the end.
std::string read_flash()
{
    std::string flash = read_file(kFlashFile);
    // The file may end before the second slot; padding to two slots with 0xff gives every damage
    // function a full slot.
    flash.resize(2 * kSlotSize, '\xff');
    return flash;
}

// Written back without its trailing erased bytes, which read the same: a
// slot cut short at the end of the partition is a file cut short.
void write_flash(std::string flash)
{
    // If every byte is 0xff, find_last_not_of gives npos, npos + 1 is 0, and the file is written
    // empty.
    flash.erase(flash.find_last_not_of('\xff') + 1);
    ASSERT_TRUE(write_file(kFlashFile, flash));
}

// Every damaged slot is named on standard error and in the system log by
// the process that loads the store, which starts from the other slot when
// that one is valid and from the factory defaults when neither is.
TEST_F(Store, DamagedSlotsAreReportedAndTheRightImageLoads)
{
    struct Case {
        const char *what;
        Damage damage;
    } cases[] = {
        {"nothing", [](std::string &, size_t) { return std::string(); }},
        {"magic", [](std::string &f, size_t b) { return flip(f, b + 0, "bad magic"); }},
        {"format", [](std::string &f, size_t b) { return flip(f, b + 4, "header checksum mismatch"); }},
        {"sequence",
         [](std::string &f, size_t b) { return flip(f, b + 8, "header checksum mismatch"); }},
        {"records length",
         [](std::string &f, size_t b) { return flip(f, b + 12, "header checksum mismatch"); }},
        {"records checksum",
         [](std::string &f, size_t b) { return flip(f, b + 16, "header checksum mismatch"); }},
        {"header checksum",
         [](std::string &f, size_t b) { return flip(f, b + 20, "header checksum mismatch"); }},
        {"a record",
         [](std::string &f, size_t b) { return flip(f, b + kImageHeader + 5, "checksum mismatch"); }},
        {"truncated",  // the write stopped half way through the records
         [](std::string &f, size_t b) {
             // Example: with 100 bytes of records, the slot is erased from kImageHeader + 50 bytes
             // into it to its end, as if the write had stopped there.
             size_t cut = b + kImageHeader + records_length(f, b) / 2;
             f.replace(cut, b + kSlotSize - cut, b + kSlotSize - cut, '\xff');
             return std::string("checksum mismatch");
         }},
        {"zeroed header",
         [](std::string &f, size_t b) {
             f.replace(b, kImageHeader, kImageHeader, '\0');
             return std::string("zeroed header");
         }},
        {"repeated key, valid checksums",
         [](std::string &f, size_t b) {
             // The appended record starts where the old records ended, so the offset in the
             // message is the old length.
             uint32_t at = records_length(f, b);
             reseal_with(f, b, std::string("v=again\0", 8));
             // v is already in the slot, so the new record repeats it while both checksums match.
             return qd::format("record at offset %u repeats key v", at);
         }},
        {"newline in a key, valid checksums",
         [](std::string &f, size_t b) {
             uint32_t at = records_length(f, b);
             reseal_with(f, b, std::string("bad\nkey=1\0", 10));
             // A newline counts as white space in a key.
             return qd::format("record at offset %u: key contains white space", at);
         }},
    };
    // Slot 0 holds v=first, slot 1 the newer v=second; damaged are slot 1,
    // slot 0, or both.
    struct Where {
        bool slot[2];
        const char *loads;  // nullptr: the factory defaults
        const char *from;
    } wheres[] = {
        {{false, true}, "first", "the settings saved in slot 0"},
        {{true, false}, "second", "the settings saved in slot 1"},
        {{true, true}, nullptr, "the factory defaults"},
    };
    for (const auto &c : cases) {
        for (const auto &w : wheres) {
            std::string label =
                std::string(c.what) + (!w.slot[0] ? " in slot 1" : !w.slot[1] ? " in slot 0" : " in both");
            // Called by hand because the fixture's SetUp runs once per test, and each combination
            // needs a first boot again.
            SetUp();
            ASSERT_EQ(in_child([] {
                          // The first commit leaves v=first in slot 0, the second v=second in slot
                          // 1.
                          return nvram_set("v", "first") | nvram_commit() | nvram_set("v", "second") | nvram_commit();
                      }),
                      0);
            reboot();
            std::string flash = read_flash(), damage;
            for (size_t s = 0; s < 2; ++s) {
                if (!w.slot[s])
                    continue;
                // s * kSlotSize is the slot's start in the partition.
                std::string why = c.damage(flash, s * kSlotSize);
                if (!why.empty())
                    damage += qd::format("%sslot %zu: %s", damage.empty() ? "" : ", ", s, why.c_str());
            }
            write_flash(flash);

            // The log position is taken before the load, so only lines from the loading process
            // are compared.
            size_t skip = qdtest::syslog_settled();
            std::string err;
            std::string v = child_output(
                [](int out) {
                    const char *v = nvram_get("v");
                    put(out, v ? v : "<absent>");
                },
                &err);
            std::vector<std::string> logged = qdtest::syslog_since(skip);

            // The "nothing" case damages no slot and must load the newer "second".
            const char *loads = damage.empty() ? "second" : w.loads;
            if (damage.empty()) {
                EXPECT_EQ(err, "") << label;
                // The streamed front() is evaluated only when the check fails, that is when logged
                // has a line.
                EXPECT_TRUE(logged.empty()) << label << ": " << logged.front();
            } else {
                std::string msg = "nvram: the saved settings are damaged (" + damage + "); starting from " + w.from;
                EXPECT_EQ(err, msg + "\n") << label;
                // One log line per load, whatever the number of damaged slots.
                EXPECT_EQ(logged.size(), 1u) << label;
                for (const auto &line : logged) {
                    EXPECT_EQ(line.rfind("<11>", 0), 0u) << label << ": " << line;  // user.err
                    EXPECT_TRUE(qdtest::ends_with(line, ": " + msg)) << label << ": " << line;
                }
            }
            if (loads)
                EXPECT_EQ(v, loads) << label;
            else
                EXPECT_EQ(dump(), defaults_dump()) << label;
        }
    }
}

// kill -9 at random instants of a loop of commits: the committed image is
// always whole, either the previous or the new one.
TEST_F(Store, CommitIsAtomicWhenKilled)
{
    constexpr int kTries = 300, kKeys = 16;
    // A fixed seed repeats the same draws on each run, though the delays also scale with the loop
    // time measured.
    std::mt19937 rng(12345);
    long last = -1, loop_us = 0;
    int torn = 0;
    for (int t = 0; t < kTries; ++t) {
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        // Starting above the last committed value lets the check below catch a committed image
        // going back.
        long base = last + 1;  // values grow across tries
        pid_t pid = fork();
        if (pid == 0) {
            close(done[0]);
            // Non-blocking, so once the pipe fills the write fails instead of blocking, and the
            // child keeps committing until killed.
            fcntl(done[1], F_SETFL, O_NONBLOCK);
            for (long i = base;; ++i) {
                // The counter, a colon and 3000 copies of one letter; e.g. i = 27 gives "27:" then
                // 3000 'b'.
                std::string v = std::to_string(i) + ":" + std::string(3000, static_cast<char>('a' + i % 26));
                for (int k = 0; k < kKeys; ++k)
                    nvram_set(("k" + std::to_string(k)).c_str(), v.c_str());
                // One commit per loop, after all 16 keys carry the same value.
                nvram_commit();
                (void)!write(done[1], "c", 1);  // one byte per commit
            }
        }
        close(done[1]);
        // Kill at a random instant within about two loops after the child's
        // first commit; the length of a loop is measured on the first try.
        char c;
        // Waiting for the first commit means this try has a committed image before the kill.
        ASSERT_EQ(read(done[0], &c, 1), 1);
        if (t == 0) {
            timespec a, b;
            clock_gettime(CLOCK_MONOTONIC, &a);
            for (int i = 0; i < 5; ++i)
                ASSERT_EQ(read(done[0], &c, 1), 1);
            clock_gettime(CLOCK_MONOTONIC, &b);
            // Average of five loops in microseconds, at least 1; e.g. 50000 for five loops gives
            // 10000, so the kill comes after 0 to 20000.
            loop_us = std::max(1L, ((b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000) / 5);
        }
        usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, 2 * loop_us)(rng)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(done[0]);

        std::string flash = read_file(kFlashFile);
        flash.resize(2 * kSlotSize, '\xff');
        // A slot torn by the kill is allowed; it is only counted.
        for (int s = 0; s < 2; ++s)
            torn += read_slot(reinterpret_cast<const unsigned char *>(flash.data()) + s * kSlotSize, kSlotSize)
                        .state == Slot::Corrupt;

        Committed committed = load_committed();
        // At least one slot must always hold a whole committed image.
        ASSERT_GE(committed.slot, 0) << "try " << t << ": no committed image: " << committed.damage;
        long seen = -1;
        int keys = 0;
        for (const auto &e : committed.entries) {
            // Only k0..k15 are checked; other keys in the store are skipped.
            if (e.first[0] != 'k' || e.first.size() > 3)
                continue;
            ++keys;
            long i = std::stol(e.second);
            if (seen == -1)
                seen = i;
            // Every key must carry one counter, so no image mixes two commits.
            ASSERT_EQ(i, seen) << "try " << t << ": image mixes two commits";
            // Length must be the counter's digits plus the colon and 3000 letters.
            ASSERT_EQ(e.second.size(), std::to_string(i).size() + 3001) << "try " << t;
        }
        ASSERT_EQ(keys, kKeys) << "try " << t;
        // The committed counter never falls below the one seen in the previous try.
        ASSERT_GE(seen, last) << "try " << t << ": committed image went back";
        last = seen;
        // Nothing in memory was lost or damaged by the kill either.
        std::string memory = dump();
        for (int k = 0; k < kKeys; ++k) {
            size_t at = memory.find("\nk" + std::to_string(k) + "=");
            ASSERT_NE(at, std::string::npos) << "try " << t << ": k" << k << " lost";
            size_t colon = memory.find(':', at), end = memory.find('\n', at + 1);
            // From colon to newline lie 3000 letters plus one, so a value cut by the kill shows
            // another distance.
            ASSERT_EQ(end - colon, 3001u) << "try " << t << ": k" << k << " damaged";
        }
    }
    // Recorded in the test report as a property; it never fails the test.
    RecordProperty("torn_slots", torn);  // kills that landed inside a flash write
}

// A set killed after appending its record but before deleting the key's
// older one leaves two records of the key: the later one holds.
TEST_F(Store, SetKilledBeforeDeletingTheOldRecordLeavesTheNewValue)
{
    ASSERT_EQ(in_child([] { return nvram_set("a", "old") | nvram_set("b", "2"); }), 0);
    std::string region = read_file(kRegionPath);
    ASSERT_GE(region.size(), 64u);
    const auto *hdr = reinterpret_cast<const unsigned char *>(region.data());
    // The low bit of the word at offset 16 picks which of two areas is active; that area's used
    // byte count is at 20 + 4 * active.
    uint32_t active = get_le32(hdr + 16) & 1;
    uint32_t used = get_le32(hdr + 20 + 4 * active);
    // The record goes right after the used bytes of the active area, which starts 64 + active *
    // kCapacity bytes in; e.g. with active 1 and 40 used, it lands at 64 + kCapacity + 40.
    patch_file(kRegionPath, static_cast<off_t>(64 + active * kCapacity + used), std::string("a=new\0", 6));
    unsigned char n[4];
    put_le32(n, used + 6);
    // Raising the used count by the record's 6 bytes makes it part of the area, as if the set had
    // stopped before removing a=old.
    patch_file(kRegionPath, 20 + 4 * active, std::string(reinterpret_cast<char *>(n), 4));

    std::string all = dump();
    EXPECT_NE(all.find("a=new\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("a=old"), std::string::npos) << all;
    // The commit must save the later record, as the reboot shows.
    EXPECT_EQ(in_child([] { return nvram_commit(); }), 0);
    reboot();
    EXPECT_EQ(value_of("a"), "new");
    EXPECT_EQ(value_of("b"), "2");
}

TEST_F(Store, FactoryDefaultRestoresAndCommits)
{
    ASSERT_EQ(in_child([] { return nvram_set("RouterMode", "0") | nvram_set("extra", "1") | nvram_commit(); }), 0);
    ASSERT_EQ(in_child([] { return factory_default(); }), 0);
    // Memory holds exactly the defaults again: extra is gone and RouterMode is restored.
    EXPECT_EQ(dump(), defaults_dump());
    reboot();
    // Defaults surviving the reboot show that factory_default committed them.
    EXPECT_EQ(dump(), defaults_dump());
}

TEST_F(Store, SavedSettingsLoadBackAndPersist)
{
    ASSERT_EQ(in_child([] {
                  // The second argument is a size limit on the file; nvram_save_config_to_ram
                  // writes the same bytes, as the last check shows.
                  return nvram_set("LanIPAddr", "10.0.0.1") | nvram_set("note", "a;b c") |
                         save_config("/tmp/saved.cfg", 0x410000) |
                         nvram_save_config_to_ram("/tmp/conf.tmp", 0x410000);
              }),
              0);
    std::string saved = dump();
    // Saved entries are changed, removed and joined by a new key, so the load must undo all three
    // kinds of change.
    ASSERT_EQ(in_child([] { return nvram_set("LanIPAddr", "1.2.3.4") | nvram_unset("note") | nvram_set("new", "x"); }),
              0);
    ASSERT_EQ(in_child([] { return load_config("/tmp/saved.cfg", 0x410000); }), 0);
    EXPECT_EQ(dump(), saved);
    reboot();
    EXPECT_EQ(dump(), saved);  // load_config commits
    EXPECT_EQ(read_file("/tmp/conf.tmp"), read_file("/tmp/saved.cfg"));
}

TEST_F(Store, BadSettingsFilesAreRefusedAndChangeNothing)
{
    ASSERT_EQ(in_child([] { return nvram_set("x", "1") | save_config("/tmp/good.cfg", 0x410000); }), 0);
    std::string good = read_file("/tmp/good.cfg");
    ASSERT_TRUE(write_file("/tmp/truncated.cfg", good.substr(0, good.size() - 3)));
    ASSERT_TRUE(write_file("/tmp/foreign.cfg", "RouterMode=0\nx=2\n"));
    ASSERT_TRUE(write_file("/tmp/empty.cfg", ""));
    mkdir("/tmp/dir.cfg", 0755);
    // x changes after the save, so a wrongly accepted load would bring back x=1 and alter the
    // dump.
    ASSERT_EQ(in_child([] { return nvram_set("x", "2"); }), 0);
    std::string before = dump();
    struct Case {
        const char *path;
        int max;
        const char *message;
    } cases[] = {
        {"/tmp/truncated.cfg", 0x410000, "truncated settings file"},
        {"/tmp/foreign.cfg", 0x410000, "not a settings file"},
        {"/tmp/empty.cfg", 0x410000, "not a settings file"},
        {"/tmp/missing.cfg", 0x410000, "cannot read"},
        {"/tmp/dir.cfg", 0x410000, "not a regular file"},
        {"/tmp/good.cfg", 10, "larger than 10 bytes"},
    };
    for (const auto &c : cases) {
        std::string err;
        std::string r = child_output([&c](int out) { put(out, std::to_string(load_config(c.path, c.max))); }, &err);
        EXPECT_EQ(r, "-1") << c.path;
        // Each bad file is refused with -1 and a message naming the reason.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.path << ": " << err;
    }
    // No refused load changed the store.
    EXPECT_EQ(dump(), before);
    // A save over the size limit writes nothing.
    EXPECT_EQ(in_child([] { return save_config("/tmp/small.cfg", 16) == -1 ? 0 : 1; }), 0);
    // The failed save leaves no file at all.
    EXPECT_EQ(access("/tmp/small.cfg", F_OK), -1);
}

TEST_F(Store, UpgradeWritesTheFirmwarePartition)
{
    std::string image(100000, '\0');
    // i * 7 wraps in char, giving a byte pattern that a shifted or zeroed area would not match.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    EXPECT_EQ(in_child([&] { return nvram_upgrade(image.data(), static_cast<unsigned>(image.size())); }), 0);
    EXPECT_EQ(read_file(kFirmwareFile), image);
    // A null buffer, a zero length and a 64 MiB length are each refused.
    EXPECT_NE(in_child([] { return nvram_upgrade(nullptr, 10) ? 1 : 0; }), 0);
    EXPECT_NE(in_child([&] { return nvram_upgrade(image.data(), 0) ? 1 : 0; }), 0);
    EXPECT_NE(in_child([&] { return nvram_upgrade(image.data(), 64u << 20) ? 1 : 0; }), 0);
    // The refusals left the firmware file as it was.
    EXPECT_EQ(read_file(kFirmwareFile), image);
}

}  // namespace
