// The store's record, image and settings-file formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image.h"
#include "records.h"

using namespace qd::store;

// check_key returns an empty string for a valid key and a reason otherwise. kMaxKey bytes is the
// longest allowed, and '=', white space, control bytes, DEL and non-ASCII bytes are refused.
TEST(StoreKeys, ValidAndInvalidKeys)
{
    struct Case {
        std::string key;
        bool ok;
    } cases[] = {
        {"WanIPAssignment", true},
        {"WIFISsid_5g", true},
        {"a", true},
        {std::string(kMaxKey, 'k'), true},
        {std::string(kMaxKey + 1, 'k'), false},
        {"", false},
        {"a=b", false},
        {"a b", false},
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\x01", 2), false},
        {"a\x7f", false},
        {"caf\xc3\xa9", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(check_key(c.key).empty(), c.ok) << "key \"" << c.key << "\"";
}

TEST(StoreValues, LengthLimitAndNul)
{
    // Values may hold anything but NUL, up to kMaxValue bytes; NUL is what ends a record in the
    // encoded area below.
    EXPECT_TRUE(check_value("").empty());
    EXPECT_TRUE(check_value("x;y \t\n=").empty());
    EXPECT_TRUE(check_value(std::string(kMaxValue, 'v')).empty());
    EXPECT_FALSE(check_value(std::string(kMaxValue + 1, 'v')).empty());
    EXPECT_FALSE(check_value(std::string("a\0b", 3)).empty());
}

TEST(StoreRecords, RoundTripAndMalformedAreas)
{
    Entries in = {{"a", "1"}, {"empty", ""}, {"text", "x=y; z"}};
    // Each record is key=value followed by NUL, in the order given: 4 + 7 + 12 bytes make the 23
    // compared.
    std::string area = encode_records(in);
    EXPECT_EQ(area, std::string("a=1\0empty=\0text=x=y; z\0", 23));
    Entries out;
    std::string err;
    // The length is passed explicitly because the area contains NULs.
    ASSERT_TRUE(parse_records(area.data(), area.size(), out, err)) << err;
    EXPECT_EQ(out, in);

    // Each malformed area must fail with a reason; a repeated key is refused even though both
    // records are well formed.
    const std::string bad[] = {
        std::string("a=1", 3),            // not terminated
        std::string("a1\0", 3),           // no '='
        std::string("=1\0", 3),           // empty key
        std::string("a=1\0a=2\0", 8),     // repeated key
        std::string("a b=1\0", 6),        // bad key
    };
    for (const auto &b : bad) {
        EXPECT_FALSE(parse_records(b.data(), b.size(), out, err)) << "area of " << b.size() << " bytes";
        EXPECT_FALSE(err.empty());
    }
}

TEST(StoreDefaults, ParsesLinesCommentsAndProblems)
{
    std::vector<std::string> problems;
    // For a repeated key the later line wins while the key keeps its first position, so RouterMode
    // ends as 0 and is listed first. Comments, even indented, and blank lines are skipped.
    // Trailing spaces in values are kept, and a last line without newline still counts.
    Entries e = parse_defaults("# comment\n"
                               "\n"
                               "RouterMode=1\r\n"
                               "  # indented comment\n"
                               "WIFISsid=My Net \n"
                               "no_equals_sign\n"
                               "bad key=1\n"
                               "RouterMode=0\n"
                               "Empty=\n"
                               "Last=x",
                               problems);
    Entries want = {{"RouterMode", "0"}, {"WIFISsid", "My Net "}, {"Empty", ""}, {"Last", "x"}};
    EXPECT_EQ(e, want);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("line 6"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("line 7"), std::string::npos) << problems[1];
}

TEST(StoreChecksum, Crc32KnownValue)
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789"; empty input gives 0.
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("", 0), 0u);
}

// The image header is little-endian whatever the machine.
TEST(StoreImage, SlotLayoutIsFixed)
{
    // Sequence 0x01020304 has four distinct bytes, so the check shows their order.
    std::string slot = make_slot(0x01020304, std::string("k=v\0", 4));
    ASSERT_EQ(slot.size(), kImageHeader + 4);
    const auto *b = reinterpret_cast<const unsigned char *>(slot.data());
    EXPECT_EQ(std::string(slot, 0, 4), "QDNV");
    // Bytes 4..15 hold format 1, the sequence and the records length 4, each little-endian 32-bit;
    // the sequence comes out as 4,3,2,1.
    const unsigned char want[] = {1, 0, 0, 0, 4, 3, 2, 1, 4, 0, 0, 0};
    EXPECT_EQ(memcmp(b + 4, want, sizeof want), 0);
    // The records checksum sits at offset 16 and covers only the records.
    EXPECT_EQ(get_le32(b + 16), crc32("k=v\0", 4));
}

namespace {

// A slot as it sits in flash: the image followed by erased bytes.
std::string in_flash(const std::string &image)
{
    // Erased flash reads as 0xff, so the padding is 0xff rather than zeros.
    std::string s(kSlotSize, '\xff');
    s.replace(0, image.size(), image);
    return s;
}

Slot read(const std::string &flash)
{
    // read_slot gets the whole slot, not just the image, as the store reads it from flash.
    return read_slot(reinterpret_cast<const unsigned char *>(flash.data()), flash.size());
}

}  // namespace

TEST(StoreImage, ValidBlankAndDamagedSlots)
{
    Entries entries = {{"RouterMode", "1"}, {"WIFISsid", "net"}};
    std::string image = make_slot(7, encode_records(entries));

    Slot ok = read(in_flash(image));
    ASSERT_EQ(ok.state, Slot::Valid) << ok.why;
    EXPECT_EQ(ok.seq, 7u);
    EXPECT_EQ(ok.entries, entries);

    // Only erased flash is blank; zeros were written.
    EXPECT_EQ(read(std::string(kSlotSize, '\xff')).state, Slot::Blank);
    // A zeroed header has its own reason and is not read as an empty slot.
    Slot zeros = read(std::string(kSlotSize, '\0'));
    EXPECT_EQ(zeros.state, Slot::Corrupt);
    EXPECT_EQ(zeros.why, "zeroed header");

    struct Damage {
        const char *what;
        size_t at;
    } damages[] = {
        {"magic", 0}, {"format", 4}, {"sequence", 8}, {"length", 12},
        {"records checksum", 16}, {"header checksum", 20}, {"first record byte", kImageHeader},
        {"last record byte", image.size() - 1},
    };
    for (const auto &d : damages) {
        std::string f = in_flash(image);
        // XOR with 0x40 changes one bit, so every header field and a record byte at either end
        // must be caught by a check.
        f[d.at] = static_cast<char>(f[d.at] ^ 0x40);
        EXPECT_EQ(read(f).state, Slot::Corrupt) << d.what;
    }
}

// Power lost part way through writing a slot: whatever prefix of the new
// image reached flash over the old contents, the slot never reads as valid
// new data.
TEST(StoreImage, PartlyWrittenSlotIsNeverValid)
{
    std::string older = make_slot(3, encode_records({{"k", std::string(300, 'o')}}));
    std::string newer = make_slot(5, encode_records({{"k", std::string(400, 'n')}, {"x", "1"}}));
    // Both images share magic and format, so a cut of 8 bytes or fewer leaves the old image whole,
    // which is why a valid older slot is allowed. Once new sequence bytes land, the header no
    // longer matches its checksum.
    for (size_t cut = 0; cut < newer.size(); ++cut) {
        std::string f = in_flash(older);
        f.replace(0, cut, newer, 0, cut);
        Slot s = read(f);
        if (s.state == Slot::Valid) {
            // Only possible while nothing of the new image changed the old one.
            EXPECT_EQ(s.seq, 3u) << "cut at " << cut;
        }
    }
    // The complete new image must read with its own sequence.
    EXPECT_EQ(read(in_flash(newer)).seq, 5u);
}

TEST(StoreSettingsFile, RoundTripAndRefusals)
{
    Entries entries = {{"LanIPAddr", "192.168.0.1"}, {"note", "a;b c"}};
    std::string file = make_settings_file(entries);
    Entries out;
    std::string err;
    ASSERT_TRUE(read_settings_file(file, out, err)) << err;
    EXPECT_EQ(out, entries);

    // Two altered copies: byte 16 raised by one, and the last byte replaced; both must be refused.
    std::string count_off = file;
    count_off[16] = static_cast<char>(count_off[16] + 1);
    std::string crc_off = file;
    crc_off.back() = 'X';
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"foreign", "RouterMode=1\nLanIPAddr=192.168.0.1\n"},
        {"header only", file.substr(0, kFileHeader - 1)},
        {"truncated", file.substr(0, file.size() - 1)},
        {"trailing bytes", file + "x"},
        {"record count", count_off},
        {"checksum", crc_off},
    };
    for (const auto &c : cases) {
        // Cleared each time so the non-empty check proves this refusal wrote a reason, not an
        // earlier one.
        err.clear();
        EXPECT_FALSE(read_settings_file(c.bytes, out, err)) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
    }
}
