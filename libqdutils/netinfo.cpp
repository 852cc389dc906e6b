// Addresses of the interfaces, the default gateway and the WAN's state.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace {

// getDefaultGw copies /proc/net/route here and reads the copy; the copy is deleted when no default
// gateway is found and left in place when one is.
constexpr const char *kRouteCopy = "/tmp/route_info";
// A stored MAC address text: "00:11:22:33:44:55".
constexpr size_t kMacText = 17;

// Owns one AF_INET socket for a single lookup and closes it on destruction; copying is deleted so
// the descriptor is closed once. fd() is negative when socket() failed, and each caller checks it
// before use.
class Socket {
public:
    explicit Socket(int type) : fd_(socket(AF_INET, type, 0)) {}
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// A null name or one of IFNAMSIZ bytes or more is refused, so after the memset the strncpy always
// leaves a terminator (with IFNAMSIZ 16, "vlan0002" fits and a 16-character name is refused).
bool set_name(ifreq &ifr, const char *ifname)
{
    if (!ifname || strlen(ifname) >= IFNAMSIZ)
        return false;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    return true;
}

// Whether `ifname` is among the interfaces that have an IPv4 address
// (aliases such as "br0:ui" are listed under their own names).  The list
// grows until every interface fits.
bool has_address(int fd, const char *ifname)
{
    // SIOCGIFCONF fills at most the buffer it is given, so a full buffer may have dropped
    // interfaces: the list doubles (8, 16, 32…) and asks again, up to 4096 entries. If 3 entries
    // come back into 8 slots, all fit and the list shrinks to 3.
    std::vector<ifreq> list(8);
    for (;;) {
        ifconf ifc{};
        ifc.ifc_len = static_cast<int>(list.size() * sizeof(ifreq));
        ifc.ifc_req = list.data();
        if (ioctl(fd, SIOCGIFCONF, &ifc) != 0)
            return false;
        size_t got = static_cast<size_t>(ifc.ifc_len) / sizeof(ifreq);
        if (got < list.size() || list.size() >= 4096) {
            list.resize(got);
            break;
        }
        list.resize(list.size() * 2);
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (strncmp(it->ifr_name, ifname, IFNAMSIZ) == 0)
            return true;
    }
    return false;
}

// The address (SIOCGIFADDR) or netmask (SIOCGIFNETMASK) of `ifname` in
// dotted form.
bool read_address(int fd, const char *ifname, unsigned long request, char *out)
{
    ifreq ifr;
    // An interface with no IPv4 address fails here, before the address or netmask ioctl is tried.
    if (!set_name(ifr, ifname) || !has_address(fd, ifname) || ioctl(fd, request, &ifr) != 0)
        return false;
    sockaddr_in sin;
    memcpy(&sin, &ifr.ifr_addr, sizeof sin);
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text))
        return false;
    strcpy(out, text);
    return true;
}

}  // namespace

extern "C" {

int getIpAddr(const char *ifname, char *out)
{
    Socket s(SOCK_DGRAM);
    if (s.fd() < 0) {
        printf("Fail to open socket\n");
        return -1;
    }
    if (!out || !read_address(s.fd(), ifname, SIOCGIFADDR, out)) {
        printf("Fail to lookup %s ip addr\n", ifname ? ifname : "");
        return -1;
    }
    return 0;
}

int getNetmask(const char *ifname, char *out)
{
    Socket s(SOCK_DGRAM);
    if (s.fd() < 0)
        return -1;
    if (!out || !read_address(s.fd(), ifname, SIOCGIFNETMASK, out)) {
        printf("Fail to lookup %s netmask\n", ifname ? ifname : "");
        return -1;
    }
    return 0;
}

int getMacAddr(const char *ifname, char *out)
{
    if (!ifname || !*ifname || !out)
        return 0;
    // The LAN and WAN VLANs report the stored MAC (return 1) instead of the hardware one (return
    // 0). A null or empty name or null `out` returns 0 with nothing written, and failure returns
    // -1. `out` needs kMacText + 1 (18) bytes.
    const char *key = strcmp(ifname, "vlan0001") == 0   ? "LanMacAddr"
                      : strcmp(ifname, "vlan0002") == 0 ? "WanMacAddr"
                                                          : nullptr;
    if (key) {
        snprintf(out, kMacText + 1, "%s", qd::cfg::get(key));
        return 1;
    }
    Socket s(SOCK_DGRAM);
    ifreq ifr;
    if (s.fd() < 0 || !set_name(ifr, ifname) || ioctl(s.fd(), SIOCGIFHWADDR, &ifr) != 0) {
        fprintf(stderr, "Get %s MAC address failed!!\n", ifname);
        return -1;
    }
    const auto *m = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
    snprintf(out, kMacText + 1, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return 0;
}

int getDefaultGw(char *out)
{
    qd::run(qd::format("cp /proc/net/route %s", kRouteCopy));
    FILE *f = fopen(kRouteCopy, "r");
    if (!f) {
        unlink(kRouteCopy);
        return -1;
    }
    bool found = false;
    bool heading = true;
    char line[256];
    while (!found && fgets(line, sizeof line, f)) {
        bool whole = strchr(line, '\n') != nullptr;
        if (!whole) {  // longer than any line of the table: skip the rest
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {
            }
        }
        if (heading) {
            heading = false;
            continue;
        }
        char ifname[64];
        // dest starts at 1 so that a line whose destination field does not parse is never taken
        // for the default route (destination 0); n >= 3 makes sure the gateway was read.
        unsigned long dest = 1, gateway = 0, mask;
        unsigned flags;
        int refcnt, use, metric, mtu, window, irtt;
        int n = sscanf(line, "%63s%lx%lx%X%d%d%d%lx%d%d%d", ifname, &dest, &gateway, &flags, &refcnt, &use,
                       &metric, &mask, &mtu, &window, &irtt);
        if (n >= 3 && dest == 0) {
            in_addr a{};
            // On a little-endian host a gateway field of "0101A8C0" is the value 0xC0A80101, whose
            // bytes in memory are C0 A8 01 01, so inet_ntop prints 192.168.1.1.
            a.s_addr = static_cast<uint32_t>(gateway);  // the table shows the address as stored
            char text[INET_ADDRSTRLEN];
            if (out && inet_ntop(AF_INET, &a, text, sizeof text)) {
                strcpy(out, text);
                found = true;
            }
        }
    }
    fclose(f);
    if (!found)
        unlink(kRouteCopy);
    return found ? 0 : -1;
}

int getWANIP(char *out)
{
    char name[10];
    if (getWanIfName2(name) != 0 || !name[0])
        return -1;
    return getIpAddr(name, out);
}

int getWanConnectionStatus(void)
{
    // An empty WanCurrentIP means not connected (0). With WanMethod "3" the link status decides;
    // any other method counts as connected (1).
    if (!*qd::cfg::get("WanCurrentIP"))
        return 0;
    if (qd::cfg::is("WanMethod", "3"))
        return getWanLinkStatus();
    return 1;
}

void getDnsServer1(void)
{
}

}  // extern "C"
