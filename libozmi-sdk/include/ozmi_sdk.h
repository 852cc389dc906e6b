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

/* ------------------------------------------------------------------------
 * Security data.
 *
 * Encryption-level bits, the same everywhere in the protocol and in the
 * platform calls (only the mask 0x0F0F is meaningful):
 *
 *   2.4 GHz  0x001 WEP 64-bit   0x002 WEP 128-bit  0x004 TKIP  0x008 AES
 *   5 GHz    0x100 WEP 64-bit   0x200 WEP 128-bit  0x400 TKIP  0x800 AES
 *
 * Security modes of the Ozmi settings: 3 WEP 64-bit, 4 WEP 128-bit, 5 TKIP,
 * 6 AES.  Manual modes (PL_GetManualSecurityMode): 1 / 2 WEP 64 / 128-bit
 * key as text, 3 / 4 the same in hexadecimal, 5 TKIP, 6 AES, others none.
 */
#define OZMI_LEVEL_WEP64   0x001u
#define OZMI_LEVEL_WEP128  0x002u
#define OZMI_LEVEL_TKIP    0x004u
#define OZMI_LEVEL_AES     0x008u
#define OZMI_LEVEL_11G     0x000Fu /* the 2.4 GHz bits */
#define OZMI_LEVEL_11A     0x0F00u /* the 5 GHz bits */
#define OZMI_LEVEL_MASK    0x0F0Fu

#define OZMI_MODE_WEP64  3
#define OZMI_MODE_WEP128 4
#define OZMI_MODE_TKIP   5
#define OZMI_MODE_AES    6

#define OZMI_BAND_11A 0 /* 5 GHz */
#define OZMI_BAND_11G 1 /* 2.4 GHz */

#define OZMI_SSID_SIZE 64    /* SSID fields and buffers, NUL included */
#define OZMI_WEPKEY_SIZE 64  /* one WEP key, binary */
#define OZMI_PSK_SIZE 68     /* passphrase field and buffers, NUL included */
#define OZMI_KEYTEXT_SIZE 64 /* a WEP key as text (hexadecimal or characters) */
#define OZMI_NAME_SIZE 256   /* station and product names, NUL included */
#define OZMI_STA_NAME_READ 128 /* buffer of PL_GetOzmiStationName */
#define OZMI_MAX_STA_DATA 24 /* entries of the station table */

typedef struct {
    int Enable;                                /* 1 for the mode in use */
    int KeyLen;                                /* 5 or 13 bytes */
    int PrimaryKey;                            /* transmit key 1..4 */
    char SSID[OZMI_SSID_SIZE];
    unsigned char WepKey[4][OZMI_WEPKEY_SIZE]; /* binary key bytes */
    int WepKeyLen[4];                          /* 0 for an empty slot */
} OZMI_DATA_WEP;

typedef struct {
    int Enable;
    int KeyLen; /* length of the passphrase */
    char SSID[OZMI_SSID_SIZE];
    char PSK[OZMI_PSK_SIZE];
} OZMI_DATA_WPAPSK;

/* One band's four ready-made configurations (980 bytes). */
typedef struct {
    uInt32 EncryptLevel; /* level bits this record offers */
    OZMI_DATA_WEP DataWEP64;
    OZMI_DATA_WEP DataWEP128;
    OZMI_DATA_WPAPSK DataTKIP;
    OZMI_DATA_WPAPSK DataAES;
} OZMI_DATA_INFO;

/* An entry of the access point's station table. */
typedef struct {
    unsigned char MacAddr[6];
    char StaName[OZMI_NAME_SIZE];
    uInt32 EncryptLevel;  /* both bands, in the bit layout above */
    PL_BOOL ConnectAllow;
} STA_DATA;

/* A name or product text as it travels (message formats). */
typedef struct {
    unsigned short dataLen; /* string length + 1; 0 when absent */
    char *String;           /* OZMI_NAME_SIZE bytes */
} PRODUCT_DATA;

typedef struct {
    PRODUCT_DATA *ApVersion;  /* product name, " Ver." and version */
    PRODUCT_DATA *ApName;
    PRODUCT_DATA *VenderName;
    unsigned char InterFace_11a; /* 1 when the access point has the band */
    unsigned char InterFace_11g;
    unsigned int IpAddr;      /* address bytes as on the wire */
    unsigned int NetMask;
    unsigned char macAddress[6]; /* station: the access point's radio MAC */
} PRODUCT_INFO;

typedef struct {
    unsigned short dataLen;  /* string length + 1; 0 when absent */
    unsigned char dataType;  /* 0 or 1 (attribute 0x50 or 0x51) */
    char *String;            /* OZMI_NAME_SIZE bytes */
} STATION_DATA;

/* The access point's session parameter record. */
typedef struct {
    uInt32 supportSecurity;  /* PL_GetMyEncryptLevel(0) | PL_GetMyEncryptLevel(1) */
    short waitOzmiSequence;  /* session limit in seconds, -1 = 180 */
    short selectInterval;    /* receive wait in seconds, -1 = 2 */
    unsigned int IpAddr;
    char *ifname;
    unsigned char macAddress[6];
    unsigned char macAddress_11a[6];
    unsigned char macAddress_11g[6];
    int result;
    PRODUCT_INFO *productInfo;
    OZMI_DATA_INFO *secureInfo_11a; /* null when the band is not offered */
    OZMI_DATA_INFO *secureInfo_11g;
    STA_DATA *StaData;
    int StaDataCount;
    int maxStaDataCount;
    char *dbgFileName;
} OZMI_INFO;

/* Prepares the security record of every band attached to `info`: loads the
 * band's stored Ozmi settings when all four modes have an SSID, otherwise
 * generates a fresh set and takes over the band's manual settings
 * (2.4 GHz first).  0; -1 white space in a manual SSID; -2 white space in a
 * manual passphrase; -3 manual passphrase of 64 characters or more; -4 no
 * record attached. */
OZMI_API int GetOzmiData(uInt32 supportSecurity, OZMI_INFO *info);

/* Generation.  kind 0 = WEP 64-bit, 1 = WEP 128-bit.  0, or -1 on bad
 * arguments. */
OZMI_API int MakeSecurityInfo(uInt32 level, OZMI_DATA_INFO *info);
OZMI_API int MakeWepData(int kind, OZMI_DATA_WEP *wep);
OZMI_API int MakeWPAPSKData(OZMI_DATA_WPAPSK *wpa);

/* Takes the band's manual settings over into a generated record.
 * 0; -1 white space in the SSID; -2 white space in the passphrase; -3
 * passphrase of 64 characters or more. */
OZMI_API int SetManualSecurityInfo(int band, OZMI_DATA_INFO *info);
/* WEP (manual modes 1-4) into `wep`: 0 taken over; 1 no manual key at all,
 * nothing taken over; -1 white space in the SSID (nothing changed). */
OZMI_API int SetWEPManualSecurityInfo(int band, int mode, OZMI_DATA_WEP *wep);
/* WPA (manual modes 5, 6) into `wpa`: 0, -1, -2 or -3 as above; nothing is
 * changed on failure. */
OZMI_API int SetWPAPSKManualSecurityInfo(int band, int mode, OZMI_DATA_WPAPSK *wpa);
/* The first non-empty manual WEP key 0..3 as text into `key` (`size`
 * bytes); its number, or -1 when all four are empty (key is then ""). */
OZMI_API int GetDefaultWEPkey(int band, int mode, char *key, int size);

/* Loading of one mode's stored settings: 1 when the platform reports the
 * mode as used, else 0 (-1 on bad arguments). */
OZMI_API int LoadWepData(int band, int mode, OZMI_DATA_WEP *wep);
OZMI_API int LoadWpaData(int band, int mode, OZMI_DATA_WPAPSK *wpa);

/* Storing after a successful session: the blocks named by the bits of
 * `mask`, then the usages.  0, or -1 on bad arguments. */
OZMI_API int SaveSecurityData(uInt32 mask, const OZMI_DATA_INFO *info, const char *wlifname);
OZMI_API void SaveWepData(int band, int mode, const OZMI_DATA_WEP *wep);
OZMI_API void SaveWpaData(int band, int mode, const OZMI_DATA_WPAPSK *wpa);
OZMI_API void SaveEncryptLevelData(uInt32 level, int band);

/* Narrows the record to the levels it shares with `grant` and enables the
 * strongest of them: 0, or -1 (nothing in common; record unchanged). */
OZMI_API int IsRenewSecurityData(int band, uInt32 grant, OZMI_DATA_INFO *info);

/* Station table. */
/* Adds the band's stored stations to table[0..count-1]; returns the new
 * count (at most `max`). */
OZMI_API int LoadStaData(STA_DATA *table, int max, int count, int band);
/* Rewrites the band's station list from the table. */
OZMI_API void SaveStaData(const STA_DATA *table, int count, int band);
/* Adds the station `mac` with its name, or refreshes the name of a known
 * one: 0, or 1 when the table is full (-1 on bad arguments). */
OZMI_API int GetStalist(const unsigned char *mac, STA_DATA *table, int *count, int max, const STATION_DATA *name);
/* The entry of `mac` gets `level` & 0x0F0F. */
OZMI_API void SetStaCryptData(const unsigned char *mac, uInt32 level, STA_DATA *table, int count);

/* Dumps a record as trace lines. */
OZMI_API void PrintSecurityData(const OZMI_DATA_INFO *info);

#ifdef __cplusplus
}
#endif

#endif /* OZMI_SDK_H */
