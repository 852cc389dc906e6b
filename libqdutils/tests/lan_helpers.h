// Helpers of the LAN, mode and guest-port tests: the programs these
// operations start, as stubs, and golden files that can be written anew.
//
// To write the goldens of libqdutils/tests/golden/lan anew from what the
// operations do now (then read the difference before committing it):
//
//   touch libqdutils/tests/golden/lan/UPDATE
//   B=build/h-lan; G=$PWD/libqdutils/tests/golden/lan
//   sim/sandbox --install $B/stage --bind-rw $G -- $B/libqdutils/tests/lan_test
//   rm libqdutils/tests/golden/lan/UPDATE
//
// The [store] section and the comments before it are kept; [commands],
// [keys] (the keys it names), [stdout] (when it has one) and [file ...]
// sections are written from what the operation did.
#pragma once

#include <functional>
#include <string>

#include "svc_helpers.h"

namespace qdutest {

// The programs the LAN and guest operations start and that must not run
// for real in a golden test (daemons, the service tool and its firewall
// applet, the address and DHCP scripts).
inline void stub_lan_programs()
{
    for (const char *p : {"qd_utils", "firewall", "/usr/shell/udhcpc.sh", "/usr/shell/staticip.sh",
                          "/usr/shell/udhcpd.sh", "/usr/shell/udhcpd_gp.sh", "/usr/shell/dnsmasq.sh", "ntp", "httpd",
                          "miniupnpd", "radio_apply", "wifi_fwd", "lld2d", "klogd", "syslogd"})
        stub(p);
}

inline bool golden_update_mode() { return exists(std::string(QDU_GOLDEN_DIR) + "/lan/UPDATE"); }

inline void write_golden(const std::string &name, const Golden &g, const std::vector<std::string> &commands,
                         const Output &out)
{
    std::string path = std::string(QDU_GOLDEN_DIR) + "/" + name + ".golden";
    std::string text = golden_head(path, g, commands);
    if (g.has("stdout")) {
        text += "\n[stdout]\n" + out.out;
        if (!out.out.empty() && out.out.back() != '\n')
            text += "\n";
    }
    for (const auto &[section, lines] : g.sections)
        if (section.compare(0, 5, "file ") == 0)
            text += "\n[" + section + "]\n" + file_text(section.substr(5)) + "\n";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

// check_golden, or in update mode the golden written anew.
inline void lan_golden(const std::string &name, const std::function<void()> &op,
                       std::string (*normalize)(const std::string &) = nullptr)
{
    if (!golden_update_mode()) {
        check_golden(name, op, normalize);
        return;
    }
    Golden g = load_golden(name);
    clear_store();
    load_store(g["store"]);
    unlink(kStubLog);
    Output out;
    std::vector<std::string> commands;
    {
        Trace trace;
        out = capture(op);
        commands = trace.commands();
    }
    if (normalize)
        for (auto &c : commands)
            c = normalize(c);
    write_golden(name, g, commands, out);
}

}  // namespace qdutest
