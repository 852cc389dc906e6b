// The platform layer against golden files (golden/*.golden, the format of
// libqdutils/tests/svc_helpers.h): a store in, calls made, and the command
// lines run, keys left and standard output checked.
//
// Sections besides the common ones:
//   [setup]   shell lines run first (emulated radios, stand-in programs)
//   [call]    the calls, one a line: a function name and its arguments;
//             results are printed as "=> <result>".  "forget" drops the
//             channel and stations read before; "set KEY=VALUE" sets a
//             key, "sh LINE" runs a shell line.
//
// With CFGBEACON_GOLDEN_PRINT=1 the test prints what each golden's
// sections would hold now, to write them anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cfgbeacon_sdk.h"
#include "pl.h"
#include "svc_helpers.h"

namespace {

using namespace qdutest;

// Splits on any whitespace, so runs of blanks collapse and a blank line gives no words.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s)
        w.push_back(s);
    return w;
}

// Runs one [call] line: the name is looked up in the no-argument tables first, then among the
// calls taking arguments, then the control words set, sh and forget; anything else is a non-fatal
// failure, so the remaining calls still run.
void call(const std::string &line)
{
    auto w = words(line);
    if (w.empty())
        return;
    const std::string &f = w[0];
    auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    using Text = char *(*)();
    using Num = int (*)();
    // Text results are printed in brackets, so an empty answer shows as "=> []" rather than
    // nothing.
    static const std::map<std::string, Text> texts = {
        {"PL_GetLanIpAddrTextR", PL_GetLanIpAddrTextR},   {"PL_GetLanMacAddrTextR", PL_GetLanMacAddrTextR},
        {"PL_GetProductNameR", PL_GetProductNameR},       {"PL_GetVersionNameR", PL_GetVersionNameR},
        {"PL_GetAccessPointNameR", PL_GetAccessPointNameR},
        {"PL_GetWirelessVersionNameR", PL_GetWirelessVersionNameR},
        {"PL_GetDhcpdExcludeSetR", PL_GetDhcpdExcludeSetR}, {"PL_Get11aIfNameR", PL_Get11aIfNameR},
        {"PL_Get11gIfNameR", PL_Get11gIfNameR},
    };
    static const std::map<std::string, Num> nums = {
        {"PL_IsRouterMode", PL_IsRouterMode},         {"PL_IsBridgeMode", PL_IsBridgeMode},
        {"PL_IsRepeterMode", PL_IsRepeterMode},       {"PL_IsLogin", PL_IsLogin},
        {"PL_GetIfLinkState", PL_GetIfLinkState},     {"PL_GetWanIfStat", PL_GetWanIfStat},
        {"PL_GetHwSwitchMode", PL_GetHwSwitchMode},   {"PL_GetSwSwitchMode", PL_GetSwSwitchMode},
        {"PL_GetBridgeLanIsDhcp", PL_GetBridgeLanIsDhcp},
        {"PL_GetBridgeLanDhcpStatus", PL_GetBridgeLanDhcpStatus},
        {"PL_SetBridgeLanIsDhcp", PL_SetBridgeLanIsDhcp}, {"Get_d11g_Mode", Get_d11g_Mode},
    };
    if (auto t = texts.find(f); t != texts.end()) {
        printf("=> [%s]\n", t->second());
    } else if (auto n = nums.find(f); n != nums.end()) {
        printf("=> %d\n", n->second());
    } else if (f == "PL_GetLanIpAddrBinary") {
        printf("=> 0x%08X\n", PL_GetLanIpAddrBinary());
    } else if (f == "PL_GetLanNetMaskBinary") {
        printf("=> 0x%08X\n", PL_GetLanNetMaskBinary());
    } else if (f == "PL_GetStaIsConnected") {
        printf("=> %d\n", PL_GetStaIsConnected(atoi(arg(1).c_str())));
    } else if (f == "PL_FindIpAddrInDhcpLeaseInfo") {
        printf("=> %d\n", PL_FindIpAddrInDhcpLeaseInfo(arg(1).c_str()));
    } else if (f == "PL_SetRouterLanIsManual") {
        printf("=> %d\n", PL_SetRouterLanIsManual(arg(1).c_str(), arg(2).c_str()));
    } else if (f == "PL_SetBridgeLanIsManual") {
        printf("=> %d\n", PL_SetBridgeLanIsManual(arg(1).c_str(), arg(2).c_str()));
    } else if (f == "IsWlanUseful") {
        printf("=> %d\n", IsWlanUseful(atoi(arg(1).c_str())));
    } else if (f == "Get_d11_Channel") {
        printf("=> %d\n", Get_d11_Channel(atoi(arg(1).c_str())));
    } else if (f == "Get_d11_ESSID") {
        char buf[33];
        int n = atoi(arg(2).c_str());
        // The length is clamped to 1..33 so the call never writes past buf: "Get_d11_ESSID 2 5"
        // copies at most 4 characters, and 0 or a missing length becomes 33.
        int r = Get_d11_ESSID(atoi(arg(1).c_str()), buf, n > 0 && n <= 33 ? n : 33);
        // buf is printed only on success, since a failing call leaves it unwritten.
        printf("=> %d [%s]\n", r, r == 0 ? buf : "");
    } else if (f == "Get_d11_BSSID") {
        // Zeroed first, so a failed lookup prints twelve zeros.
        unsigned char m[6] = {0, 0, 0, 0, 0, 0};
        int r = Get_d11_BSSID(atoi(arg(1).c_str()), m);
        printf("=> %d %02x%02x%02x%02x%02x%02x\n", r, m[0], m[1], m[2], m[3], m[4], m[5]);
    } else if (f == "GetStations") {
        printf("=> %d\n", GetStations(arg(1).c_str()));
    } else if (f == "set") {
        size_t eq = arg(1).find('=');
        // The value is everything after the first '=' of one whitespace word: "set A=b=c" sets A
        // to "b=c", "set A=x y" sets A to "x", and "set A" sets it to "".
        nvram_set(arg(1).substr(0, eq).c_str(), eq == std::string::npos ? "" : arg(1).substr(eq + 1).c_str());
    } else if (f == "sh") {
        // Takes the raw line after the three characters "sh ", so its spacing survives, unlike in
        // words().
        sh(line.substr(3));
    } else if (f == "forget") {
        cfgbeacon_pl::forget_cached();
    } else {
        ADD_FAILURE() << "unknown call " << line;
    }
}

// The listener's own lease file is named by its pid.
std::string any_pid(const std::string &line)
{
    // Only the first occurrence is rewritten: "dumpleases > /tmp/ifindhcplease.4321" becomes
    // "dumpleases > /tmp/ifindhcplease.PID", so the goldens match whatever pid the test runs
    // under.
    std::string out = line;
    const std::string file = "/tmp/ifindhcplease.";
    size_t p = out.find(file);
    if (p != std::string::npos) {
        size_t from = p + file.size(), to = from;
        while (to < out.size() && isdigit(static_cast<unsigned char>(out[to])))
            ++to;
        out.replace(from, to - from, "PID");
    }
    return out;
}

// The golden files' names (CMake lists them: see CMakeLists.txt).
std::vector<std::string> golden_names() { return words(CFGBEACON_GOLDEN_NAMES); }

TEST(PlatformLayer, Goldens)
{
    auto names = golden_names();
    // An empty list fails outright instead of passing with nothing checked.
    ASSERT_FALSE(names.empty());
    bool print = getenv("CFGBEACON_GOLDEN_PRINT") != nullptr;
    for (const auto &name : names) {
        Golden g = load_golden(name);
        auto op = [&] {
            // Values cached within the last second by an earlier golden would otherwise answer
            // this golden's calls without running their commands.
            cfgbeacon_pl::forget_cached();
            if (g.has("setup"))
                for (const auto &l : g["setup"])
                    sh(l);
            if (g.has("call"))
                for (const auto &l : g["call"])
                    call(l);
        };
        // Print mode loads the store and traces the commands itself, writes the sections a golden
        // would now hold, and skips the check.
        if (print) {
            clear_store();
            load_store(g.has("store") ? g["store"] : std::vector<std::string>{});
            Output out;
            std::vector<std::string> commands;
            {
                // The trace's scope ends before anything is printed.
                Trace trace;
                out = capture(op);
                commands = trace.commands();
            }
            printf("==== %s\n[commands]\n", name.c_str());
            for (auto &c : commands)
                printf("%s\n", any_pid(c).c_str());
            if (g.has("keys"))
                printf("\n[keys]\n%s", joined(keys_now(g)).c_str());
            printf("\n[stdout]\n%s\n", out.out.c_str());
            continue;
        }
        // Checks with any_pid as the line filter, the same form print mode writes.
        check_golden(name, op, any_pid);
    }
}

}  // namespace
