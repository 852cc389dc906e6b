// Hardware of the real device.
//
// Flash partitions are MTD partitions found by name in /proc/mtd ("nvram" for
// the configuration store, "firmware" for the firmware image); writes erase
// the blocks they touch first.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "qd/hw.h"
#include "qd/sys.h"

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

}  // namespace qd::hw
