// Hostile store values on real command lines: run by the device's shell
// through the command runner, they come out as the same text and never run.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "helpers.h"
#include "qd/shell.h"
#include "qd/sys.h"

namespace {

const char kPwned[] = "/tmp/pwned";
const char kGot[] = "/tmp/quoted";

const char *const kHostile[] = {
    "x;touch /tmp/pwned",
    "x && touch /tmp/pwned",
    "x | touch /tmp/pwned",
    "x\ntouch /tmp/pwned",
    "$(touch /tmp/pwned)",
    "`touch /tmp/pwned`",
    "'; touch /tmp/pwned; '",
    "\"; touch /tmp/pwned; \"",
    "\\\"; touch /tmp/pwned; \\\"",
    "x'\"$(touch /tmp/pwned)\"'",
    "> /tmp/pwned",
    "${IFS}touch${IFS}/tmp/pwned",
    "$HOME $0 $$ $# ${x:-y}",
    "* ? [a-z] ~root",
    "# not a comment",
    "tab\there  two blanks",
    "trailing backslash \\",
    "'",
    "\"",
    "\\",
    "!",
};

std::string shown_by_shell(const std::string &cmd)
{
    unlink(kGot);
    qd::run(cmd);
    return qdutest::read_file(kGot);
}

TEST(ShellQuote, HostileValuesStayTextAsABareWord)
{
    for (const char *v : kHostile) {
        unlink(kPwned);
        EXPECT_EQ(shown_by_shell(qd::format("printf '%%s' %s >%s", qd::shell_word(v).c_str(), kGot)), v);
        EXPECT_FALSE(qdutest::exists(kPwned)) << v;
    }
}

TEST(ShellQuote, HostileValuesStayTextInsideDoubleQuotes)
{
    for (const char *v : kHostile) {
        unlink(kPwned);
        EXPECT_EQ(shown_by_shell(qd::format("printf '%%s' \"<%s>\" >%s", qd::shell_dquoted(v).c_str(), kGot)),
                  std::string("<") + v + ">");
        EXPECT_FALSE(qdutest::exists(kPwned)) << v;
    }
}

// A word glued to a key, as store and driver commands write it.
TEST(ShellQuote, ValueAfterAKeyStaysOneArgument)
{
    std::string got = shown_by_shell(
        qd::format("printf '[%%s]' SSID=%s >%s", qd::shell_word("My Net; reboot").c_str(), kGot));
    EXPECT_EQ(got, "[SSID=My Net; reboot]");
}

// The test itself would pass if no command ran at all.
TEST(ShellQuote, UnquotedValueWouldHaveRun)
{
    unlink(kPwned);
    qd::run(qd::format("printf '%%s' %s >/dev/null", "x;touch /tmp/pwned"));
    EXPECT_TRUE(qdutest::exists(kPwned));
    unlink(kPwned);
}

}  // namespace
