// The names of the interfaces that carry the WAN.
#include <cstdio>
#include <cstring>
#include <string>

#include "qd/cfg.h"
#include "qd/sys.h"
#include "qdutils.h"

namespace {

constexpr const char *kWanVlan = "vlan0002";

// The interface chosen by WanIPAssignment, or "" after printing why not
// (`unknown_message` for an assignment that is none of ours).
std::string wan_interface(const char *unknown_message)
{
    const char *mode = qd::cfg::get("WanIPAssignment");
    if (strcmp(mode, "0") == 0 || strcmp(mode, "1") == 0 || strcmp(mode, "3") == 0)
        return kWanVlan;
    if (strcmp(mode, "2") == 0) {
        int session = qd::cfg::num("PPPoEDefault");
        if (session >= 1 && session <= 5)
            return qd::format("ppp%d", session - 1);
        printf("getWanIfName ERROR=> Wrong default PPP interface!\n");
        return {};
    }
    printf("%s\n", unknown_message);
    return {};
}

}  // namespace

extern "C" {

void init_interface_name(void)
{
    snprintf(WanIf, sizeof WanIf, "%s", kWanVlan);
}

int getWanIfName(char *out)
{
    std::string name = wan_interface("getWanIfName ERROR => Unknown WAN interface!");
    if (out)
        memcpy(out, name.c_str(), name.size() + 1);
    return name.empty() ? -1 : 0;
}

int getWanIfName2(char *out)
{
    std::string name = wan_interface("getWanIfName2 ERROR => Uknown WAN interface!");
    if (out) {
        memset(out, 0, 10);
        strncpy(out, name.c_str(), 9);
    }
    return name.empty() ? -1 : 0;
}

}  // extern "C"
