// The WPS restart that the LAN and bridge restarts run, kept apart from the
// rest of the LAN code because it calls into the wireless part.
#include "lan.h"
#include "qdutils.h"

namespace qd::lan {

void restart_wps()
{
    if (!qd::cfg::on("WPSEnable"))
        return;
    WPS_Control(0);
    WPS_Control(1);
}

}  // namespace qd::lan
