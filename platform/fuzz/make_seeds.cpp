// Writes the seed corpus of records_fuzz into the folder given: credential
// answers (WPA2, WEP, none, several entries) and station tables (empty,
// two stations, full), each behind its selector byte.
#include <cstdio>
#include <cstring>
#include <string>

#include "wifi_records.h"

using namespace qd::hw::records;

namespace {

// Writes the selector byte, then n bytes of the record. records_fuzz reads an even selector as a
// credential answer and an odd one as a station table. A file that cannot be opened is skipped
// without a message.
void write_seed(const std::string &dir, const char *name, unsigned char selector, const void *p, size_t n)
{
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fputc(selector, f);
    fwrite(p, 1, n, f);
    fclose(f);
}

// Fills one credential entry. ssid must fit the 32-byte field and key the 64-byte one, since both
// are copied by their strlen. Bytes past the new lengths keep what an earlier call left.
void entry(WscCredentialEntry &e, const char *ssid, unsigned auth, unsigned enc, unsigned index, const char *key)
{
    e.ssid_length = static_cast<uint32_t>(strlen(ssid));
    memcpy(e.ssid, ssid, strlen(ssid));
    e.auth = static_cast<uint16_t>(auth);
    e.encryption = static_cast<uint16_t>(enc);
    e.key_index = static_cast<uint8_t>(index);
    e.key_length = static_cast<uint8_t>(strlen(key));
    memcpy(e.key, key, strlen(key));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: wifi_fuzz_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    WscCredentialRecord r;
    memset(&r, 0, sizeof r);
    write_seed(dir, "credential-none", 0, &r, sizeof r);
    r.count = 1;
    entry(r.entry[0], "HomeNet", 34, 8, 1, "a passphrase");
    write_seed(dir, "credential-wpa2", 0, &r, sizeof r);
    // Only the header and entry 0, 128 bytes, which is exactly the length decode_credential needs
    // for current 0.
    write_seed(dir, "credential-short", 0, &r, 8 + sizeof(WscCredentialEntry));
    entry(r.entry[0], "Old", 1, 2, 2, "abcde");
    write_seed(dir, "credential-wep", 0, &r, sizeof r);
    r.count = 3;
    r.current = 2;
    entry(r.entry[1], "Second", 32, 12, 1, "tkip and aes");
    entry(r.entry[2], "ThirdSSIDofThirtyTwoBytes_______", 32, 8, 1,
          "a key of sixty-four characters, which is the longest one taken");
    write_seed(dir, "credential-three", 0, &r, sizeof r);

    StationTable t;
    memset(&t, 0, sizeof t);
    write_seed(dir, "stations-none", 1, &t, sizeof t);
    // Every MAC is 02:00:00:00:00 followed by i + 1, so none is all zero and all 32 slots count as
    // in use.
    for (unsigned i = 0; i < 32; ++i) {
        t.entry[i].mac[0] = 0x02;
        t.entry[i].mac[5] = static_cast<uint8_t>(i + 1);
        t.entry[i].state = 3;
        t.entry[i].phy_mode = static_cast<uint8_t>(i % 10);
    }
    write_seed(dir, "stations-full", 1, &t, sizeof t);
    // The first 80 bytes, two whole entries of the full table.
    write_seed(dir, "stations-two", 1, &t, 2 * sizeof(StationEntry));
    return 0;
}
