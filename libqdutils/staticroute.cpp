// Static routes from the records StaticRoute1 to StaticRoute32.
//
// What staticroute_add adds is recorded under /tmp (one record a line, in
// the store's own record form with the device added), so that
// staticroute_clear removes those routes and not what the records say
// after an edit.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qdutils.h"
#include "svc.h"

using qd::shell_word;

namespace {

constexpr int kRoutes = 32;
constexpr const char *kHostMask = "255.255.255.255";
constexpr const char *kAddedRecord = "/tmp/static_routes";

struct Route {
    std::string ip, mask, gw, metric, dev;
};

bool fields(std::string_view record, Route &r)
{
    auto ip = qd::record_field(record, "_ip");
    auto mask = qd::record_field(record, "_netmask");
    auto gw = qd::record_field(record, "_gw");
    auto metric = qd::record_field(record, "_metric");
    if (!ip || !mask || !gw || !metric)
        return false;
    r = Route{*ip, *mask, *gw, *metric, qd::record_field(record, "_dev").value_or("")};
    return true;
}

bool copy_out(const Route &r, char *ip, char *mask, char *gw, char *metric)
{
    const std::string *from[] = {&r.ip, &r.mask, &r.gw, &r.metric};
    char *to[] = {ip, mask, gw, metric};
    for (const std::string *f : from)
        if (f->size() >= QD_ROUTE_FIELD_SIZE)
            return false;
    for (int k = 0; k < 4; ++k)
        if (to[k])
            memcpy(to[k], from[k]->c_str(), from[k]->size() + 1);
    return true;
}

void clear_out(char *ip, char *mask, char *gw, char *metric)
{
    for (char *p : {ip, mask, gw, metric})
        if (p)
            *p = '\0';
}

// The device of a host route given without a metric: the LAN bridge in
// bridge mode; in router mode the LAN bridge when the gateway is in the
// LAN's subnet, else the WAN interface.
std::string host_route_device(const std::string &gw)
{
    if (!qd::cfg::is("RouterMode", "1"))
        return qd::svc::kLanBridge;
    auto lan = qd::ipv4_value(qd::cfg::get("LanIPAddr"));
    auto mask = qd::ipv4_value(qd::cfg::get("LanNetmask"));
    auto g = qd::ipv4_value(gw);
    if (lan && mask && g && (*lan & *mask) == (*g & *mask))
        return qd::svc::kLanBridge;
    char wan[10];
    if (getWanIfName2(wan) == 0)
        return wan;
    return qd::svc::kLanBridge;
}

// "add" or "del" of one route.
void route(const char *op, const Route &r)
{
    std::string ip = shell_word(r.ip), gw = shell_word(r.gw), metric = shell_word(r.metric);
    if (r.mask != kHostMask) {
        if (r.metric.empty())
            qd::runf("route %s -net %s netmask %s gw %s", op, ip.c_str(), shell_word(r.mask).c_str(), gw.c_str());
        else
            qd::runf("route %s -net %s netmask %s gw %s metric %s", op, ip.c_str(), shell_word(r.mask).c_str(),
                     gw.c_str(), metric.c_str());
    } else if (r.metric.empty()) {
        qd::runf("route %s -host %s gw %s dev %s", op, ip.c_str(), gw.c_str(), shell_word(r.dev).c_str());
    } else {
        qd::runf("route %s -host %s gw %s metric %s", op, ip.c_str(), gw.c_str(), metric.c_str());
    }
}

// A configured route made ready to add: empty fields skip it, bad ones are
// reported; the destination loses the host bits the mask clears (route
// refuses a network address with host bits set).
bool usable(int i, Route &r)
{
    if (r.ip.empty() || r.mask.empty() || r.gw.empty())
        return false;
    const char *bad = nullptr;
    const std::string *value = nullptr;
    if (!qd::is_ipv4(r.ip))
        bad = "destination", value = &r.ip;
    else if (!qd::is_netmask(r.mask))
        bad = "netmask", value = &r.mask;
    else if (!qd::is_ipv4(r.gw))
        bad = "gateway", value = &r.gw;
    else if (!r.metric.empty() && (!qd::is_number(r.metric) || r.metric.size() > 9))
        bad = "metric", value = &r.metric;
    if (bad) {
        printf("StaticRoute%d: bad %s \"%s\"; route skipped\n", i, bad, value->c_str());
        return false;
    }
    r.ip = qd::ipv4_text(*qd::ipv4_value(r.ip) & *qd::ipv4_value(r.mask));
    if (r.mask == kHostMask && r.metric.empty())
        r.dev = host_route_device(r.gw);
    return true;
}

// The i-th (1-based) record of the routes added, or false.
bool added_route(int i, Route &r)
{
    FILE *f = fopen(kAddedRecord, "re");
    if (!f)
        return false;
    char line[512];
    bool found = false;
    for (int k = 1; fgets(line, sizeof line, f); ++k) {
        if (k == i) {
            line[strcspn(line, "\n")] = '\0';
            found = fields(line, r);
            break;
        }
    }
    fclose(f);
    return found;
}

}  // namespace

extern "C" {

int parseRoute(int i, char *ip, char *mask, char *gw, char *metric)
{
    clear_out(ip, mask, gw, metric);
    Route r;
    if (i < 1 || i > kRoutes || !fields(qd::cfg::get(qd::format("StaticRoute%d", i).c_str()), r))
        return 0;
    if (!copy_out(r, ip, mask, gw, metric)) {
        clear_out(ip, mask, gw, metric);
        return 0;
    }
    return 1;
}

int parseOldRoute(int i, char *ip, char *mask, char *gw, char *metric)
{
    clear_out(ip, mask, gw, metric);
    Route r;
    if (i < 1 || !added_route(i, r) || !copy_out(r, ip, mask, gw, metric)) {
        clear_out(ip, mask, gw, metric);
        return 0;
    }
    return 1;
}

int staticroute_add(void)
{
    printf("START add route..............\n");
    for (int i = 1; i <= kRoutes; ++i) {
        Route r;
        if (!fields(qd::cfg::get(qd::format("StaticRoute%d", i).c_str()), r) || !usable(i, r))
            continue;
        route("add", r);
        qd::append_file(kAddedRecord, qd::format("_ip=%s;_netmask=%s;_gw=%s;_metric=%s;_dev=%s;\n", r.ip.c_str(),
                                                 r.mask.c_str(), r.gw.c_str(), r.metric.c_str(), r.dev.c_str()));
    }
    return 0;
}

int staticroute_clear(void)
{
    Route r;
    for (int i = 1; added_route(i, r); ++i)
        route("del", r);
    unlink(kAddedRecord);
    return 0;
}

int sr_start(void)
{
    printf("************* STATIC ROUTE START!! ************* \n");
    return staticroute_add();
}

int sr_stop(void)
{
    printf("************* STATIC ROUTE STOP!!************* \n");
    return staticroute_clear();
}

int sr_restart(void)
{
    staticroute_clear();
    qd::sleep_s(1);
    return staticroute_add();
}

}  // extern "C"
