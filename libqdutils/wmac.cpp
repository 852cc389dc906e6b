// Wireless clients: the history of the clients each radio has seen
// (/tmp/wMACtmp, /tmp/wMACtmp_5g; one pass every 10 seconds in a thread of
// the button daemon) and the list of the stations associated now
// (/tmp/wMAC, for the discovery daemon).
//
// History lines: "<mac> 0 N 0" for a client first seen in this pass,
// "<mac> 0 T <n>" for a known one, n the passes since it was last
// associated (0 while it is); a client is forgotten after 60 passes, about
// ten minutes.  The file is replaced whole (written beside it, renamed
// over it), so a reader, or the next pass after the daemon was ended
// mid-pass, finds either the previous or the new history.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "check.h"
#include "qdutils.h"
#include "wlan.h"

namespace {

constexpr int kForgetAfter = 61;          // passes; kept while below
constexpr size_t kLineMax = 1024;         // longest history line read
constexpr size_t kHistoryMax = 2048;      // 32 new clients a pass, kept 61 passes: 1952

struct Client {
    std::string mac;
    int passes;  // since last associated, counting this pass
};

bool is_digits(std::string_view s, size_t max)
{
    if (s.empty() || s.size() > max)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// One history line: the client with its pass count plus 1 (a new client's
// "N" counts as 0); false for anything that is not a history line.
bool parse_line(std::string_view line, Client &c)
{
    std::string_view f[4];
    for (auto &field : f) {
        size_t sp = line.find(' ');
        field = line.substr(0, sp);
        line.remove_prefix(sp == std::string_view::npos ? line.size() : sp + 1);
    }
    if (!line.empty() || !qd::is_mac(f[0]) || f[1] != "0")
        return false;
    if (f[2] == "N" && f[3] == "0") {
        c = {std::string(f[0]), 1};
        return true;
    }
    if (f[2] == "T" && is_digits(f[3], 9)) {
        c = {std::string(f[0]), atoi(std::string(f[3]).c_str()) + 1};
        return true;
    }
    return false;
}

Client *find(std::vector<Client> &clients, const std::string &mac)
{
    for (auto &c : clients)
        if (strcasecmp(c.mac.c_str(), mac.c_str()) == 0)
            return &c;
    return nullptr;
}

// The history as read; a missing file is an empty history.  Lines that are
// no history lines are dropped with a message.  false when it cannot be
// read.
bool read_history(const char *path, std::vector<Client> &clients)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return errno == ENOENT;
    std::vector<char> buf(kLineMax + 2);
    int number = 0, bad = 0;
    while (fgets(buf.data(), static_cast<int>(buf.size()), f)) {
        ++number;
        std::string_view line(buf.data());
        bool too_long = false;
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
        } else if (line.size() > kLineMax) {
            // Longer than any history line: the rest of it goes too.
            too_long = true;
            int ch;
            while ((ch = fgetc(f)) != EOF && ch != '\n') {
            }
        }
        Client c;
        if (too_long || !parse_line(line, c)) {
            if (bad++ == 0)
                fprintf(stderr, "SavewMACConfig: %s line %d is not a client record; dropped\n", path, number);
            continue;
        }
        if (find(clients, c.mac))
            continue;
        if (clients.size() >= kHistoryMax) {
            fprintf(stderr, "SavewMACConfig: %s holds more than %zu clients; the rest dropped\n", path, kHistoryMax);
            break;
        }
        clients.push_back(std::move(c));
    }
    bool ok = !ferror(f);
    fclose(f);
    if (bad > 1)
        fprintf(stderr, "SavewMACConfig: %s: %d lines dropped in all\n", path, bad);
    return ok;
}

int save_history(const char *path, int (*station_list)(WIFI_STA_TABLE *))
{
    std::vector<Client> known;
    if (!read_history(path, known))
        return -1;
    auto table = std::make_unique<WIFI_STA_TABLE>();
    if (station_list(table.get()) != 0) {
        printf("Get mac list fail\n");
        return -1;
    }
    std::string out;
    std::vector<std::string> seen;
    for (const WIFI_STA_ENTRY &e : table->entry) {
        std::string mac = qd::wlan::mac_text(e.mac, false);
        if (mac == "00:00:00:00:00:00")
            continue;
        if (Client *c = find(known, mac)) {
            c->passes = 0;
        } else if (std::find(seen.begin(), seen.end(), mac) == seen.end()) {
            out += mac + " 0 N 0\n";  // "%s 0 %s 0" with "N"
            seen.push_back(mac);
        }
    }
    for (const Client &c : known)
        if (c.passes < kForgetAfter)
            out += c.mac + " 0 T " + std::to_string(c.passes) + "\n";  // "%s %s %s %d"
    return qd::replace_file(path, out, 0644) ? 0 : -1;
}

}  // namespace

extern "C" {

int SavewMACConfig(void)
{
    return save_history("/tmp/wMACtmp", Get_Asociate_MacList);
}

int SavewMACConfig_5g(void)
{
    return save_history("/tmp/wMACtmp_5g", Get_Asociate_MacList_5g);
}

int get_wireless_mac(void)
{
    std::string out;
    int tables = 0;
    auto table = std::make_unique<WIFI_STA_TABLE>();
    for (auto list : {Get_Asociate_MacList, Get_Asociate_MacList_5g}) {
        if (list(table.get()) != 0)
            continue;
        ++tables;
        for (const WIFI_STA_ENTRY &e : table->entry) {
            std::string mac = qd::wlan::mac_text(e.mac, true);
            if (mac != "00:00:00:00:00:00")
                out += mac + "\n";
        }
    }
    if (tables == 0 || !qd::replace_file("/tmp/wMAC", out, 0644))
        return -1;
    return 0;
}

}  // extern "C"
