// Hardware of the emulated device: state files under /var/sim (docs/sim.md).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qd/hw.h"
#include "qd/sys.h"

namespace qd::hw {
namespace {

constexpr const char *kFlashDir = "/var/sim/flash";
constexpr size_t kFirmwareMax = 32u << 20;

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
    std::string path = flash_path("firmware");
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = format("%s: %s", tmp.c_str(), strerror(errno));
        return false;
    }
    bool ok = write_all(fd, image, len, 0) && fdatasync(fd) == 0;
    if (!ok)
        err = format("%s: %s", tmp.c_str(), strerror(errno));
    close(fd);
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        err = format("%s: %s", path.c_str(), strerror(errno));
        ok = false;
    }
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

}  // namespace qd::hw
