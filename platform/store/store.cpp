/*
 * Shares the settings between processes through a file at kRegionPath that each process maps. The
 * file holds a 64-byte header and two record areas; one area is active. A set appends to the
 * active area and marks older records of the key deleted; when the area has no room left, a
 * compacted copy goes to the other area, which then becomes active. fcntl locks on byte 0 (data,
 * read or write) and byte 1 (commit) coordinate processes, while mu_ serialises threads. Each
 * process caches key values and reloads them when the header's generation changes. A commit writes
 * the live records to the flash slot that does not hold the newest image.
 */
#include "store.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "image.h"
#include "qd/hw.h"
#include "qd/sys.h"

namespace qd::store {

struct Store::Header {
    uint32_t magic;
    uint32_t version;
    // boot_locked sets ready to 1 last; while it is not 1, open_locked boots the region again.
    uint32_t ready;
    uint32_t generation;  // atomic: bumped by every change
    uint32_t active;      // atomic: the area holding the records, 0 or 1
    // These counts include deleted records and every record's NUL.
    uint32_t used[2];     // atomic: bytes of records in each area
    // The nine reserved words bring the header to 64 bytes, which is kRegionHeader.
    uint32_t reserved[9];
};

namespace {

constexpr uint32_t kRegionMagic = 0x4D4E4451;  // "QDNM"
constexpr uint32_t kRegionVersion = 2;
constexpr size_t kRegionHeader = 64;
constexpr size_t kRegionSize = kRegionHeader + 2 * kCapacity;
// Offsets of the bytes of the region file that serve as locks, not data that is read.
constexpr off_t kDataLock = 0;
constexpr off_t kCommitLock = 1;
// First byte of a deleted record (no key starts with a control character).
constexpr char kDeleted = '\x01';

// Blocks until the lock is granted and retries after a signal. fcntl locks belong to the process,
// so threads of the same process are serialised by mu_ instead.
bool range_lock(int fd, short type, off_t at)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    while (fcntl(fd, F_SETLKW, &fl) < 0) {
        if (errno != EINTR) {
            report("cannot lock %s: %s", kRegionPath, strerror(errno));
            return false;
        }
    }
    return true;
}

class CommitLock {
public:
    // The lock is released only if it was acquired.
    explicit CommitLock(int fd) : fd_(fd), ok_(range_lock(fd, F_WRLCK, kCommitLock)) {}
    ~CommitLock()
    {
        if (ok_)
            range_lock(fd_, F_UNLCK, kCommitLock);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_;
};

// Calls fn(offset, record) for every live record of an area.
template <typename Fn>
void for_each_record(const char *data, size_t used, Fn fn)
{
    size_t pos = 0;
    while (pos < used) {
        // strnlen is bounded by `used`, so an unterminated tail is read as one last record. Empty
        // strings and records that start with kDeleted are skipped, and pos still advances past
        // their NUL.
        size_t len = strnlen(data + pos, used - pos);
        if (len > 0 && data[pos] != kDeleted)
            fn(pos, std::string_view(data + pos, len));
        pos += len + 1;
    }
}

bool record_has_key(std::string_view rec, std::string_view key)
{
    // The key must be followed directly by '=': "ab=1" matches "ab" but not "a".
    return rec.size() > key.size() && rec[key.size()] == '=' && rec.compare(0, key.size(), key) == 0;
}

// The live records of an area without deleted or superseded ones.
Entries live_entries(const char *data, size_t used)
{
    Entries out;
    std::unordered_map<std::string, size_t> index;
    // If a key has more than one live record, the later one wins and the key keeps its first
    // position.
    for_each_record(data, used, [&](size_t, std::string_view rec) {
        size_t eq = rec.find('=');
        if (eq == std::string_view::npos)
            return;
        std::string key(rec.substr(0, eq));
        auto it = index.find(key);
        if (it != index.end()) {
            out[it->second].second = std::string(rec.substr(eq + 1));
        } else {
            index.emplace(key, out.size());
            out.emplace_back(std::move(key), std::string(rec.substr(eq + 1)));
        }
    });
    return out;
}

}  // namespace

void report(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    fprintf(stderr, "nvram: %s\n", msg.c_str());
}

// Reads both slots in a single flash read and takes the valid one with the newest sequence. damage
// lists every Corrupt slot even when the other slot is valid, and slot stays -1 when neither is
// valid.
Committed load_committed()
{
    Committed c;
    std::string area(2 * kSlotSize, '\0');
    std::string err;
    if (!hw::flash_read(kFlashPart, 0, &area[0], area.size(), err)) {
        c.damage = "cannot read flash: " + err;
        return c;
    }
    const auto *base = reinterpret_cast<const unsigned char *>(area.data());
    Slot slots[2] = {read_slot(base, kSlotSize), read_slot(base + kSlotSize, kSlotSize)};
    for (int i = 0; i < 2; ++i) {
        // The comparison wraps: a sequence of 0 counts as newer than 0xFFFFFFFF, because 0 -
        // 0xFFFFFFFF is 1.
        if (slots[i].state == Slot::Valid && (c.slot < 0 || seq_newer(slots[i].seq, slots[c.slot].seq)))
            c.slot = i;
        if (slots[i].state == Slot::Corrupt)
            c.damage += format("%sslot %d: %s", c.damage.empty() ? "" : ", ", i, slots[i].why.c_str());
    }
    if (c.slot >= 0)
        c.entries = std::move(slots[c.slot].entries);
    return c;
}

// Bad lines are only reported. The call fails only when the file cannot be opened or the parsed
// entries take more than kCapacity bytes as records.
bool load_defaults(Entries &out, std::string &why)
{
    FILE *f = fopen(kDefaultsPath, "r");
    if (!f) {
        why = format("cannot read the factory defaults %s: %s", kDefaultsPath, strerror(errno));
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    std::vector<std::string> problems;
    out = parse_defaults(text, problems);
    for (const auto &p : problems)
        report("%s: %s (line skipped)", kDefaultsPath, p.c_str());
    size_t total = 0;
    for (const auto &e : out)
        total += record_size(e.first, e.second);
    if (total > kCapacity) {
        why = format("the factory defaults %s do not fit the store (%zu bytes)", kDefaultsPath, total);
        return false;
    }
    return true;
}

Store &Store::instance()
{
    static Store *store = new Store;  // never destroyed: used until exit
    return *store;
}

bool Store::lock_data(short type)
{
    return range_lock(fd_, type, kDataLock);
}

void Store::unlock_data()
{
    range_lock(fd_, F_UNLCK, kDataLock);
}

char *Store::area(uint32_t i) const
{
    // The & 1 keeps the index at 0 or 1 whatever the header holds.
    return data_ + (i & 1) * kCapacity;
}

// With the data lock held for writing: the records become `records`.  They
// are written to the inactive area, which then becomes the active one.
void Store::install_records_locked(const std::string &records)
{
    // The inactive area is filled, and its length published, before active switches to it; the
    // generation bump comes last and tells every process's cache to reload.
    uint32_t next = (__atomic_load_n(&hdr_->active, __ATOMIC_ACQUIRE) & 1) ^ 1;
    memcpy(area(next), records.data(), records.size());
    __atomic_store_n(&hdr_->used[next], static_cast<uint32_t>(records.size()), __ATOMIC_RELEASE);
    __atomic_store_n(&hdr_->active, next, __ATOMIC_RELEASE);
    __atomic_store_n(&hdr_->generation, hdr_->generation + 1, __ATOMIC_RELEASE);
}

namespace {

// A problem of the saved settings: on standard error and in the system log.
void complain(const std::string &msg)
{
    report("%s", msg.c_str());
    syslog(LOG_ERR, "nvram: %s", msg.c_str());
}

}  // namespace

// Runs with the data lock held for writing. It starts from the newest valid flash slot, otherwise
// from the factory defaults, otherwise from no settings. Because ready is stored last, an
// interrupted boot is repeated on the next open.
void Store::boot_locked()
{
    Committed c = load_committed();
    Entries entries = std::move(c.entries);
    if (c.slot >= 0) {
        if (!c.damage.empty())
            complain(format("the saved settings are damaged (%s); starting from the settings saved in slot %d",
                            c.damage.c_str(), c.slot));
    } else {
        if (!c.damage.empty())
            complain(format("the saved settings are damaged (%s); starting from the factory defaults",
                            c.damage.c_str()));
        std::string why;
        if (!load_defaults(entries, why)) {
            complain(why + "; starting with no settings");
            entries.clear();
        }
    }
    hdr_->magic = kRegionMagic;
    hdr_->version = kRegionVersion;
    install_records_locked(encode_records(entries));
    __atomic_store_n(&hdr_->ready, 1, __ATOMIC_RELEASE);
}

bool Store::open_locked()
{
    if (hdr_)
        return true;
    int fd = open(kRegionPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        report("cannot open %s: %s", kRegionPath, strerror(errno));
        return false;
    }
    fd_ = fd;
    // The write lock is taken before the header is inspected, so only one process boots the
    // region; the others wait and then find ready == 1.
    if (!range_lock(fd_, F_WRLCK, kDataLock)) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    struct stat st;
    void *map = MAP_FAILED;
    // A shorter file is extended to kRegionSize. A newly created file is zero-filled, so its magic
    // does not match and the region is booted.
    if (fstat(fd_, &st) == 0 && (static_cast<size_t>(st.st_size) >= kRegionSize || ftruncate(fd_, kRegionSize) == 0))
        map = mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        report("cannot map %s: %s", kRegionPath, strerror(errno));
        unlock_data();
        close(fd_);
        fd_ = -1;
        return false;
    }
    hdr_ = static_cast<Header *>(map);
    data_ = static_cast<char *>(map) + kRegionHeader;
    if (hdr_->magic != kRegionMagic || hdr_->version != kRegionVersion || hdr_->ready != 1)
        boot_locked();
    unlock_data();
    return true;
}

// A replaced value goes to retired_new_. The next reload moves it to retired_old_ and the reload
// after that frees it, so a pointer from get() stays valid through one reload.
void Store::retire(std::unique_ptr<std::string> v)
{
    if (v)
        retired_new_.push_back(std::move(v));
}

bool Store::read_records_locked(std::string &out, uint32_t &gen)
{
    if (!lock_data(F_RDLCK))
        return false;
    gen = __atomic_load_n(&hdr_->generation, __ATOMIC_ACQUIRE);
    uint32_t a = hdr_->active & 1;
    // The length is clamped to kCapacity, so a corrupt count cannot make the copy read past the
    // area.
    out.assign(area(a), std::min<size_t>(hdr_->used[a], kCapacity));
    unlock_data();
    return true;
}

bool Store::refresh_locked()
{
    // When the cache matches the generation, no copy and no lock are needed.
    if (cache_valid_ && __atomic_load_n(&hdr_->generation, __ATOMIC_ACQUIRE) == cache_gen_)
        return true;
    std::string records;
    if (!read_records_locked(records, cache_gen_))
        return false;
    retired_old_.clear();
    retired_old_.swap(retired_new_);
    // Each key found in this pass gets the new stamp_; afterwards, entries without it are dropped.
    ++stamp_;
    for_each_record(records.data(), records.size(), [this](size_t, std::string_view rec) {
        size_t eq = rec.find('=');
        if (eq == std::string_view::npos)
            return;
        std::string_view value = rec.substr(eq + 1);
        Cached &c = cache_[std::string(rec.substr(0, eq))];
        // An unchanged value keeps the same string object, so pointers handed out earlier stay
        // stable.
        if (!c.value || *c.value != value) {
            retire(std::move(c.value));
            c.value = std::make_unique<std::string>(value);
        }
        c.stamp = stamp_;
    });
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->second.stamp != stamp_) {
            retire(std::move(it->second.value));
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
    cache_valid_ = true;
    return true;
}

const char *Store::get(const char *key)
{
    if (!key)
        return nullptr;
    std::lock_guard<std::mutex> g(mu_);
    if (!open_locked() || !refresh_locked())
        return nullptr;
    auto it = cache_.find(key);
    return it == cache_.end() ? nullptr : it->second.value->c_str();
}

bool Store::get_with(const char *key, void (*fn)(const char *, void *), void *arg)
{
    if (!key || !fn)
        return false;
    std::lock_guard<std::mutex> g(mu_);
    if (!open_locked() || !refresh_locked())
        return false;
    auto it = cache_.find(key);
    if (it == cache_.end())
        return false;
    fn(it->second.value->c_str(), arg);
    return true;
}

int Store::set(const char *key, const char *value)
{
    // A null value means unset, so only the key is checked.
    std::string why = key ? check_key(key) : "no key";
    if (why.empty() && value)
        why = check_value(value);
    if (!why.empty()) {
        report("cannot set %s: %s", key && *key ? key : "\"\"", why.c_str());
        return -1;
    }
    std::string_view k(key);
    std::lock_guard<std::mutex> g(mu_);
    if (!open_locked() || !lock_data(F_WRLCK))
        return -1;
    uint32_t a = hdr_->active & 1;
    char *d = area(a);
    size_t used = std::min<size_t>(hdr_->used[a], kCapacity);
    size_t live = 0;
    std::vector<size_t> old;  // records of the key; the last one holds
    std::string_view current;
    // old collects every position of the key's records and current ends with the last one's value;
    // live counts the bytes of all other records, which is what a compaction would keep.
    for_each_record(d, used, [&](size_t pos, std::string_view rec) {
        if (record_has_key(rec, k)) {
            old.push_back(pos);
            current = rec.substr(k.size() + 1);
        } else {
            live += rec.size() + 1;
        }
    });
    // Nothing changes, and the generation is not bumped, when the value equals the single existing
    // record or an absent key is unset. Duplicate records of the key are always rewritten.
    if (value ? (old.size() == 1 && current == value) : old.empty()) {
        unlock_data();
        return 0;
    }
    size_t add = value ? record_size(k, value) : 0;
    // The limit applies to live bytes, because compaction reclaims deleted records: an area may be
    // full and still accept the change.
    if (live + add > kCapacity) {
        unlock_data();
        report("cannot set %s: the store is full (%zu of %zu bytes used)", key, live, kCapacity);
        return -1;
    }
    uint32_t gen = hdr_->generation;
    if (used + add <= kCapacity) {
        // Append the new record, make it count, then delete the old ones.
        if (value) {
            memcpy(d + used, key, k.size());
            d[used + k.size()] = '=';
            // add - k.size() - 1 is the length of the value plus one, so the NUL of the C string
            // is copied too.
            memcpy(d + used + k.size() + 1, value, add - k.size() - 1);  // value and its NUL
            __atomic_store_n(&hdr_->used[a], static_cast<uint32_t>(used + add), __ATOMIC_RELEASE);
        }
        // If this is interrupted, the key has two live records and readers take the later, new
        // one.
        for (size_t pos : old)
            __atomic_store_n(d + pos, kDeleted, __ATOMIC_RELEASE);
        __atomic_store_n(&hdr_->generation, gen + 1, __ATOMIC_RELEASE);
    } else {
        // No room left behind the records: write them compacted, with the
        // change, to the other area.
        std::string records;
        records.reserve(live + add);
        // The compacted copy drops deleted records and every record of the key.
        for_each_record(d, used, [&](size_t, std::string_view rec) {
            if (!record_has_key(rec, k)) {
                records += rec;
                records += '\0';
            }
        });
        records += k;
        records += '=';
        records += value;
        records += '\0';
        install_records_locked(records);
    }
    unlock_data();

    // Nobody else changed the store since our cache was filled: apply our own
    // change to it instead of reading everything again.
    if (cache_valid_ && cache_gen_ == gen) {
        // gen was read under the write lock, so it is exactly the generation this change replaced.
        cache_gen_ = gen + 1;
        auto it = cache_.find(key);
        if (value) {
            Cached &c = it != cache_.end() ? it->second : cache_[key];
            retire(std::move(c.value));
            c.value = std::make_unique<std::string>(value);
            c.stamp = stamp_;
        } else if (it != cache_.end()) {
            retire(std::move(it->second.value));
            cache_.erase(it);
        }
    }
    return 0;
}

// Flash is read again to choose the target: slot 0 with sequence 1 when no slot is valid,
// otherwise the other slot with the next sequence. The newest valid slot is never overwritten, so
// a failed write leaves the last commit in place.
bool Store::write_image(const std::string &records)
{
    std::string area(2 * kSlotSize, '\0');
    std::string err;
    if (!hw::flash_read(kFlashPart, 0, &area[0], area.size(), err)) {
        report("commit failed: cannot read flash: %s", err.c_str());
        return false;
    }
    const auto *base = reinterpret_cast<const unsigned char *>(area.data());
    Slot slots[2] = {read_slot(base, kSlotSize), read_slot(base + kSlotSize, kSlotSize)};
    int newest = -1;
    for (int i = 0; i < 2; ++i) {
        if (slots[i].state == Slot::Valid && (newest < 0 || seq_newer(slots[i].seq, slots[newest].seq)))
            newest = i;
    }
    int target = newest == 0 ? 1 : 0;
    // For example, if slot 1 is newest with sequence 7, slot 0 is written with sequence 8.
    uint32_t seq = newest >= 0 ? slots[newest].seq + 1 : 1;
    std::string slot = make_slot(seq, records);
    if (!hw::flash_write(kFlashPart, static_cast<size_t>(target) * kSlotSize, slot.data(), slot.size(), err)) {
        report("commit failed: %s", err.c_str());
        return false;
    }
    return true;
}

int Store::commit()
{
    std::lock_guard<std::mutex> g(mu_);
    if (!open_locked())
        return -1;
    // The commit lock serialises flash writes between processes. The data lock is held only while
    // copying, so other processes can keep setting values during the flash write.
    CommitLock cl(fd_);
    if (!cl.ok())
        return -1;
    // The records as they are now; the cache is left to the next read, which
    // sees from the generation whether it is stale.
    std::string area;
    uint32_t gen;
    if (!read_records_locked(area, gen))
        return -1;
    return write_image(encode_records(live_entries(area.data(), area.size()))) ? 0 : -1;
}

bool Store::snapshot(Entries &out)
{
    std::lock_guard<std::mutex> g(mu_);
    if (!open_locked() || !refresh_locked())
        return false;
    out.clear();
    out.reserve(cache_.size());
    for (const auto &kv : cache_)
        out.emplace_back(kv.first, *kv.second.value);
    // Pairs compare by key first, and keys are unique, so the result is sorted by key.
    std::sort(out.begin(), out.end());
    return true;
}

int Store::replace_and_commit(const Entries &entries)
{
    std::string records = encode_records(entries);
    if (records.size() > kCapacity) {
        report("the settings do not fit the store (%zu of %zu bytes)", records.size(), kCapacity);
        return -1;
    }
    std::lock_guard<std::mutex> g(mu_);
    if (!open_locked())
        return -1;
    CommitLock cl(fd_);
    // Both paths that write flash take the commit lock before the data lock.
    if (!cl.ok() || !lock_data(F_WRLCK))
        return -1;
    // The data lock is held until flash has the new settings, so that no
    // change of another process falls between the two.
    uint32_t a = hdr_->active & 1;
    // The current settings, kept in live form, so that they can be restored if the flash write
    // fails.
    std::string previous = encode_records(live_entries(area(a), std::min<size_t>(hdr_->used[a], kCapacity)));
    install_records_locked(records);
    bool ok = write_image(records);
    if (!ok)
        install_records_locked(previous);  // keep the old settings in memory too
    unlock_data();
    return ok ? 0 : -1;
}

}  // namespace qd::store
