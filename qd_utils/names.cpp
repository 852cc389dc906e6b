// Checks of the values qd_utils puts on command lines.
#include <arpa/inet.h>

#include "qd_utils.h"

namespace qd::utils {

bool is_ifname(std::string_view text)
{
    // Fifteen characters at most, since kernel interface names hold sixteen bytes with the null.
    if (text.empty() || text.size() > 15)
        return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-' || c == '+';
        if (!ok)
            return false;
    }
    // "." and ".." pass the character loop, so they are refused by name.
    return text != "." && text != "..";
}

bool is_ipv4(const std::string &text)
{
    in_addr a{};
    // Only a return of 1 means a valid address; 0 and -1 both refuse it.
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

}  // namespace qd::utils
