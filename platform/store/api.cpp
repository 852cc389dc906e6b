// The store's C interface.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image.h"
#include "nvram.h"
#include "qd/hw.h"
#include "store.h"

using namespace qd::store;

namespace {

// Writes to a sibling ".tmp" file, syncs it, then renames it over `path`, so the path holds either
// the old file or the whole new one. On any failure the temporary file is removed and false is
// returned after a report.
bool write_file_atomically(const char *path, const std::string &bytes)
{
    std::string tmp = std::string(path) + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        report("cannot write %s: %s", tmp.c_str(), strerror(errno));
        return false;
    }
    size_t done = 0;
    // Loops over partial writes; EINTR retries, while an error or a zero-byte write gives up.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            report("cannot write %s: %s", tmp.c_str(), strerror(errno));
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data is synced before the rename, so the name never points to unwritten contents.
    if (fsync(fd) != 0 || close(fd) != 0) {
        report("cannot write %s: %s", tmp.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path) != 0) {
        report("cannot write %s: %s", path, strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Takes a snapshot sorted by key, encodes it as a settings file and writes it atomically. It
// returns 0 or -1 and refuses the write when the encoded file exceeds max_size.
int save_to(const char *path, int max_size)
{
    if (!path || !*path || max_size <= 0) {
        report("save_config: bad file name or size");
        return -1;
    }
    Entries entries;
    if (!Store::instance().snapshot(entries))
        return -1;
    std::string file = make_settings_file(entries);
    // The limit covers the whole file, including its 24-byte header: with max_size 1000, 980 bytes
    // of records make 1004 and are refused.
    if (file.size() > static_cast<size_t>(max_size)) {
        report("save_config: %s: the settings take %zu bytes, more than the limit of %d", path, file.size(),
               max_size);
        return -1;
    }
    return write_file_atomically(path, file) ? 0 : -1;
}

}  // namespace

extern "C" {

const char *nvram_get(const char *key)
{
    return Store::instance().get(key);
}

// fn runs while the store's mutex is held, so it cannot call back into the store without
// deadlocking. Returns 0 only when the key exists and fn was called.
int nvram_get_with(const char *key, void (*fn)(const char *value, void *arg), void *arg)
{
    return Store::instance().get_with(key, fn, arg) ? 0 : -1;
}

int nvram_set(const char *key, const char *value)
{
    // Store::set reads a null value as unset, so it is refused here and removal goes through
    // nvram_unset.
    if (!value) {
        report("cannot set %s: no value", key ? key : "\"\"");
        return -1;
    }
    return Store::instance().set(key, value);
}

int nvram_unset(const char *key)
{
    return Store::instance().set(key, nullptr);
}

int nvram_commit(void)
{
    return Store::instance().commit();
}

// fn walks a sorted copy, so it may call the store itself. The first nonzero return from fn stops
// the walk and is returned.
int nvram_foreach(int (*fn)(const char *, const char *, void *), void *arg)
{
    Entries entries;
    if (!fn || !Store::instance().snapshot(entries))
        return -1;
    for (const auto &e : entries) {
        int r = fn(e.first.c_str(), e.second.c_str(), arg);
        if (r)
            return r;
    }
    return 0;
}

int nvram_save_config_to_ram(const char *path, int max_size)
{
    return save_to(path, max_size);
}

int save_config(const char *path, int max_size)
{
    return save_to(path, max_size);
}

int load_config(const char *path, int max_size)
{
    if (!path || !*path || max_size <= 0) {
        report("load_config: bad file name or size");
        return -1;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report("load_config: cannot read %s: %s", path, strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        report("load_config: %s is not a regular file", path);
        close(fd);
        return -1;
    }
    // The limit is the smaller of max_size and the largest file the store can hold; for example,
    // max_size 1 MiB is lowered to 24 + kCapacity.
    size_t limit = std::min<size_t>(static_cast<size_t>(max_size), kFileHeader + kCapacity);
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        report("load_config: %s is larger than %zu bytes; refused", path, limit);
        close(fd);
        return -1;
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd, &bytes[done], bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    // A short read leaves fewer bytes than the header declares, and read_settings_file rejects
    // them as truncated.
    bytes.resize(done);
    Entries entries;
    std::string err;
    // The file is fully checked before the store is touched, so a bad file changes nothing.
    if (!read_settings_file(bytes, entries, err)) {
        report("load_config: %s: %s; the settings are unchanged", path, err.c_str());
        return -1;
    }
    return Store::instance().replace_and_commit(entries);
}

int factory_default(void)
{
    Entries entries;
    std::string why;
    if (!load_defaults(entries, why)) {
        report("factory_default: %s; the settings are unchanged", why.c_str());
        return -1;
    }
    return Store::instance().replace_and_commit(entries);
}

int nvram_upgrade(const void *image, unsigned int length)
{
    if (!image || length == 0) {
        report("upgrade: empty image");
        return -1;
    }
    // The image is bounded by the partition size before anything is written.
    if (length > qd::hw::firmware_max_size()) {
        report("upgrade: image of %u bytes is larger than the firmware partition (%zu bytes)", length,
               qd::hw::firmware_max_size());
        return -1;
    }
    std::string err;
    if (!qd::hw::firmware_write(image, length, err)) {
        report("upgrade: %s", err.c_str());
        return -1;
    }
    return 0;
}

}  // extern "C"
