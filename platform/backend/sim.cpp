// Hardware of the emulated device: state files under /var/sim (docs/sim.md).
//
// LEDs: one file per LED, /var/sim/hw/led/<id>, holding one line: "off",
// "on" or "blink1".."blink5".  No file means off.  Files are replaced by
// rename, so a reader sees either the old or the new state.
//
// Switch ports: one file per port, /var/sim/hw/port/<p> (see mii_read), and
// the PHY's power, /var/sim/hw/phy/<p>.
//
// Clock: the host's clock plus the offset in seconds in /var/sim/hw/clock
// (no file: none), which the `date` and NTP stand-ins move.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <net/if.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "qd/hw.h"
#include "qd/sys.h"

namespace qd::hw {
namespace {

constexpr const char *kFlashDir = "/var/sim/flash";
constexpr size_t kFirmwareMax = 32u << 20;
constexpr const char *kLedDir = "/var/sim/hw/led";
constexpr const char *kLedWords[] = {"off", "on", "blink1", "blink2", "blink3", "blink4", "blink5"};

std::string flash_path(const char *part)
{
    return std::string(kFlashDir) + "/" + part;
}

bool valid_part(const char *part, std::string &err)
{
    if (!part || !*part || strchr(part, '/') || part[0] == '.') {
        err = "bad flash partition name";
        return false;
    }
    return true;
}

bool write_all(int fd, const void *buf, size_t len, off_t at)
{
    const char *p = static_cast<const char *>(buf);
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool valid_led(int id, std::string &err)
{
    if (id < 0 || id > kLedMaxId) {
        err = format("bad LED id %d (0..%d)", id, kLedMaxId);
        return false;
    }
    return true;
}

// mkdir -p
bool make_dirs(const std::string &path, std::string &err)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            err = format("%s: %s", dir.c_str(), strerror(errno));
            return false;
        }
    }
    return true;
}

// Replace `path` with `len` bytes at `data`: written to a temporary file in
// the same directory (flushed to disk first when `durable`), then renamed
// over it.
bool replace_file(const std::string &dir, const std::string &path, const void *data, size_t len, bool durable,
                  std::string &err)
{
    if (!make_dirs(dir, err))
        return false;
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        err = format("%s: %s", tmp.c_str(), strerror(errno));
        return false;
    }
    bool ok = fchmod(fd, 0644) == 0 && write_all(fd, data, len, 0) && (!durable || fdatasync(fd) == 0);
    if (!ok)
        err = format("%s: %s", tmp.c_str(), strerror(errno));
    if (close(fd) != 0 && ok) {
        err = format("%s: %s", tmp.c_str(), strerror(errno));
        ok = false;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        err = format("%s: %s", path.c_str(), strerror(errno));
        ok = false;
    }
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

}  // namespace

bool flash_read(const char *part, size_t offset, void *buf, size_t len, std::string &err)
{
    if (!valid_part(part, err))
        return false;
    memset(buf, 0xFF, len);
    std::string path = flash_path(part);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;  // never written
        err = format("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    char *p = static_cast<char *>(buf);
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(fd, p + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = format("%s: %s", path.c_str(), strerror(errno));
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done < len)
        memset(p + done, 0xFF, len - done);
    close(fd);
    return true;
}

bool flash_write(const char *part, size_t offset, const void *buf, size_t len, std::string &err)
{
    if (!valid_part(part, err))
        return false;
    std::string path = flash_path(part);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = format("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = write_all(fd, buf, len, static_cast<off_t>(offset)) && fdatasync(fd) == 0;
    if (!ok)
        err = format("%s: %s", path.c_str(), strerror(errno));
    close(fd);
    return ok;
}

size_t firmware_max_size()
{
    return kFirmwareMax;
}

bool firmware_write(const void *image, size_t len, std::string &err)
{
    return replace_file(kFlashDir, flash_path("firmware"), image, len, true, err);
}

bool led_set(int id, LedState state, std::string &err)
{
    if (!valid_led(id, err))
        return false;
    auto n = static_cast<size_t>(state);
    if (n >= std::size(kLedWords)) {
        err = "bad LED state";
        return false;
    }
    std::string line = format("%s\n", kLedWords[n]);
    return replace_file(kLedDir, format("%s/%d", kLedDir, id), line.data(), line.size(), false, err);
}

bool led_get(int id, LedState &state, std::string &err)
{
    if (!valid_led(id, err))
        return false;
    std::string path = format("%s/%d", kLedDir, id);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            err = format("%s: %s", path.c_str(), strerror(errno));
            return false;
        }
        state = LedState::off;
        return true;
    }
    char buf[32];
    ssize_t n;
    do
        n = read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0) {
        err = format("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    std::string_view word(buf, static_cast<size_t>(n));
    while (!word.empty() && isspace(static_cast<unsigned char>(word.back())))
        word.remove_suffix(1);
    for (size_t i = 0; i < std::size(kLedWords); ++i) {
        if (word == kLedWords[i]) {
            state = static_cast<LedState>(i);
            return true;
        }
    }
    err = format("%s: unknown LED state \"%.*s\"", path.c_str(), static_cast<int>(word.size()), word.data());
    return false;
}

}  // namespace qd::hw

// Switch ports: one file per port, /var/sim/hw/port/<p> (p = 0..6; the LAN
// ports are 0 to 3, the WAN port is 4), holding one line: "down", or "up"
// with an optional speed (10, 100, 1000; default 1000) and duplex (full,
// half; default full), e.g. "up 100 half".  No file means no cable.  The
// file is what the switch shows in the port status register of PHY 31 at
// 0x3008 + 0x100 * p: bit 0 link, bit 1 full duplex, bits 2-3 speed (0 = 10,
// 1 = 100, 2 = 1000).  Other registers read 0.  As on the device, the
// request fails when the Ethernet device does not exist.
namespace qd::hw {
namespace {

constexpr const char *kPortDir = "/var/sim/hw/port";
constexpr unsigned kSwitchPhy = 31;
constexpr unsigned kPortStatusBase = 0x3008;
constexpr unsigned kPorts = 7;

// A PHY powered down through its control register (the mii_mgr stand-in
// leaves "down" in /var/sim/hw/phy/<p>) has no link, cable or not.
bool phy_powered_down(unsigned port)
{
    char state[8] = "";
    int fd = open(format("/var/sim/hw/phy/%u", port).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, state, sizeof state - 1);
    close(fd);
    return n >= 4 && strncmp(state, "down", 4) == 0;
}

bool port_status(unsigned port, unsigned &value, std::string &err)
{
    value = 0;
    if (phy_powered_down(port))
        return true;
    std::string path = format("%s/%u", kPortDir, port);
    FILE *f = fopen(path.c_str(), "r");
    if (!f) {
        if (errno == ENOENT)
            return true;  // no cable
        err = format("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    char line[128] = "";
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    char state[16] = "", duplex[16] = "full";
    unsigned speed = 1000;
    int n = got ? sscanf(line, "%15s %u %15s", state, &speed, duplex) : 0;
    bool ok = n >= 1;
    if (ok && strcmp(state, "down") == 0)
        ok = n == 1;
    else if (ok && strcmp(state, "up") == 0) {
        ok = (speed == 10 || speed == 100 || speed == 1000) &&
             (strcmp(duplex, "full") == 0 || strcmp(duplex, "half") == 0);
        value = 1u | (strcmp(duplex, "full") == 0 ? 2u : 0u) |
                (speed == 1000 ? 2u : speed == 100 ? 1u : 0u) << 2;
    } else
        ok = false;
    if (!ok) {
        line[strcspn(line, "\n")] = '\0';
        err = format("%s: bad port state \"%s\"", path.c_str(), line);
        value = 0;
    }
    return ok;
}

}  // namespace

bool mii_read(const char *ifname, unsigned phy, unsigned reg, unsigned &value, std::string &err)
{
    if (!ifname || if_nametoindex(ifname) == 0) {
        err = format("ioctl: %s", strerror(ENODEV));
        return false;
    }
    value = 0;
    if (phy == kSwitchPhy && reg >= kPortStatusBase && (reg - kPortStatusBase) % 0x100 == 0 &&
        (reg - kPortStatusBase) / 0x100 < kPorts)
        return port_status((reg - kPortStatusBase) / 0x100, value, err);
    return true;
}

struct timeval clock_now()
{
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    char text[32] = "";
    int fd = open("/var/sim/hw/clock", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        text[n > 0 ? n : 0] = '\0';
        char *end = nullptr;
        long long offset = strtoll(text, &end, 10);
        if (end != text && (*end == '\n' || *end == '\0'))
            tv.tv_sec += static_cast<time_t>(offset);
    }
    return tv;
}

}  // namespace qd::hw
