// beacon-pc: the PC's side of the discovery and configuration protocol, for
// tests and benchmarks of the emulated device.  Written from the protocol's
// description, independently of the device's library.
//
//   beacon-pc [OPTIONS] discover [--hex]
//   beacon-pc [OPTIONS] ping
//   beacon-pc [OPTIONS] change-ip ADDRESS MASK|dhcp --password P
//   beacon-pc [OPTIONS] bench [--rate N] [--seconds S] [--ids N]
//
// OPTIONS:
//   --port P        the device's port: 22359 (default) or 22616
//   --to ADDR       where requests go (default 255.255.255.255)
//   --unicast       ask for the discovery reply at this PC's address
//   --id MAC        the client ID (default: the MAC address of --if)
//   --if NAME       the PC's interface (default eth0)
//   --timeout MS    how long to wait for a reply (default 2000)
//   --dest MAC      the destination ID (default ff:ff:ff:ff:ff:ff)
//
// discover prints the reply's fields, one "name value" a line (--hex: the
// reply's bytes in hexadecimal, one line); ping prints "ping reply from
// DEVICE-ID"; change-ip discovers first (for its session key), encodes the
// password with that key and prints "result 0xXXXXXXXX".  Exit status: 0
// for a reply (change-ip: result 0), 1 for a refusal, 2 for a usage error,
// 3 for no reply ("timeout").
//
// bench sends discovery requests at N a second (0: as fast as it can) for
// S seconds, client IDs cycling through N different ones, and counts the
// replies: "sent N answered M lost L answered/s X".
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Builds and reads the device's UDP datagrams: a 32-byte little-endian header (header length,
// unicast flags, version, command, body size, source ID at byte 16, destination ID at byte 22)
// followed by a body at byte 32. main parses options and picks the client ID from --id, the
// interface's hardware address or a fixed fallback, then either hands over to bench or opens one
// Client and sends one request. await then waits for the reply with the expected command whose
// destination ID is this client. change-ip needs a discovery first: the key at byte 44 of that
// reply encodes the password sent at byte 42. bench sends discovery requests from a single socket,
// varying bytes 18 to 21 of the source ID, and counts the matching replies without blocking.
constexpr unsigned kDiscover = 0x807F, kChangeIp = 0x817E, kPing = 0x827D;
// In each request and reply code the high and low bytes add up to 0xFF, and each reply code is its
// request's code with 0x40 added to the high byte and taken from the low byte.
constexpr unsigned kDiscoverReply = 0xC03F, kChangeIpReply = 0xC13E, kPingReply = 0xC23D;

// Filled by main's option parsing. Client keeps a reference to it, so it must outlive the Client.
// dest is written to header bytes 22 to 27, and have_id records that --id set id, so the interface
// lookup is skipped.
struct Options {
    uint16_t port = 22359;
    std::string to = "255.255.255.255";
    bool unicast = false;
    std::string ifname = "eth0";
    unsigned char id[6] = {0, 0, 0, 0, 0, 0};
    bool have_id = false;
    unsigned char dest[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int timeout_ms = 2000;
};

// Low byte first. It does no bounds check: b must already hold off + 2 bytes, which header's
// pre-sized vector provides.
void le16(Bytes &b, size_t off, unsigned v)
{
    b[off] = static_cast<unsigned char>(v);
    b[off + 1] = static_cast<unsigned char>(v >> 8);
}
void le32(Bytes &b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<unsigned char>(v >> (8 * i));
}
// Reads past the end give 0 rather than failing, so a truncated reply prints zeros; the bytes 0x34
// 0x12 read as 0x1234.
unsigned rd16(const Bytes &b, size_t off) { return off + 2 <= b.size() ? b[off] | (b[off + 1] << 8) : 0; }
uint32_t rd32(const Bytes &b, size_t off)
{
    if (off + 4 > b.size())
        return 0;
    // Byte 3 is widened to uint32_t before its shift, so a value of 0x80 or more does not reach
    // the sign bit of an int.
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

bool parse_mac(const char *s, unsigned char *out)
{
    unsigned v[6];
    char extra;
    // The trailing %c makes sscanf return 7 when text follows the sixth field, so
    // "aa:bb:cc:dd:ee:ff x" is rejected.
    if (sscanf(s, "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &extra) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        // %x accepts any width, so "aa:bb:cc:dd:ee:ff0" gives 0xff0 for the last field and is
        // rejected here.
        if (v[i] > 255)
            return false;
        out[i] = static_cast<unsigned char>(v[i]);
    }
    return true;
}

std::string mac_text(const unsigned char *m)
{
    char buf[18];
    snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

std::string addr_text(uint32_t a)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    return buf;
}

// A fixed-size text field: up to its first NUL.
std::string field_text(const Bytes &b, size_t off, size_t size)
{
    std::string s;
    // Stops at the field's size, at the end of the reply or at a NUL, so a field that fills all of
    // its bytes needs no terminator.
    for (size_t i = off; i < off + size && i < b.size() && b[i]; ++i)
        s += static_cast<char>(b[i]);
    return s;
}

Bytes header(const Options &o, unsigned command, const unsigned char *source, size_t body)
{
    // The body is zeroed for the caller to fill from byte 32. Bytes 28 to 31 stay zero; the
    // change-ip reply carries its result there.
    Bytes b(32 + body, 0);
    le16(b, 0, 32);
    if (o.unicast) {
        b[2] = 0x01;
        b[3] = 0x01;
    }
    le32(b, 4, 0x00010000);
    le16(b, 8, command);
    le16(b, 10, static_cast<unsigned>(body));
    le32(b, 12, 1);
    memcpy(&b[16], source, 6);
    memcpy(&b[22], o.dest, 6);
    return b;
}

// The password as the device decodes it with the session key: the inverse
// of its decoding.
void encode_password(const std::string &text, uint32_t key, unsigned char *out)
{
    // At most 8 bytes are used; shorter passwords are zero-padded and longer ones cut off.
    unsigned char plain[8] = {0};
    memcpy(plain, text.data(), text.size() < 8 ? text.size() : 8);
    unsigned char k[4], s[8];
    for (int i = 0; i < 4; ++i)
        k[i] = static_cast<unsigned char>(key >> (8 * i));
    // State: bytes 0 to 3 are the key, low byte first, and bytes 4 to 7 are derived from key bytes
    // taken from both ends.
    for (int i = 0; i < 4; ++i) {
        s[i] = k[i];
        s[4 + i] = static_cast<unsigned char>((k[i] ^ k[3 - i]) * k[i]);
    }
    // Round i encodes plain byte 2i into out[i] and byte 2i+1 into out[7 - i]. Each keystream byte
    // is the XOR of the even (or odd) state bytes up to 2i. The state then absorbs the plain byte
    // and is chained by prefix XOR, so each output depends on every earlier plain byte and the
    // rounds must run in this order.
    for (int i = 0; i < 4; ++i) {
        unsigned char a = 0, b = 0;
        for (int p = 0; p <= i; ++p)
            a ^= s[2 * p];
        out[i] = plain[2 * i] ^ a;
        s[0] ^= plain[2 * i];
        for (int p = 1; p <= i; ++p)
            s[2 * p] ^= s[2 * p - 2];
        for (int p = 0; p <= i; ++p)
            b ^= s[2 * p + 1];
        out[7 - i] = plain[2 * i + 1] ^ b;
        s[1] ^= plain[2 * i + 1];
        for (int p = 1; p <= i; ++p)
            s[2 * p + 1] ^= s[2 * p - 1];
    }
}

// One UDP socket bound to any local address on a free port, with broadcast allowed. IP_PKTINFO
// lets receive_now report the address a reply was sent to. The 4 MiB receive buffer is there for
// bench's bursts. Setup failures exit with status 2. It is not copyable because the destructor
// closes the descriptor.
class Client {
public:
    explicit Client(const Options &o) : o_(o)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            perror("beacon-pc: socket");
            exit(2);
        }
        int one = 1, big = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0) {
            perror("beacon-pc: bind");
            exit(2);
        }
        to_.sin_family = AF_INET;
        to_.sin_port = htons(o.port);
        if (inet_aton(o.to.c_str(), &to_.sin_addr) == 0) {
            fprintf(stderr, "beacon-pc: bad address %s\n", o.to.c_str());
            exit(2);
        }
    }
    ~Client() { close(fd_); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // True only when the whole datagram was accepted; bench counts a false as unsent.
    bool send(const Bytes &b)
    {
        return sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&to_), sizeof to_) ==
               static_cast<ssize_t>(b.size());
    }

    struct Reply {
        Bytes bytes;
        std::string from, to;
    };

    // The next datagram within `ms` milliseconds (false: none).
    bool receive(Reply &r, int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        return receive_now(r);
    }

    // MSG_DONTWAIT makes an empty queue return false at once, which ends bench's drain loop.
    // Datagrams over 2048 bytes are cut short, and r.to stays empty when no packet-info control
    // message came with the datagram.
    bool receive_now(Reply &r)
    {
        unsigned char buf[2048];
        char control[256];
        sockaddr_in from{};
        iovec iov{buf, sizeof buf};
        msghdr m{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd_, &m, MSG_DONTWAIT);
        if (n < 0)
            return false;
        r.bytes.assign(buf, buf + n);
        r.from = std::string(inet_ntoa(from.sin_addr)) + ":" + std::to_string(ntohs(from.sin_port));
        r.to.clear();
        for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                memcpy(&info, CMSG_DATA(c), sizeof info);
                r.to = inet_ntoa(info.ipi_addr);
            }
        }
        return true;
    }

    // The reply to `command` addressed to `id`, within the timeout.
    bool await(unsigned command, const unsigned char *id, Reply &r)
    {
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        // Datagrams with another command, or addressed to another ID, are dropped and the wait
        // resumes with the time left. With a 2000 ms timeout and a stray datagram at 300 ms, the
        // next poll waits 1700 ms.
        for (;;) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (spent >= o_.timeout_ms || !receive(r, static_cast<int>(o_.timeout_ms - spent)))
                return false;
            if (r.bytes.size() >= 32 && rd16(r.bytes, 8) == command && memcmp(&r.bytes[22], id, 6) == 0)
                return true;
        }
    }

    int fd() const { return fd_; }

private:
    const Options &o_;
    int fd_;
    sockaddr_in to_{};
};

void print_hex(const Bytes &b)
{
    for (unsigned char c : b)
        printf("%02x", c);
    printf("\n");
}

void print_block(const Bytes &r, size_t off, const char *name)
{
    // The block's type byte at off + 2 sets its head size: 12 bytes for type 1, 8 for every other
    // type. Only type 4 has a mode, read at off + 56.
    unsigned type = r[off + 2];
    size_t q = off + (type == 1 ? 12 : 8);
    printf("%s.size %u\n", name, rd16(r, off));
    printf("%s.stations %u\n", name, rd16(r, q));
    printf("%s.channel %u\n", name, r[q + 8]);
    printf("%s.essid %s\n", name, field_text(r, q + 9, 32).c_str());
    printf("%s.bssid %s\n", name, mac_text(&r[q + 41]).c_str());
    if (type == 4)
        printf("%s.mode %u\n", name, rd32(r, off + 56));
}

void print_discovery(const Client::Reply &rep)
{
    const Bytes &r = rep.bytes;
    printf("from %s\n", rep.from.c_str());
    printf("to %s\n", rep.to.c_str());
    printf("length %zu\n", r.size());
    printf("option_size %u\n", rd16(r, 10));
    printf("version 0x%08x\n", rd32(r, 4));
    printf("device %s\n", mac_text(&r[16]).c_str());
    // await has ensured at least 32 bytes for the header fields above; the fixed part needs 196.
    if (r.size() < 196) {
        printf("short reply\n");
        return;
    }
    printf("address %s\n", addr_text(rd32(r, 32)).c_str());
    printf("netmask %s\n", addr_text(rd32(r, 36)).c_str());
    printf("flag 0x%04x\n", rd16(r, 40));
    printf("stations %u\n", rd16(r, 42));
    printf("key 0x%08x\n", rd32(r, 44));
    printf("name %s\n", field_text(r, 48, 32).c_str());
    printf("essid %s\n", field_text(r, 80, 32).c_str());
    printf("product %s\n", field_text(r, 112, 16).c_str());
    printf("wireless %s\n", field_text(r, 128, 32).c_str());
    printf("channel %u\n", rd16(r, 160));
    printf("product_length %u\n", rd16(r, 162));
    printf("bssid %s\n", mac_text(&r[164]).c_str());
    printf("ext_flag 0x%04x\n", rd16(r, 194));
    // The extension starts at 196 with its own size, then radios at 200 and a block count at 204.
    // Blocks follow after ext_size bytes, each starting with its 16-bit size.
    size_t off = 196;
    unsigned ext_size = rd16(r, off);
    printf("radios 0x%x\n", rd32(r, off + 4));
    unsigned blocks = rd16(r, off + 8);
    printf("blocks %u\n", blocks);
    off += ext_size;
    // Stops at the block count, at the end of the reply, or at a size under 56 or running past the
    // end. The product text, whose length is at byte 162, follows the last block read.
    for (unsigned i = 0; i < blocks && off + 4 <= r.size(); ++i) {
        unsigned size = rd16(r, off);
        if (size < 56 || off + size > r.size())
            break;
        unsigned type = r[off + 2];
        // Type 1 is "a", type 2 is "b", and any other type is "g".
        print_block(r, off, type == 1 ? "a" : type == 2 ? "b" : "g");
        off += size;
    }
    if (rd16(r, 162) != 0)
        printf("product_text %s\n", field_text(r, off, rd16(r, 162)).c_str());
}

double now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Returning 2 makes main print the usage. Replies are matched only by the 02:BE prefix of their
// destination ID, not matched to a particular request.
int bench(const Options &o, int argc, char **argv)
{
    double rate = 0, seconds = 3;
    unsigned ids = 1000;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rate" && i + 1 < argc)
            rate = atof(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc)
            seconds = atof(argv[++i]);
        else if (a == "--ids" && i + 1 < argc)
            ids = static_cast<unsigned>(atoi(argv[++i]));
        else
            return 2;
    }
    if (ids == 0 || seconds <= 0)
        return 2;
    Client c(o);
    unsigned char id[6] = {0x02, 0xBE, 0, 0, 0, 0};
    Bytes req = header(o, kDiscover, id, 0);
    uint64_t sent = 0, answered = 0, sent_failed = 0;
    double start = now_s(), end = start + seconds, last_reply = start;
    Client::Reply r;
    auto drain = [&] {
        while (c.receive_now(r))
            if (r.bytes.size() >= 32 && rd16(r.bytes, 8) == kDiscoverReply && r.bytes[22] == 0x02 &&
                r.bytes[23] == 0xBE) {
                ++answered;
                last_reply = now_s();
            }
    };
    while (now_s() < end) {
        double t = now_s();
        // With a rate, this is the total count due by now, plus one: rate 1000 at 0.25 s gives
        // 251. Without a rate, 16 more go out per pass between drains.
        uint64_t due = rate > 0 ? static_cast<uint64_t>((t - start) * rate) + 1 : sent + 16;
        while (sent < due) {
            // The source ID is 02:BE followed by a big-endian counter taken modulo ids. With ids
            // 1000, request 2499 uses 499, giving 02:be:00:00:01:f3.
            uint32_t n = static_cast<uint32_t>(sent % ids);
            req[18] = static_cast<unsigned char>(n >> 24);
            req[19] = static_cast<unsigned char>(n >> 16);
            req[20] = static_cast<unsigned char>(n >> 8);
            req[21] = static_cast<unsigned char>(n);
            if (!c.send(req)) {
                ++sent_failed;
                if (rate <= 0)
                    break;  // the socket's queue is full: take replies first
            }
            // With a rate, a failed send still advances sent, so it counts as both unsent and
            // lost. Without a rate, the break leaves sent unchanged.
            ++sent;
        }
        drain();
        if (rate > 0) {
            pollfd p{c.fd(), POLLIN, 0};
            poll(&p, 1, 0);
        }
    }
    // Replies still under way.
    double stop = now_s() + 0.5;
    while (now_s() < stop) {
        pollfd p{c.fd(), POLLIN, 0};
        if (poll(&p, 1, 50) > 0)
            drain();
    }
    // The rate divides by the test time or by the time of the last reply, whichever is later.
    // Replies until 3.4 s of a 3 s run give answered / 3.4.
    double span = last_reply - start;
    if (span < seconds)
        span = seconds;
    // Clamped at zero, because more replies carrying the 02:BE prefix may arrive than requests
    // were sent.
    uint64_t lost = sent > answered ? sent - answered : 0;
    printf("sent %llu answered %llu lost %llu unsent %llu answered/s %.0f\n", static_cast<unsigned long long>(sent),
           static_cast<unsigned long long>(answered), static_cast<unsigned long long>(lost),
           static_cast<unsigned long long>(sent_failed), answered / span);
    return 0;
}

[[noreturn]] void usage()
{
    fprintf(stderr,
            "usage: beacon-pc [--port P] [--to ADDR] [--unicast] [--id MAC] [--if NAME] [--timeout MS] [--dest MAC]\n"
            "                 discover [--hex] | ping | change-ip ADDRESS MASK|dhcp --password P |\n"
            "                 bench [--rate N] [--seconds S] [--ids N]\n");
    exit(2);
}

bool interface_mac(const std::string &name, unsigned char *out)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    // ifr is zeroed, so copying at most IFNAMSIZ - 1 characters keeps the name NUL-terminated.
    strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFHWADDR, &ifr) == 0;
    close(fd);
    if (ok)
        memcpy(out, ifr.ifr_hwaddr.sa_data, 6);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    int i = 1;
    // Options end at the first argument without a leading dash, which is the command. value()
    // exits through usage when the option's argument is missing.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--port")
            o.port = static_cast<uint16_t>(atoi(value()));
        else if (a == "--to")
            o.to = value();
        else if (a == "--unicast")
            o.unicast = true;
        else if (a == "--if")
            o.ifname = value();
        else if (a == "--timeout")
            o.timeout_ms = atoi(value());
        else if (a == "--id") {
            if (!parse_mac(value(), o.id))
                usage();
            o.have_id = true;
        } else if (a == "--dest") {
            if (!parse_mac(value(), o.dest))
                usage();
        } else
            usage();
    }
    if (i >= argc)
        usage();
    std::string cmd = argv[i++];
    if (!o.have_id && !interface_mac(o.ifname, o.id)) {
        // No such interface: a fixed locally administered ID.
        const unsigned char fallback[6] = {0x02, 0x50, 0x43, 0, 0, 0x01};
        memcpy(o.id, fallback, 6);
    }

    if (cmd == "bench")
        return bench(o, argc - i, argv + i) == 2 ? (usage(), 2) : 0;

    Client c(o);
    Client::Reply r;
    // Leaves the discovery reply in r, where change-ip reads the session key. A failed send also
    // prints "timeout".
    auto discover = [&](bool print, bool hex) -> bool {
        if (!c.send(header(o, kDiscover, o.id, 0)) || !c.await(kDiscoverReply, o.id, r)) {
            printf("timeout\n");
            return false;
        }
        if (hex)
            print_hex(r.bytes);
        else if (print)
            print_discovery(r);
        return true;
    };

    if (cmd == "discover") {
        bool hex = i < argc && std::string(argv[i]) == "--hex";
        return discover(true, hex) ? 0 : 3;
    }
    if (cmd == "ping") {
        if (!c.send(header(o, kPing, o.id, 0)) || !c.await(kPingReply, o.id, r)) {
            printf("timeout\n");
            return 3;
        }
        printf("ping reply from %s\n", mac_text(&r.bytes[16]).c_str());
        return 0;
    }
    if (cmd == "change-ip") {
        // Exactly ADDRESS MASK --password P must follow.
        if (argc - i != 4 || std::string(argv[i + 2]) != "--password")
            usage();
        std::string addr = argv[i], mask = argv[i + 1], password = argv[i + 3];
        bool dhcp = mask == "dhcp";
        in_addr a{}, m{};
        if (!dhcp && (inet_aton(addr.c_str(), &a) == 0 || inet_aton(mask.c_str(), &m) == 0))
            usage();
        if (dhcp && inet_aton(addr.c_str(), &a) == 0)
            a.s_addr = 0;
        if (!discover(false, false))
            return 3;
        uint32_t key = rd32(r.bytes, 44);
        // The 18-byte body holds the address at 32, the mask at 36 (both converted to host order,
        // then written low byte first), the dhcp flag at 40 and the 8 encoded password bytes at 42
        // to 49.
        Bytes req = header(o, kChangeIp, o.id, 18);
        le32(req, 32, ntohl(a.s_addr));
        le32(req, 36, ntohl(m.s_addr));
        le16(req, 40, dhcp ? 1 : 0);
        encode_password(password, key, &req[42]);
        if (!c.send(req) || !c.await(kChangeIpReply, o.id, r)) {
            printf("timeout\n");
            return 3;
        }
        // The result comes from header bytes 28 to 31 of the reply; await has ensured those 32
        // bytes are present.
        uint32_t result = rd32(r.bytes, 28);
        printf("result 0x%08x\n", result);
        return result == 0 ? 0 : 1;
    }
    usage();
}
