// Payloads of the six Ozmi messages, built by one side and read by the other.
//
//   0x1000 initial request   head {0, 0, len}: station-name attribute
//                            (0x50/0x51), option attribute 0x60 (u32 bits:
//                            0x1 has 5 GHz, 0x2 has 2.4 GHz, 0x4 wants the
//                            address, 0x8 wants the mask)
//   0x1010 initial reply     head {1, 0, len}: attributes 0 ApVersion,
//                            1 ApName, 2 VenderName, 3 / 4 interface flags
//                            of 5 / 2.4 GHz, 5 IpAddr, 6 NetMask; or a
//                            result block (-2 busy, -3 station table full)
//   0x2000 secure request    head {2, 0, 4}: u32 level bits
//   0x2010 secure reply      band blocks, 5 GHz (0x08) first, 2.4 GHz (0x09):
//                            a sub-block per level (0x03 WEP 64-bit, 0x04
//                            WEP 128-bit, 0x05 TKIP, 0x06 AES), then the MAC
//                            sub-block 0x0A
//   0x3000 restart request   no payload
//   0x3010 restart reply     result block, code 0
//
// Sub-block: {u8 type, u8 0, u16 L, u16 A, A bytes of attributes, padding}
// with L = (A + 2) rounded up to a multiple of 4; it takes L + 4 bytes.
//
// Builders return the payload length, or -1 when the payload does not fit
// in `capacity` or the record cannot be sent as it is.  Readers never read
// past the `length` bytes they are given, and fill the caller's records only
// from a whole, well-formed payload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ozmi_sdk.h"

namespace ozmi {

// SubAttrNo of a payload head.
constexpr uint8_t kSubStation = 0;
constexpr uint8_t kSubProduct = 1;
constexpr uint8_t kSubLevel = 2;
constexpr uint8_t kSubResult = 7;

// Option bits of the initial request.
constexpr uint32_t kOptHas11a = 0x1;
constexpr uint32_t kOptHas11g = 0x2;
constexpr uint32_t kOptIpAddr = 0x4;
constexpr uint32_t kOptNetMask = 0x8;

// Band block types and sub-block types.
constexpr uint8_t kBlock11a = 0x08;
constexpr uint8_t kBlock11g = 0x09;
constexpr uint8_t kSubWep64 = 0x03;
constexpr uint8_t kSubWep128 = 0x04;
constexpr uint8_t kSubTkip = 0x05;
constexpr uint8_t kSubAes = 0x06;
constexpr uint8_t kSubMac = 0x0A;

// Payload head {u8 SubAttrNo, u8 0, u16 length of the body}.
struct Head {
    uint8_t sub_attr_no = 0;
    uint16_t length = 0;                 // as the head says
    const unsigned char *body = nullptr; // the bytes behind the head
};

// false when the payload is shorter than the head or than the body the head
// announces.
bool read_head(const unsigned char *payload, size_t length, Head *head);

// The code of a result block (SubAttrNo 7 with a body of at least 4 bytes);
// false when the head is not one.
bool result_code(const Head &head, int32_t *code);

// A result block: 8 bytes.
int build_result(unsigned char *buf, size_t capacity, int32_t code);

// --- initial request -------------------------------------------------------

// `station.String` is sent with its NUL as attribute 0x50 + dataType.
int build_init_request(unsigned char *buf, size_t capacity, const STATION_DATA &station, uint32_t options);

// The body of an initial request.  0, or -1 when the request is unusable
// (an attribute of length 0, of another type than 0x50, 0x51, 0x60, an
// option attribute shorter than 4 bytes, a broken attribute list, an empty
// body).  `station->String` (OZMI_NAME_SIZE bytes) receives the name, cut to
// 255 characters; dataLen is 0 when no name came.  Options are 0 when
// absent.
int parse_station_info(const unsigned char *body, size_t length, STATION_DATA *station, uint32_t *options);

// --- initial reply ---------------------------------------------------------

// The product information, with the attributes the option bits ask for.
int build_init_reply(unsigned char *buf, size_t capacity, const PRODUCT_INFO &info, uint32_t options);

// The body of a product information, read by a station that has the bands
// given.  0; -1 unusable (attribute of length 0, type 5 or more, broken
// list); -2 neither interface reported; -3 an interface flag for a band the
// station does not have.  The strings go to the PRODUCT_DATA records (their
// String buffers of OZMI_NAME_SIZE bytes), cut to 255 characters.
int parse_product_info(const unsigned char *body, size_t length, bool has_11a, bool has_11g, PRODUCT_INFO *info);

// --- secure request ---------------------------------------------------------

int build_secure_request(unsigned char *buf, size_t capacity, uint32_t level);

// The level bits at payload bytes 4-7 (SubAttrNo is not checked): 0, or -1
// when the payload is shorter than 8 bytes.
int parse_secure_request(const unsigned char *payload, size_t length, uint32_t *level);

// --- secure reply -------------------------------------------------------------

// One band block: a sub-block for each level of the band in
// info.EncryptLevel (WEP 64, WEP 128, TKIP, AES), then the radio MAC.  -1
// also when the record offers no level of the band or holds a key or SSID
// that cannot travel.
int build_band_block(unsigned char *buf, size_t capacity, int band, const OZMI_DATA_INFO &info,
                     const unsigned char mac[6]);

// The band blocks of the bands given (a null record leaves its band out),
// 5 GHz first.
int build_secure_reply(unsigned char *buf, size_t capacity, const OZMI_DATA_INFO *info_11a,
                       const unsigned char *mac_11a, const OZMI_DATA_INFO *info_11g, const unsigned char *mac_11g);

// Reads one band's block into `info` (zeroed first; EncryptLevel = the
// levels found, PrimaryKey 1 for WEP, Enable flags 0) and the radio MAC into
// `mac`.  0 or:
//   -1  an attribute of another type, a broken attribute list, a MAC
//       sub-block without a 6-byte 0x70 attribute
//   -2  an SSID attribute of length 0 or above 33, or longer than 32
//       characters
//   -3  a WEP sub-block without any key; a sub-block of another type or
//       that runs past its band block
//   -4  no block of the band, or no level in it
//   -5  a WEP key length other than 5 (0x03) / 13 (0x04), keys of
//       different lengths, a WPA key attribute outside 8..64 bytes or
//       holding fewer than 8 characters, no WPA key
int parse_band_block(const unsigned char *payload, size_t length, int band, OZMI_DATA_INFO *info,
                     unsigned char mac[6]);

// The 5 GHz block when info_11a is given, then the 2.4 GHz block when
// info_11g is given; the first error ends the reading.  -2 for an empty
// payload, -4 when no record is given.  Records are written only when every
// block read is well formed.
int parse_secure_reply(const unsigned char *payload, size_t length, OZMI_DATA_INFO *info_11a, unsigned char *mac_11a,
                       OZMI_DATA_INFO *info_11g, unsigned char *mac_11g);

// --- restart reply ---------------------------------------------------------

// 0 code 0; -1 SubAttrNo other than 7 (or no head); -2 body length 0 or
// shorter than the code; -3 a non-zero code (in *code).
int parse_restart_reply(const unsigned char *payload, size_t length, int32_t *code);

}  // namespace ozmi
