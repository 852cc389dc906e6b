// The configuration store as one process sees it.
//
// The live values are kept in a shared region, the file /var/run/nvram.shm
// mapped by every process: a 64-byte header (generation counter, which of
// two record areas is active and how much of each is used) followed by the
// two areas.  Changes take a write lock on byte 0 of the file and bump the
// generation; readers copy the active area under a read lock.  Each process
// keeps a cache of the values that it refreshes only when the generation
// moved, so a get of an unchanged store takes no lock.  Commits are
// serialised by a lock on byte 1, taken before byte 0.  fcntl locks go away
// with their process, so a process killed mid-change never blocks the others.
//
// No instant of a change leaves the region damaged, so a process killed at
// any point loses nothing but its own unfinished change: a set appends the
// new record and only then marks the key's older records deleted (where two
// records of a key remain, the later one holds); when the active area is
// full, the live records are written compacted into the other area, which
// then becomes the active one.
//
// The first process after boot loads the committed image from flash (the
// newest valid of two slots, see image.h), or the factory defaults from
// /etc/nvram.defaults when flash holds none.  Every damaged slot it finds is
// reported on standard error and in the system log.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "records.h"

namespace qd::store {

constexpr const char *kRegionPath = "/var/run/nvram.shm";
constexpr const char *kDefaultsPath = "/etc/nvram.defaults";
constexpr const char *kFlashPart = "nvram";

void report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

class Store {
public:
    static Store &instance();

    const char *get(const char *key);
    // Calls fn(value, arg) with the lock held; false when the key is absent.
    bool get_with(const char *key, void (*fn)(const char *, void *), void *arg);
    // `value` null removes the key.
    int set(const char *key, const char *value);
    int commit();
    // All values, sorted by key.
    bool snapshot(Entries &out);
    // Replaces every value with `entries` and commits; on failure the store
    // keeps its previous values.
    int replace_and_commit(const Entries &entries);

private:
    struct Header;
    struct Cached {
        std::unique_ptr<std::string> value;
        uint32_t stamp = 0;
    };

    bool open_locked();
    void boot_locked();
    bool lock_data(short type);
    void unlock_data();
    char *area(uint32_t i) const;
    void install_records_locked(const std::string &records);
    bool refresh_locked();
    void retire(std::unique_ptr<std::string> v);
    // The live record area and the generation it belongs to.
    bool read_records_locked(std::string &out, uint32_t &gen);
    bool write_image(const std::string &records);

    std::mutex mu_;
    int fd_ = -1;
    Header *hdr_ = nullptr;
    char *data_ = nullptr;

    bool cache_valid_ = false;
    uint32_t cache_gen_ = 0;
    uint32_t stamp_ = 0;
    std::unordered_map<std::string, Cached> cache_;
    // Values replaced or removed by the last two refreshes: pointers handed
    // out stay valid across at least one further store operation.
    std::vector<std::unique_ptr<std::string>> retired_old_, retired_new_;
};

// What flash holds: the newest valid image, and every damaged slot.
struct Committed {
    int slot = -1;  // the slot `entries` come from; -1 when none is valid
    Entries entries;
    // "slot N: why" for each damaged slot, joined by ", " (or why flash could
    // not be read); "" when nothing is damaged.
    std::string damage;
};
Committed load_committed();
// The factory defaults from /etc/nvram.defaults.
bool load_defaults(Entries &out, std::string &why);

}  // namespace qd::store
