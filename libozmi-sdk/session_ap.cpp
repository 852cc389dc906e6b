// The access-point session (-m ap): hands the device's Ozmi settings to
// exactly one station.
//
//   idle      no client bound, SeqID all zero; only an initial request is
//             taken (anything else ends the session: result 4)
//   bound     the first initial request whose payload deciphers, checks and
//             reads as a station's fixes the client's MAC and SeqID (any
//             other leaves the session idle); the client's initial, secure
//             and restart requests are answered whenever they come, repeats
//             included
//   complete  the first answered restart request: result 0, and only then
//             are the (possibly narrowed) settings and the station list
//             stored through the platform layer
//
// An initial request from another station while one is bound gets the busy
// answer and ends the session for both (result 4).  The session ends by
// itself after its time limit (180 s, not extended by traffic: result 2).
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <syslog.h>
#include <unistd.h>

#include "cipher.h"
#include "clock.h"
#include "dpl.h"
#include "exchange.h"
#include "messages.h"
#include "qd/sys.h"
#include "secdata.h"
#include "session.h"
#include "trace.h"

#define AP_TRACE(...) OZMI_TRACE("server", __VA_ARGS__)

namespace ozmi {
namespace {

constexpr unsigned kDefaultLimit = 180;  // seconds
constexpr unsigned kDefaultInterval = 2; // seconds
constexpr int kRenewFailed = -1;

// DecodeMessage() results.
constexpr int kGoOn = 0;
constexpr int kComplete = 100;
constexpr int kMultipleClient = -998;
constexpr int kClientOverflow = -999;

// Work buffers of the answers.
constexpr size_t kInitReplyBuffer = 1040;
constexpr size_t kSecureReplyBuffer = 1564;

const unsigned char kNoClient[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The session: its parameter record and everything the record points to.
struct ApSession {
    OZMI_INFO info;
    PRODUCT_INFO product;
    PRODUCT_DATA texts[3];
    char text_buf[3][OZMI_NAME_SIZE];
    STA_DATA stations[OZMI_MAX_STA_DATA];
    unsigned char client[6];  // bound client MAC; ff:ff:ff:ff:ff:ff = none
    bool encipher;            // the client asked for an enciphered session
};

ApSession g_ap;

bool zero_mac(const unsigned char *m)
{
    static const unsigned char zero[6] = {0, 0, 0, 0, 0, 0};
    return memcmp(m, zero, 6) == 0;
}

Endpoint own_endpoint(const OZMI_INFO &info)
{
    Endpoint own;
    own.ip = info.IpAddr;
    own.port = htons(OZMI_PORT);
    memcpy(own.mac, info.macAddress, 6);
    return own;
}

// The request's identifier, unscrambled, with its counter increased by one
// and scrambled again: the identifier of the answer.
void answer_id(const RecvMsg &m, unsigned char out[8])
{
    memcpy(out, m.data + 16, 8);
    CryptSeqNo(out, 8, DefaultWEP, 5);
    EncodeSeqID(out, 8, DefaultWEP, 5);
}

// Sends `payload` as command `cmd` to the sender of `m`.  `first` marks an
// answer to an initial request, whose CryptType also confirms the session's
// enciphering (0x0011).
int answer(const OZMI_INFO &info, const RecvMsg &m, unsigned short cmd, const unsigned char *payload, size_t length,
           bool encipher, bool first, const unsigned char *key)
{
    unsigned char id[8];
    answer_id(m, id);
    Message msg;
    msg.cmd = cmd;
    msg.payload = payload;
    msg.length = length;
    msg.encipher = encipher;
    msg.crypt_flags = (encipher && first) ? OZMI_CRYPT_REQUEST : 0;
    msg.seq_id = id;
    msg.key = key;
    int r = send_message(m.sock, info.ifname, own_endpoint(info), sender_of(m), msg);
    AP_TRACE("answer %04X (%u bytes): %d", cmd, static_cast<unsigned>(length), r);
    return r;
}

// KVRN_CMD__SET_INIT_REPLY with the result block -2, to a second station,
// under its own identifier.
void busy_reply(const OZMI_INFO &info, const RecvMsg &m)
{
    unsigned char key[8];
    memcpy(key, m.data + 16, 8);
    CryptSeqNo(key, 8, DefaultWEP, 5);
    unsigned char body[8];
    build_result(body, sizeof body, -2);
    bool encipher = GetSecurityType(static_cast<unsigned short>(get16(m.data + 12))) == 1;
    answer(info, m, KVRN_CMD__SET_INIT_REPLY, body, sizeof body, encipher, true, key);
}

enum class InitReply {
    answered,  // or not, for want of memory: the request itself was usable
    unusable,  // not a station's initial request
    full,      // the station table is full: the result block -3 went out
};

// Answer to an initial request: the product information, or the result
// block -3 when the station table is full.
InitReply init_reply(OZMI_INFO &info, const RecvMsg &m, const char *log)
{
    const unsigned char *payload = payload_of(m);
    size_t length = payload_length(m);
    if (length >= 1 && payload[0] != kSubStation) {
        logf(log, "SubAttrNo Error : %02X\n", payload[0]);
        return InitReply::unusable;
    }
    char name[OZMI_NAME_SIZE] = "";
    STATION_DATA station{0, 0, name};
    uint32_t options = 0;
    Head head;
    if (!read_head(payload, length, &head) || parse_station_info(head.body, head.length, &station, &options) != 0) {
        logf(log, "Catch Unknown Packet data :  %s\n", mac_text(m.src_mac).c_str());
        return InitReply::unusable;
    }
    g_ap.encipher = GetSecurityType(static_cast<unsigned short>(get16(m.data + 12))) == 1;
    bool full = station.dataLen > 0 &&
                GetStalist(m.src_mac, info.StaData, &info.StaDataCount, info.maxStaDataCount, &station) == 1;

    InitReply result = full ? InitReply::full : InitReply::answered;
    unsigned char *buf = new (std::nothrow) unsigned char[kInitReplyBuffer];
    if (!buf) {
        logf(log, "Internal Error : %s\n", strerror(ENOMEM));
        return result;
    }
    int n = full ? build_result(buf, kInitReplyBuffer, -3)
                 : build_init_reply(buf, kInitReplyBuffer, *info.productInfo, options);
    if (n >= 0)
        answer(info, m, KVRN_CMD__SET_INIT_REPLY, buf, static_cast<size_t>(n), g_ap.encipher, true, SeqID);
    delete[] buf;
    if (full)
        logf(log, "Client Data Overflow :  %s\n", mac_text(m.src_mac).c_str());
    return result;
}

// Answer to a secure request: the settings of the levels granted, narrowed
// to them.
void secure_reply(OZMI_INFO &info, const RecvMsg &m, const char *log)
{
    uint32_t requested = 0;
    parse_secure_request(payload_of(m), payload_length(m), &requested);
    uint32_t grant_a = requested & info.supportSecurity & OZMI_LEVEL_11A;
    uint32_t grant_g = requested & info.supportSecurity & OZMI_LEVEL_11G;
    if (grant_a == 0 && grant_g == 0) {
        logf(log, "Parameter Error : EncryptLevel(%08X)\n", requested);
        return;
    }
    unsigned char *buf = new (std::nothrow) unsigned char[kSecureReplyBuffer];
    if (!buf) {
        logf(log, "Internal Error : %s\n", strerror(ENOMEM));
        return;
    }
    const struct {
        int band;
        uint32_t grant;
        OZMI_DATA_INFO *record;
        const unsigned char *mac;
    } bands[2] = {{OZMI_BAND_11A, grant_a, info.secureInfo_11a, info.macAddress_11a},
                  {OZMI_BAND_11G, grant_g, info.secureInfo_11g, info.macAddress_11g}};
    size_t off = 0;
    bool renewed = true, built = true;
    for (const auto &b : bands) {
        if (b.grant == 0)
            continue;
        if (!b.record || IsRenewSecurityData(b.band, b.grant, b.record) == kRenewFailed) {
            renewed = false;
            continue;
        }
        int n = build_band_block(buf + off, kSecureReplyBuffer - off, b.band, *b.record, b.mac);
        if (n < 0)
            built = false;
        else
            off += static_cast<size_t>(n);
    }
    if (!renewed) {
        logf(log, "Encryption level that cannot correspond.(%08X)\n", requested);
    } else if (!built) {
        logf(log, "Internal Error : %s\n", strerror(EMSGSIZE));
    } else {
        answer(info, m, KVRN_CMD__SET_SECURE_REPLY, buf, off, g_ap.encipher, false, SeqID);
        SetStaCryptData(m.src_mac, requested & OZMI_LEVEL_MASK, info.StaData, info.StaDataCount);
    }
    delete[] buf;
}

void restart_reply(const OZMI_INFO &info, const RecvMsg &m)
{
    unsigned char body[8];
    build_result(body, sizeof body, 0);
    answer(info, m, KVRN_CMD__RESTART_REPLY, body, sizeof body, g_ap.encipher, false, SeqID);
}

void print_mac(const char *name, const unsigned char *m)
{
    printf("%-18s = %s\n", name, mac_text(m).c_str());
}

bool fail(const char *what)
{
    printf("%s\n", what);
    return false;
}

bool check_product(const PRODUCT_INFO *p)
{
    if (!p)
        return fail("productInfo address error!!");
    const struct {
        const char *name;
        const PRODUCT_DATA *data;
    } texts[3] = {{"ApVersion", p->ApVersion}, {"ApName", p->ApName}, {"VenderName", p->VenderName}};
    for (const auto &t : texts) {
        if (!t.data || !t.data->String)
            return fail(qd::format("%s address error!!", t.name).c_str());
        printf("%-18s = %.*s\n", t.name, OZMI_NAME_SIZE, t.data->String);
        if (t.data->dataLen == 0)
            return fail(qd::format("%s dataLen error!!", t.name).c_str());
    }
    printf("InterFace_11a      = %d\nInterFace_11g      = %d\n", p->InterFace_11a, p->InterFace_11g);
    if (!p->InterFace_11a && !p->InterFace_11g)
        return fail("InterFace_11a/InterFace_11g data error!!");
    if (p->IpAddr == 0)
        return fail("IpAddr data error!!");
    if (p->NetMask == 0)
        return fail("NetMask data error!!");
    return true;
}

}  // namespace

int CheckOzmiInfo(OZMI_INFO *info)
{
    if (!info || !info->dbgFileName)
        return 0;
    printf("OZMI_INFO\n");
    printf("supportSecurity    = %08X\n", info->supportSecurity);
    printf("waitOzmiSequence   = %d\n", info->waitOzmiSequence);
    printf("selectInterval     = %d\n", info->selectInterval);
    printf("IpAddr             = %08X\n", static_cast<unsigned>(ntohl(info->IpAddr)));
    printf("ifname             = %s\n", info->ifname ? info->ifname : "(null)");
    print_mac("macAddress", info->macAddress);
    print_mac("macAddress_11a", info->macAddress_11a);
    print_mac("macAddress_11g", info->macAddress_11g);
    printf("StaDataCount       = %d\nmaxStaDataCount    = %d\n", info->StaDataCount, info->maxStaDataCount);
    bool ok = true;
    if (!(info->supportSecurity & OZMI_LEVEL_MASK))
        ok = fail("supportSecurity data error!!");
    else if (info->waitOzmiSequence == 0 || info->waitOzmiSequence < -1)
        ok = fail("waitOzmiSequence data error!!");
    else if (info->selectInterval == 0 || info->selectInterval < -1)
        ok = fail("selectInterval data error!!");
    else if (info->IpAddr == 0 || info->IpAddr == 0xFFFFFFFFu)
        ok = fail("IpAddr data error!!");
    else if (!info->ifname)
        ok = fail("ifname address error!!");
    else if (!info->ifname[0])
        ok = fail("ifname data error!!");
    else if (zero_mac(info->macAddress))
        ok = fail("macAddress data error!!");
    else if (zero_mac(info->macAddress_11a) && zero_mac(info->macAddress_11g))
        ok = fail("macAddress_11a/macAddress_11g data error!!");
    else if (!check_product(info->productInfo))
        ok = false;
    else if (!info->secureInfo_11a && !info->secureInfo_11g)
        ok = fail("secureInfo_11a/secureInfo_11g address error!!");
    else if (!info->StaData)
        ok = fail("StaData address error!!");
    else if (info->maxStaDataCount <= 0)
        ok = fail("maxStaDataCount data error!!");
    else if (info->secureInfo_11a && check_security_data(OZMI_BAND_11A, info->secureInfo_11a) != 0)
        ok = false;
    else if (info->secureInfo_11g && check_security_data(OZMI_BAND_11G, info->secureInfo_11g) != 0)
        ok = false;
    fflush(stdout);
    return ok ? 0 : -1;
}

int DecodeMessage(RecvMsg &m, OZMI_INFO *info)
{
    const char *log = info->dbgFileName;
    unsigned char *h = m.data;
    if (get16(h) == 0) {
        logf(log, "PktVersion(%04x) < LOWEST_VERSION\n", get16(h));
        return kGoOn;
    }
    if (h[15] != OZMI_FRAGMENT) {
        logf(log, "Catch Fragment Packet (%02X) :  %s\n", h[15], mac_text(m.src_mac).c_str());
        return kGoOn;
    }
    unsigned cmd = get16(h + 6);
    int r = DecodePacket(h, m.length, log);
    if (r == -1) {
        // Another station's identifier while a client is bound.
        if (cmd == KVRN_CMD__SET_INIT_REQ)
            busy_reply(*info, m);
        return kMultipleClient;
    }
    if (r == -2)  // no client yet, and not an initial request
        return kMultipleClient;
    if (r != 0)
        return kGoOn;

    bool binding = memcmp(g_ap.client, kNoClient, 6) == 0;
    if (binding) {
        memcpy(g_ap.client, m.src_mac, 6);
    } else if (memcmp(g_ap.client, m.src_mac, 6) != 0) {
        logf(log, "Invalid MAC Address :  %s\n", mac_text(m.src_mac).c_str());
        return kGoOn;
    }

    switch (cmd) {
    case KVRN_CMD__SET_INIT_REQ: {
        logf(log, "Receive AccessPoint Init Request\n");
        DPL_Notify_OzmiPacketRecv(static_cast<int>(cmd), g_ap.client);
        InitReply r = init_reply(*info, m, log);
        if (r == InitReply::unusable && binding) {
            // Not a station's request: no client after all, so the session
            // stays open to the station that presses.
            memcpy(g_ap.client, kNoClient, 6);
            memset(SeqID, 0, sizeof SeqID);
        }
        return r == InitReply::full ? kClientOverflow : kGoOn;
    }
    case KVRN_CMD__SET_SECURE_REQ:
        logf(log, "Receive Security Information Setting Request\n");
        DPL_Notify_OzmiPacketRecv(static_cast<int>(cmd), g_ap.client);
        secure_reply(*info, m, log);
        return kGoOn;
    case KVRN_CMD__RESTART_REQ:
        logf(log, "Receive Restart Request\n");
        DPL_Notify_OzmiPacketRecv(static_cast<int>(cmd), g_ap.client);
        restart_reply(*info, m);
        return kComplete;
    default:
        logf(log, "Capture Unknown-command(%02X) :  %s\n", h[7], mac_text(m.src_mac).c_str());
        return kGoOn;
    }
}

int OZMI_Start(OZMI_INFO *info)
{
    const char *log = info->dbgFileName;
    if (CheckOzmiInfo(info) != 0) {
        logf(log, "OZMI_INFO set data error\n");
        info->result = 15;
        return 0;
    }
    unsigned limit = info->waitOzmiSequence == -1 ? kDefaultLimit : static_cast<unsigned>(info->waitOzmiSequence);
    unsigned interval = info->selectInterval == -1 ? kDefaultInterval : static_cast<unsigned>(info->selectInterval);

    memset(SeqID, 0, sizeof SeqID);
    memcpy(g_ap.client, kNoClient, 6);
    g_ap.encipher = false;

    int sock = open_session_socket(info->ifname, log, "");
    if (sock < 0) {
        info->result = 1;
        return 0;
    }
    Stopwatch clock(Stopwatch::peer);
    for (;;) {
        if (clock.over(limit)) {
            logf(log, "Timeout no valid request\n");
            info->result = 2;
            break;
        }
        if (wait_readable(sock, interval) <= 0)
            continue;
        RecvMsg m;
        if (read_frame(sock, &m, log) != Filter::accepted)
            continue;
        int r = DecodeMessage(m, info);
        if (r == kComplete) {
            info->result = 0;
            break;
        }
        if (r == kClientOverflow) {
            logf(log, "AP_STAT_CLIENT_OVFLOW\n");
            info->result = 3;
            break;
        }
        if (r == kMultipleClient) {
            logf(log, "AP_STAT_MULTIPUL_CLIENT\n");
            info->result = 4;
            break;
        }
    }
    close(sock);
    return 0;
}

int standalone_ap(const char *name)
{
    ApSession &s = g_ap;
    s = ApSession();
    OZMI_INFO &info = s.info;

    // The platform layer prepares the session (its settings, the station
    // list, the setup interface) before anything is read from it.
    DPL_Notify_OzmiServerStart();
    DPL_LightLED(2, 4);

    uint32_t level_a = DPL_GetMyEncryptLevel(OZMI_BAND_11A);
    uint32_t level_g = DPL_GetMyEncryptLevel(OZMI_BAND_11G);
    info.supportSecurity = level_a | level_g;
    info.waitOzmiSequence = -1;
    info.selectInterval = -1;
    info.IpAddr = DPL_GetLanIpAddr();
    DPL_GetLanMacAddr(info.macAddress);
    if (DPL_HasWirelessBand(OZMI_BAND_11A))
        DPL_Get11aMacAddr(info.macAddress_11a);
    if (DPL_HasWirelessBand(OZMI_BAND_11G))
        DPL_Get11gMacAddr(info.macAddress_11g);
    info.ifname = const_cast<char *>(name);

    // Product information: "<product> Ver.<version>", the access point's
    // name, the vendor.
    for (int i = 0; i < 3; ++i)
        s.texts[i].String = s.text_buf[i];
    char *version = s.text_buf[0];
    get_text(version, OZMI_NAME_SIZE, [](char *b) { DPL_GetProductName(b); });
    char number[24];
    get_text(number, sizeof number, [](char *b) { DPL_GetProductVersion(b); });
    std::string joined = std::string(version) + " Ver." + number;
    snprintf(version, OZMI_NAME_SIZE, "%s", joined.c_str());
    get_text(s.text_buf[1], OZMI_NAME_SIZE, [](char *b) { get_access_point_name(b); });
    get_text(s.text_buf[2], OZMI_NAME_SIZE, [](char *b) { DPL_GetVendorName(b); });
    for (int i = 0; i < 3; ++i)
        s.texts[i].dataLen = static_cast<unsigned short>(strlen(s.text_buf[i]) + 1);
    s.product.ApVersion = &s.texts[0];
    s.product.ApName = &s.texts[1];
    s.product.VenderName = &s.texts[2];
    s.product.InterFace_11a = DPL_HasWirelessBand(OZMI_BAND_11A) ? 1 : 0;
    s.product.InterFace_11g = DPL_HasWirelessBand(OZMI_BAND_11G) ? 1 : 0;
    s.product.IpAddr = DPL_GetLanIpAddr();
    s.product.NetMask = DPL_GetLanSubNetMask();
    info.productInfo = &s.product;

    memset(&SecurityInfo11A, 0, sizeof SecurityInfo11A);
    memset(&SecurityInfo11G, 0, sizeof SecurityInfo11G);
    if (level_a & info.supportSecurity)
        info.secureInfo_11a = &SecurityInfo11A;
    if (level_g & info.supportSecurity)
        info.secureInfo_11g = &SecurityInfo11G;

    int r = GetOzmiData(info.supportSecurity, &info);
    if (r >= -3 && r <= -1) {
        static const char *const reasons[3] = {
            "%s Invalid ESSID Error : White space in ESSID\n",
            "%s Invalid PSK Error : White space in PSK\n",
            "%s Invalid PSK Error : PSK exceeded 63 characters\n",
        };
        syslog(LOG_NOTICE, reasons[-r - 1], SyslogOzmiTitle);
        info.result = 15;
    } else {
        info.StaData = s.stations;
        info.StaDataCount = LoadStaData(s.stations, OZMI_MAX_STA_DATA, 0, OZMI_BAND_11A);
        info.StaDataCount = LoadStaData(s.stations, OZMI_MAX_STA_DATA, info.StaDataCount, OZMI_BAND_11G);
        info.maxStaDataCount = OZMI_MAX_STA_DATA;
        info.dbgFileName = const_cast<char *>(message_file());
        OZMI_Start(&info);
    }

    if (info.result == 0) {
        const struct {
            int band;
            const OZMI_DATA_INFO *record;
            void (*ifname)(char *);
        } bands[2] = {{OZMI_BAND_11A, info.secureInfo_11a, DPL_GetWlan11aIfName},
                      {OZMI_BAND_11G, info.secureInfo_11g, DPL_GetWlan11gIfName}};
        for (const auto &b : bands) {
            uint32_t mask = DPL_GetMyEncryptLevel(b.band);
            if (!(mask & info.supportSecurity) || !b.record)
                continue;
            char wlan[16];
            get_text(wlan, sizeof wlan, b.ifname);
            SaveSecurityData(mask, b.record, wlan);
        }
        SaveStaData(info.StaData, info.StaDataCount, OZMI_BAND_11A);
        SaveStaData(info.StaData, info.StaDataCount, OZMI_BAND_11G);
    }
    report_ap(info.result);
    AP_TRACE("result = %d", info.result);
    return info.result;
}

}  // namespace ozmi
