// The initial Blowfish state (blowfish_pi.cpp, generated).
#pragma once

#include <cstdint>

namespace qd::blowfish {

// P-array (18 words), then S-boxes 0 to 3 (256 words each).
extern const uint32_t kPi[18 + 4 * 256];

}  // namespace qd::blowfish
