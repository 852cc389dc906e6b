// The per-SSID list keys: one value per driver slot, built from the
// per-slot keys the web pages write (WIFISsid1, WIFIWPAPSK3, ...), and
// which slot the main interface ra0 carries.
#include <array>
#include <string>

#include "qdutils.h"
#include "wlan.h"

namespace {

using qd::wlan::Band;
namespace cfg = qd::cfg;

bool on(const Band &b, const char *name)
{
    return cfg::on(b.key(name));
}

// A list key and its per-slot keys, in the order of slots 1, 2, 3, 4, 0.
struct ListRow {
    std::string target;
    std::array<std::string, 5> sources;
};

std::array<ListRow, 15> list_rows()
{
    std::array<ListRow, 15> rows;
    size_t r = 0;
    for (int n = 1; n <= 4; ++n) {
        for (const char *type : {"", "Type"}) {
            std::string target = qd::format("WIFIWEPKey%d%s", n, type);
            rows[r++] = {target, {target + "_S1", target + "_S2", target + "_S3", target + "_S4", target + "_S0"}};
        }
    }
    for (const char *target : {"WIFIWPAPSK", "WIFIWEPKeyIndex", "WIFIAuthType", "WIFIEncrypType", "WIFISsid",
                               "WIFIGuestPort"}) {
        std::string t = target;
        rows[r++] = {t, {t + "1", t + "2", t + "3", t + "4", t + "0"}};
    }
    rows[r++] = {"WIFIHideSSID",
                 {"WIFIHideSSID1", "WIFIHideSSID1", "WIFIHideSSID1", "WIFIHideSSID1", "WIFIHideSSID1"}};
    return rows;
}

// Which slot's value the first entry (ra0) takes: index into the sources
// (0: slot 1, 2: slot 3, 4: slot 0).
size_t first_entry_source(const Band &b)
{
    if (cfg::num("WIFIWscConfStatus") != 2)
        return 0;
    bool s0 = on(b, "WIFISsid0Enable"), s1 = on(b, "WIFISsid1Enable"), s3 = on(b, "WIFISsid3Enable");
    if (cfg::num("WIFISecMode") == 1 || (!s1 && !s3))
        return 4;
    if ((s3 || s0) && ((!s0 && !s1) || (s0 && !s1)))
        return 2;
    return 0;
}

int merge(const Band &b)
{
    size_t first = first_entry_source(b);
    for (const ListRow &row : list_rows()) {
        std::array<std::string, 5> v;
        for (size_t i = 0; i < v.size(); ++i) {
            std::string key = b.key(row.sources[i].c_str());
            v[i] = cfg::str(key);
            if (v[i].empty()) {
                v[i] = "NULL";
                cfg::set(key, v[i]);
            }
        }
        // Driver slots: ra0, ra1 (slot 3), ra2 (slot 0), ra3 (slot 4), and
        // three unused ones that repeat slot 0.
        cfg::set(b.key(row.target.c_str()), qd::format("%s;%s;%s;%s;%s;%s;%s;", v[first].c_str(), v[2].c_str(),
                                                       v[4].c_str(), v[3].c_str(), v[4].c_str(), v[4].c_str(),
                                                       v[4].c_str()));
    }
    return 0;
}

int ra0_slot(const Band &b)
{
    if (cfg::num("WIFIOZMIMode") == 1 || cfg::num("WIFIWscConfStatus") != 2)
        return 1;
    bool s1 = on(b, "WIFISsid1Enable"), s2 = on(b, "WIFISsid2Enable"), s3 = on(b, "WIFISsid3Enable");
    if (cfg::num("WIFISecMode") == 1 || (!s1 && !s2 && !s3))
        return 0;
    return s1 ? 1 : s2 ? 2 : 3;
}

}  // namespace

extern "C" {

int GetRa0SSIDIdx(void) { return ra0_slot(qd::wlan::k24); }
int GetRa0SSIDIdx_5g(void) { return ra0_slot(qd::wlan::k5); }
int mergeWIFINvram(void) { return merge(qd::wlan::k24); }
int mergeWIFINvram_5g(void) { return merge(qd::wlan::k5); }

}  // extern "C"
