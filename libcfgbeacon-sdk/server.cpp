// The listeners: one process per UDP port, each with its own pid file.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "beacon.h"
#include "qd/sys.h"

namespace cfgbeacon {

// The pid file of the listener this process is (empty in the parent), for
// the signal handlers: prepared before they can run.
char g_listener_pid_file[128] = "";

std::string pid_file(const char *ifname, int child) { return qd::format(CFGBEACON_PID_FILE_FORMAT, ifname, child); }

bool write_pid_file(const std::string &path, pid_t pid)
{
    return qd::write_pid_file(path.c_str(), static_cast<int>(pid));
}

namespace {

constexpr int kReceiveQueue = 256 * 1024;

void leave_listener()
{
    if (g_listener_pid_file[0])
        unlink(g_listener_pid_file);
    g_listener_pid_file[0] = '\0';
}

// The file goes with the listener however it ends: returning, exit() (the
// platform layer's commit and restart), or a signal (main.cpp).
void become_listener(const char *ifname, int child)
{
    static bool registered = false;
    std::string path = pid_file(ifname, child);
    if (path.size() < sizeof g_listener_pid_file)
        memcpy(g_listener_pid_file, path.c_str(), path.size() + 1);
    if (!registered && atexit(leave_listener) == 0)
        registered = true;
}

// The listener of a port, in a process of its own; its exit status is the
// listener's result.
pid_t fork_listener(const char *ifname, unsigned short port, int child)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int r = standalone_cfgbeacon_server(ifname, port, child);
        fflush(stdout);
        _exit(r < 0 ? 1 : 0);
    }
    if (pid > 0)
        write_pid_file(pid_file(ifname, child), pid);
    return pid;
}

}  // namespace
}  // namespace cfgbeacon

using namespace cfgbeacon;

extern "C" {

int standalone_cfgbeacon_server(const char *a_pIfname, unsigned short a_usPort, int a_iChild)
{
    become_listener(a_pIfname, a_iChild);
    // The file names this process, whether a parent wrote it or not.
    write_pid_file(g_listener_pid_file, getpid());
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        perror("cfgbeacon: socket");
        leave_listener();
        return -1;
    }
    int one = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Room for a burst of requests while the listener waits for the CPU
    // (the kernel's limit, net.core.rmem_max, still applies).
    int queue = kReceiveQueue;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
    char dev[IFNAMSIZ];
    memset(dev, 0, sizeof dev);
    strncpy(dev, a_pIfname, sizeof dev - 1);
    sockaddr_in me;
    memset(&me, 0, sizeof me);
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_ANY);
    me.sin_port = htons(a_usPort);
    ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    memcpy(ifr.ifr_name, dev, sizeof ifr.ifr_name);
    if (setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, dev, sizeof dev) < 0 ||
        bind(sock, reinterpret_cast<sockaddr *>(&me), sizeof me) < 0 || ioctl(sock, SIOCGIFHWADDR, &ifr) < 0) {
        fprintf(stderr, "cfgbeacon: %s port %u: %s\n", a_pIfname, a_usPort, strerror(errno));
        close(sock);
        leave_listener();
        return -1;
    }

    static unsigned char buf[CFGBEACON_PAYLOAD_MAX];
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(sock, &set);
        if (select(sock + 1, &set, nullptr, nullptr, nullptr) <= 0)
            continue;
        sockaddr_in from;
        socklen_t from_len = sizeof from;
        // MSG_TRUNC: the datagram's real length, so that one longer than
        // the buffer is seen as such (and dropped) instead of handled cut.
        ssize_t n = recvfrom(sock, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0)
            continue;
        int r = DecodeCfgbeaconMessage(sock, buf, n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n),
                                       ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        fflush(stdout);
        if (r == 1)
            break;
    }
    DPL_CommitRestart();
    close(sock);
    leave_listener();
    return 0;
}

int start_cfgbeacon_server(const char *a_pIfname)
{
    ip_id = static_cast<uint16_t>(time(nullptr) & 0xFFFF);
    unsigned int opts = return_option();
    if (opts & CFGBEACON_OPT_NOSTANDALONE)
        return 0;
    if (opts & CFGBEACON_OPT_NOFORK)
        return standalone_cfgbeacon_server(a_pIfname, CFGBEACON_PORT0, 0);
    if (fork_listener(a_pIfname, CFGBEACON_PORT0, 0) < 0)
        return standalone_cfgbeacon_server(a_pIfname, CFGBEACON_PORT0, 0);
    // The first port has its listener: without a second process this one
    // serves the second port (not the first again).
    if (fork_listener(a_pIfname, CFGBEACON_PORT1, 1) < 0)
        return standalone_cfgbeacon_server(a_pIfname, CFGBEACON_PORT1, 1);
    return 0;
}

}  // extern "C"
