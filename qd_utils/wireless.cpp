// Wireless chores of the service tool: waiting for the station (WDS) link
// of the set-up wizard, the setup sessions' restart countdown, the
// power-saving log-out flag, the channel move after a site survey and the
// DFS channels' timers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "nvram.h"
#include "qd/cfg.h"
#include "qd/sys.h"
#include "qd_utils.h"

namespace qd::utils {
namespace {

using qd::cfg::is;

constexpr const char *kWdsEnd = "\n\n===qd_utils wds_detect end===\n";

// Stores bridge mode and clears the wizard error, committing them before "bridge RB" is started in
// the background.
void bridge_mode_chosen()
{
    qd::cfg::set("WanIPAssignment", "0");
    qd::cfg::set("RouterMode", "0");
    qd::cfg::set("Wizarderror", "0");
    nvram_commit();
}

// The blank-separated words of a line.
std::vector<std::string_view> words(std::string_view line)
{
    // Splits on spaces, tabs and carriage returns; a blank line gives an empty vector.
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        size_t start = line.find_first_not_of(" \t\r", i);
        if (start == std::string_view::npos)
            break;
        size_t end = line.find_first_of(" \t\r", start);
        if (end == std::string_view::npos)
            end = line.size();
        out.push_back(line.substr(start, end - start));
        i = end;
    }
    return out;
}

// A channel number (1 to 3 digits).
bool channel(std::string_view w, int &out)
{
    // Only 1 to 3 plain digits pass, so signs, blanks and longer numbers are rejected and atoi
    // sees at most 999.
    if (w.empty() || w.size() > 3 || w.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    out = atoi(std::string(w).c_str());
    return true;
}

}  // namespace

// Polls the store once a second: with UImode 5 both OZMI flags must be "1", otherwise the station
// link of either band; on success bridge mode is set and "bridge RB" started, and once the limit
// of polls passes the wizard failure is stored and the station is turned off.
int wds_detect()
{
    printf("\n\n===qd_utils wds_detect start===\n");
    // A failure flag left by an earlier run is cleared so it does not stay set if this run
    // succeeds.
    if (is("Wizardwdsfail", "1"))
        qd::cfg::set("Wizardwdsfail", "0");
    for (unsigned waited = 0;; ++waited) {
        bool ozmi = is("WIFIApCli_UImode", "5");
        if (ozmi && is("WIFIOZMIClientWDS", "1") && is("AUTO_WDS_rewifi_OZMI_end", "1")) {
            bridge_mode_chosen();
            qd::sleep_s(6);
            qd::run("qd_utils bridge RB &");
            printf("%s", kWdsEnd);
            return 0;
        }
        if (!ozmi && (is("WIFIApCliStatus", "1") || is("WIFIApCliStatus_5g", "1"))) {
            bridge_mode_chosen();
            qd::sleep_s(4);
            qd::run("qd_utils bridge RB &");
            if (is("AutoWDS_WIFIApCli_UImode", "3")) {
                qd::run("/usr/sbin/sta_joiner start &");
                qd::cfg::set("WDS_rewifi", "1");
            }
            printf("%s", kWdsEnd);
            return 0;
        }
        // The limit is 40 polls for UImode "0", 330 for OZMI mode and 200 otherwise; since the
        // check comes after the tests, a limit of 40 gives 41 looks.
        unsigned limit = is("WIFIApCli_UImode", "0") ? 40 : ozmi ? 330 : 200;
        if (waited >= limit)
            break;
        qd::sleep_s(1);
    }
    qd::cfg::set("Wizardwdsfail", "1");
    qd::cfg::set("WIFIApCliEnable", "0");
    qd::run("sta_joiner stop");
    nvram_commit();
    printf("%s", kWdsEnd);
    return 0;
}

// Never returns: each outer pass rereads NowRestartFlag as a count of seconds, with 0 or 1 just
// polling once a second; with 5, the four seconds at 5, 4, 3 and 2 pass, and at 2 the three flags
// are reset to "0".
void output_countdown()
{
    for (;;) {
        int n = qd::cfg::num("NowRestartFlag");
        int wps_stop = qd::cfg::num("wpsStopFlag");
        int ozmi_stop = qd::cfg::num("ozmiStopFlag");
        int passed = 0;
        while (n > 1) {
            // While the OZMI WDS run is going and its client WDS is not yet "1", the count is
            // held: a second passes without decrementing.
            if (qd::cfg::num("WDS_OZMI_Running") == 1 && qd::cfg::num("AutoWDS_WIFIApCli_UImode") == 5 &&
                qd::cfg::num("WIFIOZMIClientWDS") != 1) {
                qd::sleep_s(1);
                continue;
            }
            qd::sleep_s(1);
            bool clear = n == 2;
            // The stop flags are read once per countdown, so a change during it is not seen; an
            // OZMI stop needs OZMI inactive and at least ten seconds passed, a WPS stop needs the
            // station link up.
            if (ozmi_stop == 1 ? is("WIFIOZMIActive", "0") && passed > 9 : wps_stop == 1 && is("WIFIApCliStatus", "1"))
                clear = true;
            --n;
            ++passed;
            if (clear) {
                for (const char *k : {"NowRestartFlag", "wpsStopFlag", "ozmiStopFlag"})
                    qd::cfg::set(k, "0");
                if (n > 1)
                    break;  // ended early
            }
        }
        qd::sleep_s(1);
    }
}

int eco_logout()
{
    // The lock is set only when power saving is on, unlocked and not in OZMI power saving; nothing
    // is ever cleared here.
    if (is("ECOEnable", "1") && is("eco_lock", "0") && is("InOZMIECO", "0"))
        qd::cfg::set("eco_lock", "1");
    return 0;
}

// Two heading lines (iwpriv's and the driver's column titles), then one
// network a line: BSSID, channel, the 40 MHz pair's other channel (the
// channel itself for a 20 MHz network), security, signal.  Lines of fewer
// than five words, or whose channels are not numbers, are skipped.
int survey_channel_sum(std::string_view survey)
{
    // Returns the sum of a 40 MHz pair's two channels when every network shares one third column
    // and every 40 MHz line has the same sum, else 0; e.g. lines "1 5" and "5 5" give 6, while
    // only 20 MHz networks give 0.
    int result = 0, prev_c = 0;
    bool first = true;
    int line_no = 0;
    size_t pos = 0;
    while (pos < survey.size()) {
        size_t end = survey.find('\n', pos);
        if (end == std::string_view::npos)
            end = survey.size();
        std::string_view line = survey.substr(pos, end - pos);
        // After the last line pos passes the end, which ends the loop.
        pos = end + 1;
        if (++line_no <= 2)
            continue;
        std::vector<std::string_view> w = words(line);
        int b, c;
        if (w.size() < 5 || !channel(w[1], b) || !channel(w[2], c))
            continue;
        if (first) {
            first = false;
            // If the first network is 20 MHz the sum stays 0, and the first later 40 MHz line sets
            // it.
            if (b != c)
                result = b + c;
        } else {
            if (c != prev_c)
                return 0;
            if (b != c) {
                if (result == 0)
                    result = b + c;
                else if (b + c != result)
                    return 0;
            }
        }
        prev_c = c;
    }
    return result;
}

int reset_channel()
{
    constexpr const char *kSurvey = "/tmp/ap_sitesurvey";
    // The survey is started, given 3 seconds, then its table is dumped to the file, read whole and
    // deleted.
    qd::run("iwpriv ra0 set SiteSurvey=1");
    qd::sleep_s(3);
    qd::runf("iwpriv ra0 get_site_survey > %s", kSurvey);
    std::string text;
    if (FILE *f = fopen(kSurvey, "re")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    unlink(kSurvey);
    // Sums 6, 8, 10 and 12 move the radio to channel 11, sums 14, 16 and 18 to channel 1; 0 and
    // any other sum leave the channel as it is.
    switch (survey_channel_sum(text)) {
    case 6: case 8: case 10: case 12:
        qd::run("iwpriv ra0 set Channel=11");
        break;
    case 14: case 16: case 18:
        qd::run("iwpriv ra0 set Channel=1");
        break;
    default:
        break;
    }
    return 0;
}

int reset_dfs()
{
    // For each of these fifteen channels both the remaining-time and the up-time timers are set to
    // "0"; nothing is committed here.
    for (int ch : {52, 56, 60, 64, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140}) {
        qd::cfg::set("WIFIDFS_RemainTime_CH" + std::to_string(ch), "0");
        qd::cfg::set("WIFIDFS_UpTime_CH" + std::to_string(ch), "0");
    }
    return 0;
}

}  // namespace qd::utils
