// The records the Wi-Fi and Ethernet drivers' private requests carry
// (device backend).  Fixed-width fields in the machine's byte order, as the
// driver in the same kernel writes them; the requests and their sizes are
// listed in wifi_records.cpp.  The decoders check every length and count
// against the record before anything is copied out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qd/hw.h"

namespace qd::hw::records {

// One WPS credential: 120 bytes.
struct WscCredentialEntry {
    uint32_t ssid_length;  // bytes of ssid in use, at most 32
    char ssid[32];
    uint16_t auth;        // authentication code
    uint16_t encryption;  // encryption code
    uint8_t key_index;    // WEP key number 1 to 4
    uint8_t key_length;   // bytes of key in use, at most 64
    char key[64];
    uint8_t mac[6];  // the enrollee's or registrar's address (not used)
    uint8_t reserved[8];
};

// The credential answer of the WPS-credential and registrar-credential
// requests: 968 bytes.
constexpr size_t kCredentialsMax = 8;
struct WscCredentialRecord {
    uint32_t count;    // entries in use, at most 8; 0: the driver holds none
    uint32_t current;  // the entry that applies, below count
    WscCredentialEntry entry[kCredentialsMax];
};

// One entry of the associated-station table: 40 bytes.
struct StationEntry {
    uint8_t mac[6];
    uint8_t reserved0[10];
    uint8_t state;  // 3 while associated
    uint8_t reserved1[7];
    uint8_t phy_mode;
    uint8_t reserved2[15];
};

// The associated-station table: 32 entries, 1280 bytes; an entry whose MAC
// is all zero is not in use.
struct StationTable {
    StationEntry entry[kWifiStationsMax];
};

// The bridge-MAC request's record.
struct BridgeMacRecord {
    uint8_t mac[6];
};

static_assert(sizeof(WscCredentialEntry) == 120, "credential entry layout");
static_assert(sizeof(WscCredentialRecord) == 968, "credential record layout");
static_assert(sizeof(StationEntry) == 40, "station entry layout");
static_assert(sizeof(StationTable) == 1280, "station table layout");

// `len` bytes of a credential answer (`len` is what the driver says it
// wrote).  false with the reason in `err` when it does not fit the record;
// `out` empty when the record holds no credential.
bool decode_credential(const uint8_t *data, size_t len, std::optional<WscCredential> &out, std::string &err);
// `len` bytes of a station table: the entries in use.
bool decode_stations(const uint8_t *data, size_t len, std::vector<WifiStation> &out, std::string &err);

}  // namespace qd::hw::records
