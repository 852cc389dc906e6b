// Frames on a real link, checked by independent tools: frames the library
// sends on ra1 are captured on its peer and validated by tshark (IPv4 and
// UDP checksums); a datagram framed by text2pcap passes the receive filter.
#include <gtest/gtest.h>

#include "qdtest/io.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frames.h"
#include "packet.h"

namespace {

using frames::Bytes;

// Returns an empty string when the file cannot be read, so a missing file and an empty one look
// the same; up() relies on this to treat a missing operstate as not up.
std::string read_file(const std::string &path)
{
    return qdtest::try_read_file(path).value_or("");
}

// Starts `argv` with its standard output and error to `out`.
pid_t spawn(const std::vector<std::string> &args, const std::string &out)
{
    // The child truncates the output file, points both standard output and error at it, then
    // replaces itself with the program found on PATH; the parent gets the pid at once without
    // waiting.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; 127 becomes the exit status finish() reports, and _exit
        // skips the exit handlers and stdio buffers inherited from the test process.
        _exit(127);
    }
    return pid;
}

// Polls the child every 20 ms; past the deadline it kills and reaps it and returns -1. A child
// ended by a signal also gives -1, otherwise its exit code, so 0 means the tool ran and succeeded.
int finish(pid_t pid, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string output_of(const std::vector<std::string> &args)
{
    const std::string out = "/tmp/wire-tool.out";
    // Every call shares one output file, so tool runs must not overlap; a nonzero exit or timeout
    // prefixes the text with "failed: " so the caller can assert on it and still see the tool's
    // messages.
    if (finish(spawn(args, out), 60) != 0)
        return "failed: " + read_file(out);
    return read_file(out);
}

// Splits on newlines and keeps a last line that has none; empty lines and lines with the "Running
// as user" notice are dropped, so each remaining line stands for one frame of tshark output.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(at, end - at);
        if (!l.empty() && l.find("Running as user") == std::string::npos)
            v.push_back(l);
        at = end + 1;
    }
    return v;
}

class WireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Creates the veth pair only when ra1 is absent, so a pair left by an earlier test is
        // reused, then brings both ends up.
        ASSERT_EQ(system("[ -e /sys/class/net/ra1 ] || ip link add ra1 type veth peer name p-ra1; "
                         "ip link set ra1 up && ip link set p-ra1 up"),
                  0);
        // Frames sent before the link has come up are lost.
        for (int i = 0; i < 500 && !(up("ra1") && up("p-ra1")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // After at most 500 polls of 10 ms, that is 5 s, both operstate files must read exactly
        // "up\n".
        ASSERT_TRUE(up("ra1") && up("p-ra1"));
    }
    static bool up(const std::string &name) { return read_file("/sys/class/net/" + name + "/operstate") == "up\n"; }
};

TEST_F(WireTest, SentFramesHaveValidChecksums)
{
    const std::string pcap = "/tmp/wire.pcap", log = "/tmp/dumpcap.log";
    // dumpcap captures on the peer end in classic pcap format, keeps only UDP port 22416 and stops
    // by itself after 3 packets, which lets finish() below see it exit with 0.
    pid_t cap = spawn({"dumpcap", "-q", "-P", "-i", "p-ra1", "-f", "udp port 22416", "-c", "3", "-w", pcap}, log);
    bool capturing = false;
    // Waits up to 2000 × 10 ms = 20 s for dumpcap to log that capture has begun; a frame sent
    // before that would be missed and dumpcap would never reach 3 packets.
    for (int i = 0; i < 2000 && !capturing; ++i) {
        capturing = read_file(log).find("Capturing on") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(capturing) << read_file(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    ozmi::Endpoint ap, sta, broadcast;
    ap.ip = frames::ip4(192, 168, 11, 1);
    memcpy(ap.mac, "\x02\x00\x00\x00\x00\x01", 6);
    sta.ip = frames::ip4(192, 168, 11, 2);
    sta.port = htons(22416);
    memcpy(sta.mac, "\x02\x00\x00\x00\x00\x02", 6);
    broadcast.ip = 0xFFFFFFFFu;
    broadcast.port = htons(22416);
    memset(broadcast.mac, 0xFF, 6);

    unsigned char key[8] = {0x02, 0, 0, 0, 0, 0x02, 0x43, 0x21}, id[8];
    memcpy(id, key, 8);
    CryptSeqNo(id, 8, DefaultWEP, 5);
    Bytes body(60);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<unsigned char>(i);

    // 1: a station's enciphered broadcast request.
    ozmi::Message request;
    request.cmd = KVRN_CMD__SET_INIT_REQ;
    request.payload = body.data();
    request.length = body.size();
    request.encipher = true;
    request.crypt_flags = OZMI_CRYPT_REQUEST;
    request.seq_id = id;
    request.key = key;
    // The expected fields show IP id 0x0100 on the request and 0x0101 on the reply, so each send
    // is expected to advance this id by one.
    ip_id = 0x0100;
    ASSERT_EQ(ozmi::send_message("ra1", sta, broadcast, request), 0);

    // 2: an answer to it, plain.
    unsigned char result[8];
    unsigned short size = 0;
    SetErrorPacket(result, &size, -2);
    ozmi::Message reply;
    reply.cmd = KVRN_CMD__SET_INIT_REPLY;
    reply.payload = result;
    reply.length = size;
    reply.seq_id = id;
    ASSERT_EQ(ozmi::send_message("ra1", ap, sta, reply), 0);

    // 3: a datagram whose UDP checksum computes to 0, sent as 0xFFFF.
    Bytes data = frames::zero_checksum_data(frames::protocol_data(0x3000, Bytes(6, 0x77)), OZMI_HEADER_LEN + 4);
    Bytes f = frames::udp_frame(data);
    // Bytes 40 and 41 are the UDP checksum field: 14 Ethernet bytes, 20 IPv4 bytes, then 6 bytes
    // of ports and length. A computed 0 must go out as 0xFFFF because 0 on the wire means no
    // checksum.
    ASSERT_EQ(f[40], 0xFF);
    ASSERT_EQ(f[41], 0xFF);
    ASSERT_EQ(SendPacket(f.data(), static_cast<int>(f.size()), frames::kDstMac, "ra1"), 0);

    // dumpcap exits only after its third packet, so a lost or filtered-out frame shows up here as
    // a 30 s timeout.
    ASSERT_EQ(finish(cap, 30), 0) << read_file(log);
    // Each line holds one frame's fields joined by commas in the order of the -e options: two
    // checksum statuses, UDP checksum, IP id, DF flag, TTL, addresses, ports, UDP length and the
    // two MAC addresses.
    std::vector<std::string> got = lines(output_of(
        {"tshark", "-r", pcap, "-o", "ip.check_checksum:TRUE", "-o", "udp.check_checksum:TRUE", "-T", "fields", "-E",
         "separator=,", "-e", "ip.checksum.status", "-e", "udp.checksum.status", "-e", "udp.checksum", "-e", "ip.id",
         "-e", "ip.flags.df", "-e", "ip.ttl", "-e", "ip.src", "-e", "ip.dst", "-e", "udp.srcport", "-e", "udp.dstport",
         "-e", "udp.length", "-e", "eth.src", "-e", "eth.dst"}));
    // Checksum status 1 = good.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].substr(0, 4), "1,1,") << got[0];
    // The match starts after the UDP checksum value, which is not fixed here; udp.length 96
    // includes the 8-byte UDP header, leaving 88 bytes that carry the 60-byte body.
    EXPECT_NE(got[0].find(",0x0100,1,64,192.168.11.2,255.255.255.255,22416,22416,96,02:00:00:00:00:02,"
                          "ff:ff:ff:ff:ff:ff"),
              std::string::npos)
        << got[0];
    EXPECT_EQ(got[1].substr(0, 4), "1,1,") << got[1];
    // The reply goes unicast from the access point to the station; its udp.length of 40 leaves 32
    // bytes after the UDP header.
    EXPECT_NE(got[1].find(",0x0101,1,64,192.168.11.1,192.168.11.2,22416,22416,40,02:00:00:00:00:01,"
                          "02:00:00:00:00:02"),
              std::string::npos)
        << got[1];
    // Here the checksum value itself is checked: tshark must see 0xffff on the wire and still call
    // it good.
    EXPECT_EQ(got[2].substr(0, 11), "1,1,0xffff,") << got[2];
}

// A classic pcap file's first frame.
Bytes first_frame(const std::string &pcap)
{
    std::string s = read_file(pcap);
    // A classic pcap file has a 24-byte global header, then a 16-byte record header whose third
    // word, at offset 32, is the captured length; the frame starts at offset 40.
    if (s.size() < 40)
        return {};
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
    };
    uint32_t len = le32(24 + 8);
    // Only the little-endian magic is accepted; another byte order, a pcapng file or a truncated
    // record gives an empty result, which the size assertion in the test then reports.
    if (le32(0) != 0xa1b2c3d4u || 40 + len > s.size())
        return {};
    return Bytes(s.begin() + 40, s.begin() + 40 + len);
}

TEST_F(WireTest, DatagramFramedByAnotherToolPassesTheFilter)
{
    Bytes data = frames::protocol_data(0x1000, {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
    // text2pcap reads hex dump lines that begin with an offset, so the line is offset 0000
    // followed by each byte as " xx".
    std::string hex = "0000";
    for (unsigned char b : data) {
        char h[4];
        snprintf(h, sizeof h, " %02x", b);
        hex += h;
    }
    int fd = open("/tmp/datagram.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    hex += "\n";
    ASSERT_EQ(write(fd, hex.data(), hex.size()), static_cast<ssize_t>(hex.size()));
    close(fd);

    struct Case {
        const char *ports;
        ozmi::Filter result;
    } cases[] = {{"22416,22416", ozmi::Filter::accepted}, {"22416,22417", ozmi::Filter::wrong_port}};
    for (const Case &c : cases) {
        // -e 0x800 adds an Ethernet header of type IPv4, -4 an IPv4 header from station to
        // broadcast and -u a UDP header with these ports; -F pcap writes the classic format
        // first_frame() reads.
        std::string out = output_of({"text2pcap", "-q", "-F", "pcap", "-e", "0x800", "-4",
                                     "192.168.11.2,255.255.255.255", "-u", c.ports, "/tmp/datagram.txt",
                                     "/tmp/datagram.pcap"});
        ASSERT_EQ(out.rfind("failed", 0), std::string::npos) << out;
        Bytes f = first_frame("/tmp/datagram.pcap");
        // 14 bytes of Ethernet header, 28 of IPv4 and UDP headers, then the data unchanged.
        ASSERT_EQ(f.size(), 14 + 28 + data.size()) << c.ports;
        ozmi::RecvMsg m;
        ASSERT_EQ(ozmi::filter_frame(f.data(), static_cast<int>(f.size()), &m, nullptr), c.result) << c.ports;
        if (c.result == ozmi::Filter::accepted) {
            // On acceptance m.data spans exactly the UDP payload as written, and m.src_ip holds
            // the source address from the IPv4 header.
            EXPECT_EQ(Bytes(m.data, m.data + m.length), data);
            EXPECT_EQ(Bytes(m.src_ip, m.src_ip + 4), (Bytes{192, 168, 11, 2}));
        }
    }
}

}  // namespace
