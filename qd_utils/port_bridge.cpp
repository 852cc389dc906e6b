// The switch's MAC entry for the WAN port.
//
// pbever records which entry the switch holds: 1 the default MAC
// (WanMacAddr), 2 the user's own (InternetMacAddr, when InternetDefMacUse
// is "0").  The entry is written when there is none, and rewritten (after
// clearing the switch's table) only when the other MAC is now in use.
#include <cctype>
#include <cstdio>
#include <string>

#include "qd/cfg.h"
#include "qd/sys.h"
#include "qd_utils.h"

namespace qd::utils {
namespace {

// "00:11:22:AA:bb:cc" as the switch takes it: "001122aabbcc"; "" when the
// text is not a MAC address.
std::string switch_mac(const std::string &mac)
{
    if (mac.size() != 17)
        return {};
    std::string out;
    for (size_t i = 0; i < mac.size(); ++i) {
        char c = mac[i];
        if (i % 3 == 2) {
            if (c != ':')
                return {};
        } else if (isxdigit(static_cast<unsigned char>(c))) {
            out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
        } else {
            return {};
        }
    }
    return out;
}

void run_printed(const std::string &cmd)
{
    printf("port_bridge_on: pbcmd=[%s]\n", cmd.c_str());
    qd::run(cmd);
}

}  // namespace

int port_bridge_on()
{
    bool custom = qd::cfg::is("InternetDefMacUse", "0");
    std::string mac = qd::cfg::str(custom ? "InternetMacAddr" : "WanMacAddr");
    std::string text = switch_mac(mac);
    if (text.empty()) {
        printf("port_bridge_on: \"%s\" is not a MAC address; switch left as it is\n", mac.c_str());
        return -1;
    }
    printf("port_bridge_on: mac_string=[%s]\n", text.c_str());
    std::string cmd = qd::format("switch add %s 00000010 2", text.c_str());
    int want = custom ? 2 : 1;
    int ever = qd::cfg::num("pbever");
    if (ever == 0) {
        run_printed(cmd);
    } else if (ever == 1 || ever == 2) {
        if (ever == want)
            return 0;
        run_printed("switch clear");
        run_printed(cmd);
    } else {
        return 2;
    }
    qd::cfg::set("pbever", std::to_string(want));
    return 0;
}

}  // namespace qd::utils
