/*
 * Builds and checks the two byte forms of the settings: flash slots (make_slot, read_slot) and
 * settings files (make_settings_file, read_settings_file). Both wrap a record area from
 * encode_records with a little-endian header that holds its length and CRC-32. The readers check
 * the header first, then the checksum, and only then parse the records, and they give back a
 * reason for each rejection.
 */
#include "image.h"

#include <cstring>

#include "qd/sys.h"

namespace qd::store {
namespace {

constexpr char kSlotMagic[4] = {'Q', 'D', 'N', 'V'};
constexpr uint32_t kSlotFormat = 1;
constexpr char kFileMagic[8] = {'Q', 'D', 'N', 'V', 'C', 'F', 'G', '1'};

}  // namespace

std::string make_slot(uint32_t seq, std::string_view records)
{
    // The buffer starts zero-filled, so the header bytes after the six written fields stay zero.
    std::string out(kImageHeader, '\0');
    auto *h = reinterpret_cast<unsigned char *>(&out[0]);
    memcpy(h, kSlotMagic, 4);
    put_le32(h + 4, kSlotFormat);
    put_le32(h + 8, seq);
    put_le32(h + 12, static_cast<uint32_t>(records.size()));
    put_le32(h + 16, crc32(records.data(), records.size()));
    // The header checksum covers the 20 bytes before it, which include the records checksum, so a
    // change to any header field is caught.
    put_le32(h + 20, crc32(h, 20));
    out.append(records.data(), records.size());
    return out;
}

Slot read_slot(const unsigned char *buf, size_t len)
{
    Slot s;
    if (len < kImageHeader) {
        s.state = Slot::Corrupt;
        s.why = "short slot";
        return s;
    }
    // Only erased flash is blank.  Zeros are written data: a header of
    // zeros is a damaged image, not an empty slot.
    auto header_all = [buf](unsigned char b) {
        for (size_t i = 0; i < kImageHeader; ++i) {
            if (buf[i] != b)
                return false;
        }
        return true;
    };
    if (header_all(0xFF)) {
        s.state = Slot::Blank;
        return s;
    }
    // From here every early return leaves the slot Corrupt, with `why` set.
    s.state = Slot::Corrupt;
    if (header_all(0x00)) {
        s.why = "zeroed header";
        return s;
    }
    if (memcmp(buf, kSlotMagic, 4) != 0) {
        s.why = "bad magic";
        return s;
    }
    // The header checksum is checked before the format and length fields are trusted.
    if (get_le32(buf + 20) != crc32(buf, 20)) {
        s.why = "header checksum mismatch";
        return s;
    }
    if (get_le32(buf + 4) != kSlotFormat) {
        s.why = "unknown format";
        return s;
    }
    uint32_t n = get_le32(buf + 12);
    // n is bounded by the store's capacity and by the bytes actually present after the header, so
    // crc32 never reads past buf; len - kImageHeader cannot underflow because of the check at the
    // top.
    if (n > kCapacity || n > len - kImageHeader) {
        s.why = "bad length";
        return s;
    }
    const unsigned char *rec = buf + kImageHeader;
    if (get_le32(buf + 16) != crc32(rec, n)) {
        s.why = "checksum mismatch";
        return s;
    }
    // parse_records has already set `why`, and the state stays Corrupt.
    if (!parse_records(reinterpret_cast<const char *>(rec), n, s.entries, s.why))
        return s;
    // seq is set only for a Valid slot; Blank and Corrupt slots keep 0.
    s.seq = get_le32(buf + 8);
    s.state = Slot::Valid;
    return s;
}

std::string make_settings_file(const Entries &entries)
{
    std::string records = encode_records(entries);
    std::string out(kFileHeader, '\0');
    auto *h = reinterpret_cast<unsigned char *>(&out[0]);
    memcpy(h, kFileMagic, 8);
    put_le32(h + 8, static_cast<uint32_t>(records.size()));
    put_le32(h + 12, crc32(records.data(), records.size()));
    // The record count is checked against the parsed result when the file is read back.
    put_le32(h + 16, static_cast<uint32_t>(entries.size()));
    out += records;
    return out;
}

bool read_settings_file(std::string_view bytes, Entries &out, std::string &err)
{
    if (bytes.size() < kFileHeader || memcmp(bytes.data(), kFileMagic, 8) != 0) {
        err = "not a settings file";
        return false;
    }
    const auto *h = reinterpret_cast<const unsigned char *>(bytes.data());
    uint32_t n = get_le32(h + 8);
    if (n > kCapacity) {
        err = "settings larger than the store";
        return false;
    }
    // The file must be exactly kFileHeader + n bytes: for example, n = 100 accepts only a 124-byte
    // file.
    if (bytes.size() - kFileHeader < n) {
        err = "truncated settings file";
        return false;
    }
    if (bytes.size() - kFileHeader > n) {
        err = "trailing bytes after the settings";
        return false;
    }
    const char *rec = bytes.data() + kFileHeader;
    if (get_le32(h + 12) != crc32(rec, n)) {
        err = "settings file checksum mismatch";
        return false;
    }
    if (!parse_records(rec, n, out, err))
        return false;
    // The count is compared only after parsing, so a count that disagrees fails even when the
    // checksum matches.
    if (out.size() != get_le32(h + 16)) {
        err = "settings file record count mismatch";
        return false;
    }
    return true;
}

}  // namespace qd::store
