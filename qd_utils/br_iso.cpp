// The bridge isolation module's gateway MAC address: in bridge mode the
// upstream gateway's MAC, found with one ARP request on br0, goes to
// /proc/br_isolation_mac; in router mode the entry is only reset.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qd/cfg.h"
#include "qd/sys.h"
#include "qd_utils.h"

namespace qd::utils {
namespace {

constexpr const char *kResult = "/tmp/gw_arp_result";

// "2:b:c:dd:e:f" (groups of one or two hex digits) as "02:0b:0c:dd:0e:0f";
// "" for anything else.
std::string normalise_mac(const std::string &text)
{
    std::string out;
    size_t pos = 0;
    for (int group = 0; group < 6; ++group) {
        size_t end = text.find(':', pos);
        if ((end == std::string::npos) != (group == 5))
            return {};
        std::string g = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (g.empty() || g.size() > 2)
            return {};
        for (char c : g)
            if (!isxdigit(static_cast<unsigned char>(c)))
                return {};
        if (g.size() == 1)
            g = "0" + g;
        for (char &c : g)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        out += (group ? ":" : "") + g;
        pos = end + 1;
    }
    return out;
}

// The gateway's MAC out of arping's "reply from ... [MAC]" line, with the
// documented messages when there is none.
std::string gateway_mac()
{
    FILE *f = fopen(kResult, "re");
    if (!f) {
        printf("set_br_iso_mac: can't get result file\n");
        return {};
    }
    char line[256] = {};
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    unlink(kResult);
    const char *lb = got ? strchr(line, '[') : nullptr;
    const char *rb = lb ? strchr(lb, ']') : nullptr;
    std::string mac = rb ? normalise_mac(std::string(lb + 1, rb)) : std::string();
    if (mac.empty())
        printf("set_br_iso_mac: no corresponding IP\n");
    return mac;
}

}  // namespace

int br_iso_mac()
{
    qd::run("echo '00:00:00:00:00:00' > /proc/br_isolation_mac");
    printf("set_br_iso_mac: reset MAC done\n");
    std::string gw;
    if (qd::cfg::is("RouterMode", "0")) {
        if (qd::cfg::is("BrMethod", "0")) {
            printf("set_br_iso_mac: bridge mode, DHCP mode\n");
            gw = qd::cfg::str("WanCurrentGateway");
        } else if (qd::cfg::is("BrMethod", "1")) {
            printf("set_br_iso_mac: bridge mode, static IP mode\n");
            gw = qd::cfg::str("BrDefaultGateway");
        }
    }
    if (!gw.empty()) {
        printf("set_br_iso_mac: gateway IP=[%s], bridge mode\n", gw.c_str());
        if (!is_ipv4(gw)) {
            printf("set_br_iso_mac: \"%s\" is not an address; no ARP request\n", gw.c_str());
        } else {
            qd::runf("arping -c 1 -I br0 %s | grep \"reply from\" > %s", gw.c_str(), kResult);
            std::string mac = gateway_mac();
            printf("set_br_iso_mac: gateway MAC=[%s]\n", mac.c_str());
            if (mac.size() == 17)
                qd::runf("echo \"%s\" > /proc/br_isolation_mac", mac.c_str());
        }
    }
    qd::run("/usr/sbin/qd_utils get_user_agent");
    return 0;
}

}  // namespace qd::utils
