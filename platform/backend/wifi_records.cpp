// Decoding the Wi-Fi driver's answers (wifi_records.h).
//
// A driver answer is trusted no further than its record: a credential that
// came from an external registrar passes through the driver unchanged, so
// its lengths are checked like a packet's.
#include "wifi_records.h"

#include <cstring>

#include "qd/sys.h"

namespace qd::hw::records {
namespace {

// True when each of the n bytes is zero, and so also when n is 0. decode_stations uses it to tell
// an unused table slot.
bool all_zero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

}  // namespace

bool decode_credential(const uint8_t *data, size_t len, std::optional<WscCredential> &out, std::string &err)
{
    // Cleared first so that every refusal below leaves out empty; the fuzz target aborts if a
    // refused answer still yields a credential.
    out.reset();
    WscCredentialRecord rec;
    if (len > sizeof rec) {
        err = format("credential answer of %zu bytes, longer than its record (%zu)", len, sizeof rec);
        return false;
    }
    // The count and current words must be present, so an answer of 7 bytes or fewer is refused
    // before they are read.
    if (len < offsetof(WscCredentialRecord, entry)) {
        err = format("credential answer of %zu bytes, shorter than its header", len);
        return false;
    }
    // Zero-filling first makes every byte past len read as zero, so a short answer leaves no field
    // of rec unset.
    memset(&rec, 0, sizeof rec);
    memcpy(&rec, data, len);
    // A record holding no credential succeeds with out still empty.
    if (rec.count == 0)
        return true;
    if (rec.count > kCredentialsMax || rec.current >= rec.count) {
        err = format("credential answer with %u entries (entry %u applies), at most %zu", rec.count, rec.current,
                     kCredentialsMax);
        return false;
    }
    // Only the entry that applies has to lie inside the answer. With current 2 the answer must
    // reach 8 + 3 * 120 = 368 bytes, and later entries may be cut off.
    size_t end = offsetof(WscCredentialRecord, entry) + (rec.current + 1) * sizeof(WscCredentialEntry);
    if (len < end) {
        err = format("credential answer of %zu bytes ends before its entry %u", len, rec.current);
        return false;
    }
    const WscCredentialEntry &e = rec.entry[rec.current];
    if (e.ssid_length == 0 || e.ssid_length > sizeof e.ssid) {
        err = format("credential with an SSID of %u bytes (1 to %zu)", e.ssid_length, sizeof e.ssid);
        return false;
    }
    if (e.key_length > sizeof e.key) {
        err = format("credential with a key of %u bytes (at most %zu)", e.key_length, sizeof e.key);
        return false;
    }
    WscCredential c;
    c.ssid.assign(e.ssid, e.ssid_length);
    c.key.assign(e.key, e.key_length);
    // The length checks still allow NUL bytes inside the in-use part. Such a credential is refused
    // rather than returned.
    if (c.ssid.find('\0') != std::string::npos || c.key.find('\0') != std::string::npos) {
        err = "credential with a NUL byte in its SSID or key";
        return false;
    }
    c.auth = e.auth;
    c.encryption = e.encryption;
    c.key_index = e.key_index;
    out = std::move(c);
    return true;
}

bool decode_stations(const uint8_t *data, size_t len, std::vector<WifiStation> &out, std::string &err)
{
    out.clear();
    StationTable table;
    if (len > sizeof table) {
        err = format("station table of %zu bytes, longer than its record (%zu)", len, sizeof table);
        return false;
    }
    // Zero bytes pass as an empty table. 80 bytes are two whole entries, while 81 are refused.
    if (len % sizeof(StationEntry) != 0) {
        err = format("station table of %zu bytes, not whole entries of %zu", len, sizeof(StationEntry));
        return false;
    }
    memset(&table, 0, sizeof table);
    memcpy(&table, data, len);
    // Slots beyond len were zero-filled above, so their all-zero MAC skips them like the driver's
    // unused slots.
    for (const StationEntry &e : table.entry) {
        if (all_zero(e.mac, sizeof e.mac))
            continue;
        WifiStation s;
        memcpy(s.mac, e.mac, sizeof s.mac);
        s.state = e.state;
        s.phy_mode = e.phy_mode;
        out.push_back(s);
    }
    return true;
}

}  // namespace qd::hw::records
