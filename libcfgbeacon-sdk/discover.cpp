// The discovery reply: addresses, mode flags, the requester's session key,
// names and the radios' extension part.
#include <cstring>
#include <string>
#include <vector>

#include "beacon.h"

namespace {

using namespace cfgbeacon;

// Byte sizes of the three radio blocks and of the extension header that precedes them.
constexpr int kBlockA = 60, kBlockB = 56, kBlockG = 60, kExtHeader = 12;
constexpr size_t kBodyEnd = 196;  // the extension part starts here

// A weak reference left null answers 0, so without IsWlanUseful no radio block is added, and
// without Get_d11_Channel the channel is 0.
int useful(int radio) { return IsWlanUseful ? IsWlanUseful(radio) : 0; }
int channel(int radio) { return Get_d11_Channel ? Get_d11_Channel(radio) : 0; }

// `size` bytes of the radio's ESSID, zero-padded (room for 32 characters
// and a terminator is asked for; the field takes the first 32).
void essid(int radio, unsigned char *out, size_t size)
{
    // Zeroed, and terminated whatever the callee writes; strnlen caps the copy at size, so a
    // 32-character ESSID fills the field with no terminator and shorter ones rely on the caller's
    // zeroed buffer.
    char buf[33];
    memset(buf, 0, sizeof buf);
    if (Get_d11_ESSID)
        Get_d11_ESSID(radio, buf, sizeof buf);
    buf[sizeof buf - 1] = '\0';
    memcpy(out, buf, strnlen(buf, size));
}

void bssid(int radio, unsigned char *out)
{
    // Stays all zero unless Get_d11_BSSID exists and fills it.
    unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
    if (Get_d11_BSSID)
        Get_d11_BSSID(radio, mac);
    memcpy(out, mac, 6);
}

// Stations on an interface; a failure (-1) counts as none.
unsigned stations(const char *ifname)
{
    int n = GetStations ? GetStations(ifname) : 0;
    return n < 0 ? 0u : static_cast<unsigned>(n);
}

// Copies at most size bytes and no terminator; the rest of the field keeps the buffer's zeros.
void text_field(unsigned char *out, size_t size, const char *text) { memcpy(out, text, strnlen(text, size)); }

// One radio block: the 802.11a block has 4 more reserved bytes before its
// station count than the 802.11b and g blocks.
void radio_block(unsigned char *p, int size, int type, int radio, const char *ifname)
{
    put16(p, static_cast<unsigned>(size));
    p[2] = static_cast<unsigned char>(type);
    p[3] = 1;
    // The station count starts at offset 12 for type 1 and 8 otherwise, followed by 4 bytes at q +
    // 4, the channel's low byte at q + 8, 32 ESSID bytes at q + 9 and 6 BSSID bytes at q + 41, so
    // the BSSID's last byte is at offset 58 of the 60-byte type 1 block or 54 of the others.
    unsigned char *q = p + (type == 1 ? 12 : 8);
    put16(q, stations(ifname));
    put32(q + 4, 123);
    q[8] = static_cast<unsigned char>(channel(radio));
    essid(radio, q + 9, 32);
    bssid(radio, q + 41);
}

}  // namespace

namespace cfgbeacon {

std::string product_text()
{
    std::string text = DPL_GetProductNameR();
    text += " Ver. ";
    text += DPL_GetVersionNameR();
    return text;
}

bool discovery_reply(int sock, const unsigned char *request, uint32_t addr, uint16_t port)
{
    const unsigned char *requester = request + kOffSource;
    // A key of 0 means no reply at all, before anything is built.
    unsigned int key = CreateKey(requester);
    if (key == 0)
        return false;  // no memory for the key: no reply

    std::string product = product_text();
    // A product text over 15 characters is also appended in full, with its terminator, after the
    // extension part, and its length goes at offset 162: 20 characters add 21 bytes.
    bool long_product = product.size() > 15;
    int ext = cal_extension_part();
    // With all three radios useful, ext is 12 + 60 + 56 + 60 = 188, so a short product gives 196 +
    // 188 = 384 bytes.
    size_t total = kBodyEnd + static_cast<size_t>(ext) + (long_product ? product.size() + 1 : 0);
    // The zero fill supplies every reserved byte and the padding of the text fields.
    std::vector<unsigned char> buf(total, 0);
    unsigned char *b = buf.data();

    make_qcph(b, QCP_DISCOVER_REPLY, static_cast<unsigned short>(total - CFGBEACON_HEADER_SIZE), requester, 0);
    put32(b + 32, DPL_GetLanIpAddrBinary());
    put32(b + 36, DPL_GetLanNetMaskBinary());
    unsigned short flag = 0xC008, ext_flag = 0x0001;
    make_SL_flag(&flag, &ext_flag);
    put16(b + 40, flag);
    put16(b + 42, stations(DPL_Get11gIfNameR()));
    put32(b + 44, key);
    text_field(b + 48, 32, DPL_GetAccessPointNameR());
    essid(2, b + 80, 32);
    text_field(b + 112, 16, product.c_str());
    text_field(b + 128, 32, DPL_GetWirelessVersionNameR());
    // Radio 2's channel when it is useful, radio 1's otherwise.
    put16(b + 160, static_cast<unsigned>(useful(2) ? channel(2) : channel(1)));
    put16(b + 162, long_product ? static_cast<unsigned>(product.size()) : 0u);
    bssid(2, b + 164);
    put16(b + 192, 0x0220);
    put16(b + 194, ext_flag);
    // cal_extension_part and set_extension_part each ask useful() separately; both must get the
    // same answers, or the total and the appended product text no longer line up with the blocks
    // written.
    set_extension_part(b + kBodyEnd);
    if (long_product)
        memcpy(b + kBodyEnd + ext, product.c_str(), product.size() + 1);

    // Reply-mode bytes 0x01 0x01 send the reply to the requester's address; anything else
    // broadcasts to 0xFFFFFFFF on the same port.
    bool unicast = request[kOffReplyMode] == 0x01 && request[kOffReplyMode + 1] == 0x01;
    return send_reply(sock, b, static_cast<int>(total), unicast ? addr : 0xFFFFFFFFu, port) ==
           static_cast<int>(total);
}

}  // namespace cfgbeacon

using namespace cfgbeacon;

extern "C" {

void make_SL_flag_router(unsigned short *a_pFlag, unsigned short *a_pExtFlag)
{
    (void)a_pFlag;
    *a_pExtFlag |= 0x0300;
    // Bit 0x0040 needs both checks to return 1 here, and only the link check in the bridge
    // variant.
    if (DPL_GetIfLinkState() == 1 && DPL_GetWanIfStat() == 1)
        *a_pExtFlag |= 0x0040;
    if (DPL_GetSwSwitchMode() == 1) {
        int hw = DPL_GetHwSwitchMode();
        if (hw == 0 || hw == 1)
            *a_pExtFlag |= 0x0400;
    }
}

void make_SL_flag_bridge(unsigned short *a_pFlag, unsigned short *a_pExtFlag)
{
    *a_pExtFlag |= 0x0100;
    if (DPL_GetIfLinkState() == 1)
        *a_pExtFlag |= 0x0040;
    if (DPL_GetSwSwitchMode() == 1) {
        int hw = DPL_GetHwSwitchMode();
        if (hw == 0 || hw == 1)
            *a_pExtFlag |= 0x0400;
    }
    if (DPL_GetBridgeLanIsDhcp() != 0)
        *a_pFlag |= 0x0001;
    if (DPL_GetBridgeLanDhcpStatus() == 0)
        *a_pFlag |= 0x0004;
}

void make_SL_flag_repeater(unsigned short *a_pFlag, unsigned short *a_pExtFlag)
{
    *a_pExtFlag |= 0x0400;
    if (DPL_GetStaIsConnected(0) != 0 || DPL_GetStaIsConnected(1) != 0)
        *a_pExtFlag |= 0x0040;
    if (DPL_GetBridgeLanIsDhcp() != 0)
        *a_pFlag |= 0x0001;
    if (DPL_GetBridgeLanDhcpStatus() == 0)
        *a_pFlag |= 0x0004;
}

void make_SL_flag(unsigned short *a_pFlag, unsigned short *a_pExtFlag)
{
    *a_pExtFlag |= 0x0020;
    // Only the first mode that answers true adds its bits, checked router, bridge, repeater; with
    // none, 0x0020 is the only bit added.
    if (DPL_IsRouterMode())
        make_SL_flag_router(a_pFlag, a_pExtFlag);
    else if (DPL_IsBridgeMode())
        make_SL_flag_bridge(a_pFlag, a_pExtFlag);
    else if (PL_IsRepeterMode && PL_IsRepeterMode())
        make_SL_flag_repeater(a_pFlag, a_pExtFlag);
}

int cal_extension_part(void)
{
    return kExtHeader + (useful(0) ? kBlockA : 0) + (useful(1) ? kBlockB : 0) + (useful(2) ? kBlockG : 0);
}

int set_extension_part(unsigned char *a_pBuf)
{
    // Bit 1 is radio 0, bit 2 radio 1 and bit 4 radio 2; blocks counts the set bits, so radios 0
    // and 2 give present 5 and blocks 2.
    int present = (useful(0) ? 1 : 0) | (useful(1) ? 2 : 0) | (useful(2) ? 4 : 0);
    int blocks = (present & 1) + ((present >> 1) & 1) + ((present >> 2) & 1);
    unsigned char *p = a_pBuf;
    memset(p, 0, kExtHeader);
    put16(p, kExtHeader);
    p[3] = 1;
    put32(p + 4, static_cast<uint32_t>(present));
    put16(p + 8, static_cast<unsigned>(blocks));
    p += kExtHeader;
    if (present & 1) {
        memset(p, 0, kBlockA);
        radio_block(p, kBlockA, 1, 0, DPL_Get11aIfNameR());
        p += kBlockA;
    }
    if (present & 2) {
        memset(p, 0, kBlockB);
        radio_block(p, kBlockB, 2, 1, DPL_Get11gIfNameR());
        p += kBlockB;
    }
    if (present & 4) {
        memset(p, 0, kBlockG);
        radio_block(p, kBlockG, 4, 2, DPL_Get11gIfNameR());
        // The mode goes in the last 4 bytes of the 60-byte block, after the BSSID ends at offset
        // 54.
        put32(p + 56, static_cast<uint32_t>(Get_d11g_Mode ? Get_d11g_Mode() : 0));
        p += kBlockG;
    }
    // The bytes written, equal to cal_extension_part() when useful() answered the same both times.
    return static_cast<int>(p - a_pBuf);
}

}  // extern "C"
