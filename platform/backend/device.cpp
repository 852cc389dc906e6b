// Hardware of the real device.
//
// Flash partitions are MTD partitions found by name in /proc/mtd ("nvram" for
// the configuration store, "firmware" for the firmware image); writes erase
// the blocks they touch first.
//
// LEDs are Linux LED class devices.  The board names each front-panel LED
// after the driver's number: LED <id> is /sys/class/leds/led<id>.  On sets
// the brightness to max_brightness and off to 0 (both with trigger "none");
// a blink pattern is the "timer" trigger with the pattern's delays:
//
//   blink1  500/500 ms    blink2  250/250 ms    blink3  100/100 ms
//   blink4  1000/1000 ms  blink5  100/900 ms (a short flash every second)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qd/hw.h"
#include "qd/sys.h"
#include "wifi_records.h"

namespace qd::hw {
namespace {

// "/dev/mtdN" of the partition named `part`, or "".
std::string mtd_device(const char *part)
{
    FILE *f = fopen("/proc/mtd", "r");
    if (!f)
        return {};
    char line[256];
    std::string want = format("\"%s\"", part);
    std::string dev;
    while (fgets(line, sizeof line, f)) {
        int n;
        if (sscanf(line, "mtd%d:", &n) == 1 && strstr(line, want.c_str())) {
            dev = format("/dev/mtd%d", n);
            break;
        }
    }
    fclose(f);
    return dev;
}

int open_part(const char *part, int flags, mtd_info_user &info, std::string &err)
{
    std::string dev = mtd_device(part);
    if (dev.empty()) {
        err = format("no flash partition named %s", part);
        return -1;
    }
    int fd = open(dev.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        err = format("%s: %s", dev.c_str(), strerror(errno));
        return -1;
    }
    if (ioctl(fd, MEMGETINFO, &info) != 0) {
        err = format("%s: %s", dev.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

bool erase_and_write(int fd, const mtd_info_user &info, size_t offset, const void *buf, size_t len,
                     std::string &err)
{
    if (offset + len > info.size) {
        err = "write beyond the end of the partition";
        return false;
    }
    size_t block = info.erasesize ? info.erasesize : 65536;
    size_t start = offset / block * block;
    size_t end = (offset + len + block - 1) / block * block;
    // Keep the bytes of the touched blocks that the write does not cover.
    std::vector<unsigned char> data(end - start);
    if (pread(fd, data.data(), data.size(), static_cast<off_t>(start)) != static_cast<ssize_t>(data.size())) {
        err = format("flash read: %s", strerror(errno));
        return false;
    }
    memcpy(data.data() + (offset - start), buf, len);
    for (size_t at = start; at < end; at += block) {
        erase_info_user e{static_cast<uint32_t>(at), static_cast<uint32_t>(block)};
        if (ioctl(fd, MEMERASE, &e) != 0) {
            err = format("flash erase: %s", strerror(errno));
            return false;
        }
    }
    if (pwrite(fd, data.data(), data.size(), static_cast<off_t>(start)) != static_cast<ssize_t>(data.size())) {
        err = format("flash write: %s", strerror(errno));
        return false;
    }
    return true;
}

struct BlinkDelays {
    unsigned on_ms, off_ms;
};
// blink1..blink5, in LedState order.
constexpr BlinkDelays kBlink[] = {{500, 500}, {250, 250}, {100, 100}, {1000, 1000}, {100, 900}};

std::string led_attr(int id, const char *attr)
{
    return format("/sys/class/leds/led%d/%s", id, attr);
}

bool write_attr(int id, const char *attr, const std::string &value, std::string &err)
{
    std::string path = led_attr(id, attr);
    // O_TRUNC as the shell's `echo ... >attr`: sysfs ignores it.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        err = format("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    if (!ok)
        err = format("%s: %s", path.c_str(), strerror(errno));
    close(fd);
    return ok;
}

bool read_attr(int id, const char *attr, std::string &value, std::string &err)
{
    std::string path = led_attr(id, attr);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = format("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n < 0) {
        err = format("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    value.assign(buf, static_cast<size_t>(n));
    return true;
}

bool read_number(int id, const char *attr, unsigned &number, std::string &err)
{
    std::string text;
    if (!read_attr(id, attr, text, err))
        return false;
    number = static_cast<unsigned>(strtoul(text.c_str(), nullptr, 10));
    return true;
}

// The active trigger: the word the kernel puts in brackets.
std::string active_trigger(const std::string &triggers)
{
    size_t lb = triggers.find('[');
    size_t rb = triggers.find(']', lb);
    if (lb == std::string::npos || rb == std::string::npos)
        return {};
    return triggers.substr(lb + 1, rb - lb - 1);
}

}  // namespace

bool flash_read(const char *part, size_t offset, void *buf, size_t len, std::string &err)
{
    mtd_info_user info;
    int fd = open_part(part, O_RDONLY, info, err);
    if (fd < 0)
        return false;
    memset(buf, 0xFF, len);
    bool ok = offset + len <= info.size &&
              pread(fd, buf, len, static_cast<off_t>(offset)) == static_cast<ssize_t>(len);
    if (!ok)
        err = format("flash read of %s failed", part);
    close(fd);
    return ok;
}

bool flash_write(const char *part, size_t offset, const void *buf, size_t len, std::string &err)
{
    mtd_info_user info;
    int fd = open_part(part, O_RDWR, info, err);
    if (fd < 0)
        return false;
    bool ok = erase_and_write(fd, info, offset, buf, len, err);
    close(fd);
    return ok;
}

size_t firmware_max_size()
{
    mtd_info_user info;
    std::string err;
    int fd = open_part("firmware", O_RDONLY, info, err);
    if (fd < 0)
        return 0;
    close(fd);
    return info.size;
}

bool firmware_write(const void *image, size_t len, std::string &err)
{
    return flash_write("firmware", 0, image, len, err);
}

bool led_set(int id, LedState state, std::string &err)
{
    if (id < 0 || id > kLedMaxId) {
        err = format("bad LED id %d (0..%d)", id, kLedMaxId);
        return false;
    }
    if (state == LedState::off || state == LedState::on) {
        unsigned level = 0;
        if (state == LedState::on && !read_number(id, "max_brightness", level, err))
            return false;
        return write_attr(id, "trigger", "none", err) &&
               write_attr(id, "brightness", format("%u", level), err);
    }
    auto n = static_cast<size_t>(state) - static_cast<size_t>(LedState::blink1);
    if (n >= sizeof kBlink / sizeof kBlink[0]) {
        err = "bad LED state";
        return false;
    }
    // Selecting the timer trigger creates delay_on and delay_off.
    return write_attr(id, "trigger", "timer", err) &&
           write_attr(id, "delay_on", format("%u", kBlink[n].on_ms), err) &&
           write_attr(id, "delay_off", format("%u", kBlink[n].off_ms), err);
}

bool led_get(int id, LedState &state, std::string &err)
{
    if (id < 0 || id > kLedMaxId) {
        err = format("bad LED id %d (0..%d)", id, kLedMaxId);
        return false;
    }
    std::string triggers;
    if (!read_attr(id, "trigger", triggers, err))
        return false;
    if (active_trigger(triggers) == "timer") {
        unsigned on_ms, off_ms;
        if (!read_number(id, "delay_on", on_ms, err) || !read_number(id, "delay_off", off_ms, err))
            return false;
        for (size_t n = 0; n < sizeof kBlink / sizeof kBlink[0]; ++n) {
            if (kBlink[n].on_ms == on_ms && kBlink[n].off_ms == off_ms) {
                state = static_cast<LedState>(static_cast<size_t>(LedState::blink1) + n);
                return true;
            }
        }
        err = format("led%d blinks %u/%u ms, none of our patterns", id, on_ms, off_ms);
        return false;
    }
    unsigned level;
    if (!read_number(id, "brightness", level, err))
        return false;
    state = level > 0 ? LedState::on : LedState::off;
    return true;
}

}  // namespace qd::hw

// Switch registers: the Ethernet driver's private MII read request on a
// datagram socket, its data pointing to a record of four 32-bit words (PHY
// address, register number, value in, value out).
namespace qd::hw {
namespace {

constexpr unsigned long kMiiReadRequest = 0x89F3;

struct MiiRecord {
    uint32_t phy_id;
    uint32_t reg_num;
    uint32_t val_in;
    uint32_t val_out;
};

}  // namespace

bool mii_read(const char *ifname, unsigned phy, unsigned reg, unsigned &value, std::string &err)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        err = format("socket: %s", strerror(errno));
        return false;
    }
    MiiRecord rec{phy, reg, 0, 0};
    ifreq ifr{};
    strncpy(ifr.ifr_name, ifname ? ifname : "", IFNAMSIZ - 1);
    ifr.ifr_data = reinterpret_cast<char *>(&rec);
    bool ok = ioctl(fd, kMiiReadRequest, &ifr) == 0;
    if (ok)
        value = rec.val_out;
    else
        err = format("ioctl: %s", strerror(errno));
    close(fd);
    return ok;
}

struct timeval clock_now()
{
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return tv;
}

}  // namespace qd::hw

// Wi-Fi driver requests: private requests on a datagram socket, the request
// naming the interface and pointing at a record of ours (wifi_records.h)
// with its length and, for the WPS queries, a sub-request number in the
// flags.  The driver answers in the record and sets the length it wrote.
//
//   0x8BE1 sub 0x0751   WPS state word (4 bytes)
//   0x8BE1 sub 0x0750   WPS credential (WscCredentialRecord, 968 bytes)
//   0x8BF2              registrar credential (WscCredentialRecord)
//   0x8BEF              associated-station table (StationTable, 1280 bytes)
//   0x8BFA              bridge MAC to the Wi-Fi driver (BridgeMacRecord)
//   0x8BE9              bridge MAC to the Ethernet driver (BridgeMacRecord)
//
// These layouts are this system's; they have not been checked against the
// device's drivers yet.

namespace qd::hw {
namespace {

constexpr unsigned long kWifiGetRequest = 0x8BE1;
constexpr uint16_t kWpsStatusSub = 0x0751;
constexpr uint16_t kWpsCredentialSub = 0x0750;
constexpr unsigned long kRegistrarCredentialRequest = 0x8BF2;
constexpr unsigned long kStationTableRequest = 0x8BEF;
constexpr unsigned long kWifiBridgeMacRequest = 0x8BFA;
constexpr unsigned long kEthBridgeMacRequest = 0x8BE9;

// The kernel's request frame for driver-private requests: the interface's
// name, then a pointer to the data with its length and flags, in a
// 16-byte union.
struct WifiRequest {
    char ifname[IFNAMSIZ];
    union {
        struct {
            void *pointer;
            uint16_t length;
            uint16_t flags;
        } data;
        char size[16];
    } u;
};
static_assert(sizeof(WifiRequest) == IFNAMSIZ + 16, "request frame layout");

// One request: `len` bytes at `buf` out and back; `got` is the length the
// driver says it wrote.
bool wifi_request(const char *ifname, unsigned long request, uint16_t sub, void *buf, size_t len, size_t &got,
                  std::string &err)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        err = format("socket: %s", strerror(errno));
        return false;
    }
    WifiRequest req{};
    strncpy(req.ifname, ifname ? ifname : "", IFNAMSIZ - 1);
    req.u.data.pointer = buf;
    req.u.data.length = static_cast<uint16_t>(len);
    req.u.data.flags = sub;
    bool ok = ioctl(fd, request, &req) == 0;
    if (ok)
        got = req.u.data.length;
    else
        err = format("ioctl: %s", strerror(errno));
    close(fd);
    return ok;
}

bool credential_request(const char *ifname, unsigned long request, uint16_t sub,
                        std::optional<WscCredential> &cred, std::string &err)
{
    std::vector<uint8_t> buf(sizeof(records::WscCredentialRecord));
    size_t got = 0;
    return wifi_request(ifname, request, sub, buf.data(), buf.size(), got, err) &&
           records::decode_credential(buf.data(), got, cred, err);
}

bool set_bridge_mac(const char *ifname, unsigned long request, const uint8_t mac[6], std::string &err)
{
    records::BridgeMacRecord rec{};
    memcpy(rec.mac, mac, sizeof rec.mac);
    size_t got = 0;
    return wifi_request(ifname, request, 0, &rec, sizeof rec, got, err);
}

}  // namespace

bool wifi_wps_status(const char *ifname, unsigned &status, std::string &err)
{
    uint32_t word = 0;
    size_t got = 0;
    if (!wifi_request(ifname, kWifiGetRequest, kWpsStatusSub, &word, sizeof word, got, err))
        return false;
    if (got > sizeof word) {
        err = format("WPS state answer of %zu bytes, longer than its word", got);
        return false;
    }
    status = word;
    return true;
}

bool wifi_wps_credential(const char *ifname, std::optional<WscCredential> &cred, std::string &err)
{
    return credential_request(ifname, kWifiGetRequest, kWpsCredentialSub, cred, err);
}

bool wifi_registrar_credential(const char *ifname, std::optional<WscCredential> &cred, std::string &err)
{
    return credential_request(ifname, kRegistrarCredentialRequest, 0, cred, err);
}

bool wifi_stations(const char *ifname, std::vector<WifiStation> &stations, std::string &err)
{
    std::vector<uint8_t> buf(sizeof(records::StationTable));
    size_t got = 0;
    return wifi_request(ifname, kStationTableRequest, 0, buf.data(), buf.size(), got, err) &&
           records::decode_stations(buf.data(), got, stations, err);
}

bool wifi_set_bridge_mac(const char *ifname, const uint8_t mac[6], std::string &err)
{
    return set_bridge_mac(ifname, kWifiBridgeMacRequest, mac, err);
}

bool eth_set_bridge_mac(const char *ifname, const uint8_t mac[6], std::string &err)
{
    return set_bridge_mac(ifname, kEthBridgeMacRequest, mac, err);
}

// GPIO driver: /dev/gpio, request 17 with a one-bit mask makes a line an
// input, request 2 reads the 32-bit input word.
namespace {
constexpr unsigned long kGpioSetInput = 17;
constexpr unsigned long kGpioRead = 2;

// Only the driver's character device answers: request 2 on a plain file
// is the kernel's block-size query, which would "read" 4096.
int gpio_fd(std::string &err)
{
    int fd = open("/dev/gpio", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = format("/dev/gpio: %s", strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        err = "/dev/gpio: not the GPIO driver's device";
        close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

bool gpio_set_input(unsigned line, std::string &err)
{
    if (line > 31) {
        err = format("gpio: bad line %u", line);
        return false;
    }
    int fd = gpio_fd(err);
    if (fd < 0)
        return false;
    unsigned long mask = 1ul << line;
    bool ok = ioctl(fd, kGpioSetInput, mask) >= 0;
    if (!ok)
        err = format("ioctl: %s", strerror(errno));
    close(fd);
    return ok;
}

bool gpio_read(uint32_t &word, std::string &err)
{
    int fd = gpio_fd(err);
    if (fd < 0)
        return false;
    uint32_t v = 0;
    bool ok = ioctl(fd, kGpioRead, &v) >= 0;
    if (ok)
        word = v;
    else
        err = format("ioctl: %s", strerror(errno));
    close(fd);
    return ok;
}

bool signal_all_processes(int sig, std::string &err)
{
    if (kill(-1, sig) == 0)
        return true;
    err = format("kill: %s", strerror(errno));
    return false;
}

}  // namespace qd::hw
