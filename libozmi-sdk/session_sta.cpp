// The station session (-m sta, -m sta_restart): asks an Ozmi access point
// in reach for its settings, looks for one of the received networks in the
// scan results and stores the settings under section names.
//
//   wait 15 s, then
//   state 0  initial request, broadcast           <- product information
//   state 1  secure request, to the access point  <- security settings
//   state 2  restart request                      <- result block 0
//   join search (up to 180 s), storing, reporting
//
// Each request is sent again when no answer comes within the receive wait,
// at most retryCount_Comu times.  A usable answer moves the state on and
// resets the retry counter; an unusable datagram counts as a retry and the
// request is sent again.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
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

#define STA_TRACE(...) OZMI_TRACE("server_sta", __VA_ARGS__)
#define PROTO_TRACE(...) OZMI_TRACE("protocolSTA", __VA_ARGS__)
#define SAVE_TRACE(...) OZMI_TRACE("OZMIdataOperationSTA", __VA_ARGS__)

namespace ozmi {
namespace {

// standalone_sta sleeps this long before OZMI_Start_Sta sends its first request. The next two
// constants apply when retryCount_Comu or selectInterval is -1.
constexpr unsigned kStartWait = 15;       // seconds before the first request
constexpr int kDefaultRetries = 10;
constexpr unsigned kDefaultInterval = 2;  // seconds
// join_search returns -1 only after this limit has passed and it has made at least one round (two
// when the bands alternate).
constexpr unsigned kJoinLimit = 180;      // seconds of join search
constexpr unsigned kScanPause = 1;        // seconds between scan rounds
// This is the size of the request body in send_request. A builder that cannot fit its request
// returns a negative length, and send_request reports that as EMSGSIZE.
constexpr size_t kRequestBuffer = 528;
// This caps how many entries search_list writes. Four modes per band never reach it when a list
// starts at index 0.
constexpr int kMaxSearch = 8;

// RecvMessage() results besides the next state.
constexpr int kComplete = 100;
// OZMI_Start_Sta turns these into result codes: -1 gives kFailed[state], -2 gives 6, -3 gives 7,
// and -4, -6 and -7 give 8.
constexpr int kRestartError = -1;
constexpr int kBusy = -2;
constexpr int kFull = -3;
constexpr int kNoBand = -4;
constexpr int kVersionChanged = -6;
constexpr int kOtherAp = -7;

// This marks s.bound as unbound. recv_message binds the first decoded sender, and OZMI_Start_Sta
// resets the mark for each session.
const unsigned char kNoAp[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A packet version as compared: low byte x 100 + high byte of the field.
unsigned version_value(unsigned field) { return (field & 0xFF) * 100 + (field >> 8); }

// standalone_sta fills info and the name, product and text buffers, and points info's pointer
// fields into this struct. Those pointers stay valid as long as g_sta does. OZMI_Start_Sta resets
// ids, bound, version, encipher and ap for each exchange.
struct StaSession {
    OZMI_INFO_STA info;
    STATION_DATA station;
    char station_name[OZMI_NAME_SIZE];
    PRODUCT_INFO product;
    PRODUCT_DATA texts[3];
    char text_buf[3][OZMI_NAME_SIZE];
    char if_a[16];
    char if_g[16];
    // Each row is one request's 8-byte identifier, indexed by state. MakeSendSeqID fills all three
    // rows as one contiguous block.
    unsigned char ids[3][8];  // initial, secure, restart request
    Endpoint ap;              // where the requests of states 1 and 2 go
    unsigned char bound[6];   // the access point's MAC; ff:ff:ff:ff:ff:ff = none
    // The first accepted datagram sets version_seen and version. After that, any datagram with
    // another version ends the session with kVersionChanged.
    bool version_seen;
    unsigned version;
    bool encipher;            // the access point confirmed an enciphered session
};

// There is a single file-wide session: send_request and recv_message both read it, so only one
// exchange can run at a time.
StaSession g_sta;

// Builds the request of the given state and sends it; returns 0, or -1 with errno set. State 0 is
// broadcast to the all-ones IP and MAC on OZMI_PORT. States 1 and 2 go to s.ap, which
// OZMI_Start_Sta sets from the previous usable answer.
int send_request(int sock, int state, const OZMI_INFO_STA &info)
{
    StaSession &s = g_sta;
    unsigned char body[kRequestBuffer];
    Message msg;
    Endpoint to = s.ap;
    int n = 0;
    unsigned char id[8];
    // The index is clamped so the copy stays inside ids even for a bad state; the default case
    // then rejects that state.
    memcpy(id, s.ids[state < 0 || state > 2 ? 0 : state], 8);
    switch (state) {
    case 0: {
        PROTO_TRACE("-- KVRN_CMD__SET_INIT_REQ");
        // The global SeqID becomes the key (msg.key) of this and every later request, so the
        // broadcast sets it first.
        memcpy(SeqID, s.ids[0], 8);
        // band_flag bit 0x2 adds kOptHas11a and bit 0x1 adds kOptHas11g. For example, band_flag
        // 0x3 asks for both.
        uint32_t options = ((info.band_flag & 0x2) ? kOptHas11a : 0) | ((info.band_flag & 0x1) ? kOptHas11g : 0);
        n = build_init_request(body, sizeof body, *info.stationData, options);
        PROTO_TRACE("%s = %d (Option = %08X)", "SET_INIT_REQ", n - 4, options);
        msg.cmd = KVRN_CMD__SET_INIT_REQ;
        msg.encipher = true;
        msg.crypt_flags = OZMI_CRYPT_REQUEST;
        to.ip = 0xFFFFFFFFu;
        to.port = htons(OZMI_PORT);
        memset(to.mac, 0xFF, 6);
        break;
    }
    case 1: {
        PROTO_TRACE("-- KVRN_CMD__SET_SECURE_REQ");
        // Only the level bits are put into the request; the trace shows them beside the raw field.
        uint32_t level = info.supportSecurity & OZMI_LEVEL_MASK;
        PROTO_TRACE("%s() = %x(%x)", "supportSecurity", level, info.supportSecurity);
        n = build_secure_request(body, sizeof body, level);
        msg.cmd = KVRN_CMD__SET_SECURE_REQ;
        // The secure request is enciphered only when the init reply's security type was 1.
        msg.encipher = s.encipher;
        break;
    }
    // The restart request carries no body, so n stays 0.
    case 2:
        PROTO_TRACE("-- KVRN_CMD__RESTART_REQ");
        msg.cmd = KVRN_CMD__RESTART_REQ;
        break;
    default:
        PROTO_TRACE("Request Error (%d)", state);
        errno = EINVAL;
        return -1;
    }
    if (n < 0) {
        errno = EMSGSIZE;
        return -1;
    }
    // Only the local copy is transformed. s.ids keeps the plain identifiers that CheckRecvSeqID
    // compares replies against.
    CryptSeqNo(id, 8, DefaultWEP, 5);
    msg.payload = body;
    msg.length = static_cast<size_t>(n);
    msg.seq_id = id;
    msg.key = SeqID;
    Endpoint own;
    own.ip = info.IpAddr;
    own.port = htons(OZMI_PORT);
    memcpy(own.mac, info.macAddress, 6);
    int r = send_message(sock, info.ifname, own, to, msg);
    // A -3 from send_message is reported as EMSGSIZE. Any other failure keeps the errno that
    // send_message left.
    if (r == -3)
        errno = EMSGSIZE;
    return r == 0 ? 0 : -1;
}

// Checks the answer's identifier against the request's; logs a mismatch.
bool id_ok(const RecvMsg &m, int state, const char *log)
{
    // The answer's identifier sits at bytes 16 to 23 of the datagram.
    unsigned char id[8];
    memcpy(id, m.data + 16, 8);
    int r = CheckRecvSeqID(g_sta.ids[state], id);
    if (r != 0)
        logf(log, "STA : SeqID Error(%d) : %s\n", r, seq_text(id).c_str());
    return r == 0;
}

// Handles the reply to state 0. Parsed product info moves to state 1 and resets the retries. A
// result block ends the session with kBusy, kFull or kRestartError. A band mismatch gives kNoBand.
// Everything else counts a retry and keeps the state.
int init_reply(RecvMsg &m, int state, int *retries, OZMI_INFO_STA &info, const char *log)
{
    std::string from = mac_text(m.src_mac);
    // A reply that belongs to another state counts as a retry, so stray replies can use up the
    // retry limit.
    if (state != 0) {
        logf(log, "STA : Catch Packet Wrong Mode(INIT != %d) : %s\n", state, from.c_str());
        ++*retries;
        return state;
    }
    if (!id_ok(m, 0, log)) {
        ++*retries;
        return state;
    }
    Head head;
    if (!read_head(payload_of(m), payload_length(m), &head) || head.length == 0) {
        logf(log, "STA : Data length Error(%d) : %s\n", state, from.c_str());
        ++*retries;
        return state;
    }
    // The access point sent a result block instead of product info. Code -2 maps to kBusy, -3 to
    // kFull, and any other code to kRestartError.
    if (head.sub_attr_no == kSubResult) {
        int32_t code = 0;
        if (!result_code(head, &code)) {
            logf(log, "STA : Data length Error(%d) : %s\n", state, from.c_str());
            ++*retries;
            return state;
        }
        if (code == -2) {
            logf(log, "STA : Interrupt(Server Busy) : %s\n", from.c_str());
            return kBusy;
        }
        if (code == -3) {
            logf(log, "STA : Interrupt(Max Client) : %s\n", from.c_str());
            return kFull;
        }
        return kRestartError;
    }
    if (head.sub_attr_no == kSubProduct) {
        // The station's band flags are passed to the parser. A result of -2 means the access point
        // offers none of those bands and ends the session as kNoBand.
        int r = parse_product_info(head.body, head.length, (info.band_flag & 0x2) != 0, (info.band_flag & 0x1) != 0,
                                   info.productInfo);
        if (r == 0) {
            // The security type is read from header bytes 12 and 13. Type 1 makes the secure
            // request of state 1 enciphered.
            g_sta.encipher = GetSecurityType(static_cast<unsigned short>(get16(m.data + 12))) == 1;
            *retries = 0;
            return 1;
        }
        if (r == -2)
            return kNoBand;
        logf(log, "STA : Product Information Error : %s\n", from.c_str());
        ++*retries;
        return state;
    }
    logf(log, "STA : SubAttrNo Error(%d) : %s\n", head.sub_attr_no, from.c_str());
    ++*retries;
    return state;
}

// Parses the security settings into the record of each interface that the product info reported.
// An unreported interface gets nullptr, so its record stays as it was.
int secure_reply(RecvMsg &m, int state, int *retries, OZMI_INFO_STA &info, const char *log)
{
    std::string from = mac_text(m.src_mac);
    if (state != 1) {
        logf(log, "STA : Catch Packet Wrong Mode(SECURE != %d) : %s\n", state, from.c_str());
        ++*retries;
        return state;
    }
    if (!id_ok(m, 1, log)) {
        ++*retries;
        return state;
    }
    PRODUCT_INFO &p = *info.productInfo;
    unsigned char mac_a[6] = {0}, mac_g[6] = {0};
    int r = parse_secure_reply(payload_of(m), payload_length(m), p.InterFace_11a ? info.secureInfo_11a : nullptr, mac_a,
                               p.InterFace_11g ? info.secureInfo_11g : nullptr, mac_g);
    if (r != 0) {
        logf(log, "STA : Get Security Data Error(%d) : %s\n", r, from.c_str());
        ++*retries;
        return state;
    }
    // p.macAddress takes the 11a MAC when the access point has 11a. The 11g MAC is used only when
    // there is no 11a, so 11a wins when both exist.
    if (p.InterFace_11a) {
        PROTO_TRACE("GET_SEC_DATA_11A (%x)", info.secureInfo_11a->EncryptLevel);
        memcpy(p.macAddress, mac_a, 6);
    }
    if (p.InterFace_11g) {
        PROTO_TRACE("GET_SEC_DATA_11G (%d)", static_cast<int>(info.secureInfo_11g->EncryptLevel));
        if (!p.InterFace_11a)
            memcpy(p.macAddress, mac_g, 6);
    }
    *retries = 0;
    return 2;
}

// Handles the restart reply. Parser result -1 (bad sub-attribute) and -2 (bad length) count a
// retry. Result -3 carries the access point's error code and ends as kRestartError. Result 0
// completes the exchange.
int restart_reply(RecvMsg &m, int state, int *retries, const char *log)
{
    std::string from = mac_text(m.src_mac);
    if (state != 2) {
        logf(log, "STA : Catch Packet Wrong Mode(RESTART != %d) : %s\n", state, from.c_str());
        ++*retries;
        return state;
    }
    if (!id_ok(m, 2, log)) {
        ++*retries;
        return state;
    }
    const unsigned char *payload = payload_of(m);
    size_t length = payload_length(m);
    int32_t code = 0;
    int r = parse_restart_reply(payload, length, &code);
    if (r == -1) {
        // The first payload byte is logged as the sub-attribute, or -1 when the payload is empty.
        logf(log, "STA : SubAttrNo Error(%d) : %s\n", length > 0 ? payload[0] : -1, from.c_str());
        ++*retries;
        return state;
    }
    if (r == -2) {
        logf(log, "STA : Data length Error(%d) : %s\n", state, from.c_str());
        ++*retries;
        return state;
    }
    if (r == -3) {
        logf(log, "STA : Restart Error(%08X) : %s\n", static_cast<unsigned>(code), from.c_str());
        return kRestartError;
    }
    return kComplete;
}

// Whether a datagram's identifier names this station.
bool for_this_station(const RecvMsg &m, const OZMI_INFO_STA &info)
{
    // The identifier goes through the same CryptSeqNo step as outgoing ones and names this station
    // when its first six bytes equal the station's MAC. Other datagrams are dropped here without
    // counting a retry.
    unsigned char id[8];
    memcpy(id, m.data + 16, 8);
    CryptSeqNo(id, 8, DefaultWEP, 5);
    if (memcmp(id, info.macAddress, 6) == 0)
        return true;
    PROTO_TRACE("datagram of %s ignored", seq_text(id).c_str());
    return false;
}

// One accepted datagram in `state`: the next state (the same one when the
// datagram was of no use), 100 complete, or a negative end of the session.
int recv_message(int state, RecvMsg &m, int *retries, OZMI_INFO_STA &info)
{
    // The checks run in this order: version, fragment mark, decoding, sender binding, then the
    // command. Only the command handlers move the state on.
    StaSession &s = g_sta;
    const char *log = info.dbgFileName;
    unsigned char *h = m.data;
    unsigned version = get16(h);
    // The version is latched even when it is too low. A later datagram with a higher version
    // therefore ends the session as kVersionChanged.
    if (s.version_seen && version != s.version) {
        logf(log, "STA : Different packet_version(%04x)\n", version);
        return kVersionChanged;
    }
    s.version_seen = true;
    s.version = version;
    // version_value puts the low byte first. For example, field 0x0102 gives 2 x 100 + 1 = 201.
    if (version_value(version) < version_value(OZMI_PKT_VERSION)) {
        logf(log, "STA : packet_version(%04x) < LOWEST_VERSION\n", version);
        ++*retries;
        return state;
    }
    if (h[15] != OZMI_FRAGMENT) {
        logf(log, "STA : Catch Fragment Packet (%02X) : %s\n", h[15], mac_text(m.src_mac).c_str());
        ++*retries;
        return state;
    }
    if (DecodePacket(h, m.length, log) != 0) {
        ++*retries;
        return state;
    }
    // Binding happens only after DecodePacket succeeds, so undecodable datagrams never bind a
    // sender. A datagram from any other MAC ends the whole session with kOtherAp.
    if (memcmp(s.bound, kNoAp, 6) == 0) {
        memcpy(s.bound, m.src_mac, 6);
    } else if (memcmp(s.bound, m.src_mac, 6) != 0) {
        logf(log, "STA : Invalid MAC Address : %s\n", mac_text(m.src_mac).c_str());
        return kOtherAp;
    }
    unsigned cmd = get16(h + 6);
    switch (cmd) {
    case KVRN_CMD__SET_INIT_REPLY:
        return init_reply(m, state, retries, info, log);
    case KVRN_CMD__SET_SECURE_REPLY:
        return secure_reply(m, state, retries, info, log);
    case KVRN_CMD__RESTART_REPLY:
        return restart_reply(m, state, retries, log);
    // An unknown command keeps the state and does not count a retry.
    default:
        PROTO_TRACE("Capture : Unknown (%x)", cmd);
        return state;
    }
}

// CheckOzmiInfoSTA uses this to reject an all-zero station MAC.
bool zero_mac(const unsigned char *m)
{
    static const unsigned char zero[6] = {0, 0, 0, 0, 0, 0};
    return memcmp(m, zero, 6) == 0;
}

// A fault of the session record: traced, -1.
int record_fault(const char *what)
{
    STA_TRACE("%s", what);
    return -1;
}

// Writes two uppercase hex digits per byte; for example, {0x0A, 0xFF} gives "0AFF".
std::string hex_upper(const unsigned char *p, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += qd::format("%02X", p[i]);
    return s;
}

// The security modes as the station stores them.
struct StoredMode {
    uint32_t bit;      // on the 2.4 GHz band
    const char *name;  // section and usage name
    int mode;          // security mode of the platform calls
};
// The entries run from WEP 64-bit to AES. Each bit is the 2.4 GHz level; the 5 GHz level is the
// same bit shifted left by 8, as SaveSecurityDataSTA tests.
const StoredMode kStoredModes[4] = {
    {OZMI_LEVEL_WEP64, "SW40", OZMI_MODE_WEP64},
    {OZMI_LEVEL_WEP128, "SW104", OZMI_MODE_WEP128},
    {OZMI_LEVEL_TKIP, "STKP", OZMI_MODE_TKIP},
    {OZMI_LEVEL_AES, "SAES", OZMI_MODE_AES},
};

// wep_block returns the WEP 128-bit block for any bit other than WEP64, and wpa_block returns AES
// for any bit other than TKIP. Callers pass only the matching WEP or WPA bits.
OZMI_DATA_WEP *wep_block(OZMI_DATA_INFO *r, uint32_t bit) { return bit == OZMI_LEVEL_WEP64 ? &r->DataWEP64 : &r->DataWEP128; }
OZMI_DATA_WPAPSK *wpa_block(OZMI_DATA_INFO *r, uint32_t bit) { return bit == OZMI_LEVEL_TKIP ? &r->DataTKIP : &r->DataAES; }

// --- join search ----------------------------------------------------------

struct SearchEntry {
    const char *ssid;
    uint32_t bit;  // level bit, of the record's band
    int band;
};

// The received networks of one band, strongest first (AES, TKIP, WEP
// 128-bit, WEP 64-bit), those with an SSID.
int search_list(OZMI_DATA_INFO *r, int band, SearchEntry *list, int n)
{
    // Entries are appended from index n; modes with an empty SSID are skipped. On 11a each level
    // bit is shifted left by 8, so it matches the record's 5 GHz bits. The function returns the
    // new count.
    const struct {
        uint32_t bit;
        const char *ssid;
    } modes[4] = {{OZMI_LEVEL_AES, r->DataAES.SSID},
                  {OZMI_LEVEL_TKIP, r->DataTKIP.SSID},
                  {OZMI_LEVEL_WEP128, r->DataWEP128.SSID},
                  {OZMI_LEVEL_WEP64, r->DataWEP64.SSID}};
    int shift = band == OZMI_BAND_11A ? 8 : 0;
    for (const auto &md : modes) {
        if (n >= kMaxSearch || !md.ssid[0])
            continue;
        list[n].ssid = md.ssid;
        list[n].bit = md.bit << shift;
        list[n].band = band;
        PROTO_TRACE("%d %s(%d)", n, md.ssid, static_cast<int>(list[n].bit));
        ++n;
    }
    return n;
}

// A 5 GHz bit is folded back with >> 8, so one test covers both bands. Only the first match in the
// order AES, TKIP, WEP 128-bit, WEP 64-bit gets Enable set.
void enable_found(OZMI_DATA_INFO *r, uint32_t bit)
{
    uint32_t b = bit | bit >> 8;
    if (b & OZMI_LEVEL_AES)
        r->DataAES.Enable = 1;
    else if (b & OZMI_LEVEL_TKIP)
        r->DataTKIP.Enable = 1;
    else if (b & OZMI_LEVEL_WEP128)
        r->DataWEP128.Enable = 1;
    else if (b & OZMI_LEVEL_WEP64)
        r->DataWEP64.Enable = 1;
}

// Looks for one of the received networks in the scan results of the band's
// interface: 0 found, -1 not found within the time limit.  Every list is
// looked at at least once, however short the (scaled) limit.
int join_search(OZMI_INFO_STA &info)
{
    // connect_mode chooses the bands. Mode 0 takes each band set in band_flag in every round. Mode
    // 1 alternates starting with 11a, and mode 2 alternates starting with 11g. Mode 3 is 11a only,
    // and any other value is 11g only.
    StaSession &s = g_sta;
    int mode = static_cast<int>(info.connect_mode);
    bool alternate = mode == 1 || mode == 2;
    Stopwatch clock(Stopwatch::plain);
    int round = 0, attempts = 0;
    for (;;) {
        // The bands of this round, in order.
        int bands[2], nbands = 0;
        switch (mode) {
        case 0:
            if (info.band_flag & 0x2)
                bands[nbands++] = OZMI_BAND_11A;
            if (info.band_flag & 0x1)
                bands[nbands++] = OZMI_BAND_11G;
            break;
        case 1:
            bands[nbands++] = round % 2 == 0 ? OZMI_BAND_11A : OZMI_BAND_11G;
            break;
        case 2:
            bands[nbands++] = round % 2 == 0 ? OZMI_BAND_11G : OZMI_BAND_11A;
            break;
        case 3:
            bands[nbands++] = OZMI_BAND_11A;
            break;
        default:
            bands[nbands++] = OZMI_BAND_11G;
            break;
        }
        // ready turns false when DPL_SetScanResults returns 1. The round then stops, and an
        // alternating mode does not advance round, so the same band is tried again.
        bool ready = true;
        for (int i = 0; i < nbands && ready; ++i) {
            int band = bands[i];
            OZMI_DATA_INFO *record = band == OZMI_BAND_11A ? info.secureInfo_11a : info.secureInfo_11g;
            SearchEntry list[kMaxSearch];
            int n = search_list(record, band, list, 0);
            // A band without any received SSID is skipped without a scan.
            if (n == 0)
                continue;
            const char *wlan = band == OZMI_BAND_11A ? s.if_a : s.if_g;
            if (DPL_SetScanResults(wlan) == 1) {
                ready = false;
                break;
            }
            for (int k = 0; k < n; ++k) {
                // The first entry present in the scan results wins. Because the list runs
                // strongest first, the strongest available mode is the one enabled.
                if (DPL_GetIndexBySSID(wlan, list[k].ssid) >= 0) {
                    STA_TRACE("found %s on %s", list[k].ssid, wlan);
                    enable_found(record, list[k].bit);
                    return 0;
                }
            }
        }
        // attempts counts rounds, including ones cut short. The limit is checked both before and
        // after the pause, so the search never ends with an extra pause.
        ++attempts;
        if (ready && alternate)
            ++round;
        if (clock.over(kJoinLimit) && attempts >= (alternate ? 2 : 1))
            return -1;
        // A scan takes its time: ask again after a pause, not in a loop.
        qd::sleep_s(kScanPause);
        if (clock.over(kJoinLimit) && attempts >= (alternate ? 2 : 1))
            return -1;
    }
}

}  // namespace

// Validates the record and returns 0, or traces the first fault found and returns -1. For
// retryCount_Comu and selectInterval, -1 means the default value, while 0 and anything below -1
// are faults. A missing product text block is a fault; a block with no String is only traced.
int CheckOzmiInfoSTA(OZMI_INFO_STA *info)
{
    if (!info || !info->dbgFileName)
        return 0;
    STA_TRACE("OZMI_INFO_STA");
    STA_TRACE("supportSecurity    = %08X", info->supportSecurity);
    STA_TRACE("retryCount_Comu    = %d", info->retryCount_Comu);
    STA_TRACE("selectInterval     = %d", info->selectInterval);
    STA_TRACE("band_flag          = %08X", info->band_flag);
    STA_TRACE("connect_mode       = %u", info->connect_mode);
    // supportSecurity must carry at least one level bit.
    if (!(info->supportSecurity & OZMI_LEVEL_MASK))
        return record_fault("supportSecurity data error!!");
    // For example, -1 selects kDefaultRetries, 5 allows five resends, and 0 or -2 is rejected.
    if (info->retryCount_Comu == 0 || info->retryCount_Comu < -1)
        return record_fault("retryCount_Comu data error!!");
    if (info->selectInterval == 0 || info->selectInterval < -1)
        return record_fault("selectInterval data error!!");
    // band_flag needs 0x2 (11a), 0x1 (11g), or both.
    if (!(info->band_flag & 0x3))
        return record_fault("band_flag data error!!");
    // The station address must be neither 0 nor the broadcast address.
    if (info->IpAddr == 0 || info->IpAddr == 0xFFFFFFFFu)
        return record_fault("IpAddr data error!!");
    if (!info->ifname)
        return record_fault("ifname address error!!");
    if (!info->ifname[0])
        return record_fault("ifname data error!!");
    if (zero_mac(info->macAddress))
        return record_fault("macAddress data error!!");
    if (!info->stationData)
        return record_fault("stationData address error!!");
    if (!info->productInfo)
        return record_fault("productInfo address error!!");
    if (!info->secureInfo_11a && !info->secureInfo_11g)
        return record_fault("secureInfo_11a/secureInfo_11g address error!!");
    const STATION_DATA &st = *info->stationData;
    if (st.dataLen == 0)
        return record_fault("STATION_DATA dataLen error!!");
    // Only data types 0 and 1 are accepted.
    if (st.dataType > 1)
        return record_fault("STATION_DATA dataType error!!");
    if (!st.String)
        return record_fault("STATION_DATA String address error!!");
    const PRODUCT_INFO &p = *info->productInfo;
    const struct {
        const char *name;
        const PRODUCT_DATA *data;
    } texts[3] = {{"ApVersion", p.ApVersion}, {"ApName", p.ApName}, {"VenderName", p.VenderName}};
    for (const auto &t : texts) {
        if (!t.data)
            return record_fault(qd::format("%s address error!!", t.name).c_str());
        if (!t.data->String)
            STA_TRACE("%s String address error!!", t.name);
    }
    return 0;
}

// Always returns 0 and leaves the outcome in info->result. The codes are: 255 bad record, 10
// socket, send or internal failure, 0 complete, 1 no answer in state 2, kFailed of the state, 6
// busy, 7 full, and 8 band, version or sender mismatch.
int OZMI_Start_Sta(OZMI_INFO_STA *info)
{
    StaSession &s = g_sta;
    const char *log = info->dbgFileName;
    if (CheckOzmiInfoSTA(info) != 0) {
        logf(log, "OZMI_INFO_STA set data error\n");
        info->result = 255;
        return 0;
    }
    // With -1 for both fields, the exchange allows 10 resends and a 2-second receive wait.
    int limit = info->retryCount_Comu == -1 ? kDefaultRetries : info->retryCount_Comu;
    unsigned interval = info->selectInterval == -1 ? kDefaultInterval : static_cast<unsigned>(info->selectInterval);

    int sock = open_session_socket(info->ifname, log, "STA : ");
    if (sock < 0) {
        info->result = 10;
        return 0;
    }
    // One call generates all three identifiers from the station MAC, filling the rows of s.ids in
    // order.
    MakeSendSeqID(3, &s.ids[0][0], info->macAddress, 6);
    memcpy(s.bound, kNoAp, 6);
    s.version_seen = false;
    s.encipher = false;
    // State 0 broadcasts, so s.ap only matters once an answer has set it.
    s.ap = Endpoint();

    // kRetryOver is only logged. kFailed is indexed by state: state 0 gives 2, state 1 gives 3,
    // and state 2 gives 4.
    static const int kRetryOver[3] = {-1, -2, -3};
    static const int kFailed[3] = {2, 3, 4};
    int state = 0, retries = 0;
    for (;;) {
        if (send_request(sock, state, *info) != 0) {
            logf(log, "STA : SendMessage Internal error : %s\n", strerror(errno));
            info->result = 10;
            break;
        }
        // The receive wait is counted from the send: frames that the receive
        // filter drops do not start it again, and neither do datagrams of
        // other stations (another station's requests, answers to it), which
        // are no answers to this one at all.
        Stopwatch sent(Stopwatch::peer);
        RecvMsg m;
        bool got = false;
        // Reading continues until an accepted datagram for this station arrives or the wait from
        // the send runs out.
        while (!got && sent.wait_readable(sock, interval) > 0)
            got = read_frame(sock, &m, log) == Filter::accepted && for_this_station(m, *info);
        if (!got) {
            // Each timeout adds a retry and resends. With a limit of 10, the request goes out 11
            // times before a retry-over.
            if (++retries <= limit)
                continue;
            logf(log, "STA : Retry over (%d)\n", kRetryOver[state]);
            // A timeout in state 2 gives 1, not 4. standalone_sta treats 1 like 0 and still runs
            // the join search.
            info->result = state == 2 ? 1 : kFailed[state];
            break;
        }
        int r = recv_message(state, m, &retries, *info);
        if (r == kComplete) {
            info->result = 0;
            break;
        }
        if (r == kRestartError) {
            info->result = kFailed[state];
            break;
        }
        if (r == kBusy || r == kFull) {
            info->result = r == kBusy ? 6 : 7;
            break;
        }
        if (r == kNoBand || r == kVersionChanged || r == kOtherAp) {
            info->result = 8;
            break;
        }
        // Any other value lies outside states 0 to 2 and counts as an internal failure.
        if (r < 0 || r > 2) {
            info->result = 10;
            break;
        }
        // The requests of the next states go where this usable answer came
        // from; a datagram that was of no use changes nothing.
        if (r > state)
            s.ap = sender_of(m);
        // state already holds r here, so kFailed below refers to the state just entered.
        state = r;
        // Unusable datagrams also add retries. Too many of them end the session here, even though
        // answers keep arriving.
        if (retries > limit) {
            logf(log, "STA : Retry over (%08X)\n", static_cast<unsigned>(kRetryOver[state]));
            info->result = kFailed[state];
            break;
        }
    }
    close(sock);
    return 0;
}

// request is the device's level mask for one band. The section word is 11a when the device's 11a
// levels share a bit with the record and the request, otherwise 11bg. Each requested mode gets its
// keys and SSID written; a block without an SSID is filled by MakeWepData or MakeWPAPSKData first.
// The usages are written last.
int SaveSecurityDataSTA(uInt32 request, OZMI_DATA_INFO *record, const char *ifname, const char *ap_ifname)
{
    SAVE_TRACE("SaveDataReq = %08X", request);
    SAVE_TRACE("ifnameCL = %s", ifname ? ifname : "(null)");
    SAVE_TRACE("ifnameAP = %s", ap_ifname ? ap_ifname : "(null)");
    if (!record || !ifname)
        return -1;
    PrintSecurityData(record);
    if (record->EncryptLevel == 0) {
        SAVE_TRACE("No Data");
        return -1;
    }
    // This runs before any MakeWepData or MakeWPAPSKData call below.
    reseed_random(true);
    bool band_a = (DPL_GetMyEncryptLevel(OZMI_BAND_11A) & record->EncryptLevel & request) != 0;
    const char *word = band_a ? "11a" : "11bg";
    for (const StoredMode &md : kStoredModes) {
        // A mode is written when the request holds either its 2.4 GHz or its 5 GHz bit.
        if (!(request & (md.bit | md.bit << 8)))
            continue;
        std::string section = qd::format("p_wireless%s_%s_%s", md.name, ifname, word);
        if (md.bit == OZMI_LEVEL_WEP64 || md.bit == OZMI_LEVEL_WEP128) {
            OZMI_DATA_WEP *w = wep_block(record, md.bit);
            if (!w->SSID[0])
                MakeWepData(md.bit == OZMI_LEVEL_WEP64 ? 0 : 1, w);
            // KeyLen is clamped to 0..OZMI_WEPKEY_SIZE; for example, -1 gives 0. All four slots
            // use this one length.
            int len = w->KeyLen < 0 ? 0 : (w->KeyLen > OZMI_WEPKEY_SIZE ? OZMI_WEPKEY_SIZE : w->KeyLen);
            for (int k = 0; k < 4; ++k) {
                // An empty key slot is stored empty, as the access point
                // stores it, not as a key of zeros.
                std::string text = w->WepKeyLen[k] > 0 ? hex_upper(w->WepKey[k], len) : std::string();
                DPL_SetOzmiKeyTextEx(section.c_str(), md.mode, k, text.c_str());
            }
            DPL_SetOzmiWepSendPrimaryKeyIndexEx(section.c_str(), md.mode, w->PrimaryKey);
            char ssid[OZMI_SSID_SIZE];
            // snprintf with a precision copies at most OZMI_SSID_SIZE - 1 characters and always
            // terminates, so the record's SSID need not be terminated.
            snprintf(ssid, sizeof ssid, "%.*s", OZMI_SSID_SIZE - 1, w->SSID);
            DPL_SetOzmiSSIDEx(section.c_str(), md.mode, ssid);
        } else {
            OZMI_DATA_WPAPSK *w = wpa_block(record, md.bit);
            if (!w->SSID[0])
                MakeWPAPSKData(w);
            char psk[OZMI_PSK_SIZE], ssid[OZMI_SSID_SIZE];
            snprintf(psk, sizeof psk, "%.*s", OZMI_PSK_SIZE - 1, w->PSK);
            snprintf(ssid, sizeof ssid, "%.*s", OZMI_SSID_SIZE - 1, w->SSID);
            DPL_SetOzmiKeyTextEx(section.c_str(), md.mode, 0, psk);
            DPL_SetOzmiSSIDEx(section.c_str(), md.mode, ssid);
            SAVE_TRACE("encryptionType = %s", md.name);
        }
    }
    std::string band_section = qd::format("p_wireless_%s_%s", ifname, word);
    SAVE_TRACE("SaveEncryptLevelDataSTA(0x%lX, %s)", static_cast<unsigned long>(record->EncryptLevel), word);
    // The band usage starts as "none". Then each mode whose bit, shifted for the band, is set in
    // EncryptLevel gets its name written to the band and mode sections. The other mode sections
    // get an empty usage.
    DPL_SetOzmiSecurityUsagesEx(band_section.c_str(), "none");
    int shift = band_a ? 8 : 0;
    for (const StoredMode &md : kStoredModes) {
        std::string section = qd::format("p_wireless%s_%s_%s", md.name, ifname, word);
        if (record->EncryptLevel & (md.bit << shift)) {
            DPL_SetOzmiSecurityUsagesEx(band_section.c_str(), md.name);
            DPL_SetOzmiSecurityUsagesEx(section.c_str(), md.name);
        } else {
            DPL_SetOzmiSecurityUsagesEx(section.c_str(), "");
        }
    }
    SAVE_TRACE("Encrypto level %08X", record->EncryptLevel);
    return 0;
}

// Writes the access point's version, name and vendor under p_wireless_<ifname>_<band_word>. A
// missing text is stored as an empty string.
void SaveAPdata(const OZMI_INFO_STA *info, const char *ifname, const char *band_word)
{
    if (!info || !info->productInfo || !ifname)
        return;
    std::string section = qd::format("p_wireless_%s_%s", ifname, band_word);
    char sec[64];
    // The setters take a non-const char *, so the section name is copied and cut to 63 characters.
    snprintf(sec, sizeof sec, "%s", section.c_str());
    const PRODUCT_INFO &p = *info->productInfo;
    void (*const setters[3])(char *, char *) = {DPL_SetKvrnProductName, DPL_SetKvrnAccessPointName,
                                                DPL_SetKvrnVendorName};
    const PRODUCT_DATA *texts[3] = {p.ApVersion, p.ApName, p.VenderName};
    for (int i = 0; i < 3; ++i) {
        char text[OZMI_NAME_SIZE] = "";
        if (texts[i] && texts[i]->String)
            snprintf(text, sizeof text, "%.*s", OZMI_NAME_SIZE - 1, texts[i]->String);
        setters[i](sec, text);
    }
}

// Builds the session from platform values, waits kStartWait, runs the exchange, then the join
// search, and stores the settings of each supported band. After the exchange, 0 or 1 leads to the
// search. Found gives 0; not found gives 11 after a complete exchange, or 4 after a state-2
// timeout.
int standalone_sta(const char *name)
{
    StaSession &s = g_sta;
    s = StaSession();
    OZMI_INFO_STA &info = s.info;

    uint32_t level_a = DPL_GetMyEncryptLevel(OZMI_BAND_11A);
    uint32_t level_g = DPL_GetMyEncryptLevel(OZMI_BAND_11G);
    DPL_LightLED(12, 4);

    // Both bands are requested; the access point's product info decides which records get filled.
    info.band_flag = 0x3;
    get_text(s.if_a, sizeof s.if_a, [](char *b) { DPL_GetWlan11aIfName(b); });
    get_text(s.if_g, sizeof s.if_g, [](char *b) { DPL_GetWlan11gIfName(b); });
    // The station offers the union of both bands' levels.
    info.supportSecurity = level_a | level_g;
    info.retryCount_Comu = -1;
    info.selectInterval = -1;
    info.IpAddr = DPL_GetLanIpAddr();
    DPL_GetLanMacAddr(info.macAddress);
    unsigned char scratch[6];
    DPL_Get11aMacAddr(scratch);
    DPL_Get11gMacAddr(scratch);
    info.ifname = const_cast<char *>(name);

    // Own name: "<vendor> <product>", cut to what a name holds.
    char vendor[144], product[144];
    get_text(vendor, sizeof vendor, [](char *b) { DPL_GetVendorName(b); });
    get_text(product, sizeof product, [](char *b) { DPL_GetProductName(b); });
    std::string own = std::string(vendor) + " " + product;
    // "vendor product" is cut to OZMI_NAME_SIZE - 1 characters. dataLen counts the terminating
    // zero, so "Ab Cd" gives 6.
    snprintf(s.station_name, sizeof s.station_name, "%s", own.c_str());
    s.station.String = s.station_name;
    s.station.dataLen = static_cast<unsigned short>(strlen(s.station_name) + 1);
    s.station.dataType = 0;
    info.stationData = &s.station;

    // The access point's texts are written into buffers inside g_sta, which the product info
    // points to.
    for (int i = 0; i < 3; ++i)
        s.texts[i].String = s.text_buf[i];
    s.product.ApVersion = &s.texts[0];
    s.product.ApName = &s.texts[1];
    s.product.VenderName = &s.texts[2];
    info.productInfo = &s.product;

    // Both records are cleared, so fields the access point does not send stay zero.
    memset(&SecurityInfo11A, 0, sizeof SecurityInfo11A);
    memset(&SecurityInfo11G, 0, sizeof SecurityInfo11G);
    info.secureInfo_11a = &SecurityInfo11A;
    info.secureInfo_11g = &SecurityInfo11G;

    // Without 11g the join search looks at 11a only (3), and without 11a at 11g only (4).
    // Otherwise the two DPL_HasWirelessBand tests pick 11a-first alternation (1) or 11g-first
    // alternation (2), and else both bands each round (0).
    if (!DPL_HasWirelessBand(OZMI_BAND_11G))
        info.connect_mode = 3;
    else if (!DPL_HasWirelessBand(OZMI_BAND_11A))
        info.connect_mode = 4;
    else if (DPL_HasWirelessBand(2))
        info.connect_mode = 1;
    else if (DPL_HasWirelessBand(3))
        info.connect_mode = 2;
    else
        info.connect_mode = 0;
    info.dbgFileName = const_cast<char *>(message_file());

    STA_TRACE("Wait 15 sec");
    qd::sleep_s(kStartWait);

    OZMI_Start_Sta(&info);
    DPL_SetJoinPid(0, s.if_a);
    DPL_SetJoinPid(0, s.if_g);

    int result = info.result;
    if (result == 0 || result == 1) {
        bool found = join_search(info) == 0;
        result = found ? 0 : (result == 0 ? 11 : 4);
        STA_TRACE("ozmiResult = %d", result);
    }

    if (result == 0) {
        uint32_t support = info.supportSecurity;
        // When the access point has no 11a interface but the device supports 11a, the 11g record
        // is copied and its levels moved into the 11a bits by shifting left 8. The next block does
        // the reverse for 11g.
        if (!s.product.InterFace_11a && (level_a & support)) {
            SecurityInfo11A = SecurityInfo11G;
            SecurityInfo11A.EncryptLevel <<= 8;
        }
        if (!s.product.InterFace_11g && (level_g & support)) {
            SecurityInfo11G = SecurityInfo11A;
            SecurityInfo11G.EncryptLevel >>= 8;
        }
        // A band is saved only when the device supports some offered level on it. The AP texts go
        // only to saved bands, and result 9 means nothing was saved.
        bool saved_a = (level_a & support) && SaveSecurityDataSTA(level_a, &SecurityInfo11A, s.if_a, nullptr) == 0;
        bool saved_g = (level_g & support) && SaveSecurityDataSTA(level_g, &SecurityInfo11G, s.if_g, nullptr) == 0;
        if (saved_a)
            SaveAPdata(&info, s.if_a, "11a");
        if (saved_g)
            SaveAPdata(&info, s.if_g, "11bg");
        if (!saved_a && !saved_g)
            result = 9;
    }
    report_sta(result);
    return result;
}

}  // namespace ozmi
