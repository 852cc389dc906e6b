// Random strings: each generator draws only from its alphabet (and, over
// many draws, from all of it), writes exactly the characters asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qdutils.h"

namespace {

constexpr int kMany = 4000;  // enough draws to meet every character of a 93-character alphabet

std::set<char> chars_of(const std::string &s)
{
    return std::set<char>(s.begin(), s.end());
}

// Calls `gen(buf, len)` on a buffer filled with '#'; returns the `len`
// characters and checks that nothing after them was written.
template <class Gen>
std::string draw(Gen gen, int len)
{
    std::vector<char> buf(static_cast<size_t>(len) + 8, '#');
    EXPECT_EQ(gen(buf.data(), len), 1);
    for (size_t i = static_cast<size_t>(len); i < buf.size(); ++i)
        EXPECT_EQ(buf[i], '#') << "wrote past " << len << " characters";
    return std::string(buf.data(), static_cast<size_t>(len));
}

TEST(Random, EachGeneratorDrawsFromAllOfItsAlphabetOnly)
{
    struct Case {
        const char *what;
        int (*gen)(char *, int);
        std::string alphabet;
    } cases[] = {
        {"randomstring mode 0", [](char *b, int n) { return randomstring(b, n, 0); }, "345678abcdefghijkmnprstuvwxy"},
        {"randomstring mode 1", [](char *b, int n) { return randomstring(b, n, 1); }, "0123456789"},
        {"randomstring mode 2", [](char *b, int n) { return randomstring(b, n, 2); },
         "0123456789ABCDEFGHIJKMNPRSTUVWXY"},
        {"randomstring mode -1", [](char *b, int n) { return randomstring(b, n, -1); },
         "0123456789ABCDEFGHIJKMNPRSTUVWXY"},
        {"random_single_byte_Eng_num", random_single_byte_Eng_num,
         "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
        {"randomHEXstring lower", [](char *b, int n) { return randomHEXstring(b, n, 0); }, "0123456789abcdef"},
        {"randomHEXstring upper", [](char *b, int n) { return randomHEXstring(b, n, 1); }, "0123456789ABCDEF"},
        {"randomsecret mode 0", [](char *b, int n) { return randomsecret(b, n, 0); }, "345678abcdefghijkmnprstuvwxy"},
        {"randomsecret mode 1", [](char *b, int n) { return randomsecret(b, n, 1); }, "0123456789"},
        {"randomsecret mode 2", [](char *b, int n) { return randomsecret(b, n, 2); },
         "0123456789ABCDEFGHIJKMNPRSTUVWXY"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(chars_of(draw(c.gen, kMany)), chars_of(c.alphabet)) << c.what;
        EXPECT_EQ(draw(c.gen, 0), "") << c.what;
    }
}

TEST(Random, SixtyThreeCharacterKeyFromTheShortAlphabet)
{
    std::string key = draw([](char *b, int n) { return randomstring(b, n, 0); }, 63);
    EXPECT_EQ(key.find_first_not_of("345678abcdefghijkmnprstuvwxy"), std::string::npos) << key;
}

TEST(Random, AsciiStringAppendsPrintablesButNeverTheListSeparator)
{
    std::vector<char> buf(kMany + 16, '#');
    strcpy(buf.data(), "key=");
    EXPECT_EQ(randomASCIIstring(buf.data(), kMany), 1);
    std::string s(buf.data());
    ASSERT_EQ(s.size(), 4u + kMany);
    EXPECT_EQ(s.substr(0, 4), "key=");
    std::string printable;
    for (char c = 33; c <= 126; ++c) {
        if (c != ';')
            printable += c;
    }
    EXPECT_EQ(printable.size(), 93u);
    EXPECT_EQ(chars_of(s.substr(4)), chars_of(printable));
    EXPECT_EQ(buf[s.size() + 1], '#');
}

}  // namespace

// Two secrets drawn in the same microsecond differ: they do not come from a
// generator seeded with the clock.
TEST(Random, SecretsDrawnAtOnceDiffer)
{
    char a[64] = {}, b[64] = {};
    randomsecret(a, 63, 0);
    randomsecret(b, 63, 0);
    EXPECT_STRNE(a, b);
}
