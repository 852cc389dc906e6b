// The button daemon's actions and what the panel's programs share.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "led.h"
#include "nvram.h"
#include "panel.h"
#include "poll.h"
#include "qd/cfg.h"
#include "qd/hw.h"
#include "qd/sys.h"
#include "qdlog.h"
#include "qdutils.h"

namespace qd::panel {

namespace cfg = qd::cfg;

// Each LED helper below calls this afresh, so a change to either store key takes effect at the
// very next LED change; nothing is cached.
bool leds_dimmed()
{
    return cfg::is("now_eco_mode", "2") && cfg::is("userdefmode_led", "1");
}

void led_set_on(int id)
{
    if (!leds_dimmed())
        led_on(id);
}

void led_set_off(int id)
{
    if (!leds_dimmed())
        led_off(id);
}

void led_blink(int id, int pattern)
{
    if (leds_dimmed())
        return;
    // Patterns 1 to 4 pick their own mode; any other value, 0 and negatives included, falls
    // through to mode 5.
    switch (pattern) {
    case 1: led_blink_mode1(id); break;
    case 2: led_blink_mode2(id); break;
    case 3: led_blink_mode3(id); break;
    case 4: led_blink_mode4(id); break;
    default: led_blink_mode5(id); break;
    }
}

void led_stop_blink(int id)
{
    if (!leds_dimmed())
        led_blink_exit(id);
}

// Stops at the first line that cannot be set, so later lines keep their old direction and `err`
// holds only that line's message; `n` of 0 returns true at once.
bool gpio_inputs(const unsigned *lines, unsigned n, std::string &err)
{
    for (unsigned i = 0; i < n; ++i)
        if (!qd::hw::gpio_set_input(lines[i], err))
            return false;
    return true;
}

std::optional<uint32_t> gpio_word(std::string &err)
{
    uint32_t w = 0;
    // On a failed read the caller gets nothing, never the 0 that `w` starts with, so a failed read
    // cannot pass for "every line low".
    if (!qd::hw::gpio_read(w, err))
        return std::nullopt;
    return w;
}

void poll_wait_ms(unsigned ms)
{
    if (qd::time_scale() > 0) {
        qd::sleep_ms(ms);
        return;
    }
    // The seam does not wait at all at scale 0: a tenth of the period.
    long ns = static_cast<long>(ms) * 100000L;
    timespec ts{ns / 1000000000L, ns % 1000000000L};
    nanosleep(&ts, nullptr);
}

void switch_settled(int position)
{
    // AutoSwitch is read here before the store update below, so slider_read gets the old and the
    // new position; reversing the two lines would pass the new one twice. The trailing `&` keeps
    // the poll loop from waiting on it.
    qd::runf("/usr/sbin/slider_read %d %d &", cfg::num("AutoSwitch"), position);
    cfg::set("AutoSwitch", std::to_string(position));
    if (position == 3) {
        led_set_on(46);
        led_set_off(45);
    }
}

void factory_reset()
{
    printf("INFO: Reset to default !!\n");
    // The counter is written and committed before `factory_default()` is called.
    qd::run("nvram set TalvenoMassProductCounter=5");
    qd::run("nvram commit");
    factory_default();
}

void setup_button()
{
    std::string eco = cfg::str("now_eco_mode");
    // The power-saving modes are checked first and take precedence: the button only restarts eco,
    // whatever the radios or station link say.
    if (eco == "1" || eco == "2") {
        cfg::set("OZMI_exception", "1");
        qd::run("killall eco");
        qd::run("killall eco_watch");
        qd::run("/usr/sbin/eco &");
        return;
    }
    if (!cfg::on("WIFIApCliEnable")) {
        if (!cfg::on("WIFIModuleEnable") && !cfg::on("WIFIModuleEnable_5g")) {
            setLogLevel(3, "OZMI");
            addLog(2, "OZMI cannot be executed(Wireless disabled)\n");
            return;
        }
        if (eco == "2" && cfg::on("userdefmode_wlan"))
            return;
        printf("WPS/OZMI button triggered!!\n");
        std::string region = cfg::str("Region");
        // The `iwpriv` command runs before the trigger, so for these regions with Ozmi mode 0 it
        // always comes first in the command trace.
        if ((region == "JP" || region == "EU" || region == "HK") && cfg::num("WIFIOZMIMode") == 0)
            qd::run("iwpriv rai0 set IEEE80211H=0");
        cfg::set("WIFIOZMIActive_web", "0");
        ozmi_wps_trigger();
        return;
    }
    if (!cfg::on("WIFIApCliOZMIButtonEnable")) {
        printf("WIFIApCliOZMIButtonEnable is 0\n");
        return;
    }
    printf("WPS/OZMI button triggered!!\n");
    ozmi_wps_wds_trigger();
}

namespace {

// Line 8 of a fresh read; a failed read counts as not set.
bool power_switch_set()
{
    std::string err;
    auto w = gpio_word(err);
    return w && ((*w >> kPowerLine) & 1u);
}

void signal_all(int sig)
{
    std::string err;
    // A failure is only logged; `power_off` goes on with the shutdown.
    if (!qd::hw::signal_all_processes(sig, err))
        fprintf(stderr, "button_watch: %s\n", err.c_str());
}

}  // namespace

void power_off()
{
    // SIGTERM and SIGHUP are ignored first so that the SIGTERM broadcast below does not end this
    // daemon midway; `setpgid` puts it in a process group of its own.
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    setpgid(0, 0);
    if (!leds_dimmed()) {
        qd::runf("gpio l %d 0 4000 0 1 4000", 42);
        qd::runf("gpio l %d 10 10 4000 0 4000", 12);
    }
    for (const char *ifname : {"br0", "ra0", "ra1", "ra2", "ra3", "apcli0", "rai0", "rai1", "rai2", "rai3", "apclii0"})
        qd::runf("ifconfig %s down", ifname);
    printf("\r%s\n", "\nThe system is going down NOW !!");
    fflush(stdout);
    sync();
    qd::sleep_s(5);
    printf("Sending SIGTERM to all processes.\n");
    fflush(stdout);
    signal_all(SIGTERM);
    qd::sleep_s(1);
    sync();
    printf("Sending SIGKILL to all processes.\n");
    fflush(stdout);
    signal_all(SIGKILL);
    qd::sleep_s(1);
    sync();
    // Down.  Still switched off: the power-off LED, until the switch is
    // set back; then the device starts again.
    if (power_switch_set()) {
        if (!leds_dimmed())
            qd::run("led 43 on");
        while (power_switch_set())
            poll_wait_ms(kPollMs);
    }
    qd::run("reboot");
    // Still here (the emulated device without its reboot watcher): a
    // daemon that can be stopped again.
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
}

namespace {

bool boot_ok() { return cfg::on("boot_ok"); }

}  // namespace

void poll_once(PollState &s)
{
    std::string err;
    auto word = gpio_word(err);
    // `boot_ok` is passed as a function, so the store is read only while the setup button is down.
    PollActions a = poll_step(s, word, boot_ok);
    if (a.read_failed)
        fprintf(stderr, "button_watch: %s; no input until it reads again\n", err.c_str());
    // Actions run in a fixed order, with power-off last, because it blocks for several seconds and
    // then runs `reboot`.
    if (a.switch_changed)
        printf("swtich changed trigger\n");
    if (a.settled)
        switch_settled(a.settled);
    if (a.reset_polls)
        printf("reset pin: %d\n", a.reset_polls);
    if (a.factory_reset)
        factory_reset();
    if (a.setup)
        setup_button();
    if (a.power_off)
        power_off();
}

}  // namespace qd::panel
