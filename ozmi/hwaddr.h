// The hardware address of a network interface, as both setup daemons read
// it: SIOCGIFHWADDR on a raw IP socket.
#pragma once

namespace ozmi {

// 0; -1 when the socket cannot be opened, -2 when the request fails (`out`
// is then left as it was).  With `traced` the two lines of the access-point
// daemon go to standard output around the request.
int read_hwaddr(const char *ifname, unsigned char out[6], bool traced);

}  // namespace ozmi
