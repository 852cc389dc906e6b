// One-touch setup sessions end to end over the emulated air.
//
// The test daemons (each build of the library with the test platform layer
// and its file store, pl_store.h) run as the device runs them, on the two
// ends of a link between network namespaces that sim/tools/ozmi-pair makes
// and drives.  Where a scenario needs a peer that does what neither daemon
// would (plain requests, a wrong key, a secure request first, an access
// point that answers oddly), the test plays that side itself with raw
// frames on the air.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cipher.h"
#include "messages.h"
#include "packet.h"
#include "pl_store.h"
#include "qd/sys.h"
#include "testio.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qdtest::read_file;
using testpl::Record;

// Command lines of the two daemons, handed to ozmi-pair as its last two arguments; a "-" in either
// place (with_ap_daemon, AccessPointPlayedByTheTest) leaves that side to the test.
const char *kAp = OZMI_TESTD_AP;
const char *kSta = OZMI_TESTD_STA;
const char *kPair = "/sim/bin/ozmi-pair";
// The test platform layer writes one line per call here, each starting with the interface name and
// a space; calls_of splits it by daemon.
const char *kPlLog = "/tmp/ozmi-pl.log";
// Text the daemons log; the scenarios look for the expected message as a substring of this file.
const char *kMsgFile = "/tmp/dbgOZMImsg.txt";

// The MACs that ozmi-pair gives the air's interfaces.
const unsigned char kApMac[6] = {0x02, 0x0a, 0, 0, 0, 0x01};   // ra1
// Every identifier the station sends starts with this MAC, and the access point's answers repeat
// it (checked in CaptureOfAWholeExchange), so a scripted station must use it to be taken for
// apcli0.
const unsigned char kStaMac[6] = {0x02, 0x05, 0, 0, 0, 0x01};  // apcli0
// Frames that the test sends on the air as another station.
const unsigned char kStranger[6] = {0x02, 0x66, 0, 0, 0, 0x01};
// Six MAC bytes of kStranger followed by two counter bytes; the first scenario with a stranger
// uses it as both identifier and cipher key, as a real station uses its own unscrambled
// identifier.
const unsigned char kStrangerId[8] = {0x02, 0x66, 0, 0, 0, 0x01, 0x43, 0x21};
// Radio MACs of the two bands. The scripted access point puts them in its secure reply, and
// StationPlayedByTheTest expects the access-point daemon to report the same two.
const unsigned char kApRadio11a[6] = {0x02, 0x00, 0x00, 0x00, 0x0A, 0x01};
const unsigned char kApRadio11g[6] = {0x02, 0x00, 0x00, 0x00, 0x0B, 0x01};

// Lower-case, colon-separated form, the form in which both the platform log and tshark print MACs,
// so results can be compared as strings.
std::string mac_text(const unsigned char *m)
{
    return qd::format("%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Counts overlapping matches, because the search resumes one byte after each match's start: "aa"
// occurs twice in "aaa". An empty `what` matches at every position, giving text.size() + 1.
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The platform-layer calls of the daemon on `iface`, one a line.
std::string calls_of(const std::string &iface)
{
    // The prefix carries the trailing space so that "apcli0 " cannot match a line of "apclii0 " or
    // "ra1 " a line of "ra10 ". Matching lines keep their newline, so the result can be searched
    // for multi-line call sequences.
    std::string log = read_file(kPlLog), out, prefix = iface + " ";
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        // `end` points just past the newline, or at the log's end for a last line without one, so
        // the loop ends there either way.
        end = end == std::string::npos ? log.size() : end + 1;
        if (log.compare(at, prefix.size(), prefix) == 0)
            out += log.substr(at + prefix.size(), end - at - prefix.size());
        at = end;
    }
    return out;
}

// The text the daemon on `iface` gave PL_SetError, or "<none>".
std::string error_of(const std::string &iface)
{
    std::string calls = calls_of(iface);
    size_t at = calls.find("PL_SetError(");
    if (at == std::string::npos)
        return "<none>";
    at += strlen("PL_SetError(");
    // Everything up to the ")\n" that closes the call; if none follows, find gives npos and substr
    // takes the rest of the log.
    return calls.substr(at, calls.find(")\n", at) - at);
}

// --- the stores of the emulated router and stations --------------------------

Record router()
{
    // A router with no Ozmi settings and no listed stations: the "fresh router" case, where the
    // access point has nothing stored to offer.
    Record r;
    r.vendor = "Vendor";
    r.product = "Router";
    r.version = "1.00";
    r.ap_name = "AP";
    return r;
}

// if_a and if_g are the 5 GHz and 2.4 GHz interfaces whose sections expect_holds_settings checks;
// scan_from names ra1's store, and AccessPointPlayedByTheTest clears it to fill `scan` itself
// instead.
Record station()
{
    Record r;
    r.vendor = "Vendor";
    r.product = "Station";
    r.if_a = "apclii0";
    r.if_g = "apcli0";
    r.scan_from = testpl::store_path("ra1");
    return r;
}

// Same order as kModeNames below: index i of one names the mode at index i of the other. The
// checks further down treat every mode value up to OZMI_MODE_WEP128 as WEP, with four key slots.
const int kModes[4] = {OZMI_MODE_WEP64, OZMI_MODE_WEP128, OZMI_MODE_TKIP, OZMI_MODE_AES};

// Ozmi settings the router already holds: all four modes of both bands.
void stored_settings(Record &r)
{
    // Keys are "<field>/<band>/<mode>", band 0 tagged A and band 1 tagged G. Every value depends
    // on band, mode and slot, so settings copied to the wrong section or slot show up as a
    // mismatch.
    for (int b = 0; b < 2; ++b) {
        for (int m : kModes) {
            std::string at = qd::format("%d/%d", b, m);
            r.settings["ssid/" + at] = qd::format("NET-%c%d", b == 0 ? 'A' : 'G', m);
            r.settings["usage/" + at] = "1";
            if (m == OZMI_MODE_WEP64 || m == OZMI_MODE_WEP128) {
                // WEP keys in hex. For band 0 and slot 2, WEP64 gives "00" + "0102030" + "2" =
                // "0001020302", 10 digits or 5 bytes; WEP128 gives 2 + 23 + 1 = 26 digits, 13
                // bytes.
                for (int k = 0; k < 4; ++k)
                    r.settings[qd::format("key/%s/%d", at.c_str(), k)] =
                        m == OZMI_MODE_WEP64 ? qd::format("%02X0102030%d", b, k) : qd::format("%02XA0A1A2A3A4A5A6A7A8A9AAA%d", b, k);
                r.settings["primary/" + at] = "1";
            } else {
                // WPA modes hold one passphrase in slot 0 and no primary index.
                r.settings[qd::format("key/%s/0", at.c_str())] = qd::format("passphrase of band %d mode %d", b, m);
            }
        }
    }
}

void save(const std::string &iface, const Record &r)
{
    // ASSERT inside a void helper ends only this helper, so the calling test goes on after a
    // failed save.
    ASSERT_TRUE(testpl::save_store(testpl::store_path(iface), r)) << iface;
}

Record load(const std::string &iface)
{
    Record r;
    // On failure this gives back an empty Record and the test goes on with it.
    EXPECT_TRUE(testpl::load_store(testpl::store_path(iface), &r)) << iface;
    return r;
}

const char *const kModeNames[4] = {"SW40", "SW104", "STKP", "SAES"};

// "<absent>" keeps a missing key apart from one stored with empty text, which expect_stored relies
// on for the empty WEP slot.
std::string get(const Record &r, const std::string &key)
{
    auto it = r.settings.find(key);
    return it == r.settings.end() ? std::string("<absent>") : it->second;
}

// The station (its store `sta`) holds the router's settings (`ap`) of both
// bands: SSIDs, keys and transmit key index under the section of each
// mode, the band section naming the strongest mode.
void expect_holds_settings(const Record &sta, const Record &ap, const std::string &what)
{
    // Band 0 maps to the 5 GHz interface apclii0 and band 1 to apcli0, matching station()'s if_a
    // and if_g.
    struct Band {
        int band;
        const char *section;  // <interface>_<band word>
    } bands[2] = {{0, "apclii0_11a"}, {1, "apcli0_11bg"}};
    for (const Band &b : bands) {
        for (int i = 0; i < 4; ++i) {
            int m = kModes[i];
            // Router key and station key for the same setting. For band 1 and TKIP:
            // "ssid/1/<mode>" on the router against "ssid/p_wirelessSTKP_apcli0_11bg/<mode>" on
            // the station.
            std::string theirs = qd::format("%d/%d", b.band, m);
            std::string mine = qd::format("p_wireless%s_%s", kModeNames[i], b.section);
            EXPECT_EQ(get(sta, qd::format("ssid/%s/%d", mine.c_str(), m)), get(ap, "ssid/" + theirs))
                << what << ": " << mine;
            // Four WEP key slots, and one slot for the WPA passphrase.
            int keys = m <= OZMI_MODE_WEP128 ? 4 : 1;
            for (int k = 0; k < keys; ++k)
                EXPECT_EQ(get(sta, qd::format("key/%s/%d/%d", mine.c_str(), m, k)),
                          get(ap, qd::format("key/%s/%d", theirs.c_str(), k)))
                    << what << ": " << mine << " key " << k;
            if (m <= OZMI_MODE_WEP128) {
                EXPECT_EQ(get(sta, qd::format("primary/%s/%d", mine.c_str(), m)), get(ap, "primary/" + theirs))
                    << what << ": " << mine;
            }
            EXPECT_EQ(get(sta, "usage/" + mine), kModeNames[i]) << what << ": " << mine;
        }
        // The band section names AES as its strongest mode, and holds a product entry whose value
        // is not checked here.
        EXPECT_EQ(get(sta, std::string("usage/p_wireless_") + b.section), "SAES") << what;
        EXPECT_EQ(sta.settings.count(qd::format("product/p_wireless_%s", b.section)), 1u) << what;
    }
}

// Empty fields are kept: "a,,b" gives {"a","","b"}, a trailing separator gives a trailing "", and
// an empty line gives {""}. The capture check counts on this, since tshark leaves a field empty
// instead of dropping it.
std::vector<std::string> split(const std::string &line, char sep)
{
    std::vector<std::string> v;
    size_t at = 0;
    for (;;) {
        size_t end = line.find(sep, at);
        v.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return v;
        at = end + 1;
    }
}

// A station holds Ozmi settings once any key starts with "ssid/p_wireless"; rfind with position 0
// tests only for that prefix.
bool holds_any_settings(const Record &r)
{
    for (const auto &e : r.settings)
        if (e.first.rfind("ssid/p_wireless", 0) == 0)
            return true;
    return false;
}

// --- running sessions ------------------------------------------------------------

struct Spawned {
    // -1 once the process has been reaped, or when fork failed.
    pid_t pid = -1;
    // Stays -1 while running and after a death by signal.
    int status = -1;  // exit code once it has ended
    std::string out;
};

// Starts a shell command line in the background, its output to a file.
Spawned spawn(const std::string &cmd)
{
    // Each spawn in this process gets its own output file, so a later case cannot overwrite an
    // earlier one's output before it is read.
    static int serial = 0;
    Spawned s;
    s.out = qd::format("/tmp/session-test.%d.out", ++serial);
    s.pid = fork();
    if (s.pid == 0) {
        // Child only: stdout and stderr go to the file, and the shell runs the command line. 127,
        // the shell's code for "command not found", is returned if exec itself fails.
        int fd = open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return s;
}

bool ended(Spawned &s)
{
    int st = 0;
    // A pid of -1, whether already reaped or never forked, counts as ended, so finish returns at
    // once with the stored status.
    if (s.pid <= 0)
        return true;
    // WNOHANG keeps this a poll, so serve can call it once per frame.
    if (waitpid(s.pid, &st, WNOHANG) != s.pid)
        return false;
    // Cleared after reaping so later calls don't wait on a pid that is gone. serve and then finish
    // both call this, and the second call depends on it.
    s.pid = -1;
    s.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return true;
}

// Waits for the end; the exit code.
int finish(Spawned &s)
{
    // Polls every 5 ms with no time limit; the spawned ozmi-pair is expected to end by itself.
    while (!ended(s))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return s.status;
}

// A test process's view of one namespace of the air, for as long as it
// lives: sockets opened meanwhile belong to that namespace.
class InNamespace {
public:
    explicit InNamespace(const char *name)
    {
        // The current namespace is opened first so the destructor can return to it. setns moves
        // only the calling thread, and sockets opened while inside keep the namespace they were
        // made in.
        self_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int fd = open((std::string("/var/run/netns/") + name).c_str(), O_RDONLY | O_CLOEXEC);
        // ok_ is false if either open fails or setns is refused. The destructor still switches
        // back whenever self_ was opened.
        ok_ = self_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            close(fd);
    }
    ~InNamespace()
    {
        if (self_ >= 0) {
            setns(self_, CLONE_NEWNET);
            close(self_);
        }
    }
    bool ok() const { return ok_; }

private:
    int self_ = -1;
    bool ok_ = false;
};

// The access point's session listens on ra1.
bool ap_listening()
{
    // Lists the packet sockets of namespace "ap" and succeeds once one of them is bound to
    // protocol 0800 (IPv4), taken as the sign that the session can now receive.
    return qdtest::sh("ip netns exec ap awk '$4 == \"0800\" { f = 1 } END { exit !f }' /proc/net/packet").status == 0;
}

bool wait_until(const std::function<bool()> &done, int ms)
{
    // Polls every 2 ms. The condition is checked before the deadline, so it fails only when the
    // time has run out and the condition still does not hold.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// --- a peer played by the test ------------------------------------------------------

// One end of the air: raw frames sent and received on an interface of the
// namespace the test is in.
class Peer {
public:
    // The address scheme is 192.168.11.x on port OZMI_PORT in network order. The tests use 1 for
    // the access point, 2 for the station and 3 for the stranger, the addresses the capture check
    // expects. A failed bind shows only as ok() being false.
    Peer(const char *iface, const unsigned char *mac, unsigned last_ip_byte) : iface_(iface)
    {
        bool bind_failed = false;
        sock_ = ozmi::open_recv_socket(iface, &bind_failed);
        memcpy(own_.mac, mac, 6);
        unsigned char ip[4] = {192, 168, 11, static_cast<unsigned char>(last_ip_byte)};
        memcpy(&own_.ip, ip, 4);
        own_.port = htons(OZMI_PORT);
    }
    ~Peer()
    {
        if (sock_ >= 0)
            close(sock_);
    }
    bool ok() const { return sock_ >= 0; }

    struct Out {
        unsigned short cmd = 0;
        Bytes payload;
        bool encipher = false;
        // Passed as the message's crypt flags; the capture check shows the resulting CryptType
        // word per command.
        unsigned short flags = 0;          // ORed into CryptType
        const unsigned char *id = nullptr; // plain identifier (scrambled here)
        const unsigned char *key = nullptr;
        unsigned version = OZMI_PKT_VERSION;
        // Flips the check byte after building, so a receiver that verifies it rejects the
        // datagram.
        bool damaged = false;  // check byte spoiled: the payload cannot decipher
    };

    bool send(const ozmi::Endpoint &to, const Out &o)
    {
        unsigned char id[8];
        // Scrambles a copy, so Out::id keeps the plain form and can be reused for the next send.
        memcpy(id, o.id, 8);
        CryptSeqNo(id, 8, DefaultWEP, 5);
        ozmi::Message msg;
        msg.cmd = o.cmd;
        msg.payload = o.payload.data();
        msg.length = o.payload.size();
        msg.encipher = o.encipher;
        msg.crypt_flags = o.flags;
        msg.seq_id = id;
        msg.key = o.key;
        unsigned char frame[OZMI_FRAME_MAX];
        int len = ozmi::build_frame(frame, own_, to, msg);
        if (len < 0)
            return false;
        // Offset 42 is the first byte of the Ozmi header (14 Ethernet + 20 IP + 8 UDP), where the
        // version sits. 42 + 14 is the header's check byte, the one CaptureOfAWholeExchange reads
        // at d[14].
        if (o.version != OZMI_PKT_VERSION || o.damaged) {
            ozmi::put16(frame + 42, o.version);
            if (o.damaged)
                frame[42 + 14] ^= 0xFF;
            // IP and UDP headers are rebuilt for the edited bytes; len - 42 is the UDP payload
            // length.
            udpiphdrgen(frame + 14, own_.ip, to.ip, own_.port, to.port, len - 42);
        }
        // SendPacket returns 0 on success, so a false here means the frame did not go out.
        return SendPacket(frame, len, to.mac, iface_) == 0;
    }

    // The next datagram to port 22416 within `ms`, deciphered with `key`
    // when it is enciphered (decipher_ok tells whether its check byte
    // matched).
    struct In {
        // Header fields are read at fixed offsets: command at 6, payload size at 10, crypt word at
        // 12, check byte at 14, scrambled identifier at 16..23, the same layout the capture check
        // reads.
        ozmi::RecvMsg m;
        unsigned cmd = 0, crypt = 0;
        unsigned char id[8] = {};  // unscrambled
        Bytes payload;
        bool decipher_ok = true;
    };
    bool receive(In *in, int ms, const unsigned char *key = nullptr)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Time left is computed again on each pass, so skipped or rejected frames use up the
            // same deadline.
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0)
                return false;
            fd_set set;
            FD_ZERO(&set);
            FD_SET(sock_, &set);
            timeval tv{left / 1000, (left % 1000) * 1000};
            // Timeouts and interrupted waits simply go around again, and the deadline check above
            // ends the call.
            if (select(sock_ + 1, &set, nullptr, nullptr, &tv) <= 0)
                continue;
            // Frames the library's filter does not accept are skipped.
            if (ozmi::read_frame(sock_, &in->m, nullptr) != ozmi::Filter::accepted)
                continue;
            const unsigned char *h = in->m.data;
            in->cmd = ozmi::get16(h + 6);
            in->crypt = ozmi::get16(h + 12);
            memcpy(in->id, h + 16, 8);
            CryptSeqNo(in->id, 8, DefaultWEP, 5);
            size_t avail = static_cast<size_t>(in->m.length) - OZMI_HEADER_LEN;
            size_t size = ozmi::get16(h + 10);
            const unsigned char *p = h + OZMI_HEADER_LEN;
            // The payload is cut to the smaller of the declared size and the bytes actually read,
            // so a short frame or an inflated size field never reads past the datagram.
            in->payload.assign(p, p + (size < avail ? size : avail));
            in->decipher_ok = true;
            // Only frames whose crypt word has a low nibble set are deciphered, and only when a
            // key is given. serve passes none, so request payloads stay enciphered there. The
            // layout is a 16-bit length n, two salt bytes at offset 2, then n enciphered bytes at
            // offset 4.
            if ((in->crypt & 0x000F) && key && in->payload.size() >= 4) {
                size_t n = ozmi::get16(in->payload.data());
                // At least one byte so data() is valid for n = 0; resized to n afterwards. For a
                // 14-byte payload declaring n = 10, ten plain bytes result.
                Bytes plain(n ? n : 1);
                in->decipher_ok = n + 4 <= in->payload.size() &&
                                  DecodeRC4(in->payload.data() + 4, plain.data(), static_cast<int>(n), h[14],
                                            in->payload.data() + 2, key, 8) == 0;
                plain.resize(n);
                // The payload is replaced even when deciphering failed, so callers must check
                // decipher_ok before trusting it.
                in->payload = plain;
            }
            return true;
        }
    }

    const ozmi::Endpoint &own() const { return own_; }

private:
    const char *iface_;
    int sock_ = -1;
    ozmi::Endpoint own_;
};

ozmi::Endpoint endpoint(const unsigned char *mac, unsigned last_ip_byte)
{
    // Same address scheme as Peer's own endpoint; replies go to the station at .2 and requests to
    // the access point at .1.
    ozmi::Endpoint e;
    memcpy(e.mac, mac, 6);
    unsigned char ip[4] = {192, 168, 11, static_cast<unsigned char>(last_ip_byte)};
    memcpy(&e.ip, ip, 4);
    e.port = htons(OZMI_PORT);
    return e;
}

ozmi::Endpoint broadcast()
{
    // All-ones MAC and IP: initial requests go here, as the capture check expects for the station
    // daemon too.
    ozmi::Endpoint e;
    memset(e.mac, 0xFF, 6);
    e.ip = 0xFFFFFFFFu;
    e.port = htons(OZMI_PORT);
    return e;
}

Bytes init_request_payload(const char *name)
{
    char buf[OZMI_NAME_SIZE];
    // Names longer than OZMI_NAME_SIZE - 1 are cut by snprintf; the length passed counts the
    // terminating NUL.
    snprintf(buf, sizeof buf, "%s", name);
    STATION_DATA st{static_cast<unsigned short>(strlen(buf) + 1), 0, buf};
    Bytes b(528);
    int n = ozmi::build_init_request(b.data(), b.size(), st, ozmi::kOptHas11a | ozmi::kOptHas11g);
    // A failed build gives an empty payload instead of a negative size.
    b.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return b;
}

// The return value is not checked. For level 0x0F0F the station daemon's request reads
// {2,0,0,4,0,0,0x0F,0x0F} in CaptureOfAWholeExchange.
Bytes secure_request_payload(uint32_t level)
{
    Bytes b(8);
    ozmi::build_secure_request(b.data(), b.size(), level);
    return b;
}

// A record of one band as a scripted access point offers it.
OZMI_DATA_INFO peer_record(int band)
{
    OZMI_DATA_INFO r;
    memset(&r, 0, sizeof r);
    // SSIDs read "PEER-<A|G>-WEP64", "-WEP128", "-TKIP" and "-AES"; AccessPointPlayedByTheTest
    // lists the two AES ones as scan results.
    char tag = band == OZMI_BAND_11A ? 'A' : 'G';
    OZMI_DATA_WEP *weps[2] = {&r.DataWEP64, &r.DataWEP128};
    for (int w = 0; w < 2; ++w) {
        snprintf(weps[w]->SSID, sizeof weps[w]->SSID, "PEER-%c-WEP%d", tag, w == 0 ? 64 : 128);
        weps[w]->KeyLen = w == 0 ? 5 : 13;
        weps[w]->PrimaryKey = 1;
        for (int k = 0; k < 4; ++k) {
            weps[w]->WepKeyLen[k] = weps[w]->KeyLen;
            for (int i = 0; i < weps[w]->KeyLen; ++i)
                weps[w]->WepKey[k][i] = static_cast<unsigned char>(0x10 * k + i);
        }
        // Slot 3 of WEP64 is zeroed with length 0, so the station must store it empty instead of
        // as ten zero digits.
        if (w == 0) {  // an empty key slot
            memset(weps[w]->WepKey[3], 0, sizeof weps[w]->WepKey[3]);
            weps[w]->WepKeyLen[3] = 0;
        }
    }
    OZMI_DATA_WPAPSK *wpas[2] = {&r.DataTKIP, &r.DataAES};
    for (int w = 0; w < 2; ++w) {
        snprintf(wpas[w]->SSID, sizeof wpas[w]->SSID, "PEER-%c-%s", tag, w == 0 ? "TKIP" : "AES");
        snprintf(wpas[w]->PSK, sizeof wpas[w]->PSK, "peer passphrase %c%d", tag, w);
        // The passphrase length is its text length, without a terminating NUL.
        wpas[w]->KeyLen = static_cast<int>(strlen(wpas[w]->PSK));
    }
    r.EncryptLevel = band == OZMI_BAND_11A ? OZMI_LEVEL_11A : OZMI_LEVEL_11G;
    return r;
}

class SessionTest : public ::testing::Test {
protected:
    // Clears the platform layer's stores, its call log, the message file and the daemons' pid
    // files. The TEST_Fs loop over cases and call SetUp again for each, since gtest runs it only
    // once per test.
    void SetUp() override
    {
        ASSERT_EQ(qdtest::sh("rm -rf /tmp/ozmi-pl /tmp/ozmi-pl.log /tmp/dbgOZMImsg.txt /var/run/ozmi-*.pid && "
                             "mkdir -p /tmp/ozmi-pl")
                      .status,
                  0);
    }
};

// --- scenarios with both daemons ------------------------------------------------------

TEST_F(SessionTest, DaemonsEndToEnd)
{
    // Fills the 2.4 GHz list (index 1) with 24 stations of MAC 02:77:00:00:00:<i+1>. With `known`,
    // entry 7 takes that MAC, so the real station is already listed and the count stays 24.
    auto full_table = [](Record &ap, const unsigned char *known) {
        for (int i = 0; i < 24; ++i) {
            testpl::Station st;
            unsigned char mac[6] = {0x02, 0x77, 0, 0, 0, static_cast<unsigned char>(i + 1)};
            memcpy(st.mac, i == 7 && known ? known : mac, 6);
            st.name = qd::format("station %d", i);
            st.level = 0xF;
            st.allow = 1;
            ap.stations[1].push_back(st);
        }
    };
    struct Case {
        const char *what;
        const char *scale;
        std::function<void(Record &ap, Record &sta)> setup;
        bool second_station;  // a second station on apclii0 at the same time
        const char *ap_error;
        // Compared after sorting, so these must be listed in sorted order.
        std::vector<std::string> sta_errors;  // apcli0 (then apclii0), in either order
        const char *logged;                    // in the message file
        size_t listed;                         // stations the router lists afterwards
        // Frames the test sends on the air from another MAC (kStranger)
        // once the access point listens, before the station's first request.
        std::function<void(Peer &)> first;
    } cases[] = {
        {"fresh router", "0.05", [](Record &, Record &) {}, false, "", {""}, "Receive Restart Request\n", 1, nullptr},
        {"stored settings, time scale 0", "0", [](Record &ap, Record &) { stored_settings(ap); }, false, "", {""},
         "Receive Restart Request\n", 1, nullptr},
        {"two stations at once", "0.05", [](Record &ap, Record &) { ap.hold_first_init_ms = 200; }, true, "ERROR 4",
         {"ERROR 103", "ERROR 106"}, "AP_STAT_MULTIPUL_CLIENT\n", 0, nullptr},
        {"full station table", "0.05", [&](Record &ap, Record &) { full_table(ap, nullptr); }, false, "ERROR 3",
         {"ERROR 107"}, "Client Data Overflow :  02:05:00:00:00:01\nAP_STAT_CLIENT_OVFLOW\n", 24, nullptr},
        {"known station, full table", "0.05", [&](Record &ap, Record &) { full_table(ap, kStaMac); }, false, "",
         {""}, "Receive Restart Request\n", 24, nullptr},
        {"levels the router does not use", "0.02",
         [](Record &ap, Record &sta) {
             // The router keeps only 0xF00 on band 0 and nothing on band 1, while the station asks
             // for 0x00F on band 1; the router logs that level as a parameter error and both sides
             // fail.
             ap.level[0] = 0xF00;
             ap.level[1] = 0;
             sta.level[0] = 0;
             sta.level[1] = 0x00F;
         },
         false, "ERROR TimeOut", {"ERROR 103"}, "Parameter Error : EncryptLevel(0000000F)\n", 0, nullptr},
        // An initial request that is not a station's does not take the
        // session: the station that presses next gets the settings.
        {"initial request that fails to decipher first", "0.05", [](Record &, Record &) {}, false, "", {""},
         "Packet Decode Error (0) :  02:66:00:00:00:01\n", 1,
         [](Peer &p) {
             // An enciphered initial request from kStranger with its check byte spoiled. The
             // access point logs a decode error naming that MAC and keeps waiting, so the real
             // station still completes (listed 1).
             Peer::Out garbage{KVRN_CMD__SET_INIT_REQ, init_request_payload("Stranger"), true, OZMI_CRYPT_REQUEST};
             garbage.id = garbage.key = kStrangerId;
             garbage.damaged = true;
             EXPECT_TRUE(p.send(broadcast(), garbage));
         }},
        {"initial request that cannot be read first", "0.05", [](Record &, Record &) {}, false, "", {""},
         "Catch Unknown Packet data :  02:66:00:00:00:01\n", 1,
         [](Peer &p) {
             // Station information announcing 64 bytes, none there.
             Peer::Out garbage{KVRN_CMD__SET_INIT_REQ, {0x00, 0x00, 0x00, 0x40}};
             // Sent plain, so the frame reaches the parser, which cannot read the station
             // information and logs it as unknown data.
             garbage.id = kStrangerId;
             EXPECT_TRUE(p.send(broadcast(), garbage));
         }},
    };
    // Each case starts from empty stores, writes the records it needs, then runs a whole session.
    for (const Case &c : cases) {
        SetUp();
        Record ap = router(), sta = station(), sta2 = station();
        c.setup(ap, sta);
        save("ra1", ap);
        save("apcli0", sta);
        if (c.second_station)
            save("apclii0", sta2);
        // The time scale comes from -s; "-x apclii0" adds a second station daemon on the 5 GHz
        // interface.
        std::string cmd = qd::format("%s -s %s%s %s %s", kPair, c.scale, c.second_station ? " -x apclii0" : "", kAp, kSta);
        qdtest::ShResult run;
        if (!c.first) {
            // Without frames to inject, ozmi-pair runs in the foreground until both sessions end.
            run = qdtest::sh(cmd);
        } else {
            // The station waits 15 s (scaled) before its first request.
            ASSERT_EQ(qdtest::sh(std::string(kPair) + " -l").status, 0);
            // Started in the background so the stranger's frames can be sent while the station is
            // still in its scaled wait (0.05 × 15 s = 0.75 s).
            Spawned pair = spawn(qd::format("%s -k -s %s %s %s", kPair, c.scale, kAp, kSta));
            // Sending before the access point listens would lose the stranger's frames and the
            // case would test nothing.
            ASSERT_TRUE(wait_until(ap_listening, 10000)) << c.what;
            {
                // The stranger sends from namespace sta on apcli0. Peer is destroyed before
                // InNamespace, so its socket closes before the thread switches back.
                InNamespace ns("sta");
                ASSERT_TRUE(ns.ok());
                Peer stranger("apcli0", kStranger, 3);
                ASSERT_TRUE(stranger.ok());
                c.first(stranger);
            }
            run.status = finish(pair);
            run.out = read_file(pair.out);
        }
        // ozmi-pair must exit 0 even in the failing cases; the session result is read from the
        // platform log instead.
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.out;

        std::string ap_calls = calls_of("ra1");
        EXPECT_EQ(error_of("ra1"), c.ap_error) << c.what << "\n" << ap_calls;
        // Empty expected error text means the access point is expected to succeed.
        bool ap_ok = std::string(c.ap_error).empty();
        // The platform layer hears of the start before anything is read, and
        // of the end with the same text as PL_SetError.
        EXPECT_EQ(ap_calls.rfind("PL_Notify_OzmiServerStart()\nPL_LightLED(2,4)\n", 0), 0u) << c.what << "\n" << ap_calls;
        // The end sequence follows PL_SetError directly. For "full station table":
        // "PL_SetError(ERROR 3)\nPL_Notify_OzmiServerEnd(ERROR
        // 3)\nPL_IsOzmiMode()\nPL_LightLED(2,3)\nPL_EndOzmiMain(ra1)\n".
        std::string end = qd::format("PL_SetError(%s)\nPL_Notify_OzmiServerEnd(%s)\n", c.ap_error, c.ap_error);
        EXPECT_NE(ap_calls.find(end + (ap_ok ? "PL_LightLED(2,1)\n" : "PL_IsOzmiMode()\nPL_LightLED(2,3)\n") +
                                "PL_EndOzmiMain(ra1)\n"),
                  std::string::npos)
            << c.what << "\n" << ap_calls;

        std::vector<std::string> got{error_of("apcli0")};
        if (c.second_station)
            got.push_back(error_of("apclii0"));
        // Sorted because the two stations may fail in either order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.sta_errors) << c.what;
        std::string sta_calls = calls_of("apcli0");
        // Success is judged by apcli0 alone, even when a second station runs.
        bool sta_ok = error_of("apcli0").empty();
        EXPECT_NE(sta_calls.find(sta_ok ? "PL_LightLED(12,1)\n" : "PL_CheckSecured()\nPL_LightLED(12,5)\n"),
                  std::string::npos)
            << c.what << "\n" << sta_calls;
        EXPECT_NE(read_file(kMsgFile).find(c.logged), std::string::npos) << c.what << "\n" << read_file(kMsgFile);

        // Stores are read back after ozmi-pair has ended, so they hold what each daemon saved.
        Record ap_after = load("ra1"), sta_after = load("apcli0");
        if (sta_ok) {
            expect_holds_settings(sta_after, ap_after, c.what);
            // The router lists the station, under its own name, with the
            // levels it asked for.
            for (int b = 0; b < 2; ++b) {
                bool listed = false;
                for (const testpl::Station &st : ap_after.stations[b])
                    if (memcmp(st.mac, kStaMac, 6) == 0) {
                        listed = true;
                        // "Vendor Station" is station()'s vendor and product joined by a space;
                        // the level 0xF and allow 1 are checked for both bands.
                        EXPECT_EQ(st.name, "Vendor Station") << c.what;
                        EXPECT_EQ(st.level, 0xF) << c.what;
                        EXPECT_EQ(st.allow, 1) << c.what;
                    }
                EXPECT_TRUE(listed) << c.what << " band " << b;
            }
        } else {
            // A failed session leaves no Ozmi settings on any station, the router's settings as
            // they were before the run, and no call to PL_BeginSetOzmiStations.
            EXPECT_FALSE(holds_any_settings(sta_after)) << c.what;
            if (c.second_station) {
                EXPECT_FALSE(holds_any_settings(load("apclii0"))) << c.what;
            }
            // Nothing stored on the router after a failed session.
            EXPECT_EQ(ap_after.settings, ap.settings) << c.what;
            EXPECT_EQ(calls_of("ra1").find("PL_BeginSetOzmiStations"), std::string::npos) << c.what;
        }
        // Band 1 list size: 1 after a fresh success, 24 when the table was full, 0 after a failed
        // session on a fresh router.
        EXPECT_EQ(ap_after.stations[1].size(), c.listed) << c.what;
        // With stored settings every entry must survive unchanged, which shows the router offered
        // them instead of writing new ones.
        if (std::string(c.what) == "stored settings, time scale 0") {
            // The stored settings were offered as they were, not new ones.
            for (const auto &e : ap.settings)
                EXPECT_EQ(get(ap_after, e.first), e.second) << e.first;
        }
    }
}

// --- the test as the station, against the access-point daemon ---------------------

// The station's identifiers: its MAC and a counter per request kind.
struct StationIds {
    // Identifiers per request kind: initial, secure, restart. Each is the station MAC plus a
    // 16-bit counter.
    unsigned char id[3][8];
    StationIds()
    {
        // Answers carry counter + 1: 0x1111 → 0x1112 for the initial reply, and 0xFFFF wraps to
        // 0x0000 for the restart reply.
        const unsigned counters[3] = {0x1111, 0x2222, 0xFFFF};  // the last wraps in the answer
        for (int k = 0; k < 3; ++k) {
            memcpy(id[k], kStaMac, 6);
            ozmi::put16(id[k] + 6, counters[k]);
        }
    }
};

// Sends `out` and waits for the answer `cmd` to it (the request is sent
// again every 200 ms, at most 10 times).  false when none came.
bool ask(Peer &p, const ozmi::Endpoint &to, const Peer::Out &out, unsigned cmd, Peer::In *in, const unsigned char *key)
{
    // Up to ten sends, each followed by 200 ms of 20 ms listens that ignore other commands, so
    // about 2 s in all. A failed send ends it at once. The exact counts at the end of
    // StationPlayedByTheTest hold only when each ask is answered on its first send.
    for (int i = 0; i < 10; ++i) {
        if (!p.send(to, out))
            return false;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < end)
            if (p.receive(in, 20, key) && in->cmd == cmd)
                return true;
    }
    return false;
}

// The access point's session (ozmi-pair without a station daemon) while
// `play` is the station on apcli0.
void with_ap_daemon(const char *scale, const std::function<void(Peer &)> &play)
{
    // The "-" in place of the station daemon leaves apcli0 to the test, which takes the station's
    // MAC and address .2.
    ASSERT_EQ(qdtest::sh(std::string(kPair) + " -l").status, 0);
    Spawned pair = spawn(qd::format("%s -k -s %s %s -", kPair, scale, kAp));
    ASSERT_TRUE(wait_until(ap_listening, 10000));
    {
        InNamespace ns("sta");
        ASSERT_TRUE(ns.ok());
        Peer peer("apcli0", kStaMac, 2);
        ASSERT_TRUE(peer.ok());
        play(peer);
    }
    // Run after the station side is done, so `play` has finished before the session is awaited.
    EXPECT_EQ(finish(pair), 0) << read_file(pair.out);
}

TEST_F(SessionTest, StationPlayedByTheTest)
{
    const ozmi::Endpoint ap = endpoint(kApMac, 1);
    struct Case {
        const char *what;
        bool encipher;       // the station asks for an enciphered session
        bool wrong_key;      // a first initial request under a wrong key
        bool secure_first;   // a secure request before any initial request
        const char *ap_error;
        const char *logged;
    } cases[] = {
        {"plain session, requests repeated", false, false, false, "", "Receive Restart Request\n"},
        {"enciphered session after a request under a wrong key", true, true, false, "",
         "Packet Decode Error (0) :  02:05:00:00:00:01\n"},
        {"secure request before any initial request", false, false, true, "ERROR 4",
         "Receive Multipul Client Request Error :  02:05:00:00:00:01 2222\nAP_STAT_MULTIPUL_CLIENT\n"},
    };
    for (const Case &c : cases) {
        SetUp();
        Record ap_store = router();
        stored_settings(ap_store);
        save("ra1", ap_store);
        StationIds ids;
        // The key is the initial request's plain identifier, the same value serve and the capture
        // check derive from the initial request.
        unsigned char key[8];
        memcpy(key, ids.id[0], 8);
        OZMI_DATA_INFO got_a, got_g;
        bool exchanged = false;
        with_ap_daemon("0.05", [&](Peer &p) {
            Peer::In in;
            // A secure request with no initial request before it goes unanswered. The access point
            // logs it as a second client with counter 2222 and ends with ERROR 4. Returning early
            // leaves `exchanged` false, so the checks after the session are skipped.
            if (c.secure_first) {
                Peer::Out secure{KVRN_CMD__SET_SECURE_REQ, secure_request_payload(0x0F0F), false, 0, ids.id[1], key};
                EXPECT_FALSE(ask(p, ap, secure, KVRN_CMD__SET_SECURE_REPLY, &in, key)) << c.what;
                return;
            }
            Peer::Out init{KVRN_CMD__SET_INIT_REQ, init_request_payload("Scripted Station"), c.encipher,
                           static_cast<unsigned short>(c.encipher ? OZMI_CRYPT_REQUEST : 0), ids.id[0], key};
            if (c.wrong_key) {
                unsigned char wrong[8];
                memcpy(wrong, key, 8);
                // A key differing in one byte: the request deciphers wrongly, gets no answer
                // within 300 ms, and is logged as a decode error naming the station's MAC, while
                // the session goes on.
                wrong[7] ^= 0x5A;
                Peer::Out bad = init;
                bad.key = wrong;
                ASSERT_TRUE(p.send(broadcast(), bad));
                EXPECT_FALSE(p.receive(&in, 300, key)) << c.what << ": the request under a wrong key is answered";
            }
            // Asked twice: answered twice.
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(ask(p, broadcast(), init, KVRN_CMD__SET_INIT_REPLY, &in, key)) << c.what;
                // The initial reply's crypt word is 0x0011 when enciphered, the later replies'
                // 0x0001; CaptureOfAWholeExchange expects the same words from the daemons.
                EXPECT_EQ(in.crypt, c.encipher ? 0x0011u : 0u) << c.what;
                EXPECT_TRUE(in.decipher_ok) << c.what;
                EXPECT_EQ(ozmi::get16(in.id + 6), 0x1112u) << c.what;
                ozmi::Head head;
                ASSERT_TRUE(ozmi::read_head(in.payload.data(), in.payload.size(), &head)) << c.what;
                EXPECT_EQ(head.sub_attr_no, ozmi::kSubProduct) << c.what;
            }
            // No CRYPT_REQUEST flag here. Whether it is enciphered follows the case, as agreed by
            // the initial request.
            Peer::Out secure{KVRN_CMD__SET_SECURE_REQ, secure_request_payload(0x0F0F), c.encipher, 0, ids.id[1], key};
            ASSERT_TRUE(ask(p, ap, secure, KVRN_CMD__SET_SECURE_REPLY, &in, key)) << c.what;
            EXPECT_EQ(in.crypt, c.encipher ? 0x0001u : 0u) << c.what;
            EXPECT_TRUE(in.decipher_ok) << c.what;
            unsigned char mac_a[6], mac_g[6];
            ASSERT_EQ(ozmi::parse_secure_reply(in.payload.data(), in.payload.size(), &got_a, mac_a, &got_g, mac_g), 0)
                << c.what;
            EXPECT_EQ(Bytes(mac_a, mac_a + 6), Bytes(kApRadio11a, kApRadio11a + 6)) << c.what;
            EXPECT_EQ(Bytes(mac_g, mac_g + 6), Bytes(kApRadio11g, kApRadio11g + 6)) << c.what;
            // The restart request is always sent plain, yet its reply is enciphered when the
            // session is, as in the capture table (0x3000 → 0, 0x3010 → 1).
            Peer::Out restart{KVRN_CMD__RESTART_REQ, {}, false, 0, ids.id[2], key};
            ASSERT_TRUE(ask(p, ap, restart, KVRN_CMD__RESTART_REPLY, &in, key)) << c.what;
            EXPECT_EQ(in.crypt, c.encipher ? 0x0001u : 0u) << c.what;
            EXPECT_EQ(ozmi::get16(in.id + 6), 0x0000u) << c.what;  // 0xFFFF + 1
            // Only the parse's success is checked; the code it reads is not.
            int32_t code = -1;
            EXPECT_EQ(ozmi::parse_restart_reply(in.payload.data(), in.payload.size(), &code), 0) << c.what;
            exchanged = true;
        });
        EXPECT_EQ(error_of("ra1"), c.ap_error) << c.what << "\n" << calls_of("ra1");
        std::string messages = read_file(kMsgFile);
        EXPECT_NE(messages.find(c.logged), std::string::npos) << c.what << "\n" << messages;
        if (!exchanged)
            continue;
        // Each accepted request is reported, repeats included.
        std::string calls = calls_of("ra1");
        std::string peer = mac_text(kStaMac);
        EXPECT_EQ(count(calls, "PL_Notify_OzmiPacketRecv(0x1000," + peer + ")"), 2u) << c.what;
        EXPECT_EQ(count(calls, "PL_Notify_OzmiPacketRecv(0x2000," + peer + ")"), 1u) << c.what;
        EXPECT_EQ(count(calls, "PL_Notify_OzmiPacketRecv(0x3000," + peer + ")"), 1u) << c.what;
        // The settings sent are the stored ones.
        EXPECT_EQ(got_a.EncryptLevel, 0xF00u) << c.what;
        EXPECT_EQ(got_g.EncryptLevel, 0x00Fu) << c.what;
        // Compared with the store entries stored_settings wrote for band 1 and band 0, so the
        // reply carries the stored settings rather than generated ones.
        EXPECT_EQ(std::string(got_g.DataAES.SSID), get(ap_store, "ssid/1/6")) << c.what;
        EXPECT_EQ(std::string(got_g.DataAES.PSK), get(ap_store, "key/1/6/0")) << c.what;
        EXPECT_EQ(std::string(got_a.DataWEP64.SSID), get(ap_store, "ssid/0/3")) << c.what;
        Record after = load("ra1");
        // The scripted station is listed once on band 1, under the name it sent in its initial
        // request.
        ASSERT_EQ(after.stations[1].size(), 1u) << c.what;
        EXPECT_EQ(after.stations[1][0].name, "Scripted Station") << c.what;
        EXPECT_EQ(Bytes(after.stations[1][0].mac, after.stations[1][0].mac + 6), Bytes(kStaMac, kStaMac + 6));
    }
}

// --- the test as the access point, against the station daemon ---------------------

// What the access point played by the test does.
struct ApPlay {
    bool silent = false;          // answers nothing
    bool noise = false;           // sends other UDP traffic all the time
    int init_result = 0;          // a result block instead of the product information
    int bad_counters = 0;         // initial replies with a wrong counter, before the right one
    bool has_11a = true;          // the product information shows a 5 GHz interface
    bool restart = true;          // answers restart requests
    unsigned secure_version = OZMI_PKT_VERSION;
    // Requests from the station's MAC, counted before any answer, so silent play still counts
    // them.
    std::map<unsigned, int> requests;  // by command
};

Bytes product_payload(bool has_11a)
{
    // These texts are what expect_stored reads back; "Peer Ver.2.00" becomes the station's product
    // entry of each band.
    char v[OZMI_NAME_SIZE] = "Peer Ver.2.00", n[OZMI_NAME_SIZE] = "Peer AP", d[OZMI_NAME_SIZE] = "Peer Vendor";
    PRODUCT_DATA version{static_cast<unsigned short>(strlen(v) + 1), v}, name{static_cast<unsigned short>(strlen(n) + 1), n},
        vendor{static_cast<unsigned short>(strlen(d) + 1), d};
    PRODUCT_INFO info;
    memset(&info, 0, sizeof info);
    info.ApVersion = &version;
    info.ApName = &name;
    info.VenderName = &vendor;
    // Clearing the 5 GHz interface goes with serve leaving out the 5 GHz record, the "2.4 GHz
    // only" case.
    info.InterFace_11a = has_11a ? 1 : 0;
    info.InterFace_11g = 1;
    Bytes b(1040);
    // A failed build gives an empty payload.
    int len = ozmi::build_init_reply(b.data(), b.size(), info, ozmi::kOptHas11a | ozmi::kOptHas11g);
    b.resize(len < 0 ? 0 : static_cast<size_t>(len));
    return b;
}

// Answers the station on ra1 until its session (ozmi-pair) has ended.
void serve(Peer &p, Spawned &pair, ApPlay &play)
{
    // Key and encipher flag come from the initial request and apply to every reply after it.
    unsigned char key[8] = {};
    bool encipher = false;
    int bad_left = play.bad_counters;
    // Ends when ozmi-pair ends, or after 60 s.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended(pair) && std::chrono::steady_clock::now() < limit) {
        // Each pass sends a datagram to port 9 of the station, carrying an Ozmi reply command with
        // a zeroed identifier. The station must ignore it, and still give up after its retries.
        if (play.noise) {
            // A datagram to another port, as a busy network carries them.
            Peer::Out other;
            other.cmd = KVRN_CMD__SET_INIT_REPLY;
            unsigned char id[8] = {};
            other.id = id;
            ozmi::Endpoint to = endpoint(kStaMac, 2);
            to.port = htons(9);
            p.send(to, other);
        }
        Peer::In req;
        // No key is passed, so request payloads stay enciphered; only header fields are used.
        // Frames from other MACs are dropped.
        if (!p.receive(&req, 20) || memcmp(req.m.src_mac, kStaMac, 6) != 0)
            continue;
        ++play.requests[req.cmd];
        if (play.silent)
            continue;
        Peer::Out out;
        out.id = req.id;
        unsigned char id[8];
        memcpy(id, req.id, 8);
        // Reply counter = request counter + 1, mod 65536. Reply command = request command + 0x10,
        // the pairing the capture check also expects.
        ozmi::put16(id + 6, (ozmi::get16(id + 6) + 1) & 0xFFFF);
        out.id = id;
        out.cmd = static_cast<unsigned short>(req.cmd + 0x10);
        switch (req.cmd) {
        case KVRN_CMD__SET_INIT_REQ: {
            // The request identifier, already unscrambled by receive, becomes the cipher key for
            // the rest of the session.
            memcpy(key, req.id, 8);
            encipher = (req.crypt & OZMI_CRYPT_REQUEST) != 0;
            // A nonzero result replaces the product information: -2 gives ERROR 106 (busy) and -3
            // gives ERROR 107 (table full) on the station.
            if (play.init_result != 0) {
                out.payload.resize(8);
                ozmi::build_result(out.payload.data(), 8, play.init_result);
            } else {
                out.payload = product_payload(play.has_11a);
            }
            out.flags = encipher ? OZMI_CRYPT_REQUEST : 0;
            // Adds a second increment while bad_left lasts: request counter 5 gives a bad reply
            // with 7, then later a good one with 6. The station logs SeqID Error once per bad
            // reply and retries.
            if (bad_left > 0) {
                --bad_left;
                ozmi::put16(id + 6, (ozmi::get16(id + 6) + 1) & 0xFFFF);
            }
            break;
        }
        case KVRN_CMD__SET_SECURE_REQ: {
            OZMI_DATA_INFO a = peer_record(OZMI_BAND_11A), g = peer_record(OZMI_BAND_11G);
            out.payload.resize(1564);
            // Without 11a the 5 GHz record is left out, and the station stores the 2.4 GHz record
            // for both interfaces (stored 1).
            int n = ozmi::build_secure_reply(out.payload.data(), out.payload.size(), play.has_11a ? &a : nullptr,
                                             kApRadio11a, &g, kApRadio11g);
            out.payload.resize(n < 0 ? 0 : static_cast<size_t>(n));
            // A version other than OZMI_PKT_VERSION makes Peer::send rewrite the header, and the
            // station rejects it with ERROR 108.
            out.version = play.secure_version;
            break;
        }
        case KVRN_CMD__RESTART_REQ:
            // Counted but unanswered; the station gives up with Retry over (-3) yet keeps the
            // settings.
            if (!play.restart)
                continue;
            out.payload.resize(8);
            ozmi::build_result(out.payload.data(), 8, 0);
            break;
        // Commands the scripted access point does not know are counted and left unanswered.
        default:
            continue;
        }
        out.encipher = encipher;
        out.key = key;
        // Sent to the requester's MAC at address .2.
        EXPECT_TRUE(p.send(endpoint(req.m.src_mac, 2), out));
    }
}

// The station's stored settings of one section against a record.
void expect_stored(const Record &sta, const char *section, const OZMI_DATA_INFO &r, const std::string &what)
{
    // Expected slot-0 keys: WEP64 is 00..04 of peer_record's slot 0 and WEP128 is 00..0C, in
    // upper-case hex; the WPA modes store the passphrase itself.
    const struct {
        int mode;
        const char *name;
        const char *ssid;
        std::string key;
    } modes[4] = {
        {OZMI_MODE_WEP64, "SW40", r.DataWEP64.SSID, qd::format("%02X%02X%02X%02X%02X", 0, 1, 2, 3, 4)},
        {OZMI_MODE_WEP128, "SW104", r.DataWEP128.SSID, "000102030405060708090A0B0C"},
        {OZMI_MODE_TKIP, "STKP", r.DataTKIP.SSID, r.DataTKIP.PSK},
        {OZMI_MODE_AES, "SAES", r.DataAES.SSID, r.DataAES.PSK},
    };
    for (const auto &m : modes) {
        std::string sec = qd::format("p_wireless%s_%s", m.name, section);
        EXPECT_EQ(get(sta, qd::format("ssid/%s/%d", sec.c_str(), m.mode)), m.ssid) << what << ": " << sec;
        EXPECT_EQ(get(sta, qd::format("key/%s/%d/0", sec.c_str(), m.mode)), m.key) << what << ": " << sec;
        EXPECT_EQ(get(sta, "usage/" + sec), m.name) << what << ": " << sec;
    }
    // The empty WEP 64-bit key slot stays empty (not a key of zeros).
    EXPECT_EQ(get(sta, qd::format("key/p_wirelessSW40_%s/3/3", section)), "") << what;
    EXPECT_EQ(get(sta, qd::format("key/p_wirelessSW40_%s/3/2", section)), "2021222324") << what;
    // Each band section names AES as the strongest mode, and its product entry holds the access
    // point's version text.
    EXPECT_EQ(get(sta, std::string("usage/p_wireless_") + section), "SAES") << what;
    EXPECT_EQ(get(sta, std::string("product/p_wireless_") + section), "Peer Ver.2.00") << what;
}

TEST_F(SessionTest, AccessPointPlayedByTheTest)
{
    struct Case {
        const char *what;
        std::function<void(ApPlay &)> setup;
        const char *sta_error;
        const char *logged;
        size_t logged_times;
        int stored;  // 0 nothing; 2 both bands' records; 1 the 2.4 GHz record for both interfaces
    } cases[] = {
        {"no access point", [](ApPlay &p) { p.silent = true; }, "ERROR 102", "STA : Retry over (-1)\n", 1, 0},
        // Other traffic does not make the station wait for ever.
        {"no access point, other traffic", [](ApPlay &p) { p.silent = p.noise = true; }, "ERROR 102",
         "STA : Retry over (-1)\n", 1, 0},
        {"busy", [](ApPlay &p) { p.init_result = -2; }, "ERROR 106",
         "STA : Interrupt(Server Busy) : 02:0A:00:00:00:01\n", 1, 0},
        {"station table full", [](ApPlay &p) { p.init_result = -3; }, "ERROR 107",
         "STA : Interrupt(Max Client) : 02:0A:00:00:00:01\n", 1, 0},
        {"answers with a wrong counter first", [](ApPlay &p) { p.bad_counters = 3; }, "", "STA : SeqID Error(-2) : ",
         3, 2},
        {"no restart reply, network found", [](ApPlay &p) { p.restart = false; }, "", "STA : Retry over (-3)\n", 1, 2},
        {"2.4 GHz only", [](ApPlay &p) { p.has_11a = false; }, "", "", 0, 1},
        {"packet version changes", [](ApPlay &p) { p.secure_version = 0x0002; }, "ERROR 108",
         "STA : Different packet_version(0002)\n", 1, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        Record sta = station();
        // Scan results come from the `scan` map instead of ra1's store; the two AES SSIDs of
        // peer_record are what the station finds.
        sta.scan_from.clear();
        for (const char *net : {"apclii0/PEER-A-AES", "apcli0/PEER-G-AES"})
            sta.scan[net] = 0;
        save("apcli0", sta);
        ApPlay play;
        c.setup(play);
        ASSERT_EQ(qdtest::sh(std::string(kPair) + " -l").status, 0);
        {
            // The test owns ra1 in namespace ap with kApMac at .1. The Peer opens before the
            // station session is spawned, so its socket exists before the first request.
            InNamespace ns("ap");
            ASSERT_TRUE(ns.ok());
            Peer ap("ra1", kApMac, 1);
            ASSERT_TRUE(ap.ok());
            // The "-" leaves the access point side to the test.
            Spawned pair = spawn(qd::format("%s -k -s 0.05 - %s", kPair, kSta));
            serve(ap, pair, play);
            EXPECT_EQ(finish(pair), 0) << c.what << "\n" << read_file(pair.out);
        }
        EXPECT_EQ(error_of("apcli0"), c.sta_error) << c.what << "\n" << calls_of("apcli0");
        std::string messages = read_file(kMsgFile);
        if (c.logged_times > 0) {
            EXPECT_EQ(count(messages, c.logged), c.logged_times) << c.what << "\n" << messages;
        }
        if (play.silent) {
            // A silent peer sees the first request plus ten retries.
            EXPECT_EQ(play.requests[KVRN_CMD__SET_INIT_REQ], 11) << c.what;  // 10 retries
        }
        Record after = load("apcli0");
        if (c.stored == 0) {
            EXPECT_FALSE(holds_any_settings(after)) << c.what;
        } else {
            OZMI_DATA_INFO a = peer_record(OZMI_BAND_11A), g = peer_record(OZMI_BAND_11G);
            expect_stored(after, "apcli0_11bg", g, c.what);
            // With stored 1 the 5 GHz section holds the 2.4 GHz record, since the access point
            // offered no 5 GHz one.
            expect_stored(after, "apclii0_11a", c.stored == 2 ? a : g, c.what);
        }
    }
}

// --- one whole exchange on the wire, checked by tshark and by code of its own -------

// The sequence-identifier scrambler and the stream cipher as the protocol
// defines them, written out again here so that the check does not rest on
// the library's own code.
void unscramble(unsigned char *id)
{
    // Two rounds. Each XORs byte 4 + x with x XOR key[(r + x) % 5] for x = 0..3, then swaps the
    // two halves. The capture check needs only the first six bytes, the MAC, and the counter from
    // it.
    const char *key = "VORTA";
    for (int r = 0; r < 2; ++r) {
        for (int x = 0; x < 4; ++x)
            id[4 + x] ^= static_cast<unsigned char>(x ^ key[(r + x) % 5]);
        for (int x = 0; x < 4; ++x)
            std::swap(id[x], id[4 + x]);
    }
}

uint32_t crc32_of(const Bytes &d)
{
    // Standard reflected CRC-32 (polynomial 0xEDB88320, all-ones start and final inversion):
    // "123456789" gives 0xCBF43926. 0u - (c & 1) is all ones when the low bit is set, so the
    // polynomial is XORed in without a branch.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : d) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

Bytes decipher(const unsigned char *salt, const unsigned char *seq, const Bytes &data)
{
    size_t n = data.size();
    // Ten-byte key: the two salt bytes of the payload, then the initial request's unscrambled
    // identifier.
    Bytes key(salt, salt + 2);
    key.insert(key.end(), seq, seq + 8);
    // The state has one entry per data byte, not 256, with entry x set to x % 256. The key
    // schedule walks those n entries with j taken mod n.
    std::vector<unsigned> s(n);
    for (size_t x = 0; x < n; ++x)
        s[x] = x % 256;
    // Empty data skips both loops, and % n is never reached with n = 0.
    size_t j = 0;
    for (size_t x = 0; x < n; ++x) {
        j = (j + s[x] + key[x % key.size()]) % n;
        std::swap(s[x], s[j]);
    }
    Bytes out(n);
    unsigned i8 = 0, j8 = 0;
    for (size_t k = 0; k < n; ++k) {
        // Indices are taken mod n and then mod 256, and the keystream byte is s[(a + b) % n], so
        // every step stays within the n-entry state.
        i8 = static_cast<unsigned>(((i8 + 1) % n) % 256);
        unsigned a = s[i8];
        j8 = static_cast<unsigned>(((j8 + a) % n) % 256);
        unsigned b = s[j8];
        s[j8] = a;
        s[i8] = b;
        out[k] = static_cast<unsigned char>(data[k] ^ s[(a + b) % n]);
    }
    return out;
}

Bytes from_hex(const std::string &h)
{
    Bytes b;
    // Reads two hex digits at a time, so the payload must be given without separators; a lone
    // final digit is dropped.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

TEST_F(SessionTest, CaptureOfAWholeExchange)
{
    Record ap = router();
    stored_settings(ap);
    save("ra1", ap);
    save("apcli0", station());
    const char *pcap = "/tmp/ozmi-session.pcap";
    // -c makes ozmi-pair write the air's frames to the capture file for tshark.
    qdtest::ShResult run = qdtest::sh(qd::format("%s -s 0.05 -c %s %s %s", kPair, pcap, kAp, kSta));
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(error_of("ra1"), "");
    ASSERT_EQ(error_of("apcli0"), "");

    // Checksum checking is enabled, so fields 10 and 16 report checksum status instead of being
    // left empty. The 18 fields requested here are the f[0]..f[17] read below.
    qdtest::ShResult fields = qdtest::sh(std::string("tshark -r ") + pcap +
                                         " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -T fields -E separator=,"
                                         " -e eth.src -e eth.dst -e eth.type -e ip.version -e ip.hdr_len -e ip.id"
                                         " -e ip.flags.df -e ip.frag_offset -e ip.ttl -e ip.proto -e ip.checksum.status"
                                         " -e ip.src -e ip.dst -e udp.srcport -e udp.dstport -e udp.length"
                                         " -e udp.checksum.status -e udp.payload 2>/dev/null");
    ASSERT_EQ(fields.status, 0) << fields.out;
    const std::string sta_mac = mac_text(kStaMac), ap_mac = mac_text(kApMac);
    std::map<std::string, int> last_ip_id;
    std::map<unsigned, unsigned> request_counter;  // by command
    std::vector<unsigned> first_seen;
    unsigned char key[8] = {};
    int frames = 0;
    for (const std::string &line : split(fields.out, '\n')) {
        // Blank lines and tshark's notice about the user it runs as are skipped; every other line
        // must be one frame.
        if (line.empty() || line.rfind("Running as user", 0) == 0)
            continue;
        std::vector<std::string> f = split(line, ',');
        ASSERT_EQ(f.size(), 18u) << line;
        SCOPED_TRACE("frame " + std::to_string(++frames) + ": " + line);
        const std::string &src = f[0], &dst = f[1];
        bool from_sta = src == sta_mac;
        ASSERT_TRUE(from_sta || src == ap_mac);
        EXPECT_EQ(f[2], "0x0800");
        EXPECT_EQ(f[3], "4");
        EXPECT_EQ(f[4], "20");
        EXPECT_EQ(f[6], "1");   // don't fragment
        EXPECT_EQ(f[7], "0");   // fragment offset
        EXPECT_EQ(f[8], "64");  // time to live
        EXPECT_EQ(f[9], "17");
        EXPECT_EQ(f[10], "1") << "IPv4 header checksum";  // 1 = good
        EXPECT_EQ(f[13], "22416");
        EXPECT_EQ(f[14], "22416");
        EXPECT_EQ(f[16], "1") << "UDP checksum";
        // Each sender numbers its datagrams one after the other.
        int ip_id = static_cast<int>(std::stoul(f[5], nullptr, 16));
        // The first frame of each sender only sets its reference; after that each IP identifier is
        // the previous + 1, wrapping at 16 bits.
        if (last_ip_id.count(src)) {
            EXPECT_EQ(ip_id, (last_ip_id[src] + 1) & 0xFFFF);
        }
        last_ip_id[src] = ip_id;

        Bytes d = from_hex(f[17]);
        // At least the 24-byte Ozmi header; the UDP length is the Ozmi datagram plus the 8-byte
        // UDP header.
        ASSERT_GE(d.size(), 24u);
        EXPECT_EQ(std::stoi(f[15]), static_cast<int>(d.size()) + 8);
        unsigned cmd = ozmi::get16(&d[6]), crypt = ozmi::get16(&d[12]);
        EXPECT_EQ(ozmi::get16(&d[0]), 0x0001u) << "PktVersion";
        EXPECT_EQ(ozmi::get16(&d[2]), 0u) << "PktID";
        EXPECT_EQ(ozmi::get16(&d[4]), 0u) << "PktSubID";
        EXPECT_EQ(ozmi::get16(&d[8]), 0u) << "type";
        // The size field counts only the bytes after the 24-byte header.
        EXPECT_EQ(ozmi::get16(&d[10]), d.size() - 24) << "size";
        EXPECT_EQ(d[15], 0x11) << "Fragment";
        // Records the order in which each command first appears, checked against the protocol's
        // order at the end.
        if (std::find(first_seen.begin(), first_seen.end(), cmd) == first_seen.end())
            first_seen.push_back(cmd);
        // The crypt word expected per command. Replies are the request command + 0x10 and come
        // from the access point, all others from the station.
        const std::map<unsigned, unsigned> kCrypt = {{0x1000, 0x0011}, {0x1010, 0x0011}, {0x2000, 0x0001},
                                                     {0x2010, 0x0001}, {0x3000, 0x0000}, {0x3010, 0x0001}};
        ASSERT_EQ(kCrypt.count(cmd), 1u) << std::hex << cmd;
        EXPECT_EQ(crypt, kCrypt.at(cmd)) << std::hex << cmd;
        EXPECT_EQ(from_sta, (cmd & 0x10) == 0);
        if (from_sta) {
            EXPECT_EQ(f[11], "192.168.11.2");
            // Only the initial request is broadcast; the station sends every other request
            // straight to the access point.
            EXPECT_EQ(f[12], cmd == 0x1000 ? "255.255.255.255" : "192.168.11.1");
            EXPECT_EQ(dst, cmd == 0x1000 ? "ff:ff:ff:ff:ff:ff" : ap_mac);
        } else {
            EXPECT_EQ(f[11], "192.168.11.1");
            EXPECT_EQ(f[12], "192.168.11.2");
            EXPECT_EQ(dst, sta_mac);
        }
        // The identifier names the station; an answer carries its request's
        // counter plus one.
        unsigned char id[8];
        memcpy(id, &d[16], 8);
        // Every frame's identifier names the station, the access point's answers included.
        unscramble(id);
        EXPECT_EQ(Bytes(id, id + 6), Bytes(kStaMac, kStaMac + 6));
        if (from_sta) {
            // The latest counter per request command, so a repeated request moves the expected
            // answer counter too.
            request_counter[cmd] = ozmi::get16(id + 6);
            // The initial request's identifier is the key for all later payloads, as in serve.
            if (cmd == 0x1000)
                memcpy(key, id, 8);
        } else {
            ASSERT_EQ(request_counter.count(cmd - 0x10), 1u);
            EXPECT_EQ(ozmi::get16(id + 6), (request_counter[cmd - 0x10] + 1) & 0xFFFF);
        }
        // The payload: deciphered under the salt and the initial request's
        // identifier, its check byte is the low byte of its CRC-32.
        Bytes plain(d.begin() + 24, d.end());
        // An enciphered payload must be exactly 4 + n bytes, stricter than Peer::receive, which
        // only requires n + 4 not to exceed it.
        if (crypt & 0x0001) {
            ASSERT_GE(plain.size(), 4u);
            size_t n = ozmi::get16(&plain[0]);
            ASSERT_EQ(n + 4, plain.size());
            // Salt at payload offset 2, that is d[24 + 2]; cipher text from offset 4.
            plain = decipher(&d[24 + 2], key, Bytes(plain.begin() + 4, plain.end()));
            EXPECT_EQ(crc32_of(plain) & 0xFF, d[14]) << "check byte";
        } else {
            EXPECT_EQ(d[14], 0) << "check byte of a plain payload";
        }
        switch (cmd) {
        case 0x1000:
            // Attribute 0 with its 16-bit length at offset 2 covering the rest.
            ASSERT_GE(plain.size(), 4u);
            EXPECT_EQ(plain[0], 0);  // station information
            EXPECT_EQ(ozmi::get16(&plain[2]), plain.size() - 4);
            break;
        case 0x1010:
            ASSERT_GE(plain.size(), 4u);
            EXPECT_EQ(plain[0], 1);  // product information
            break;
        case 0x2000:
            // Attribute 2, 16-bit length 4, then the level 0x00000F0F.
            EXPECT_EQ(plain, (Bytes{2, 0, 0, 4, 0, 0, 0x0F, 0x0F}));
            break;
        case 0x2010:
            ASSERT_GE(plain.size(), 4u);
            // The same attribute shape, with four bytes of value that are all zero.
            EXPECT_EQ(plain[0], 0x08);  // the 5 GHz block first
            break;
        case 0x3000:
            EXPECT_TRUE(plain.empty());
            break;
        case 0x3010:
            // The same shape again: attribute 7 with a 16-bit length of 4 and four zero value
            // bytes, the layout serve's result block of 0 uses.
            EXPECT_EQ(plain, (Bytes{7, 0, 0, 4, 0, 0, 0, 0}));
            break;
        }
    }
    // Six frames is one of each command; repeats may add more.
    EXPECT_GE(frames, 6) << fields.out << run.out;
    // Each command first appears after its request, in the order initial, secure, restart.
    EXPECT_EQ(first_seen, (std::vector<unsigned>{0x1000, 0x1010, 0x2000, 0x2010, 0x3000, 0x3010}));
}

}  // namespace
