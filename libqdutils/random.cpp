// Random keys, identifiers and port numbers.
//
// Every generator seeds the C library's generator itself: with the
// microseconds of the time of day, or (the port numbers) with the amount of
// free memory.  Secrets come from random_secret (secret.h), which reads the
// kernel's random source.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include "qd/sys.h"
#include "qdutils.h"
#include "secret.h"

namespace {

// The alphabets of randomstring are pieces of this text: easily confused
// letters (L O Q Z, l o q z) and some digits are left out.
constexpr const char kPool[] = "0123456789ABCDEFGHIJKMNPRSTUVWXY345678abcdefghijkmnprstuvwxy0123456789";
constexpr const char kEngNum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

void seed_from_clock()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    srand(static_cast<unsigned>(tv.tv_usec));
}

void draw(char *buf, int len, const char *alphabet, int size)
{
    for (int i = 0; i < len; ++i)
        buf[i] = alphabet[rand() % size];
}

// The free memory in kB: the number on the second line of /proc/meminfo,
// copied to `path` by the shell and removed after reading; 0 when it cannot
// be read.
unsigned free_memory_seed(const char *path)
{
    qd::runf("cat /proc/meminfo > %s", path);
    unsigned seed = 0;
    if (FILE *f = fopen(path, "r")) {
        char line[256];
        if (fgets(line, sizeof line, f) && fgets(line, sizeof line, f)) {
            const char *p = line;
            while (*p && (*p < '0' || *p > '9'))
                ++p;
            seed = static_cast<unsigned>(strtoul(p, nullptr, 10));
        }
        fclose(f);
    }
    unlink(path);
    return seed;
}

int random_port(int base, const char *path)
{
    srand(free_memory_seed(path));
    return base + rand() % 1000;
}

}  // namespace

extern "C" {

int randomstring(char *buf, int len, int mode)
{
    if (!buf)
        return 1;
    seed_from_clock();
    if (mode == 0)
        draw(buf, len, kPool + 32, 28);
    else if (mode == 1)
        draw(buf, len, kPool + 60, 10);
    else
        draw(buf, len, kPool, 32);
    return 1;
}

int randomsecret(char *buf, int len, int mode)
{
    if (!buf || len <= 0)
        return 1;
    std::string_view alphabet = mode == 0 ? std::string_view(kPool + 32, 28)
                                : mode == 1 ? std::string_view(kPool + 60, 10)
                                            : std::string_view(kPool, 32);
    std::string s = qd::random_secret(static_cast<size_t>(len), alphabet);
    memcpy(buf, s.data(), s.size());
    return 1;
}

int random_single_byte_Eng_num(char *buf, int len)
{
    if (!buf)
        return 1;
    seed_from_clock();
    draw(buf, len, kEngNum, 62);
    return 1;
}

int randomHEXstring(char *buf, int len, int upper)
{
    if (!buf)
        return 1;
    seed_from_clock();
    draw(buf, len, upper ? "0123456789ABCDEF" : "0123456789abcdef", 16);
    return 1;
}

int randomASCIIstring(char *buf, int count)
{
    if (!buf)
        return 1;
    seed_from_clock();
    char *p = buf + strlen(buf);
    for (int i = 0; i < count; ++i) {
        char c;
        do
            c = static_cast<char>(33 + rand() % 94);
        while (c == ';');  // the list separator of stored values
        *p++ = c;
    }
    *p = '\0';
    return 1;
}

void genuuid(void)
{
    seed_from_clock();
    std::string uuid;
    for (int group : {8, 4, 4, 4, 12}) {
        if (!uuid.empty())
            uuid += '-';
        for (int i = 0; i < group; ++i)
            uuid += qd::format("%x", rand() % 16);
    }
    qd::runf("nvram set UPnPUUID=%s", uuid.c_str());
}

int generateRandomByMAC(int base, int /*span*/)
{
    return random_port(base, "/tmp/meminfo");
}

int generateRandomByMem(int base)
{
    return random_port(base, "/tmp/meminfo_wps");
}

}  // extern "C"

namespace qd {

const std::string_view kKeyAlphabet(kPool + 32, 28);

std::string random_secret(size_t len, std::string_view alphabet)
{
    std::string out;
    size_t size = alphabet.size();
    if (size == 0 || size > 256)
        return out;
    // Bytes at or above the largest multiple of `size` are drawn again, so
    // that every character is equally likely.
    unsigned limit = 256u - 256u % static_cast<unsigned>(size);
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    unsigned char buf[64];
    while (fd >= 0 && out.size() < len) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && out.size() < len; ++i)
            if (buf[i] < limit)
                out += alphabet[buf[i] % size];
    }
    if (fd >= 0)
        close(fd);
    if (out.size() < len) {
        fprintf(stderr, "random_secret: the kernel's random source cannot be read (%s)\n", strerror(errno));
        seed_from_clock();
        while (out.size() < len)
            out += alphabet[static_cast<size_t>(rand()) % size];
    }
    return out;
}

}  // namespace qd
