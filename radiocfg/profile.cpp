// One radio's driver profile: the rows of the mapping table in order, the
// BSS block in place of the SSID row, the settings made from others (rekey
// time, country codes, the 5 GHz channel under radar detection), written
// whole or not at all.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"
#include "radiocfg.h"

namespace radiocfg {

namespace cfg = qd::cfg;

namespace {

// Store keys of the 5 GHz radio carry the suffix "_5g", so "WIFIRekeyInterval" becomes
// "WIFIRekeyInterval_5g" there and stays as it is for 2.4 GHz.
std::string key_of(const char *name, bool is5)
{
    return is5 ? std::string(name) + "_5g" : std::string(name);
}


// Radar-detection (DFS) channels of the 5 GHz band.
bool is_dfs_channel(int ch)
{
    static const int kDfs[] = {52, 56, 60, 64, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140};
    for (int c : kDfs)
        if (c == ch)
            return true;
    return false;
}

bool all_digits(const std::string &s)
{
    // An empty string counts as not numeric, so "Ch: ..." and "Remain: sec;" are both refused.
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A line of /tmp/dfs_block, "Ch52: Remain:1800 sec;": the channel and the
// remaining time's text; false for a line not of that form.
bool parse_dfs_line(const std::string &line, int &channel, std::string &remain)
{
    // Traced on "Ch52: Remain:1800 sec;": the first space is at 5, the channel text "52:" loses
    // its colon, the next space starts " sec;", and the middle word "Remain:1800" gives the
    // remaining time "1800" after its colon.
    size_t a = line.find(' ');
    if (a == std::string::npos || line.compare(0, 2, "Ch") != 0)
        return false;
    std::string first = line.substr(2, a - 2);
    if (!first.empty() && first.back() == ':')
        first.pop_back();
    size_t b = line.find(' ', a + 1);
    // A channel of at most three digits and a time of at most nine keep atoi here and atol in
    // dfs_channel_blocked within range.
    if (!all_digits(first) || first.size() > 3 || b == std::string::npos || line.compare(b, 5, " sec;") != 0)
        return false;
    std::string second = line.substr(a + 1, b - a - 1);
    size_t colon = second.find(':');
    if (colon == std::string::npos)
        return false;
    remain = second.substr(colon + 1);
    if (!all_digits(remain) || remain.size() > 9)
        return false;
    channel = atoi(first.c_str());
    return true;
}

// A value the profile takes: no line break or other control character
// (it would start a setting of its own), at most kValueMax bytes.
bool fits(const std::string &v)
{
    // The length is checked before the character scan.
    if (v.size() > kValueMax)
        return false;
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Only the value is appended; build_driver_profile writes "NAME=" before it and the line break
// after it.
void row_value(const Row &row, bool is5, bool ozmi, Profile &out)
{
    const std::string key = is5 ? row.key5 : row.key24;
    auto stored = [&] { out.value(key, cfg::str(key)); };
    std::string region = cfg::str("Region");
    switch (row.rule) {
    case Rule::Plain:
        stored();
        break;
    case Rule::Ssid:
        break;  // the caller writes the BSS block
    // The driver's "AccessPolicy0=" comes from the row, then policies 1 and 2 follow on lines of
    // their own. Policy 1 is "1" only for an exclusive Ozmi SSID, and policy 3 is always 0.
    case Rule::AccessPolicy: {
        std::string v = cfg::str(key);
        bool exclusive = ozmi && cfg::is(key_of("WIFIOZMIExclusiveSSID", is5), "1");
        out.value(key, v);
        out.raw("\nAccessPolicy1=");
        out.value(key, exclusive ? std::string("1") : v);
        out.raw("\nAccessPolicy2=");
        out.value(key, v);
        out.raw("\nAccessPolicy3=0");
        break;
    }
    case Rule::RekeyInterval:
    case Rule::RekeyMethod: {
        // The interval is minutes from the Ozmi or the plain key. For example, "30" gives 1800.
        // Only the exact text "0" gives DISABLE. The product is taken in long long so that large
        // minute counts do not overflow int.
        std::string minutes_key = key_of(ozmi ? "WIFIOZMIRekeyInterval" : "WIFIRekeyInterval", is5);
        std::string minutes = cfg::str(minutes_key);
        if (row.rule == Rule::RekeyMethod)
            out.raw(minutes == "0" ? "DISABLE" : "TIME");
        else
            out.raw(qd::format("%lld", static_cast<long long>(atoi(minutes.c_str())) * 60).c_str());
        break;
    }
    case Rule::ApCliEnable:
        // Any stored text other than "0" gives "1".
        out.raw(cfg::is(key, "0") ? "0" : "1");
        break;
    case Rule::CountryRegion:
        if (is5) {
            stored();
        } else {
            // Written back so that the store holds what the profile says.
            const char *v = region == "JP" ? "1" : "0";
            cfg::set(key, v);
            out.raw(v);
        }
        break;
    case Rule::CountryCode: {
        // The value is checked under the name "Region", so a refused one reports Region as the bad
        // key.
        std::string v = region == "EU" ? std::string("FR") : region;
        out.value("Region", v);
        if (fits(v))  // a refused Region is not stored on
            cfg::set(key, v);
        break;
    }
    case Rule::Channel:
        // Under automatic choice, both bands write "1" whatever channel is stored.
        if (cfg::is(key_of("WIFIAutoChannelSelect", is5), "1")) {
            out.raw("1");
        } else if (!is5) {
            stored();
        } else {
            std::string ch = cfg::str(key);
            // A non-numeric channel reads as 0, which is no DFS channel and so never blocked. A
            // blocked channel is replaced by 36.
            if (dfs_channel_blocked(atoi(ch.c_str()), uptime_seconds()))
                out.raw("36");
            else
                out.value(key, ch);
        }
        break;
    case Rule::AutoChannelSelect:
        // "1" becomes 2; anything else, unset included, becomes 0.
        out.raw(cfg::is(key, "1") ? "2" : "0");
        break;
    case Rule::Ssidnum:
        out.raw("4");
        break;
    case Rule::StationKeepAlive:
        out.raw("60;60;60;60;60;60;60");
        break;
    case Rule::IgmpSnoop:
        out.raw("0;0;0");
        break;
    case Rule::IdleTimeout:
        if (cfg::num(key) > 60)
            stored();
        else
            out.raw("60");
        break;
    case Rule::HideSSID:
        // Seven BSS fields, each ended by ";".
        if (ozmi)
            out.raw("0;0;0;0;0;0;0;");
        else
            stored();
        break;
    case Rule::CountryRegionABand:
        if (!is5) {
            stored();
        } else {
            // For example, US gives "10"; a region not listed gives "1", the same as JP.
            const char *v = region == "JP"   ? "1"
                            : region == "US" ? "10"
                            : region == "EU" ? "2"
                            : region == "RU" ? "6"
                            : region == "TW" ? "4"
                            : region == "HK" ? "0"
                                             : "1";
            cfg::set(key, v);
            out.raw(v);
        }
        break;
    case Rule::Ieee80211h:
        // The extra RDRegion line is part of the raw text and is not checked by fits.
        if (!is5)
            stored();
        else if (region == "JP")
            out.raw("1\nRDRegion=JAP");
        else if (region == "EU" || region == "HK")
            out.raw("1\nRDRegion=CE");
        else
            out.raw("0");
        break;
    case Rule::AutoChannelSkipList:
        // On 5 GHz, nothing is appended, so the driver line has an empty value.
        if (!is5)
            stored();
        break;
    }
}

}  // namespace

// Only the first refused key is kept. The text is still appended so that the build runs to its
// end, and write_driver_profile then refuses the whole profile.
void Profile::value(const std::string &key, const std::string &v)
{
    if (bad_key.empty() && !fits(v))
        bad_key = key;
    text += v;
}

// Each character names the stored profile index for BSS slot 1, 2 and so on. For example, with
// WscConfStatus 2, SecMode not 1, Ssid1 off and Ssid3 on, the result is "33040000": slots 1 and 2
// from profile 3, slot 3 from profile 4.
std::string slot_map(bool is5)
{
    if (cfg::num("WIFIOZMIMode") == 1) {
        bool aes = cfg::num(key_of("WIFIOZMISupportAES", is5)) == 1;
        if (cfg::num(key_of("WIFIOZMIEncryptionType", is5)) == 1)
            return aes ? "14040000" : "24040000";
        return aes ? "13040000" : "23040000";
    }
    int s1 = cfg::num(key_of("WIFISsid1Enable", is5)), s3 = cfg::num(key_of("WIFISsid3Enable", is5));
    if (cfg::num("WIFIWscConfStatus") != 2)
        return "13040000";
    if (cfg::num("WIFISecMode") == 1)
        return "02340000";
    if (s3 == 0 && s1 == 0)
        return "03040000";
    return s1 != 0 ? "13040000" : "33040000";
}

void write_bss_block(bool ozmi, Profile &out, const std::string &map, bool is5)
{
    const char *sfx = is5 ? "_5g" : "";
    // A map shorter than seven characters gives fewer slots.
    for (int s = 1; s <= 7 && static_cast<size_t>(s) <= map.size(); ++s) {
        char c = map[static_cast<size_t>(s - 1)];
        // Profiles 4 (guest) and 0 are read from the plain keys even in Ozmi mode. For example, in
        // map "14040000", slot 2 reads WIFISsid4.
        bool from_ozmi = ozmi && c != '4' && c != '0';
        std::string ssid = qd::format(from_ozmi ? "WIFIOZMISSID%c%s" : "WIFISsid%c%s", c, sfx);
        std::string psk = qd::format(from_ozmi ? "WIFIOZMIWPAPSK%c%s" : "WIFIWPAPSK%c%s", c, sfx);
        out.raw(qd::format("SSID%d=", s).c_str());
        out.value(ssid, cfg::str(ssid));
        out.raw(qd::format("\nWPAPSK%d=", s).c_str());
        out.value(psk, cfg::str(psk));
        out.raw("\n");
        for (int n = 1; n <= 4; ++n) {
            std::string wep = qd::format(from_ozmi ? "WIFIOZMIWEPKey%d_S%c%s" : "WIFIWEPKey%d_S%c%s", n, c, sfx);
            out.raw(qd::format("Key%dStr%d=", n, s).c_str());
            out.value(wep, cfg::str(wep));
            out.raw("\n");
        }
    }
}

long uptime_seconds()
{
    struct sysinfo si {};
    // 0 when sysinfo fails.
    return sysinfo(&si) == 0 ? si.uptime : 0;
}

bool dfs_channel_blocked(int channel, long uptime)
{
    bool blocked = false;
    // Without the file, only the stored block times decide.
    if (FILE *f = fopen(kDfsBlockFile, "r")) {
        char *buf = nullptr;
        size_t cap = 0;
        ssize_t n;
        // Every valid line is stored, not just the one for the asked channel.
        while ((n = getline(&buf, &cap, f)) > 0) {
            std::string line(buf, static_cast<size_t>(n));
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            int ch = 0;
            std::string remain;
            // Lines are at most 63 characters; anything else is not the
            // driver's.
            if (line.size() > 63 || !parse_dfs_line(line, ch, remain) || !is_dfs_channel(ch))
                continue;
            cfg::set(qd::format("WIFIDFS_RemainTime_CH%d", ch), remain);
            // Stamped with this run's uptime, so the remaining time counts from now.
            cfg::set(qd::format("WIFIDFS_UpTime_CH%d", ch), qd::format("%ld", uptime));
            if (ch == channel)
                blocked = true;
        }
        free(buf);
        fclose(f);
    }
    // A channel found in the file, or one that is not a DFS channel, is decided without the stored
    // times.
    if (blocked || !is_dfs_channel(channel))
        return blocked;
    std::string up_key = qd::format("WIFIDFS_UpTime_CH%d", channel);
    long since = atol(cfg::str(up_key).c_str());
    long remain = atol(cfg::str(qd::format("WIFIDFS_RemainTime_CH%d", channel)).c_str());
    // Uptime starts again at each boot. A stamp larger than it is therefore older, and it is moved
    // to now, which blocks for the full remaining time.
    if (since > uptime) {
        // Stamped in an earlier boot: the block time counts from now.
        since = uptime;
        cfg::set(up_key, qd::format("%ld", uptime));
    }
    // For example, a stamp of 5000 with 1800 remaining blocks until uptime 6800.
    return uptime - since < remain;
}

Profile build_driver_profile(bool is5)
{
    // The combined keys are rebuilt before any row reads them.
    bool ozmi = cfg::num("WIFIOZMIMode") == 1;
    if (ozmi)
        merge_ozmi_profiles(is5);
    else if (is5)
        mergeWIFINvram_5g();
    else
        mergeWIFINvram();

    Profile out;
    out.text.reserve(8192);
    out.raw("Default\n");
    for (const Row &row : kRows) {
        // The block writes complete lines itself, so no "NAME=" or line break is added around it.
        if (row.rule == Rule::Ssid) {
            // The BSS block replaces the SSID line.
            write_bss_block(ozmi, out, slot_map(is5), is5);
            continue;
        }
        out.raw(row.driver);
        out.raw("=");
        row_value(row, is5, ozmi, out);
        out.raw("\n");
    }
    // Fixed lines after the table; the 5 GHz profile gets one more.
    out.raw("WscKeyASCII=63\n");
    if (is5)
        out.raw("E2pAccessMode=2\n");
    return out;
}

int write_driver_profile(bool is5)
{
    const char *path = is5 ? kProfile5 : kProfile24;
    Profile p = build_driver_profile(is5);
    // A refused value writes nothing, so the old file stays in place.
    if (!p.bad_key.empty()) {
        fprintf(stderr,
                "radiocfg: %s holds a line break, a control character or more than %zu bytes; %s left as it was\n",
                p.bad_key.c_str(), kValueMax, path);
    } else {
        // A trailing empty line is added. A failed replace_file reports the same "Write %s failed"
        // as a refused value.
        p.text += '\n';
        if (qd::replace_file(path, p.text, 0600))
            return 0;
    }
    printf("Write %s failed\n", path);
    return -1;
}

}  // namespace radiocfg
