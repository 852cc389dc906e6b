// What the platform layer's files share.
#pragma once

#include <string>

namespace cfgbeacon_pl {

// A text result in a function's own static buffer of 256 bytes (255
// characters and a terminator), valid until that function's next call.
char *keep(char (&buf)[256], const std::string &text);

// The channel and station counts read at most once a second (see
// wireless.cpp); tests start from nothing read.
void forget_cached();

// The address of the change of address being checked: given to the lease
// check, used by the exclusion set (modes.cpp).
extern std::string g_request_address;

// Whether `address` must be added to DHCPSExcludedIPAll when the LAN moves
// there (step 2 of the router-side change); `list` gets the list's value.
bool needs_exclusion(const std::string &address, std::string &list);

}  // namespace cfgbeacon_pl
