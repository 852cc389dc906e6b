// The user agent of the automatic firmware update: the model, region,
// identification, version and a four-letter state code, and an MD5 digest
// of the same values with a fixed prefix.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qd/cfg.h"
#include "qd/shell.h"
#include "qd/sys.h"
#include "qd_utils.h"

namespace qd::utils {
namespace {

// The shell pipeline writes the digest here; get_user_agent reads it back and then deletes it.
constexpr const char *kDigestFile = "/tmp/device_info_md5";

using qd::cfg::is;

// The third blank-separated word ("2.60" of "QXR-410TMN Version 2.60").
std::string version_number(const std::string &text)
{
    // Runs of spaces are skipped, so leading or doubled spaces do not shift the count; tabs are
    // not separators, and text of fewer than three words gives "".
    size_t pos = 0;
    for (int word = 0; word < 3; ++word) {
        pos = text.find_first_not_of(' ', pos);
        if (pos == std::string::npos)
            return {};
        size_t end = text.find(' ', pos);
        if (word == 2)
            return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (end == std::string::npos)
            return {};
        pos = end;
    }
    return {};
}

// Operating mode, update mode, WAN detection, then "0".
std::string state_code()
{
    // Not always four letters: AutoSwitch 1 outside router mode adds nothing, so AutoFwUpdateMode
    // 0 there gives "d00", and a WanMethod outside 1 to 4 adds nothing, giving "cd0".
    std::string code;
    bool router = is("RouterMode", "1");
    if (is("AutoSwitch", "3"))
        code += router ? "a" : "b";
    else if (is("AutoSwitch", "1"))
        code += router ? "c" : "";
    else
        code += !is("RouterMode", "0") || !is("WIFIApCliEnable", "0") ? "e" : "d";

    switch (qd::cfg::num("AutoFwUpdateMode")) {
    case 3: code += "a"; break;
    case 2: code += "b"; break;
    case 1: code += "c"; break;
    default: code += "d"; break;
    }

    if (!router) {
        code += "0";
    } else {
        switch (qd::cfg::num("WanMethod")) {
        case 1: code += "d"; break;
        case 2: code += is("UnIPEnable", "1") ? "f" : "c"; break;
        case 3: code += "e"; break;
        case 4:
            // A WanCheckStatus below 3 gives "k" whatever the IP assignment is.
            if (qd::cfg::num("WanCheckStatus") < 3)
                code += "k";
            else if (is("WanIPAssignment", "1"))
                code += "b";
            else if (is("WanIPAssignment", "2"))
                code += "a";
            else
                code += "k";
            break;
        default: break;
        }
    }
    return code + "0";
}

}  // namespace

int get_user_agent()
{
    std::string version = version_number(qd::cfg::str("FirmwareVersionCopy"));
    qd::cfg::set("CurrentFwVersion", version);
    std::string code = state_code();
    const char *model = qd::cfg::get("ModelName"), *region = qd::cfg::get("Region"),
               *ident = qd::cfg::get("IdentificationInfo");
    // "%%" prints a single '%', and the agent ends with one so the digest can be appended after
    // it.
    std::string agent = qd::format("TalvenoBBS%%%s-%s%%%s%%%s%%%s%%", model, region, ident, version.c_str(), code.c_str());
    // The seed holds the same fields behind the fixed prefix, without the trailing '%'.
    std::string seed = qd::format("quernsodTalvenoBBS%%%s-%s%%%s%%%s%%%s", model, region, ident, version.c_str(), code.c_str());
    // shell_word passes the whole seed to echo as a single quoted word, so store text with quotes,
    // $() or backquotes reaches md5sum as data.
    qd::runf("echo -n %s | md5sum | awk '{print $1}' > %s", qd::shell_word(seed).c_str(), kDigestFile);
    if (FILE *f = fopen(kDigestFile, "re")) {
        char line[64] = {};
        if (fgets(line, sizeof line, f)) {
            line[strcspn(line, "\n")] = '\0';
            // The newline is cut and at most 32 characters are appended; if the file cannot be
            // read, the agent is stored ending in "%" with no digest.
            agent.append(line, strnlen(line, 32));
        } else {
            printf("Fail to fget\n");
        }
        fclose(f);
        unlink(kDigestFile);
    } else {
        printf("Fail to fopen /tmp/device_info_md5\n");
    }
    // The agent is stored and printed even when the digest step failed, and the return value is 0
    // either way.
    qd::cfg::set("AutoFwUpdateUserAgent", agent);
    printf("AutoFwUpdateUserAgent = \"%s\"\n", agent.c_str());
    return 0;
}

}  // namespace qd::utils
