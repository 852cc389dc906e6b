// libFuzzer target: the decoders of the Wi-Fi driver's answers
// (backend/wifi_records.h).  A credential comes from an external registrar
// through the driver unchanged, so its record is decoded like a packet.
//
// The first byte chooses the record (even: a credential answer, odd: a
// station table); the rest is the driver's answer, its length the length
// the driver reports.  Whatever is accepted must keep the record's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "wifi_records.h"

using namespace qd::hw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t *answer = data + 1;
    size_t len = size - 1;
    std::string err;
    if ((data[0] & 1) == 0) {
        std::optional<WscCredential> c;
        if (records::decode_credential(answer, len, c, err) && c) {
            if (c->ssid.empty() || c->ssid.size() > kWscSsidMax || c->key.size() > kWscKeyMax ||
                c->ssid.find('\0') != std::string::npos || c->key.find('\0') != std::string::npos)
                abort();
        } else if (c) {
            abort();  // refused, yet something came out
        }
    } else {
        std::vector<WifiStation> s;
        if (records::decode_stations(answer, len, s, err)) {
            if (s.size() > kWifiStationsMax)
                abort();
            for (const auto &st : s)
                if (!(st.mac[0] | st.mac[1] | st.mac[2] | st.mac[3] | st.mac[4] | st.mac[5]))
                    abort();
        } else if (!s.empty()) {
            abort();
        }
    }
    return 0;
}
