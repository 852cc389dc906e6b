// How each role reports the end of its session.
#include <string>
#include <syslog.h>

#include "dpl.h"
#include "qd/sys.h"
#include "session.h"

namespace ozmi {

void report_ap(int result)
{
    // Success clears the stored error text and sends an empty end notice; for any other result the
    // same error text goes to both the stored error and the notice.
    if (result == 0) {
        DPL_SetError("");
        DPL_Notify_OzmiServerEnd("");
        DPL_LightLED(2, 1);
        syslog(LOG_INFO, "%s Finish\n", SyslogOzmiTitle);
        return;
    }
    std::string message;
    // Result 2 gets fixed text; any other non-zero result is shown by its number, so a result of 5
    // reads "ERROR 5".
    if (result == 2) {
        message = "ERROR TimeOut";
        syslog(LOG_INFO, "%s TimeOut exit\n", SyslogOzmiTitle);
    } else {
        message = qd::format("ERROR %d", result);
        syslog(LOG_INFO, "%s %s\n", SyslogOzmiTitle, message.c_str());
    }
    DPL_SetError(message.c_str());
    DPL_Notify_OzmiServerEnd(message.c_str());
    DPL_LightLED(2, DPL_IsOzmiMode() ? 3 : 5);
}

void report_sta(int result)
{
    if (result == 0) {
        DPL_SetError("");
        DPL_LightLED(12, 1);
        syslog(LOG_INFO, "%s Finish(STA mode)\n", SyslogOzmiTitle);
        return;
    }
    // Station results are shifted by 100 in the text, so a result of 5 reads "ERROR 105".
    std::string message = qd::format("ERROR %d", result + 100);
    syslog(LOG_INFO, "%s %s\n", SyslogOzmiTitle, message.c_str());
    DPL_SetError(message.c_str());
    DPL_LightLED(12, DPL_CheckSecured() == 1 ? 3 : 5);
}

}  // namespace ozmi
