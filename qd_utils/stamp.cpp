// The device's identity in the store: model and firmware version, factory
// values kept by the boot loader, the MAC address from the factory flash,
// and the web pages' session number.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qd/cfg.h"
#include "qd/hw.h"
#include "qd/sys.h"
#include "qd_utils.h"

namespace qd::utils {
namespace {

constexpr const char *kModel = "QXR-410TMN";
constexpr const char *kFirmwareVersion = "QXR-410TMN Ver.2.60(R12.17/B1.03)";
constexpr const char *kFirmwareVersionCopy = "QXR-410TMN Version 2.60";
constexpr const char *kReleaseDate = "2016/11/28 15:00 (v1.2.1.7)";
constexpr const char *kReleaseTag = "v.1.2.1.7";

// "uboot_env getbootloaderenv NAME" copies the boot loader's variable into
// the key of the same name.  The factory values are kept there under
// "<name>_BK"; the key that the first-boot defaults read is filled from it
// when it came back long enough.
void refill(const char *key, const char *backup, size_t min_len)
{
    qd::runf("uboot_env getbootloaderenv %s", backup);
    std::string value = qd::cfg::str(backup);
    if (value.size() >= min_len)
        qd::cfg::set(key, value);
}

}  // namespace

int version()
{
    qd::cfg::set("ModelName", kModel);
    qd::cfg::set("FirmwareVersion", kFirmwareVersion);
    qd::cfg::set("FirmwareVersionCopy", kFirmwareVersionCopy);
    qd::run("uboot_env getbootloaderenv bootloader_ver");
    qd::sleep_s(1);
    std::string loader = qd::cfg::str("bootloader_ver");
    if (!loader.empty()) {
        std::string v = kFirmwareVersion;
        v = v.substr(0, v.find("/B"));
        qd::cfg::set("FirmwareVersion", qd::format("%s/B%s)", v.c_str(), loader.c_str()));
    }
    qd::cfg::set("FWReleaseDate", kReleaseDate);
    qd::runf("echo %s > /tmp/fw_ver", kReleaseTag);
    return 1;
}

int default_chk(const char *key)
{
    std::string value = qd::cfg::str(key);
    if (strcmp(key, "WIFIWPSDefaultPIN") == 0) {
        if (value.size() < 8)
            refill(key, "WPSDefaultPIN_BK", 8);
    } else if (strcmp(key, "WIFIFacWPAPSK1") == 0) {
        if (qd::cfg::is("Region", "JP") && value.size() < 13)
            refill(key, "FacWPAPSK1_BK", 13);
    }
    return qd::exit_code(qd::run("nvram commit"));
}

int check_mac()
{
    unsigned char head[32];
    std::string err;
    std::string mac = "00:00:00:00:00:00";
    bool ok = qd::hw::flash_read("factory", 0, head, sizeof head, err);
    if (ok) {
        mac = qd::format("%02x:%02x:%02x:%02x:%02x:%02x", head[4], head[5], head[6], head[7], head[8], head[9]);
        fprintf(stderr, "---------------- Get WLAN MAC %s---------------\n", mac.c_str());
    } else {
        printf("!!!!!!! Get LAN mac from flash ... failed !!!!!!!\n");
    }
    qd::cfg::set("LanMacAddr", mac);
    qd::cfg::set("WanMacAddr", mac);
    return ok ? 0 : -1;
}

int set_session_number()
{
    srand(static_cast<unsigned>(qd::hw::clock_now().tv_sec));
    int old = qd::cfg::num("session_num_old");
    int n;
    do
        n = rand() % 2147483647 + 1;
    while (n == old);
    std::string text = std::to_string(n);
    qd::cfg::set("session_num", text);
    qd::cfg::set("session_num_old", text);
    return 0;
}

}  // namespace qd::utils
