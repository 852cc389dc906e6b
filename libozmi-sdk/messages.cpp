// Payloads of the Ozmi messages (see messages.h for the layouts).
#include <cstring>

#include "attr.h"
#include "cipher.h"
#include "messages.h"
#include "secdata.h"

namespace ozmi {
namespace {

// Station-name attribute types are this value plus STATION_DATA::dataType, so only this value and
// the next one are accepted, by build_init_request and parse_station_info alike.
constexpr uint8_t kAttrStationName = 0x50;  // + dataType
constexpr uint8_t kAttrOption = 0x60;
constexpr uint8_t kAttrMac = 0x70;
// Longest text a name attribute carries, leaving one byte of an OZMI_NAME_SIZE buffer for the NUL.
constexpr size_t kNameMax = OZMI_NAME_SIZE - 1;

// What one security mode looks like on the wire.
struct ModeFormat {
    uint32_t bit;     // level bit on the 2.4 GHz band
    uint8_t sub;      // sub-block type
    uint8_t key;      // first key attribute
    uint8_t ssid;     // SSID attribute
};

// The WEP formats use four key attribute types, key to key + 3, one per key index. The WPA formats
// use only the first. Each format is looked up from its sub-block type by mode_of_sub_block.
const ModeFormat kWep64 = {OZMI_LEVEL_WEP64, kSubWep64, 0x10, 0x15};
const ModeFormat kWep128 = {OZMI_LEVEL_WEP128, kSubWep128, 0x20, 0x25};
const ModeFormat kTkip = {OZMI_LEVEL_TKIP, kSubTkip, 0x30, 0x35};
const ModeFormat kAes = {OZMI_LEVEL_AES, kSubAes, 0x40, 0x45};

// On the 11a band the level bits sit eight places higher in EncryptLevel. Building shifts them
// down to the plain OZMI_LEVEL_* values, and parsing shifts them back up.
int shift_of(int band) { return band == OZMI_BAND_11A ? 8 : 0; }

// Text cut to `max` characters, with its NUL, into `out` (max + 1 bytes).
size_t cut_text(const char *text, size_t max, char *out)
{
    // A null text gives an empty string. Otherwise at most max bytes are taken, stopping at the
    // first NUL.
    size_t n = text ? strnlen(text, max) : 0;
    if (n > 0)
        memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

bool add_text(AttrWriter &w, uint8_t type, const char *text)
{
    char buf[OZMI_NAME_SIZE];
    size_t n = cut_text(text, kNameMax, buf);
    // The results of add are not checked by callers of add_text. A failed write surfaces only when
    // the caller checks w.ok().
    return w.add(type, 1, buf, n + 1);
}

// The SSID attribute: flag 1, the text and its NUL.
bool add_ssid(AttrWriter &w, uint8_t type, const char *ssid)
{
    size_t n = strnlen(ssid, OZMI_SSID_SIZE);
    // An SSID that fills every byte of its field without a NUL is refused instead of being cut.
    if (n == OZMI_SSID_SIZE)
        return false;
    return w.add(type, 1, ssid, n + 1);
}

// A sub-block around the attribute list that `fill` writes.
template <class F>
int put_sub_block(unsigned char *buf, size_t capacity, uint8_t type, F fill)
{
    // Six bytes of head are needed: type, a zero byte, the 16-bit length l and the 16-bit
    // attribute length a. The attributes start right after.
    if (capacity < 6)
        return -1;
    AttrWriter w(buf + 6, capacity - 6);
    if (!fill(w) || !w.ok())
        return -1;
    size_t a = w.size();
    // l counts everything after the first four bytes: the 2-byte attribute length plus the
    // attributes, rounded up to a multiple of 4. With 11 attribute bytes, l = (11 + 2 + 3) / 4 * 4
    // = 16, so the block is 20 bytes and 3 zero pad bytes follow the attributes.
    size_t l = (a + 2 + 3) / 4 * 4;
    if (4 + l > capacity || l > 0xFFFF)
        return -1;
    memset(buf + 6 + a, 0, 4 + l - 6 - a);
    buf[0] = type;
    buf[1] = 0;
    put16(buf + 2, static_cast<unsigned>(l));
    put16(buf + 4, static_cast<unsigned>(a));
    return static_cast<int>(4 + l);
}

int put_wep(unsigned char *buf, size_t capacity, const ModeFormat &f, const OZMI_DATA_WEP &wep)
{
    return put_sub_block(buf, capacity, f.sub, [&](AttrWriter &w) {
        for (int k = 0; k < 4; ++k) {
            // Zero-length keys are still written as empty attributes. A length outside
            // 0..OZMI_WEPKEY_SIZE fails the whole sub-block. Individual add results are caught
            // only by the w.ok() check in put_sub_block.
            int len = wep.WepKeyLen[k];
            if (len < 0 || len > OZMI_WEPKEY_SIZE)
                return false;
            w.add(static_cast<uint8_t>(f.key + k), 0, wep.WepKey[k], static_cast<size_t>(len));
        }
        return add_ssid(w, f.ssid, wep.SSID);
    });
}

int put_wpa(unsigned char *buf, size_t capacity, const ModeFormat &f, const OZMI_DATA_WPAPSK &wpa)
{
    return put_sub_block(buf, capacity, f.sub, [&](AttrWriter &w) {
        size_t n = strnlen(wpa.PSK, sizeof wpa.PSK);
        // A passphrase travels with its NUL; a 64-digit key without.
        if (n < 64)
            w.add(f.key, 1, wpa.PSK, n + 1);
        else if (n == 64)
            w.add(f.key, 0, wpa.PSK, 64);
        else
            return false;
        return add_ssid(w, f.ssid, wpa.SSID);
    });
}

int put_mac(unsigned char *buf, size_t capacity, const unsigned char *mac)
{
    // Without a radio MAC, six zero bytes are sent, so the MAC sub-block is always present.
    static const unsigned char none[6] = {0, 0, 0, 0, 0, 0};
    return put_sub_block(buf, capacity, kSubMac,
                         [&](AttrWriter &w) { return w.add(kAttrMac, 0, mac ? mac : none, 6); });
}

// Walks an attribute list that may be empty; false when it is broken.
template <class F>
int walk(const unsigned char *list, size_t length, F visit)
{
    // Returns 0 when the list is empty or fully read. It returns the first nonzero code from
    // visit, which stops the walk, or -1 when the reader reports an error.
    if (length == 0)
        return 0;
    AttrReader r(list, length);
    Attr a;
    while (r.next(&a)) {
        int v = visit(a);
        if (v != 0)
            return v;
    }
    return r.error() ? -1 : 0;
}

// An SSID attribute: 1..33 bytes, at most 32 characters before a NUL.
int read_ssid(const Attr &a, char *ssid)
{
    // Returns -2 on a bad length. Only the bytes before the first NUL are kept, and the rest of
    // the output field is zeroed.
    if (a.length < 1 || a.length > 33)
        return -2;
    size_t n = strnlen(reinterpret_cast<const char *>(a.value), a.length);
    if (n > 32)
        return -2;
    memset(ssid, 0, OZMI_SSID_SIZE);
    memcpy(ssid, a.value, n);
    return 0;
}

int read_wep(const unsigned char *list, size_t length, const ModeFormat &f, int key_length, OZMI_DATA_WEP *out)
{
    OZMI_DATA_WEP w;
    memset(&w, 0, sizeof w);
    int r = walk(list, length, [&](const Attr &a) {
        // Key attributes map to indices 0..3. A repeated index or SSID overwrites the earlier one.
        // Any other attribute type fails with -1.
        if (a.type >= f.key && a.type < f.key + 4) {
            int k = a.type - f.key;
            if (a.length > OZMI_WEPKEY_SIZE)
                return -5;
            memset(w.WepKey[k], 0, sizeof w.WepKey[k]);
            memcpy(w.WepKey[k], a.value, a.length);
            w.WepKeyLen[k] = a.length;
            return 0;
        }
        if (a.type == f.ssid)
            return read_ssid(a, w.SSID);
        return -1;
    });
    if (r != 0)
        return r;
    // KeyLen takes the length of the first nonempty key. For example, key lengths 5, 0, 5, 0 with
    // key_length 5 pass, while 5, 13 fail with -5. No key at all gives -3.
    for (int k = 0; k < 4 && w.KeyLen == 0; ++k)
        w.KeyLen = w.WepKeyLen[k];
    if (w.KeyLen == 0)
        return -3;
    for (int k = 0; k < 4; ++k)
        if (w.WepKeyLen[k] != 0 && w.WepKeyLen[k] != w.KeyLen)
            return -5;
    if (w.KeyLen != key_length)
        return -5;
    // The primary key is always reported as index 1, whatever indices arrived.
    w.PrimaryKey = 1;
    *out = w;
    return 0;
}

int read_wpa(const unsigned char *list, size_t length, const ModeFormat &f, OZMI_DATA_WPAPSK *out)
{
    OZMI_DATA_WPAPSK w;
    memset(&w, 0, sizeof w);
    bool key = false;
    int r = walk(list, length, [&](const Attr &a) {
        if (a.type == f.key) {
            // The stored length is the one up to the first NUL. A 9-byte "password" with its NUL
            // gives KeyLen 8, and a 64-digit key sent without a NUL gives 64. The SSID is
            // optional, but the key is required (-5).
            if (a.length < 8 || a.length > 64)
                return -5;
            size_t n = strnlen(reinterpret_cast<const char *>(a.value), a.length);
            if (n < 8)
                return -5;  // not a passphrase, whatever the attribute's length
            memset(w.PSK, 0, sizeof w.PSK);
            memcpy(w.PSK, a.value, n);
            w.KeyLen = static_cast<int>(n);
            key = true;
            return 0;
        }
        if (a.type == f.ssid)
            return read_ssid(a, w.SSID);
        return -1;
    });
    if (r != 0)
        return r;
    if (!key)
        return -5;
    *out = w;
    return 0;
}

int read_mac(const unsigned char *list, size_t length, unsigned char *mac)
{
    AttrReader r(list, length);
    Attr a;
    // Only the first attribute is read. It must be the MAC type with at least 6 bytes, and any
    // extra bytes or attributes are ignored.
    if (!r.next(&a) || a.type != kAttrMac || a.length < 6)
        return -1;
    memcpy(mac, a.value, 6);
    return 0;
}

const ModeFormat *mode_of_sub_block(uint8_t type)
{
    switch (type) {
    case kSubWep64: return &kWep64;
    case kSubWep128: return &kWep128;
    case kSubTkip: return &kTkip;
    case kSubAes: return &kAes;
    }
    // The MAC sub-block and unknown types have no format, so they add no level bit in
    // parse_band_block.
    return nullptr;
}

}  // namespace

bool read_head(const unsigned char *payload, size_t length, Head *head)
{
    if (!payload || length < 4)
        return false;
    // Byte 1 of the head is not read. Bytes 2–3 give the body length, which must fit: a 10-byte
    // payload claiming a 7-byte body fails, since 4 + 7 > 10.
    size_t body = get16(payload + 2);
    if (4 + body > length)
        return false;
    head->sub_attr_no = payload[0];
    head->length = static_cast<uint16_t>(body);
    head->body = payload + 4;
    return true;
}

bool result_code(const Head &head, int32_t *code)
{
    // Only a result block with at least four body bytes qualifies. Its first four body bytes are
    // read as a signed code.
    if (head.sub_attr_no != kSubResult || head.length < 4)
        return false;
    *code = static_cast<int32_t>(get32(head.body));
    return true;
}

int build_result(unsigned char *buf, size_t capacity, int32_t code)
{
    if (capacity < 8)
        return -1;
    // SetErrorPacket writes the packet and reports its size. Only the 8-byte minimum is checked
    // against capacity beforehand.
    unsigned short size = 0;
    SetErrorPacket(buf, &size, code);
    return size;
}

int build_init_request(unsigned char *buf, size_t capacity, const STATION_DATA &station, uint32_t options)
{
    // dataType above 1 would produce a name attribute type this protocol does not read back, so it
    // is refused.
    if (capacity < 4 || station.dataType > 1)
        return -1;
    AttrWriter w(buf + 4, capacity - 4);
    add_text(w, static_cast<uint8_t>(kAttrStationName + station.dataType), station.String);
    w.add_u32(kAttrOption, options);
    if (!w.ok())
        return -1;
    // The 4-byte block head is written last, once the attribute length is known.
    put_block_head(buf, kSubStation, static_cast<uint16_t>(w.size()));
    return static_cast<int>(4 + w.size());
}

int parse_station_info(const unsigned char *body, size_t length, STATION_DATA *station, uint32_t *options)
{
    if (!body || length < 1)
        return -1;
    char name[OZMI_NAME_SIZE] = "";
    bool named = false;
    uint8_t type = 0;
    uint32_t opt = 0;
    int r = walk(body, length, [&](const Attr &a) {
        // Any empty attribute, an option shorter than four bytes, or an unknown type fails the
        // parse. Every failure is reported as -1.
        if (a.length == 0)
            return -1;
        if (a.type == kAttrStationName || a.type == kAttrStationName + 1) {
            size_t n = strnlen(reinterpret_cast<const char *>(a.value), a.length < kNameMax ? a.length : kNameMax);
            memcpy(name, a.value, n);
            name[n] = '\0';
            type = static_cast<uint8_t>(a.type - kAttrStationName);
            named = true;
            return 0;
        }
        if (a.type == kAttrOption) {
            if (a.length < 4)
                return -1;
            opt = get32(a.value);
            return 0;
        }
        return -1;
    });
    if (r != 0)
        return -1;
    if (station) {
        station->dataLen = named ? static_cast<unsigned short>(strlen(name) + 1) : 0;
        station->dataType = type;
        // OZMI_NAME_SIZE bytes are copied, so a caller's String buffer must hold at least that
        // much. dataLen is 0 when no name arrived, otherwise the text length plus its NUL.
        if (station->String)
            memcpy(station->String, name, sizeof name);
    }
    if (options)
        *options = opt;
    return 0;
}

int build_init_reply(unsigned char *buf, size_t capacity, const PRODUCT_INFO &info, uint32_t options)
{
    if (capacity < 4)
        return -1;
    AttrWriter w(buf + 4, capacity - 4);
    const PRODUCT_DATA *texts[3] = {info.ApVersion, info.ApName, info.VenderName};
    // Missing product texts are still sent, as an empty string with its NUL, keeping attribute
    // types 0–2 always present.
    for (int i = 0; i < 3; ++i)
        add_text(w, static_cast<uint8_t>(i), texts[i] ? texts[i]->String : nullptr);
    // The interface bytes (types 3, 4) and the 4-byte address and mask (types 5, 6) are written
    // only when their option bit is set.
    if (options & kOptHas11a)
        w.add_u8(3, info.InterFace_11a);
    if (options & kOptHas11g)
        w.add_u8(4, info.InterFace_11g);
    if (options & kOptIpAddr)
        w.add(5, 0, &info.IpAddr, 4);
    if (options & kOptNetMask)
        w.add(6, 0, &info.NetMask, 4);
    if (!w.ok())
        return -1;
    put_block_head(buf, kSubProduct, static_cast<uint16_t>(w.size()));
    return static_cast<int>(4 + w.size());
}

int parse_product_info(const unsigned char *body, size_t length, bool has_11a, bool has_11g, PRODUCT_INFO *info)
{
    if (!body || length == 0)
        return -1;
    char texts[3][OZMI_NAME_SIZE] = {"", "", ""};
    bool seen[3] = {false, false, false};
    unsigned char if_a = 0, if_g = 0;
    int r = walk(body, length, [&](const Attr &a) {
        // Empty attributes and types 5 and above fail with -1. Types 3 and 4 fail with -3 when the
        // caller has not said that band exists. Only the first byte of an interface value is used.
        if (a.length == 0 || a.type >= 5)
            return -1;
        if (a.type <= 2) {
            size_t n = strnlen(reinterpret_cast<const char *>(a.value), a.length < kNameMax ? a.length : kNameMax);
            memcpy(texts[a.type], a.value, n);
            texts[a.type][n] = '\0';
            seen[a.type] = true;
            return 0;
        }
        if (a.type == 3) {
            if (!has_11a)
                return -3;
            if_a = a.value[0];
        } else {
            if (!has_11g)
                return -3;
            if_g = a.value[0];
        }
        return 0;
    });
    if (r != 0)
        return r;
    // At least one interface value must be nonzero, else -2, even if the texts parsed.
    if (!if_a && !if_g)
        return -2;
    if (info) {
        PRODUCT_DATA *out[3] = {info->ApVersion, info->ApName, info->VenderName};
        for (int i = 0; i < 3; ++i) {
            if (!out[i])
                continue;
            out[i]->dataLen = seen[i] ? static_cast<unsigned short>(strlen(texts[i]) + 1) : 0;
            if (out[i]->String)
                memcpy(out[i]->String, texts[i], OZMI_NAME_SIZE);
        }
        info->InterFace_11a = if_a;
        info->InterFace_11g = if_g;
    }
    return 0;
}

int build_secure_request(unsigned char *buf, size_t capacity, uint32_t level)
{
    if (capacity < 8)
        return -1;
    // Eight bytes: a head declaring a 4-byte body, then the level.
    put_block_head(buf, kSubLevel, 4);
    put32(buf + 4, level);
    return 8;
}

int parse_secure_request(const unsigned char *payload, size_t length, uint32_t *level)
{
    // The sub-attribute type is not checked. The level is taken from bytes 4–7 whenever eight
    // bytes are present.
    if (!payload || length < 8)
        return -1;
    if (level)
        *level = get32(payload + 4);
    return 0;
}

int build_band_block(unsigned char *buf, size_t capacity, int band, const OZMI_DATA_INFO &info,
                     const unsigned char mac[6])
{
    // Only the level bits belonging to this band count. A band with none set gives -1 rather than
    // an empty block.
    uint32_t bits = (info.EncryptLevel & band_bits(band)) >> shift_of(band);
    if (bits == 0 || capacity < 4)
        return -1;
    size_t off = 4;
    // Appends one sub-block written by put(at, room); false when it does not fit.
    auto append = [&](auto put) {
        // Each sub-block gets only the room left. put_sub_block never returns more than its
        // capacity, so off never passes capacity.
        int n = put(buf + off, capacity - off);
        if (n < 0)
            return false;
        off += static_cast<size_t>(n);
        return true;
    };
    auto wep = [&](const ModeFormat &f, const OZMI_DATA_WEP &d) {
        return append([&](unsigned char *at, size_t room) { return put_wep(at, room, f, d); });
    };
    auto wpa = [&](const ModeFormat &f, const OZMI_DATA_WPAPSK &d) {
        return append([&](unsigned char *at, size_t room) { return put_wpa(at, room, f, d); });
    };
    // Sub-blocks always go in this order: WEP64, WEP128, TKIP, AES, then the MAC. The first that
    // does not fit abandons the whole block.
    if (((bits & OZMI_LEVEL_WEP64) && !wep(kWep64, info.DataWEP64)) ||
        ((bits & OZMI_LEVEL_WEP128) && !wep(kWep128, info.DataWEP128)) ||
        ((bits & OZMI_LEVEL_TKIP) && !wpa(kTkip, info.DataTKIP)) ||
        ((bits & OZMI_LEVEL_AES) && !wpa(kAes, info.DataAES)) ||
        !append([&](unsigned char *at, size_t room) { return put_mac(at, room, mac); }))
        return -1;
    if (off - 4 > 0xFFFF)
        return -1;
    put_block_head(buf, band == OZMI_BAND_11A ? kBlock11a : kBlock11g, static_cast<uint16_t>(off - 4));
    return static_cast<int>(off);
}

int build_secure_reply(unsigned char *buf, size_t capacity, const OZMI_DATA_INFO *info_11a,
                       const unsigned char *mac_11a, const OZMI_DATA_INFO *info_11g, const unsigned char *mac_11g)
{
    // The 11a block, when given, comes first and the 11g block follows directly. A failure in
    // either discards the whole reply.
    if (!info_11a && !info_11g)
        return -1;
    size_t off = 0;
    if (info_11a) {
        int n = build_band_block(buf, capacity, OZMI_BAND_11A, *info_11a, mac_11a);
        if (n < 0)
            return -1;
        off = static_cast<size_t>(n);
    }
    if (info_11g) {
        int n = build_band_block(buf + off, capacity - off, OZMI_BAND_11G, *info_11g, mac_11g);
        if (n < 0)
            return -1;
        off += static_cast<size_t>(n);
    }
    return static_cast<int>(off);
}

int parse_band_block(const unsigned char *payload, size_t length, int band, OZMI_DATA_INFO *info,
                     unsigned char mac[6])
{
    if (band != OZMI_BAND_11A && band != OZMI_BAND_11G)
        return -4;
    uint8_t want = band == OZMI_BAND_11A ? kBlock11a : kBlock11g;
    BlockReader blocks(payload, payload ? length : 0);
    Block b;
    bool found = false;
    // The first block of the wanted type is used, and any later duplicates are ignored.
    while (!found && blocks.next(&b))
        found = b.type == want;
    if (!found)
        return -4;

    OZMI_DATA_INFO rec;
    memset(&rec, 0, sizeof rec);
    unsigned char radio[6] = {0, 0, 0, 0, 0, 0};
    uint32_t bits = 0;
    size_t off = 0;
    while (off < b.length) {
        const unsigned char *sub = b.contents + off;
        size_t left = b.length - off;
        if (left < 6)
            return -3;
        // l counts the bytes after the 4-byte head and must fit in what is left. The attributes (a
        // bytes) plus their 2-byte length must fit in l. With l = 12 and a = 10 this passes, and
        // the next sub-block starts 16 bytes later.
        size_t l = get16(sub + 2), a = get16(sub + 4);
        if (4 + l > left || a + 2 > l)
            return -3;
        const unsigned char *attrs = sub + 6;
        int r;
        switch (sub[0]) {
        case kSubWep64:
            r = read_wep(attrs, a, kWep64, 5, &rec.DataWEP64);
            break;
        case kSubWep128:
            r = read_wep(attrs, a, kWep128, 13, &rec.DataWEP128);
            break;
        case kSubTkip:
            r = read_wpa(attrs, a, kTkip, &rec.DataTKIP);
            break;
        case kSubAes:
            r = read_wpa(attrs, a, kAes, &rec.DataAES);
            break;
        case kSubMac:
            r = read_mac(attrs, a, radio);
            break;
        default:
            return -3;
        }
        if (r != 0)
            return r;
        // Level bits come from the sub-blocks actually present. A block holding only a MAC
        // therefore gives -4.
        if (const ModeFormat *f = mode_of_sub_block(sub[0]))
            bits |= f->bit;
        off += 4 + l;
    }
    if (bits == 0)
        return -4;
    // Shifted back into this band's place: WEP128 on 11a becomes OZMI_LEVEL_WEP128 << 8.
    rec.EncryptLevel = bits << shift_of(band);
    if (info)
        *info = rec;
    // The MAC stays all zero when no MAC sub-block arrived.
    if (mac)
        memcpy(mac, radio, 6);
    return 0;
}

int parse_secure_reply(const unsigned char *payload, size_t length, OZMI_DATA_INFO *info_11a, unsigned char *mac_11a,
                       OZMI_DATA_INFO *info_11g, unsigned char *mac_11g)
{
    if (!payload || length < 1)
        return -2;
    if (!info_11a && !info_11g)
        return -4;
    // Both bands are parsed into locals first. The caller's outputs are written only when every
    // requested band parsed, so a failure leaves them untouched.
    OZMI_DATA_INFO a, g;
    unsigned char ma[6], mg[6];
    if (info_11a) {
        int r = parse_band_block(payload, length, OZMI_BAND_11A, &a, ma);
        if (r != 0)
            return r;
    }
    if (info_11g) {
        int r = parse_band_block(payload, length, OZMI_BAND_11G, &g, mg);
        if (r != 0)
            return r;
    }
    if (info_11a) {
        *info_11a = a;
        if (mac_11a)
            memcpy(mac_11a, ma, 6);
    }
    if (info_11g) {
        *info_11g = g;
        if (mac_11g)
            memcpy(mac_11g, mg, 6);
    }
    return 0;
}

int parse_restart_reply(const unsigned char *payload, size_t length, int32_t *code)
{
    if (!payload || length < 4 || payload[0] != kSubResult)
        return -1;
    // The declared body length is checked only for being at least 4. The code is read from bytes
    // 4–7 once eight bytes exist.
    size_t body = get16(payload + 2);
    if (body < 4 || length < 8)
        return -2;
    int32_t c = static_cast<int32_t>(get32(payload + 4));
    if (code)
        *code = c;
    // A nonzero code is still stored in *code before -3 is returned, so the caller can see it.
    return c == 0 ? 0 : -3;
}

}  // namespace ozmi
