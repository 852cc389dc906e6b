// The command line: the first-boot identity, then the driver profiles WIFIApply
// selects ("0" both, "1" 2.4 GHz, "2" 5 GHz) of the radios that are on.
//
//   radiocfg              exit status 0, or -1 when a profile cannot be written
//   radiocfg <anything>   the external registrar's settings (SaveRegistrarConfig), status 1
#include <cstdio>
#include <string>

#include "qd/cfg.h"
#include "qdutils.h"
#include "radiocfg.h"

namespace radiocfg {

int radiocfg_main(int argc, char ** /*argv*/)
{
    init_factory_wifi_defaults();
    if (argc > 1) {
        puts(" run ozmi_wps_trigger!!!");
        SaveRegistrarConfig();
        return 1;
    }
    std::string apply = qd::cfg::str("WIFIApply");
    bool g = apply == "0" || apply == "1";
    bool a = apply == "0" || apply == "2";
    if (g && qd::cfg::is("WIFIModuleEnable", "1") && write_driver_profile(false) != 0) {
        puts("[IOCTL] INIT_RT3070: ERROR");
        return -1;
    }
    if (a && qd::cfg::is("WIFIModuleEnable_5g", "1") && write_driver_profile(true) != 0) {
        puts("[IOCTL] INIT_RT3070_5G: ERROR");
        return -1;
    }
    return 0;
}

}  // namespace radiocfg
