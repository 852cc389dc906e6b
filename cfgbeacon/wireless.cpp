// The wireless queries: which radios there are, channel, ESSID, BSSID and
// the stations associated, all from ra0.
//
// The channel and the station counts are read at most once a second per
// listener process: each reading runs a command (iwconfig) or rewrites
// /tmp/wMAC, and a discovery asks for them several times, so that reading
// them anew each time limits the answers to some hundred a second and keeps
// a flooded device busy starting processes.  ra0's MAC address (the BSSID,
// asked for four times a discovery) is kept as long.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>

#include "cfgbeacon_sdk.h"
#include "pl.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace {

constexpr const char *kRadio = "ra0";
constexpr const char *kWifiInfo = "/tmp/wifi.info";
constexpr const char *kStationList = "/tmp/wMAC";
constexpr double kCacheSeconds = 1.0;

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct Cached {
    int value = 0;
    double at = -1;
    bool fresh() const { return at >= 0 && now() - at < kCacheSeconds; }
};

Cached g_channel;
std::map<std::string, Cached> g_stations;
struct {
    std::string text;  // "" when it could not be read
    Cached at;
} g_bssid;

// The number after the first "Channel=" of ra0's iwconfig report; 0 when
// there is none.
int read_channel()
{
    qd::runf("iwconfig %s > %s", kRadio, kWifiInfo);
    int channel = 0;
    if (FILE *f = fopen(kWifiInfo, "r")) {
        std::string text;
        char buf[1024];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536)
            text.append(buf, n);
        fclose(f);
        size_t at = text.find("Channel=");
        if (at != std::string::npos)
            sscanf(text.c_str() + at + 8, "%d", &channel);
    }
    unlink(kWifiInfo);
    return channel;
}

int count_stations()
{
    if (get_wireless_mac() != 0)
        return 0;
    FILE *f = fopen(kStationList, "r");
    if (!f)
        return 0;
    int count = 0;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        size_t len = strcspn(line, "\r\n");
        if (len == 0)
            continue;
        printf("%.*s\n", static_cast<int>(len), line);
        ++count;
    }
    fclose(f);
    return count;
}

}  // namespace

namespace cfgbeacon_pl {

void forget_cached()
{
    g_channel = Cached();
    g_stations.clear();
    g_bssid.at = Cached();
}

}  // namespace cfgbeacon_pl

extern "C" {

int IsWlanUseful(int a_iRadio)
{
    int r = a_iRadio >= 0 && a_iRadio <= 2;
    printf("DEBUG:%s:%d %d\n", __func__, a_iRadio, r);
    return r;
}

// Radio 0 (802.11a) always reports channel 1 and runs nothing.
int Get_d11_Channel(int a_iRadio)
{
    int channel = 1;
    if (a_iRadio != 0) {
        if (!g_channel.fresh()) {
            g_channel.value = read_channel();
            g_channel.at = now();
        }
        channel = g_channel.value;
        if (channel == 0)
            channel = qd::cfg::num("WIFIChannel");
    }
    printf("DEBUG:%s:%d %d\n", __func__, a_iRadio, channel);
    return channel;
}

int Get_d11_BSSID(int a_iRadio, unsigned char *a_pBssid)
{
    if (a_iRadio < 0 || a_iRadio > 2 || !a_pBssid)
        return -1;
    if (!g_bssid.at.fresh()) {
        char text[32] = "";
        g_bssid.text = getMacAddr(kRadio, text) == 0 ? text : "";
        g_bssid.at.at = now();
    }
    const char *text = g_bssid.text.c_str();
    unsigned int b[6];
    if (sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) {
        printf("DEBUG:%s:%d none\n", __func__, a_iRadio);
        return -1;
    }
    for (int i = 0; i < 6; ++i)
        a_pBssid[i] = static_cast<unsigned char>(b[i]);
    printf("DEBUG:%s:%d %s\n", __func__, a_iRadio, text);
    return 0;
}

int Get_d11_ESSID(int a_iRadio, char *a_pEssid, int a_iLength)
{
    if (a_iRadio < 0 || a_iRadio > 2 || !a_pEssid || a_iLength <= 0)
        return -1;
    std::string ssid = qd::cfg::str("WIFISsid1");
    size_t n = ssid.size() < static_cast<size_t>(a_iLength - 1) ? ssid.size() : static_cast<size_t>(a_iLength - 1);
    memcpy(a_pEssid, ssid.data(), n);
    a_pEssid[n] = '\0';
    printf("DEBUG:%s:%d %s\n", __func__, a_iRadio, a_pEssid);
    return 0;
}

// The 802.11g mode's name is fixed to "Auto": LegacyB 0, Auto 1, GOnly 2,
// BDeferred 3, Performance 4, LRS 5, Afterburner 6.
int Get_d11g_Mode(void)
{
    printf("DEBUG:%s:Auto\n", __func__);
    return 1;
}

int GetStations(const char *a_pIfname)
{
    std::string name = a_pIfname ? a_pIfname : "";
    Cached &c = g_stations[name];
    if (!c.fresh()) {
        c.value = count_stations();
        c.at = now();
    }
    printf("DEBUG:%s:iHowManyStationsAreAssociated %d\n", __func__, c.value);
    return c.value;
}

}  // extern "C"
