// radiocfg: the Wi-Fi driver's profiles from the configuration store.
//
// /tmp/wifi_config (2.4 GHz, ra0..ra3) and /tmp/wifi_config_5g (5 GHz,
// rai0..rai3) are "Default" and one NAME=VALUE line per driver setting, in
// the order of the mapping table.  Before any profile is written the
// first-boot step makes the factory wireless identity when the device has
// none yet.
//
// The program's logic as a library (radiocfg_core), so that tests call it.
#pragma once

#include <array>
#include <string>

namespace radiocfg {

constexpr const char *kProfile24 = "/tmp/wifi_config";
constexpr const char *kProfile5 = "/tmp/wifi_config_5g";
constexpr const char *kDfsBlockFile = "/tmp/dfs_block";
// Taken (flock, exclusive) around the first-boot step, so that two first
// runs at once make one identity.
constexpr const char *kIdentityLock = "/var/run/radiocfg_identity.lock";
// The longest value the profile takes for one setting.
constexpr size_t kValueMax = 128;

// How a row's value is made; Plain is the stored value of its store key.
enum class Rule {
    Plain,
    Ssid,                // the BSS block instead of an SSID line
    AccessPolicy,        // AccessPolicy0..3
    RekeyInterval,       // minutes times 60
    RekeyMethod,         // DISABLE or TIME
    ApCliEnable,         // "0" only for "0"
    CountryRegion,       // 2.4 GHz: from Region (JP 1), stored back
    CountryCode,         // from Region (EU: FR), stored back
    Channel,             // 1 under automatic choice; 5 GHz: the DFS rule
    AutoChannelSelect,   // 2 for "1", else 0
    Ssidnum,             // 4
    StationKeepAlive,    // 60 for each BSS
    IgmpSnoop,           // 0;0;0
    IdleTimeout,         // at least 60 (greater than 60 kept)
    HideSSID,            // none hidden in Ozmi mode
    CountryRegionABand,  // 5 GHz: from Region, stored back
    Ieee80211h,          // 5 GHz: from Region, with RDRegion
    AutoChannelSkipList, // 5 GHz: empty
};

// One row: the driver's name, the 2.4 GHz and 5 GHz store keys, the rule.
struct Row {
    const char *driver;
    const char *key24;
    const char *key5;
    Rule rule;
};
constexpr size_t kRowCount = 118;
extern const std::array<Row, kRowCount> kRows;

// What a profile is built into: the text and the first store key whose
// value the profile cannot take (a line break or other control character,
// or more than kValueMax bytes); such a profile is never written.
struct Profile {
    std::string text;
    std::string bad_key;

    // Appends `value` of store key `key`, checked.
    void value(const std::string &key, const std::string &value);
    void raw(const char *text) { this->text += text; }
};

// The stored profile index feeding driver BSS slot 1..7 ("13040000", ...)
// for the band.
std::string slot_map(bool is5);

// The BSS block: SSIDn, WPAPSKn, Key1Strn..Key4Strn for the seven slots of
// `map`, in Ozmi mode (`ozmi`) from the Ozmi profiles.
void write_bss_block(bool ozmi, Profile &out, const std::string &map, bool is5);

// Ozmi mode: the combined per-BSS keys of the band from the Ozmi profiles
// (empty sources become "NULL", stored back).
void merge_ozmi_profiles(bool is5);

// Whether 5 GHz channel `channel` is blocked by radar detection at system
// uptime `uptime` (seconds): /tmp/dfs_block and the stored block times.
bool dfs_channel_blocked(int channel, long uptime);
// The system's uptime in whole seconds.
long uptime_seconds();

// Builds the band's profile (merging the combined keys first).
Profile build_driver_profile(bool is5);
// Builds and writes the band's profile: 0, or -1 with "Write %s failed"
// (the old file left as it was) when it cannot be written or a value is
// refused.
int write_driver_profile(bool is5);

// The first-boot step: the factory SSIDs, key, WPS PIN and identity when
// WIFIWscVendorPinCode holds no PIN yet.  0 when there is nothing to do or
// it was made, -1 when it could not be (the reason on standard error; the
// next run tries again).
int init_factory_wifi_defaults();

// The WPS PIN check digit of a seven-digit PIN body.
int wps_pin_checksum(unsigned body);
// A new eight-digit WPS PIN (body drawn from the kernel's random source,
// then its check digit).
unsigned wps_pin_draw();

// The command line: radiocfg [anything].
int radiocfg_main(int argc, char **argv);

}  // namespace radiocfg
