// Text helpers: blanks, escaping for quoted option lines, and the quoting of
// values put on command lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qd/shell.h"
#include "qdutils.h"

namespace {

// isBlank returns 1 only when the text holds a space character: the empty string gives 0, and a
// tab gives 0 as well, so "tab\there" counts as unbroken.
TEST(IsBlank, LooksForAnEmbeddedBlankNotForEmptiness)
{
    struct Case {
        const char *text;
        int blank;
    } cases[] = {
        {"", 0}, {"MyNetwork", 0}, {"My Network", 1}, {" ", 1}, {"trailing ", 1}, {"tab\there", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isBlank(c.text), c.blank) << '"' << c.text << '"';
}

// escape_account puts a backslash before each double quote and backslash only, so pa"ss\word grows
// by two bytes to pa\"ss\\word, while ' $ and backquotes pass through as they are.
TEST(EscapeAccount, BackslashBeforeQuotesAndBackslashesOnly)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"user@isp", "user@isp"},
        {R"(pa"ss\word)", R"(pa\"ss\\word)"},
        {R"(""\\)", R"(\"\"\\\\)"},
        {"it's $HOME `x`", "it's $HOME `x`"},
    };
    for (const auto &c : cases) {
        char area[64];
        memset(area, 0, sizeof area);
        size_t want = strlen(c.out);
        area[want] = '#';  // no terminator is written: the caller's zeros end the text
        escape_account(area, c.in);
        EXPECT_EQ(std::string(area, want), c.out) << c.in;
        // A terminator written at area[want] would replace the '#' sentinel and fail here.
        EXPECT_EQ(area[want], '#') << c.in;
    }
}

// transformstr rewrites the text in place with a backslash before each character, so n characters
// become 2n: 64 'x' give 128 characters.
TEST(Transformstr, BackslashBeforeEveryCharacterUpTo64)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"a b", "\\a\\ \\b"},
        {"ISP\"1", "\\I\\S\\P\\\"\\1"},
        {std::string(64, 'x'), [] {
             std::string s;
             for (int i = 0; i < 64; ++i)
                 s += "\\x";
             return s;
         }()},
    };
    for (const auto &c : cases) {
        char area[200];
        // The '#' filling makes any byte written past the result's terminator visible;
        // area[out.size()] is the terminator and the next byte must stay '#'.
        memset(area, '#', sizeof area);
        memcpy(area, c.in.c_str(), c.in.size() + 1);
        transformstr(area);
        EXPECT_EQ(std::string(area), c.out) << c.in;
        EXPECT_EQ(area[c.out.size() + 1], '#') << "wrote past the result";
    }
}

// Of the 70 input characters only the first 64 are doubled: 128 characters, area[127] the last
// 'a', area[128] the terminator, area[129] untouched.
TEST(Transformstr, LongerTextIsCutAt64CharactersNotOverflowed)
{
    char area[200];
    memset(area, '#', sizeof area);
    std::string in = std::string(64, 'a') + "BEYOND";
    memcpy(area, in.c_str(), in.size() + 1);
    transformstr(area);
    EXPECT_EQ(strlen(area), 128u);
    EXPECT_EQ(area[127], 'a');
    EXPECT_EQ(area[129], '#');
}

// Letters, digits and . : @ + = , - _ % / need no quoting in either form, and the empty string
// stays empty.
TEST(ShellQuote, OrdinaryValuesComeOutUnchanged)
{
    for (const char *v : {"", "ra0", "192.168.0.1", "00:11:22:AA:bb:cc", "user@isp.example", "a+b=c,d-e_f%g/h.i",
                          "WPA2PSK", "12345678"}) {
        EXPECT_EQ(qd::shell_word(v), v);
        EXPECT_EQ(qd::shell_dquoted(v), v);
    }
}

// shell_word wraps the whole value in single quotes and writes an inner quote as '\'' ;
// shell_dquoted only puts a backslash before $ ` " and \, leaving blanks, ; ' and newlines.
TEST(ShellQuote, OtherValuesAreMadeInert)
{
    struct Case {
        const char *value, *word, *dquoted;
    } cases[] = {
        {"My Network", "'My Network'", "My Network"},
        {"x;touch /tmp/pwned", "'x;touch /tmp/pwned'", "x;touch /tmp/pwned"},
        {"it's", "'it'\\''s'", "it's"},
        {"$(reboot)", "'$(reboot)'", "\\$(reboot)"},
        {"`reboot`", "'`reboot`'", "\\`reboot\\`"},
        {"say \"hi\" \\o/", "'say \"hi\" \\o/'", "say \\\"hi\\\" \\\\o/"},
        {"a\nb", "'a\nb'", "a\nb"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qd::shell_word(c.value), c.word) << c.value;
        EXPECT_EQ(qd::shell_dquoted(c.value), c.dquoted) << c.value;
    }
}

}  // namespace
