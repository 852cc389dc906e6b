// pppd's option files: the text per session setting, which sessions get a
// file, the file's mode, and pppd itself reading every file (dryrun) with
// the exact values the store holds.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "qd/sys.h"
#include "qdutils.h"
#include "svc_helpers.h"

using namespace qdutest;

namespace {

// Session 1, in use, always on, no authentication choice.
const std::vector<std::string> kSession1 = {
    "PPPoE1Enable=1",       "PPPoE1No=1",         "PPPoE1Name=isp1",    "PPPoE1Username=alice@isp",
    "PPPoE1Password=s3cret", "PPPoE1Mode=always", "PPPoE1Idletime=300", "PPPoE1Redialtime=30",
    "PPPoE1KeepAlive=0",    "PPPoE1MTU=1492",     "PPPoE1MRU=1492",     "PPPoEDefault=1",
};

// Tests make_options, which writes one pppd option file per session in use at /tmp/options.<unit>,
// the unit being the session's No minus one. This constant is the whole expected file for the
// kSession1 store, ending in a blank line, and fixture reloads that store plus per-test keys
// before each case. Cases check single lines per setting, which sessions get a file and which lose
// an old one, the 0600 mode, a fixed address only for session 1, stopping at the first file that
// can't be written, and pppd itself parsing every file with quoted, escaped values.
const char kSession1Text[] =
    "linkname \"isp1\"\n"
    "defaultroute\n"
    "noipdefault\n"
    "usepeerdns\n"
    "user \"alice@isp\"\n"
    "password \"s3cret\"\n"
    "-detach\n"
    "persist\n"
    "maxfail 0\n"
    "holdoff 30\n"
    "mtu 1492\n"
    "mru 1492\n"
    "unit 0\n"
    "plugin rp-pppoe.so \n"
    "vlan0002\n"
    "\n";

// The store is cleared so keys from an earlier test don't remain, and extra is loaded last so its
// keys replace those of kSession1, e.g. PPPoE1Mode=demand.
void fixture(const std::vector<std::string> &extra)
{
    clear_store();
    load_store(kSession1);
    load_store(extra);
}

std::string options(int unit) { return read_file(qd::format("/tmp/options.%d", unit)); }

// Whole-line comparison: "idle" in an absent list matches only a bare idle line, not "idle 300".
bool has_line(const std::string &text, const std::string &line)
{
    for (const auto &l : lines_of(text))
        if (l == line)
            return true;
    return false;
}

TEST(PppOptions, OneSessionWholeFile)
{
    fixture({});
    // make_options returns 1 on success and -1 when a file can't be written.
    EXPECT_EQ(make_options(), 1);
    EXPECT_EQ(options(0), kSession1Text);
    struct stat st;
    ASSERT_EQ(stat("/tmp/options.0", &st), 0);
    // Only the permission bits are compared; the file type bits are masked off.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the file holds the password";
}

TEST(PppOptions, TextPerSetting)
{
    // Each case lists whole lines that must appear and lines that must not, after the case's keys
    // replace session 1's.
    struct Case {
        std::vector<std::string> store;
        std::vector<std::string> present, absent;
    } cases[] = {
        {{"PPPoE1AuthType=PAP"},
         {"refuse-chap", "refuse-mschap", "refuse-mschap-v2", "refuse-eap"},
         {"refuse-pap"}},
        {{"PPPoE1AuthType=CHAP"}, {"refuse-pap", "refuse-eap"}, {"refuse-chap", "refuse-mschap"}},
        {{"PPPoE1AuthType=MSCHAP"}, {}, {"refuse-pap", "refuse-chap", "refuse-eap"}},
        {{"PPPoE1Mode=demand"}, {"demand", "idle 300", "persist"}, {}},
        {{"PPPoE1Mode=manual"}, {"idle 300"}, {"demand", "persist"}},
        {{"PPPoE1KeepAlive=1"}, {"lcp-echo-interval 30", "lcp-echo-failure 6"}, {}},
        // An empty or non-numeric value leaves its option out: pppd would
        // take the next line as the value.
        {{"PPPoE1Mode=demand", "PPPoE1Idletime="}, {"demand", "persist"}, {"idle", "idle "}},
        {{"PPPoE1Mode=manual", "PPPoE1Idletime=5m"}, {}, {"idle 5m"}},
        {{"PPPoE1KeepAlive=1", "PPPoE1Redialtime="}, {"lcp-echo-failure 6"}, {"lcp-echo-interval"}},
        {{"PPPoE1MTU=", "PPPoE1MRU=1492 "}, {}, {"mtu", "mtu ", "mru 1492 "}},
        {{"PPPoE1AC=isp-ac", "PPPoE1Service=isp"}, {"rp_pppoe_ac \"isp-ac\"", "rp_pppoe_service \"isp\""}, {}},
        // The link name is written like the account, escaped, never with a
        // backslash before every character.
        {{"PPPoE1Name=my \"isp\" \\1"}, {"linkname \"my \\\"isp\\\" \\\\1\""}, {}},
        {{"PPPoE1Username=a\"b\\c", "PPPoE1Password=p\"w\\"},
         {"user \"a\\\"b\\\\c\"", "password \"p\\\"w\\\\\""},
         {}},
        {{"PPPoE1AC=a\"c", "PPPoE1Service=s\\v"}, {"rp_pppoe_ac \"a\\\"c\"", "rp_pppoe_service \"s\\\\v\""}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(joined(c.store));
        fixture(c.store);
        ASSERT_EQ(make_options(), 1);
        std::string text = options(0);
        for (const auto &l : c.present)
            EXPECT_TRUE(has_line(text, l)) << "missing \"" << l << "\" in\n" << text;
        for (const auto &l : c.absent)
            EXPECT_FALSE(has_line(text, l)) << "unexpected \"" << l << "\" in\n" << text;
    }
}

TEST(PppOptions, WhichSessionsAreWritten)
{
    // Session 3 has No 0 and session 4 is disabled, so files are expected for units 0, 1 and 4;
    // PPPoEDefault=2 makes unit 1 the default.
    fixture({"PPPoE2Enable=1", "PPPoE2No=2", "PPPoE3Enable=1", "PPPoE3No=0", "PPPoE4Enable=0", "PPPoE4No=4",
             "PPPoE5Enable=1", "PPPoE5No=5", "PPPoEDefault=2"});
    ASSERT_EQ(make_options(), 1);
    EXPECT_TRUE(exists("/tmp/options.0"));
    EXPECT_TRUE(exists("/tmp/options.1"));
    EXPECT_FALSE(exists("/tmp/options.2")) << "PPPoE3No 0";
    EXPECT_FALSE(exists("/tmp/options.3")) << "PPPoE4Enable 0";
    EXPECT_TRUE(exists("/tmp/options.4"));
    // Only the default session's file asks for the default route.
    EXPECT_FALSE(has_line(options(0), "defaultroute"));
    EXPECT_TRUE(has_line(options(1), "defaultroute"));
    EXPECT_FALSE(has_line(options(4), "defaultroute"));
    EXPECT_TRUE(has_line(options(4), "unit 4"));

    // A session no longer in use loses its old file.
    nvram_set("PPPoE5Enable", "0");
    // Running again after disabling session 5 must delete /tmp/options.4, not just skip it.
    ASSERT_EQ(make_options(), 1);
    EXPECT_FALSE(exists("/tmp/options.4"));
}

TEST(PppOptions, AutoDetectWritesEverySessionAndEnds)
{
    // With detection on, all five files are written even though session 1 is disabled, and
    // PPPoEAutoDetect is set back to 0, so the second run writes only sessions in use, here none
    // for unit 0.
    fixture({"PPPoE1Enable=0", "PPPoEAutoDetect=3"});
    ASSERT_EQ(make_options(), 1);
    for (int unit = 0; unit < 5; ++unit)
        EXPECT_TRUE(exists(qd::format("/tmp/options.%d", unit))) << unit;
    EXPECT_EQ(key("PPPoEAutoDetect"), "0");
    ASSERT_EQ(make_options(), 1);
    EXPECT_FALSE(exists("/tmp/options.0")) << "detection over: only sessions in use";
}

// Line index 2 of session 1's file is "address:" only for a fixed, complete address; an empty,
// short or multi-line value falls back to noipdefault.
TEST(PppOptions, FixedAddressOnlyForSessionOne)
{
    struct Case {
        const char *fixed, *ip;
        const char *line1;
    } cases[] = {
        {"1", "203.0.113.9", "203.0.113.9:"},
        {"1", "", "noipdefault"},  // PPPoE1IP emptied as a status key
        {"1", "203.0.113", "noipdefault"},
        {"1", "1.2.3.4\nnoauth", "noipdefault"},
        {"0", "203.0.113.9", "noipdefault"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fixed) + " " + c.ip);
        fixture({"PPPoE2Enable=1", "PPPoE2No=2"});
        nvram_set("PPPoE1IPFixed", c.fixed);
        nvram_set("PPPoE1IP", c.ip);
        ASSERT_EQ(make_options(), 1);
        EXPECT_EQ(lines_of(options(0)).at(2), c.line1);
        // Session 2 is not the default, so it has no defaultroute line and noipdefault is its
        // second line.
        EXPECT_EQ(lines_of(options(1)).at(1), "noipdefault") << "session 2 asks its own server";
        // A bare ":" line would come from writing an empty address.
        EXPECT_FALSE(has_line(options(0), ":"));
    }
}

TEST(PppOptions, UnwritableFileFailsWithItsName)
{
    fixture({"PPPoE2Enable=1", "PPPoE2No=2", "PPPoE3Enable=1", "PPPoE3No=3"});
    // Any old file is removed so a directory can take its path; writing /tmp/options.1 then fails
    // and /tmp/options.2 must not be written.
    unlink("/tmp/options.1");
    ASSERT_EQ(mkdir("/tmp/options.1", 0755), 0);
    int rc = 0;
    Output o = capture([&] { rc = make_options(); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(o.out, "ERROR in writing /tmp/options.1\n");
    EXPECT_FALSE(exists("/tmp/options.2")) << "nothing written after the failure";
    rmdir("/tmp/options.1");

    // pppctl start stops there, before any command.
    ASSERT_EQ(mkdir("/tmp/options.1", 0755), 0);
    Trace trace;
    o = capture([&] { rc = pppoe_start(); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(o.out, "ERROR in writing /tmp/options.1\nCreating options file Failed.....\n");
    EXPECT_TRUE(trace.commands().empty());
    rmdir("/tmp/options.1");
}

// What pppd's "dump" shows of a quoted value.
std::string dumped(const std::string &v)
{
    std::string out;
    for (char c : v) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// pppd reads every file the five-session fixture makes (the interface
// vlan0002 is there), and takes names, accounts and concentrator settings
// exactly as stored, shell and pppd specials included.
TEST(PppOptions, PppdAcceptsEveryFile)
{
    // Session n gets hostile[n], so the five sessions carry quotes, backslashes, command
    // substitution, a semicolon with backquotes and a newline.
    const std::vector<std::string> hostile = {
        "plain", "with \"quotes\"", "back\\slash\\", "$(touch /tmp/pwned)", "semi;colon `id`", "two\nlines",
    };
    clear_store();
    ASSERT_EQ(sh("ip link set vlan0002 up"), 0);
    for (int n = 1; n <= 5; ++n) {
        const std::string &v = hostile[static_cast<size_t>(n)];
        // Odd sessions use PAP and keepalive, even ones CHAP; session 2 is demand and 3 manual, so
        // pppd parses each branch of the writer.
        load_store({qd::format("PPPoE%dEnable=1", n), qd::format("PPPoE%dNo=%d", n, n),
                    qd::format("PPPoE%dAuthType=%s", n, n % 2 ? "PAP" : "CHAP"),
                    qd::format("PPPoE%dMode=%s", n, n == 2 ? "demand" : n == 3 ? "manual" : "always"),
                    qd::format("PPPoE%dIdletime=600", n), qd::format("PPPoE%dKeepAlive=%d", n, n % 2),
                    qd::format("PPPoE%dRedialtime=20", n), qd::format("PPPoE%dMTU=1454", n),
                    qd::format("PPPoE%dMRU=1454", n), "PPPoEDefault=3", "PPPoE1IPFixed=1", "PPPoE1IP=203.0.113.9"});
        // The hostile values are set with nvram_set after load_store, one key at a time.
        nvram_set(qd::format("PPPoE%dName", n).c_str(), v.c_str());
        nvram_set(qd::format("PPPoE%dUsername", n).c_str(), (v + "@isp").c_str());
        nvram_set(qd::format("PPPoE%dPassword", n).c_str(), v.c_str());
        nvram_set(qd::format("PPPoE%dAC", n).c_str(), (v + "-ac").c_str());
        nvram_set(qd::format("PPPoE%dService", n).c_str(), (v + "-svc").c_str());
    }
    ASSERT_EQ(make_options(), 1);
    for (int unit = 0; unit < 5; ++unit) {
        SCOPED_TRACE(unit);
        const std::string &v = hostile[static_cast<size_t>(unit + 1)];
        // dryrun makes pppd parse the options and stop before connecting; dump prints each option
        // it took, with a tab after the value.
        auto r = qdtest::run_reading(qd::format("pppd call pppoe%d dump dryrun 2>&1", unit));
        EXPECT_EQ(r.status, 0) << r.out;
        // The tab after the value shows pppd's value ends exactly where the stored text ends.
        EXPECT_NE(r.out.find("linkname " + dumped(v) + "\t"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("user " + dumped(v + "@isp") + "\t"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("rp_pppoe_ac " + dumped(v + "-ac") + "\t"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("rp_pppoe_service " + dumped(v + "-svc") + "\t"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(qd::format("unit %d\t", unit)), std::string::npos) << r.out;
    }
    // The file is absent only if no shell ran any of the values.
    EXPECT_FALSE(exists("/tmp/pwned"));
}

}  // namespace
