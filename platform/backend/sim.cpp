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
//
// Wi-Fi driver: /var/sim/hw/wifi/<iface>/ (see the Wi-Fi section below).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <net/if.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qd/hw.h"
#include "qd/sys.h"

namespace qd::hw {
namespace {

constexpr const char *kFlashDir = "/var/sim/flash";
constexpr size_t kFirmwareMax = 32u << 20;
constexpr const char *kLedDir = "/var/sim/hw/led";
constexpr const char *kLedLog = "/var/sim/log/leds";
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
    if (!replace_file(kLedDir, format("%s/%d", kLedDir, id), line.data(), line.size(), false, err))
        return false;
    // The change log, for patterns over time: "<seconds.micro> <id> <state>".
    struct timeval tv = clock_now();
    append_file(kLedLog, format("%lld.%06ld %d %s\n", static_cast<long long>(tv.tv_sec),
                                static_cast<long>(tv.tv_usec), id, kLedWords[n]));
    return true;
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

// Wi-Fi driver: what the driver would answer about radio <iface> is kept in
// /var/sim/hw/wifi/<iface>/ (docs/platform.md gives the formats):
//
//   wps_status              one line, the WPS state word (no file: 0)
//   wps_credential          the credential of the last WPS exchange,
//   registrar_credential    the registrar's: "name=value" lines ssid, auth,
//                           encryption, key_index, key (no file: none)
//   stations                the associated stations, one a line:
//                           "MAC [PHY-MODE [STATE]]" (state 3 by default)
//
// What is sent is kept there too: the bridge MAC given to the Wi-Fi driver
// in wifi/<iface>/bridge_mac, to the Ethernet driver in
// /var/sim/hw/eth/<iface>/bridge_mac.  As on the device, a request through
// an interface that does not exist fails.
namespace qd::hw {
namespace {

constexpr const char *kWifiDir = "/var/sim/hw/wifi";
constexpr const char *kEthDir = "/var/sim/hw/eth";
constexpr size_t kWifiFileMax = 4096;

bool iface_exists(const char *ifname, std::string &err)
{
    if (!ifname || !*ifname || strchr(ifname, '/') || ifname[0] == '.' || if_nametoindex(ifname) == 0) {
        err = format("ioctl: %s", strerror(ENODEV));
        return false;
    }
    return true;
}

// The file's text; `found` false when there is none.  Files longer than
// kWifiFileMax are refused.
bool read_state(const std::string &path, std::string &text, bool &found, std::string &err)
{
    text.clear();
    found = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        err = format("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n < 0)
            continue;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > kWifiFileMax)
            break;
    }
    int saved = errno;
    close(fd);
    if (n < 0) {
        err = format("%s: %s", path.c_str(), strerror(saved));
        return false;
    }
    if (text.size() > kWifiFileMax) {
        err = format("%s: longer than %zu bytes", path.c_str(), kWifiFileMax);
        return false;
    }
    found = true;
    return true;
}

std::string wifi_file(const char *ifname, const char *name)
{
    return format("%s/%s/%s", kWifiDir, ifname, name);
}

// The lines of `text`, without their newlines; blank lines left out.
std::vector<std::string_view> text_lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") != std::string_view::npos)
            out.push_back(line);
    }
    return out;
}

bool parse_unsigned(std::string_view text, unsigned max, unsigned &value)
{
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > max)
        return false;
    value = static_cast<unsigned>(v);
    return true;
}

bool parse_mac(std::string_view text, uint8_t mac[6])
{
    if (text.size() != 17)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && text[static_cast<size_t>(i) * 3 - 1] != ':')
            return false;
        unsigned v = 0;
        for (int j = 0; j < 2; ++j) {
            char c = text[static_cast<size_t>(i) * 3 + static_cast<size_t>(j)];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        mac[i] = static_cast<uint8_t>(v);
    }
    return true;
}

bool read_credential(const char *ifname, const char *name, std::optional<WscCredential> &cred, std::string &err)
{
    cred.reset();
    if (!iface_exists(ifname, err))
        return false;
    std::string path = wifi_file(ifname, name), text;
    bool found;
    if (!read_state(path, text, found, err))
        return false;
    if (!found)
        return true;
    WscCredential c;
    bool have_ssid = false, have_auth = false, have_encryption = false;
    for (std::string_view line : text_lines(text)) {
        size_t eq = line.find('=');
        std::string_view key = line.substr(0, eq), value = eq == std::string_view::npos ? "" : line.substr(eq + 1);
        bool ok;
        if (eq == std::string_view::npos) {
            ok = false;
        } else if (key == "ssid") {
            ok = !value.empty() && value.size() <= kWscSsidMax;
            c.ssid = std::string(value);
            have_ssid = true;
        } else if (key == "key") {
            ok = value.size() <= kWscKeyMax;
            c.key = std::string(value);
        } else if (key == "auth") {
            ok = parse_unsigned(value, 0xFFFF, c.auth);
            have_auth = true;
        } else if (key == "encryption") {
            ok = parse_unsigned(value, 0xFFFF, c.encryption);
            have_encryption = true;
        } else if (key == "key_index") {
            ok = parse_unsigned(value, 0xFF, c.key_index);
        } else {
            ok = false;
        }
        if (!ok) {
            err = format("%s: bad line \"%.*s\"", path.c_str(), static_cast<int>(std::min<size_t>(line.size(), 80)),
                         line.data());
            return false;
        }
    }
    if (!have_ssid || !have_auth || !have_encryption) {
        err = format("%s: ssid, auth and encryption are needed", path.c_str());
        return false;
    }
    cred = std::move(c);
    return true;
}

bool write_bridge_mac(const char *dir, const char *ifname, const uint8_t mac[6], std::string &err)
{
    if (!iface_exists(ifname, err))
        return false;
    std::string d = format("%s/%s", dir, ifname);
    std::string line = format("%02x:%02x:%02x:%02x:%02x:%02x\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return replace_file(d, d + "/bridge_mac", line.data(), line.size(), false, err);
}

}  // namespace

bool wifi_wps_status(const char *ifname, unsigned &status, std::string &err)
{
    if (!iface_exists(ifname, err))
        return false;
    std::string path = wifi_file(ifname, "wps_status"), text;
    bool found;
    if (!read_state(path, text, found, err))
        return false;
    status = 0;
    if (!found)
        return true;
    auto lines = text_lines(text);
    if (lines.size() != 1 || !parse_unsigned(lines[0], 0xFFFFFFFFu, status)) {
        err = format("%s: not one WPS state number", path.c_str());
        return false;
    }
    return true;
}

bool wifi_wps_credential(const char *ifname, std::optional<WscCredential> &cred, std::string &err)
{
    return read_credential(ifname, "wps_credential", cred, err);
}

bool wifi_registrar_credential(const char *ifname, std::optional<WscCredential> &cred, std::string &err)
{
    return read_credential(ifname, "registrar_credential", cred, err);
}

bool wifi_stations(const char *ifname, std::vector<WifiStation> &stations, std::string &err)
{
    stations.clear();
    if (!iface_exists(ifname, err))
        return false;
    std::string path = wifi_file(ifname, "stations"), text;
    bool found;
    if (!read_state(path, text, found, err))
        return false;
    auto lines = text_lines(text);
    if (lines.size() > kWifiStationsMax) {
        err = format("%s: %zu stations, the table holds %zu", path.c_str(), lines.size(), kWifiStationsMax);
        return false;
    }
    for (std::string_view line : lines) {
        WifiStation s;
        const std::string_view whole = line;
        std::vector<std::string_view> f;
        while (!line.empty() && f.size() <= 3) {
            size_t start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                break;
            line.remove_prefix(start);
            size_t end = line.find_first_of(" \t");
            f.push_back(line.substr(0, end));
            line.remove_prefix(end == std::string_view::npos ? line.size() : end);
        }
        unsigned phy = 0, state = 3;
        if (f.empty() || f.size() > 3 || !parse_mac(f[0], s.mac) || (f.size() > 1 && !parse_unsigned(f[1], 255, phy)) ||
            (f.size() > 2 && !parse_unsigned(f[2], 255, state))) {
            err = format("%s: bad station line \"%.*s\"", path.c_str(),
                         static_cast<int>(std::min<size_t>(whole.size(), 80)), whole.data());
            stations.clear();
            return false;
        }
        s.phy_mode = static_cast<uint8_t>(phy);
        s.state = static_cast<uint8_t>(state);
        bool zero = true;
        for (uint8_t b : s.mac)
            zero = zero && b == 0;
        if (!zero)
            stations.push_back(s);
    }
    return true;
}

bool wifi_set_bridge_mac(const char *ifname, const uint8_t mac[6], std::string &err)
{
    return write_bridge_mac(kWifiDir, ifname, mac, err);
}

bool eth_set_bridge_mac(const char *ifname, const uint8_t mac[6], std::string &err)
{
    return write_bridge_mac(kEthDir, ifname, mac, err);
}

// GPIO: the input word is the line of /var/sim/hw/gpio (decimal or 0x
// hexadecimal), which /sim/bin/button, slider and power set.  No file is
// the idle panel: both buttons released (lines 11 and 18 high), the mode
// switch at router (line 6), the power switch not set (line 8 low).  Any
// other content fails the read, as a driver error would.
constexpr uint32_t kGpioIdle = (1u << 11) | (1u << 18) | (1u << 6);

bool gpio_set_input(unsigned line, std::string &err)
{
    if (line > 31) {
        err = format("gpio: bad line %u", line);
        return false;
    }
    return true;
}

bool gpio_read(uint32_t &word, std::string &err)
{
    int fd = open("/var/sim/hw/gpio", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            err = format("/var/sim/hw/gpio: %s", strerror(errno));
            return false;
        }
        word = kGpioIdle;
        return true;
    }
    char text[32] = "";
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    text[n > 0 ? n : 0] = '\0';
    char *end = nullptr;
    errno = 0;
    unsigned long v = strtoul(text, &end, 0);
    if (end == text || errno != 0 || v > 0xFFFFFFFFul || (*end != '\n' && *end != '\0')) {
        err = format("/var/sim/hw/gpio: bad input word \"%.*s\"", static_cast<int>(strcspn(text, "\n")), text);
        return false;
    }
    word = static_cast<uint32_t>(v);
    return true;
}

// Every process but the caller, init and the sandbox's own: the pids in
// /sim/run/keep (the syslog capture, the command the sandbox runs, ...)
// and the caller's ancestors, as /sim/bin/device-reboot spares them.
// Without that list this is no emulated device: nothing is signalled.
namespace {

bool parent_of(pid_t pid, pid_t &parent, char &state)
{
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    // "<pid> (<comm>) <state> <ppid> ...": comm may hold spaces and ')'.
    const char *end = strrchr(buf, ')');
    int ppid = 0;
    if (!end || sscanf(end + 1, " %c %d", &state, &ppid) != 2)
        return false;
    parent = ppid;
    return true;
}

}  // namespace

bool signal_all_processes(int sig, std::string &err)
{
    FILE *f = fopen("/sim/run/keep", "re");
    if (!f) {
        err = format("/sim/run/keep: %s", strerror(errno));
        return false;
    }
    std::vector<pid_t> keep{1, getpid()};
    int p = 0;
    while (fscanf(f, "%d", &p) == 1)
        keep.push_back(p);
    fclose(f);
    pid_t at = getpid(), up = 0;
    char state = 0;
    while (at > 1 && parent_of(at, up, state)) {
        keep.push_back(up);
        at = up;
    }
    DIR *d = opendir("/proc");
    if (!d) {
        err = format("/proc: %s", strerror(errno));
        return false;
    }
    while (dirent *e = readdir(d)) {
        char *end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || pid <= 1)
            continue;
        if (std::find(keep.begin(), keep.end(), static_cast<pid_t>(pid)) != keep.end())
            continue;
        if (parent_of(static_cast<pid_t>(pid), up, state) && state == 'Z')
            continue;
        kill(static_cast<pid_t>(pid), sig);
    }
    closedir(d);
    return true;
}

}  // namespace qd::hw
