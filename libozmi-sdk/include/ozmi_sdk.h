/*
 * libozmi-sdk: the Ozmi one-touch setup engine.
 *
 * The library supplies main() of the executable that links it (the setup
 * daemons `ozmi` and `ozmi_sta`).  The executable contributes only its
 * platform layer: the PL_* functions declared below, which it defines and
 * exports.  The engine calls them through traced wrappers of its own.
 *
 * Two builds are made from the same sources: libozmi-sdk-ap.so and
 * libozmi-sdk-sta.so, both with the soname libozmi-sdk.so; the setup-mode
 * launcher copies the one a session needs over /lib/libozmi-sdk.so.
 *
 * Platform-layer callbacks that an executable does not define are treated
 * as absent: the engine skips the call (a getter leaves its buffer empty and
 * returns 0).  The declarations here give the PL_* functions default
 * visibility, so an executable built with hidden visibility still exports
 * the ones it defines.
 *
 * Byte order: IPv4 addresses are the four address bytes in network order
 * held in an unsigned int; UDP ports are passed as they appear on the wire.
 * All multi-byte fields of the protocol are big-endian.
 */
#ifndef OZMI_SDK_H
#define OZMI_SDK_H

#ifdef __cplusplus
extern "C" {
#endif

#define OZMI_API __attribute__((visibility("default")))

typedef int PL_BOOL;
typedef unsigned int uInt32;

/* ------------------------------------------------------------------------
 * Platform layer, defined by the executable.
 * Bands: 0 = 5 GHz ("11a"), 1 = 2.4 GHz ("11g").  Buffers belong to the
 * library; their sizes are given with each call's use in the engine.
 */
OZMI_API void PL_GetVendorName(char * a_pBuff);
OZMI_API void PL_GetProductName(char * a_pBuff);
OZMI_API void PL_GetProductVersion(char * a_pBuff);
OZMI_API void PL_GetAccessPointName(char * a_pBuff);
OZMI_API void PL_SetKvrnProductName(char *a_pSection, char *a_pBuff);
OZMI_API void PL_SetKvrnAccessPointName(char *a_pSection, char *a_pBuff);
OZMI_API void PL_SetKvrnVendorName(char *a_pSection, char *a_pBuff);
OZMI_API void PL_GetLanMacAddr(unsigned char *macLAN);
OZMI_API void PL_Get11aMacAddr(unsigned char *macA);
OZMI_API void PL_Get11gMacAddr(unsigned char *macG);
OZMI_API unsigned int PL_GetLanIpAddr(void);
OZMI_API unsigned int PL_GetLanSubNetMask(void);
OZMI_API PL_BOOL PL_HasWirelessBand(int a_iBand);
OZMI_API void PL_GetWlan11aIfName(char * a_pWirelessIfname);
OZMI_API void PL_GetWlan11gIfName(char * a_pWirelessIfname);
OZMI_API uInt32 PL_GetMyEncryptLevel(int a_iBand);
OZMI_API int PL_GetPrivateWirelessModeName(const char * a_pWirelessIfname);
OZMI_API void PL_GetManualSSID(char * a_pManualSSID_text, int a_iBand);
OZMI_API int PL_GetManualSecurityMode(int a_iBand);
OZMI_API void PL_GetManualKeyText(char * a_pManualKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber);
OZMI_API int PL_GetManualWepSendPrimaryKeyIndex(int a_iBand);
OZMI_API void PL_GetOzmiSSID(char * a_pOzmiSSIDText, int a_iBand, int a_iSecurityMode);
OZMI_API int PL_GetOzmiSSIDlength(int a_iBand, int a_iSecurityMode);
OZMI_API PL_BOOL PL_GetOzmiSecurityUsages(int a_iBand, int a_iSecurityMode);
OZMI_API void PL_GetOzmiKeyText(char * a_pOzmiKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber);
OZMI_API int PL_GetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode);
OZMI_API void PL_SetOzmiSecurityUsagesEx(const char *a_pSecName, const char *a_pEncyptLevelName);
OZMI_API void PL_SetOzmiSecurityUsages(int a_iBand, PL_BOOL a_iSecurityUsages[4]);
OZMI_API void PL_SetOzmiSSIDEx(const char *a_pOzmiSecName, int a_iSecurityMode, const char * a_pOzmiSSIDText);
OZMI_API void PL_SetOzmiSSID(int a_iBand, int a_iSecurityMode, const char * a_pOzmiSSIDText);
OZMI_API void PL_SetOzmiKeyTextEx(const char *a_pOzmiSecName, int a_iSecurityMode, int a_iWepKeyNumber, const char * a_pOzmiKeyText);
OZMI_API void PL_SetOzmiKeyText(int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber, const char * a_pOzmiKeyText);
OZMI_API void PL_SetOzmiWepSendPrimaryKeyIndexEx(const char *a_pOzmiSecName, int a_iSecurityMode, int a_iWepSendPrimaryKeyIndex);
OZMI_API void PL_SetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode, int a_iWepSendPrimaryKeyIndex);
OZMI_API int PL_GetOzmiStationCount(int a_iBand);
OZMI_API int PL_GetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber);
OZMI_API void PL_GetOzmiStationMacAddr(unsigned char * a_pMacAddr, int a_iBand, int a_iOzmiStationNumber);
OZMI_API PL_BOOL PL_GetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber);
OZMI_API void PL_GetOzmiStationName(char * a_pName, int a_iBand, int a_iOzmiStationNumber);
OZMI_API void PL_BeginSetOzmiStations(int a_iBand, int a_iOzmiStationCount);
OZMI_API void PL_SetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber, int a_iEncryptLevelBits);
OZMI_API void PL_SetOzmiStationMacAddr(int a_iBand, int a_iOzmiStationNumber, const unsigned char * a_pMacAddr);
OZMI_API void PL_SetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber, PL_BOOL a_bRetConnectAllowFlag);
OZMI_API void PL_SetOzmiStationName(int a_iBand, int a_iOzmiStationNumber, const char * a_pName);
OZMI_API void PL_EndSetOzmiStations(int a_iBand);
OZMI_API PL_BOOL PL_IsOzmiMode(void);
OZMI_API void PL_Notify_OzmiPacketRecv(int a_iPktType, unsigned char *a_pMac);
OZMI_API void PL_Notify_OzmiServerStart(void);
OZMI_API void PL_Notify_OzmiServerEnd(const char * a_pErrorMessage);
OZMI_API void PL_SaveWscConfiguredStatus(int iBand);
OZMI_API void PL_LightLED(int a_iLedId, int a_iAction);
OZMI_API void PL_SetError(const char * a_pErrorMessage);
OZMI_API void PL_EndOzmiMain(char *a_pIfname);
OZMI_API PL_BOOL PL_CheckSecured(void);
OZMI_API int PL_GetIndexBySSID(const char *a_pIfname, const char *a_pSsid);
OZMI_API int PL_SetScanResults(const char *a_pIfname);
OZMI_API void PL_SetJoinPid(int a_iPid, char *a_cWlan);

/* ------------------------------------------------------------------------
 * Process-wide state.
 */

/* Option word bits (return_option()). */
#define OZMI_OPT_MSGFILE     0x01u /* protocol log to the message file */
#define OZMI_OPT_NOSTANDALONE 0x02u /* -n: started by a super-daemon */
#define OZMI_OPT_NOFORK      0x04u /* --nofork */
#define OZMI_OPT_AP          0x08u /* -m ap */
#define OZMI_OPT_STA         0x10u /* -m sta */
#define OZMI_OPT_STA_RESTART 0x20u /* -m sta_restart (same as sta) */

#define OZMI_MSG_FILE "/tmp/dbgOZMImsg.txt"
#define OZMI_PID_FILE_FORMAT "/var/run/ozmi-%s.pid"
#define OZMI_PORT 22416

OZMI_API extern char *ifname;               /* the -i interface (heap copy) */
OZMI_API extern int s_talveno_debug;        /* protocol traces on stdout */
OZMI_API extern int s_odm_debug;            /* platform-layer call traces */
OZMI_API extern const char *SyslogOzmiTitle; /* "OZMI" */
OZMI_API extern unsigned short ip_id;       /* IPv4 identification of the next frame */
OZMI_API extern unsigned char SeqID[8];     /* session key material */
OZMI_API extern unsigned char DefaultWEP[6]; /* "VORTA": sequence-identifier scrambler key */

OZMI_API unsigned int return_option(void);

/* Runs one session in the role chosen on the command line (forking first
 * unless --nofork); returns the session's result. */
OZMI_API int start_server(const char *a_pIfname);

/* Traces `message` and appends it to `file` unchanged (no file: trace
 * only).  0, or -1 when the file cannot be opened. */
OZMI_API int Ozmilog(const char *file, const char *message);

/* ------------------------------------------------------------------------
 * Packet layer.
 *
 * Frame: Ethernet (14) | IPv4 (20) | UDP (8) | protocol header (24) | payload.
 */
#define OZMI_FRAME_MAX 1514
#define OZMI_PAYLOAD_MAX 1500
#define OZMI_HEADER_LEN 24
#define OZMI_FRAGMENT 0x11
#define OZMI_PKT_VERSION 0x0001

#define KVRN_CMD__SET_INIT_REQ      0x1000
#define KVRN_CMD__SET_INIT_REPLY    0x1010
#define KVRN_CMD__SET_SECURE_REQ    0x2000
#define KVRN_CMD__SET_SECURE_REPLY  0x2010
#define KVRN_CMD__RESTART_REQ       0x3000
#define KVRN_CMD__RESTART_REPLY     0x3010

#define OZMI_CRYPT_ENCIPHERED 0x0001 /* CryptType: payload enciphered */
#define OZMI_CRYPT_REQUEST    0x0010 /* CryptType: enciphered session asked for */

/* Writes the IPv4 and UDP headers at `ip_header` in front of `length` bytes
 * of UDP data already in place behind them; returns length + 28. */
OZMI_API int udpiphdrgen(unsigned char *ip_header, unsigned int source_ip, unsigned int destination_ip,
                         unsigned short source_port, unsigned short destination_port, int length);

/* Verifies the IPv4 header checksum and the UDP checksum of a received
 * datagram of which `length` bytes are present from `ip_header` on.
 * 0; -1 when the IPv4 header is wrong or incomplete; -2 when the UDP
 * checksum is wrong or the datagram is longer than what is present. */
OZMI_API int udpippktchk(const unsigned char *ip_header, int length);

/* The Internet checksum (RFC 1071), in the byte order to store as it is. */
OZMI_API unsigned short in_chksum(const unsigned char *data, int length);
OZMI_API unsigned short in_chksum_with_swap(const unsigned char *data, int length);

/* Sends one whole frame on `interface_name`: 0, -1 (no socket), -2 (not sent). */
OZMI_API int SendPacket(const unsigned char *frame, int frame_length, const unsigned char *destination_mac,
                        const char *interface_name);

/* Fills the 24-byte protocol header (PktVersion 0x0001; PktID, PktSubID and
 * type are left as they are). */
OZMI_API void SetPacketHeader(unsigned char *header, unsigned short cmd, unsigned short size,
                              unsigned short crypt_type, unsigned char crc8, unsigned char fragment,
                              const unsigned char *seq_id);

/* Puts `*size` bytes of `plain` at `destination`, enciphered when `encipher`
 * is 1 ({length, salt, ciphertext}: *size grows by 4, *crypt_type becomes
 * 0x0001, *crc8 is set); otherwise copied.  0, or -1 when enciphering
 * failed. */
OZMI_API int PacketDataSet(int encipher, unsigned char *destination, const unsigned char *plain,
                           unsigned short *size, unsigned short *crypt_type, unsigned char *crc8,
                           const unsigned char *key, int key_length);

/* 1 when a received CryptType asks for an enciphered session. */
OZMI_API int GetSecurityType(unsigned short crypt_type);

/* Writes the result block {0x07, 0x00, 0x0004, code} at `buffer` and adds 8
 * to *size. */
OZMI_API void SetErrorPacket(unsigned char *buffer, unsigned short *size, int code);

/* ------------------------------------------------------------------------
 * Cipher and sequence identifiers.
 */

/* Scrambles (or unscrambles: the operation is its own inverse) `length`
 * bytes in place.  0, or -1 on bad arguments. */
OZMI_API int CryptSeqNo(unsigned char *buffer, int length, const unsigned char *key, int key_length);

/* Adds 1 to the big-endian counter in bytes 6-7 (0xFFFF wraps to 0), then
 * scrambles.  0 or -1. */
OZMI_API int EncodeSeqID(unsigned char *buffer, int length, const unsigned char *key, int key_length);

/* Enciphers n bytes of `plain` into `out` under salt + key; sets the check
 * byte and the two salt bytes.  0, or -1 (bad arguments, no memory). */
OZMI_API int EncodeRC4(const unsigned char *plain, unsigned char *out, int n, unsigned char *crc8,
                       unsigned char *salt_out, const unsigned char *key, int key_length);

/* Deciphers n bytes and checks them: 0, -1 (bad arguments, no memory),
 * -2 (check byte mismatch). */
OZMI_API int DecodeRC4(const unsigned char *cipher, unsigned char *out, int n, unsigned char crc8,
                       const unsigned char *salt, const unsigned char *key, int key_length);

/* The receive step common to both roles, over a received protocol header
 * and payload of `length` bytes: sequence check against SeqID, then
 * deciphering in place.  0; -1 (identifier of another station); -2 (no
 * client yet and not an initial request); -100 (no memory); -200 (payload
 * damaged, wrong key, or shorter than it claims). */
OZMI_API int DecodePacket(unsigned char *packet, int length, const char *log_file);

/* Station: `count` identifiers of 8 bytes each into `out` (MAC, random
 * counter).  0 or -1. */
OZMI_API int MakeSendSeqID(int count, unsigned char *out, const unsigned char *mac, int mac_length);

/* Station: unscrambles `received` in place and checks it against `sent`:
 * 0; -1 (another MAC); -2 (counter is not sent + 1). */
OZMI_API int CheckRecvSeqID(const unsigned char *sent, unsigned char *received);

#ifdef __cplusplus
}
#endif

#endif /* OZMI_SDK_H */
