// slider_read: the mode switch's position into the store (AutoSwitch) and
// what the position implies for the station link (WIFIApCliEnable) and
// the Ozmi mode.  Run once at start-up and by button_watch after the
// switch has settled, as "/usr/sbin/slider_read OLD NEW &"; the arguments
// are not used.
//
// A GPIO driver that cannot be read changes nothing: the message, exit 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "panel.h"
#include "poll.h"
#include "qd/cfg.h"

int main()
{
    using namespace qd::panel;
    namespace cfg = qd::cfg;
    const unsigned lines[] = {kModeLineA, kModeLineB, kModeLineC};
    std::string err;
    std::optional<uint32_t> word;
    if (gpio_inputs(lines, 3, err))
        word = gpio_word(err);
    if (!word) {
        fprintf(stderr, "slider_read: %s; nothing changed\n", err.c_str());
        return 1;
    }
    int p = switch_position(*word, 0);
    cfg::set("AutoSwitch", std::to_string(p));
    // The Ozmi mode the wireless bridge set aside, as a number ("0" when
    // none was: an empty WIFIOZMIMode reads as configured elsewhere).
    cfg::set("WIFIOZMIMode", std::to_string(atoi(cfg::str("WIFIOZMIMode_tmp").c_str())));
    cfg::set("WIFIApCliEnable", "0");
    if (p == 3) {
        led_set_off(45);
        led_set_on(46);
    } else if (p == 4) {
        cfg::set("WIFIApCliEnable", "1");
        cfg::set("WIFIOZMIMode", "0");
    }
    return 0;
}
