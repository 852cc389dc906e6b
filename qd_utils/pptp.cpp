// The PPTP server: its addresses, chosen away from the WAN's and the LAN's
// private ranges, its secrets and option files, and the end of a session
// the web pages asked for.
//
// The files are written with echo lines through the shell, as the web pages
// and scripts of the device expect to find them.  Store values reach those
// lines only through the quoting helper, and a user whose name, password
// or address cannot be written to the secrets file as a quoted word is left
// out of it (with a message) rather than breaking the file for every user.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qd/cfg.h"
#include "qd/hw.h"
#include "qd/shell.h"
#include "qd/sys.h"
#include "qd_utils.h"

namespace qd::utils {
namespace {

constexpr const char *kChapSecrets = "/etc/ppp/chap-secrets";
constexpr const char *kPapSecrets = "/etc/ppp/pap-secrets";
constexpr const char *kOptions = "/etc/ppp/options.pptpd";
constexpr const char *kConf = "/etc/pptpd.conf";
// More users than the web pages offer: a garbage PPTPUserNum ends here.
constexpr int kMaxUsers = 256;

// The first part of a dotted address; 0 when empty.
int first_octet(const char *key) { return qd::cfg::num(key); }

struct Range {
    char digit;
    const char *server, *client;  // formats with the third part
};
constexpr Range kRanges[] = {
    {'1', "192.168.%d.1", "192.168.%d.2"},
    {'2', "172.31.%d.1", "172.31.%d.2"},
    {'3', "10.250.%d.1", "10.250.%d.2"},
};

// The private range that collides with neither the WAN's first part `w`
// nor the LAN's `l`: 1 192.168.x, 2 172.31.x, 3 10.250.x.
int choose_range(int w, int l)
{
    if (w >= 192)
        return l >= 128 && l <= 191 ? 3 : 2;
    if (w >= 128)
        return l >= 192 ? 3 : 1;
    return l < 192 ? 1 : 2;
}

// A value that can stand between double quotes in the secrets file: no
// quote, backslash or control character (a newline among them).
bool secrets_safe(const std::string &v)
{
    for (unsigned char c : v)
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// One user's line of the secrets file, or "" (with a message) when the
// user cannot be written safely.
std::string secrets_line(int i)
{
    std::string name = qd::cfg::str("PPTPUserName" + std::to_string(i));
    std::string pass = qd::cfg::str("PPTPUserPassword" + std::to_string(i));
    std::string method = qd::cfg::str("PPTPUserMethod" + std::to_string(i));
    std::string addr = method == "0" ? "DHCP" : method == "1" ? "*" : qd::cfg::str("PPTPUserFixIP" + std::to_string(i));
    if (!secrets_safe(name) || !secrets_safe(pass)) {
        printf("pptpip: user %d's name or password holds a quote, backslash or control character; left out of %s\n",
               i, kChapSecrets);
        return {};
    }
    if (method != "0" && method != "1" && !is_ipv4(addr)) {
        printf("pptpip: user %d's address \"%s\" is not an address; left out of %s\n", i, addr.c_str(), kChapSecrets);
        return {};
    }
    return qd::format("\\\"%s\\\"       pptpd   \\\"%s\\\"       %s", qd::shell_dquoted(name).c_str(),
                      qd::shell_dquoted(pass).c_str(), addr.c_str());
}

void write_secrets()
{
    int users = qd::cfg::num("PPTPUserNum");
    if (users > kMaxUsers) {
        printf("pptpip: PPTPUserNum %d; only the first %d users are written\n", users, kMaxUsers);
        users = kMaxUsers;
    }
    bool first = true;
    for (int i = 0; i < users; ++i) {
        std::string line = secrets_line(i);
        if (line.empty())
            continue;
        qd::runf("echo \"%s\" %s %s", line.c_str(), first ? ">" : ">>", kChapSecrets);
        first = false;
    }
    // No user written: the secrets of users removed since must not stay.
    if (first)
        qd::runf("echo \"\" > %s", kChapSecrets);
    qd::runf("rm %s;cp %s %s", kPapSecrets, kChapSecrets, kPapSecrets);
}

// Appends option lines to the options file, the first one making it anew.
class OptionsFile {
public:
    void line(const std::string &text)
    {
        qd::runf("echo \"%s\" %s %s", text.c_str(), first_ ? ">" : ">>", kOptions);
        first_ = false;
    }

private:
    bool first_ = true;
};

// An address option ("ms-dns", "ms-wins") from the store, left out with a
// message when the value is not an address.
void address_option(OptionsFile &f, const char *option, const char *key)
{
    std::string v = qd::cfg::str(key);
    if (is_ipv4(v))
        f.line(qd::format("%s %s", option, v.c_str()));
    else
        printf("pptpip: %s \"%s\" is not an address; no %s line\n", key, v.c_str(), option);
}

void write_options()
{
    OptionsFile f;
    for (const char *l : {"lock", "auth", "name pptpd", "proxyarp", "debug", "", "lcp-echo-interval 30",
                          "lcp-echo-failure 6"})
        f.line(l);
    std::string auth = qd::cfg::str("PPTPAuth");
    if (auth == "CHAP") {
        for (const char *l : {"refuse-pap", "+chap", "-mschap", "-mschap-v2", "noccp"})
            f.line(l);
    } else if (auth == "PAP") {
        for (const char *l : {"+pap", "-chap", "-mschap", "-mschap-v2", "noccp"})
            f.line(l);
    } else if (auth == "MSCHAP") {
        for (const char *l : {"refuse-pap", "-chap", "+mschap", "-mschap-v2", "noccp"})
            f.line(l);
    } else {
        for (const char *l : {"refuse-pap", "-chap", "-mschap", "+mschap-v2", "+mppe-40"})
            f.line(l);
        f.line(auth == "MSCHAPV2-40" ? "-mppe-128" : "+mppe-128");
        f.line("mppe-stateful");
    }
    f.line("");
    if (qd::cfg::is("PPTPDNS", "auto"))
        address_option(f, "ms-dns", "LanIPAddr");
    else if (qd::cfg::is("PPTPDNS", "manual"))
        address_option(f, "ms-dns", "PPTPDNSManualIP");
    if (!qd::cfg::str("PPTPWinsIP").empty())
        address_option(f, "ms-wins", "PPTPWinsIP");
    f.line("nodeflate");
    f.line("nobsdcomp");
    std::string mtu = qd::cfg::str("PPTPMtu");
    if (!mtu.empty() && mtu.size() <= 5 && mtu.find_first_not_of("0123456789") == std::string::npos) {
        f.line("mtu " + mtu);
        f.line("mru " + mtu);
    } else {
        printf("pptpip: PPTPMtu \"%s\" is not a number; no mtu and mru lines\n", mtu.c_str());
    }
    f.line("unit 10");
}

}  // namespace

int pptpip()
{
    qd::run("killall pptpd");
    const Range &r = kRanges[choose_range(first_octet("WanCurrentIP"), first_octet("LanIPAddr")) - 1];
    srand(static_cast<unsigned>(qd::hw::clock_now().tv_sec));
    int t = rand() % 255;
    std::string server = qd::format(r.server, t), client = qd::format(r.client, t);
    qd::cfg::set("PPTPServerIP", server);
    qd::cfg::set("PPTPClientIP", client);
    qd::cfg::set("PPTPServerRange", std::string(1, r.digit));
    if (!qd::cfg::is("PPTPEnable", "1")) {
        qd::runf("echo \"\" > %s", kChapSecrets);
        qd::runf("echo \"\" > %s", kConf);
        return 0;
    }
    write_secrets();
    write_options();
    qd::runf("echo \"option %s\" > %s", kOptions, kConf);
    qd::runf("echo \"localip %s\" >> %s", server.c_str(), kConf);
    qd::runf("echo \"remoteip %s-6\" >> %s", client.c_str(), kConf);
    qd::run("/usr/sbin/pptpd &");
    return 0;
}

int checkpptp(const char *which)
{
    int octet = first_octet(std::string(which) == "WAN" ? "WanCurrentIP" : "LanIPAddr");
    const char *digit = octet >= 192 ? "1" : octet >= 128 ? "2" : "3";
    std::string range = qd::cfg::str("PPTPServerRange");
    if (!range.empty() && range == digit)
        qd::run("/usr/sbin/qd_utils pptpip &");
    return 0;
}

int killpptp()
{
    qd::sleep_s(2);
    std::string id = qd::cfg::str("PPTPDeleteid");
    if (id.empty() || id == "0")
        return 0;
    std::string user = qd::cfg::str("PPTPDeleteuser");
    // A process id, never a group or every process; a user's own status
    // file, never a folder above it.
    bool id_ok = id.size() <= 9 && id.find_first_not_of("0123456789") == std::string::npos && atoi(id.c_str()) > 0;
    bool user_ok = !user.empty() && user != "." && user != ".." && user.find('/') == std::string::npos;
    if (!id_ok || !user_ok) {
        printf("killpptp: PPTPDeleteid \"%s\" or PPTPDeleteuser \"%s\" is not usable; nothing done\n", id.c_str(),
               user.c_str());
        return -1;
    }
    qd::runf("kill -9 %s", id.c_str());
    qd::runf("rm -rf /tmp/pptpd/status/%s", qd::shell_word(user).c_str());
    return 0;
}

}  // namespace qd::utils
