// Serialised forms of the store: the flash image slots and the settings
// files of save_config()/load_config().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records.h"

namespace qd::store {

// Flash: the "nvram" partition holds two slots of kSlotSize bytes.  A commit
// writes the slot that does not hold the newest valid image, with the next
// sequence number; the newest valid slot is the committed state.
//
// Slot layout (little-endian): "QDNV", format 1, sequence, records length,
// CRC-32 of the records, CRC-32 of the 20 bytes before it, 8 zero bytes,
// then the records.
std::string make_slot(uint32_t seq, std::string_view records);

// Blank: the header is erased flash (all 0xFF), the slot was never written.
// Corrupt: anything else that is not a whole image whose records parse,
// whatever its checksums say.
struct Slot {
    enum State { Blank, Corrupt, Valid } state = Blank;
    uint32_t seq = 0;
    Entries entries;
    std::string why;  // for Corrupt
};
Slot read_slot(const unsigned char *buf, size_t len);

// True when sequence number a is newer than b (wrapping).
inline bool seq_newer(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// Settings files: "QDNVCFG1", records length, CRC-32 of the records, record
// count, 4 zero bytes (all little-endian 32-bit), then the records.
constexpr size_t kFileHeader = 24;
std::string make_settings_file(const Entries &entries);
bool read_settings_file(std::string_view bytes, Entries &out, std::string &err);

}  // namespace qd::store
