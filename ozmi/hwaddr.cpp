/*
 * Reads a network interface's hardware address with the SIOCGIFHWADDR request on a raw IP socket
 * opened for that one call, copying six bytes to the caller only when the request succeeds.
 */
#include "hwaddr.h"

#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ozmi {

int read_hwaddr(const char *ifname, unsigned char out[6], bool traced)
{
    const char *who = "PL_GetMacaddr";
    if (traced)
        printf("(%s) try to get [%s]'s mac address.\n", who, ifname);
    // On Linux a raw socket needs raw-socket privilege; without it the call returns -1 before any
    // request.
    int s = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (s < 0)
        return -1;
    ifreq req;
    memset(&req, 0, sizeof req);
    // At most 16 bytes of the name, always terminated.
    strncpy(req.ifr_name, ifname, sizeof req.ifr_name - 1);
    int r = ioctl(s, SIOCGIFHWADDR, &req);
    // Closed before the result is checked, so both the failing and the successful path release it.
    close(s);
    if (r != 0)
        return -2;
    memcpy(out, req.ifr_hwaddr.sa_data, 6);
    if (traced)
        printf("(%s) get [%s]'s mac [%02X:%02X:%02X:%02X:%02X:%02X]\n", who, ifname, out[0], out[1], out[2], out[3],
               out[4], out[5]);
    return 0;
}

}  // namespace ozmi
