// Secrets (keys handed to clients, passphrases): drawn from the kernel's
// random source, never from a generator seeded with the time.  Internal to
// libqdutils.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qd {

// The alphabet of randomstring's mode 0: "345678abcdefghijkmnprstuvwxy".
extern const std::string_view kKeyAlphabet;

// `len` characters of `alphabet` (at most 256 characters), each equally
// likely.  When the kernel's source cannot be read a message goes to
// standard error and the characters come from randomstring's generator.
std::string random_secret(size_t len, std::string_view alphabet);

}  // namespace qd
