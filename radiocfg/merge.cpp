// Ozmi mode: the combined per-BSS keys (seven fields, each ended by ";")
// from the Ozmi profiles 1 to 3, the guest profile 4 and the placeholder
// profile 0.  Which Ozmi profile the first two BSSes carry depends on the
// Ozmi encryption type and on AES support.
#include <string>
#include <vector>

#include "qd/cfg.h"
#include "qd/sys.h"
#include "radiocfg.h"

namespace radiocfg {

namespace cfg = qd::cfg;

namespace {

// Which sources feed the first two fields, and what the guest field is.
enum class Pick { psk_auth_enc, wep, ssid, hide_guest };

struct MergeRow {
    std::string target;
    std::string p2, p1, p3, p4, p0;  // the five sources, read in this order
    Pick pick;
    std::string guest;  // G (for hide_guest: the row's P4 value)
};

std::vector<MergeRow> merge_rows()
{
    std::vector<MergeRow> rows;
    for (int n = 1; n <= 4; ++n) {
        std::string oz = qd::format("WIFIOZMIWEPKey%d_S", n);
        rows.push_back({qd::format("WIFIWEPKey%d", n), oz + "2", oz + "1", oz + "3", oz + "4",
                        qd::format("WIFIWEPKey%d_S0", n), Pick::wep, qd::format("WIFIWEPKey%d_S4", n)});
    }
    for (int n = 1; n <= 4; ++n) {
        std::string oz = qd::format("WIFIOZMIWEPKey%dType_S", n);
        rows.push_back({qd::format("WIFIWEPKey%dType", n), oz + "2", oz + "1", oz + "3", oz + "4",
                        qd::format("WIFIWEPKey%dType_S0", n), Pick::wep, qd::format("WIFIWEPKey%dType_S4", n)});
    }
    rows.push_back({"WIFIWPAPSK", "WIFIOZMIWPAPSK2", "WIFIOZMIWPAPSK1", "WIFIOZMIWPAPSK3", "WIFIWPAPSK4",
                    "WIFIWPAPSK0", Pick::psk_auth_enc, "WIFIWPAPSK4"});
    rows.push_back({"WIFIWEPKeyIndex", "WIFIOZMIWEPKeyIndex2", "WIFIOZMIWEPKeyIndex1", "WIFIOZMIWEPKeyIndex3",
                    "WIFIOZMIWEPKeyIndex4", "WIFIWEPKeyIndex0", Pick::wep, "WIFIWEPKeyIndex4"});
    rows.push_back({"WIFIAuthType", "WIFIOZMIAuthType2", "WIFIOZMIAuthType1", "WIFIOZMIAuthType3",
                    "WIFIOZMIAuthType4", "WIFIAuthType0", Pick::psk_auth_enc, "WIFIAuthType4"});
    rows.push_back({"WIFIEncrypType", "WIFIOZMIEncrypType2", "WIFIOZMIEncrypType1", "WIFIOZMIEncrypType3",
                    "WIFIOZMIEncrypType4", "WIFIEncrypType0", Pick::psk_auth_enc, "WIFIEncrypType4"});
    rows.push_back({"WIFISsid", "WIFIOZMISSID2", "WIFIOZMISSID1", "WIFIOZMISSID3", "WIFIOZMISSID4", "WIFISsid0",
                    Pick::ssid, "WIFISsid4"});
    rows.push_back({"WIFIHideSSID", "WIFIHideSSID4", "WIFIHideSSID4", "WIFIHideSSID4", "WIFIHideSSID4",
                    "WIFIHideSSID1", Pick::hide_guest, ""});
    rows.push_back({"WIFIGuestPort", "WIFIGuestPort2", "WIFIGuestPort1", "WIFIGuestPort3", "WIFIGuestPort4",
                    "WIFIGuestPort0", Pick::hide_guest, ""});
    return rows;
}

// The source's value; an empty one becomes "NULL", in the store too.
std::string source(const std::string &key)
{
    std::string v = cfg::str(key);
    if (v.empty()) {
        v = "NULL";
        cfg::set(key, v);
    }
    return v;
}

}  // namespace

void merge_ozmi_profiles(bool is5)
{
    const std::string sfx = is5 ? "_5g" : "";
    int e = cfg::num("WIFIOZMIEncryptionType" + sfx);
    int s = cfg::num("WIFIOZMISupportAES" + sfx);
    for (const MergeRow &row : merge_rows()) {
        std::string p2 = source(row.p2 + sfx), p1 = source(row.p1 + sfx), p3 = source(row.p3 + sfx);
        std::string p4 = source(row.p4 + sfx), p0 = source(row.p0 + sfx);
        std::string f1, f2, g;
        switch (row.pick) {
        case Pick::psk_auth_enc:
            f1 = p1, f2 = p3;
            break;
        case Pick::wep:
            f1 = p2, f2 = e == 1 ? p4 : p3;
            break;
        case Pick::ssid:
            f1 = s == 1 ? p2 : p1;
            f2 = e == 1 ? p4 : p3;
            break;
        case Pick::hide_guest:
            f1 = p2, f2 = p3;
            break;
        }
        // The guest value is read as it is: unset stays empty.
        g = row.pick == Pick::hide_guest ? p4 : cfg::str(row.guest + sfx);
        std::string text = qd::format("%s;%s;%s;%s;%s;%s;%s;", f1.c_str(), f2.c_str(), p0.c_str(), g.c_str(),
                                      p0.c_str(), p0.c_str(), p0.c_str());
        cfg::set(row.target + sfx, text == ";;;" ? std::string() : text);
    }
}

}  // namespace radiocfg
