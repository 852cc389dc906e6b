// The content-filter proxy switch: the transparent proxy (tproxy) and the
// redirect of web requests into it.  The nat chain IFILTER and its hook in
// PREROUTING belong to the proxy's own set-up; these only add the redirect
// to it, and flush and unhook it.
#include "fw.h"
#include "lan.h"
#include "qdutils.h"

namespace {

constexpr const char *kChain = "IFILTER";

}  // namespace

extern "C" {

int startHttpRedirect(void)
{
    qd::fw::Lock lock;
    qd::runf("iptables -t nat -I %s -p tcp --dport 80 -j REDIRECT --to-ports 8080", kChain);
    return 0;
}

int stopHttpRedirect(void)
{
    qd::fw::Lock lock;
    qd::runf("iptables -t nat -F %s", kChain);
    qd::runf("iptables -t nat -D PREROUTING -j %s", kChain);
    return 0;
}

int ifilter_start(void)
{
    qd::run("tproxy -s 8080 -x -t 0.0.0.0 0 &");
    return 0;
}

int ifilter_stop(void)
{
    qd::run("killall tproxy");
    stopHttpRedirect();
    return 0;
}

int ifilter_restart(void)
{
    ifilter_stop();
    if (qd::cfg::on("ifilterEnabled"))
        ifilter_start();
    return 0;
}

}  // extern "C"
