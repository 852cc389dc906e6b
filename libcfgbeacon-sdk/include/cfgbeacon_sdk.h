/*
 * libcfgbeacon-sdk: the discovery and configuration protocol.
 *
 * A configuration utility on a PC finds the device on the LAN (discover),
 * checks that it is alive (ping) and changes its LAN address (change IP),
 * guarded by the administrator password, over UDP ports 22359 and 22616.
 *
 * The library supplies main() of the executable that links it (the
 * discovery daemon `cfgbeacon`).  The executable supplies the platform
 * layer: the PL_* functions and the wireless queries declared below, which
 * it defines and exports.  The library calls them as weak references: a
 * function the executable leaves out reads as "" (texts) or 0 (numbers).
 *
 * Byte order on the wire: every multi-byte field is little-endian, written
 * byte by byte whatever the CPU's order.  IPv4 addresses and masks are
 * 32-bit integers whose most significant byte is the first dotted octet.
 */
#ifndef CFGBEACON_SDK_H
#define CFGBEACON_SDK_H

#ifdef __cplusplus
extern "C" {
#endif

#define CFGBEACON_API __attribute__((visibility("default")))

/* ------------------------------------------------------------------------
 * Platform layer, defined by the executable.  Texts returned ("...R")
 * live in the executable's static buffers until its next call.
 */
CFGBEACON_API char *PL_GetLanIpAddrTextR(void);
CFGBEACON_API char *PL_GetLanMacAddrTextR(void);
CFGBEACON_API char *PL_GetHttpdRootPasswdR(void);
CFGBEACON_API char *PL_Get11aIfNameR(void);
CFGBEACON_API char *PL_Get11gIfNameR(void);
CFGBEACON_API char *PL_GetProductNameR(void);
CFGBEACON_API char *PL_GetVersionNameR(void);
CFGBEACON_API char *PL_GetAccessPointNameR(void);
CFGBEACON_API char *PL_GetWirelessVersionNameR(void);
CFGBEACON_API char *PL_GetDhcpdExcludeSetR(void);
CFGBEACON_API char *PL_GetAttackReceiverIpAddrTextR(void);
CFGBEACON_API int PL_FindIpAddrInDhcpLeaseInfo(const char *a_pIpAddr);
CFGBEACON_API unsigned int PL_GetLanIpAddrBinary(void);
CFGBEACON_API unsigned int PL_GetLanNetMaskBinary(void);
CFGBEACON_API int PL_IsLogin(void);
CFGBEACON_API int PL_IsBridgeMode(void);
CFGBEACON_API int PL_IsRouterMode(void);
CFGBEACON_API int PL_IsRepeterMode(void);
CFGBEACON_API int PL_SetBridgeLanIsDhcp(void);
CFGBEACON_API int PL_SetBridgeLanIsManual(const char *a_pIpAddr, const char *a_pNetMask);
CFGBEACON_API int PL_SetRouterLanIsManual(const char *a_pIpAddr, const char *a_pNetMask);
CFGBEACON_API int PL_GetIfLinkState(void);
CFGBEACON_API int PL_GetWanIfStat(void);
CFGBEACON_API int PL_GetHwSwitchMode(void);
CFGBEACON_API int PL_GetSwSwitchMode(void);
CFGBEACON_API int PL_GetBridgeLanIsDhcp(void);
CFGBEACON_API int PL_GetBridgeLanDhcpStatus(void);
CFGBEACON_API int PL_GetStaIsConnected(int a_iBand);
CFGBEACON_API void PL_CommitRestart(void);
CFGBEACON_API int PL_BlockAccess(void);

/* Wireless queries.  Radios: 0 = 802.11a, 1 = 802.11b, 2 = 802.11g. */
CFGBEACON_API int IsWlanUseful(int a_iRadio);
CFGBEACON_API int Get_d11_Channel(int a_iRadio);
/* Copies the ESSID into `a_pEssid` (`a_iLength` bytes: at most
 * a_iLength - 1 characters and a terminator).  0, or -1. */
CFGBEACON_API int Get_d11_ESSID(int a_iRadio, char *a_pEssid, int a_iLength);
/* Six bytes.  0, or -1. */
CFGBEACON_API int Get_d11_BSSID(int a_iRadio, unsigned char *a_pBssid);
CFGBEACON_API int Get_d11g_Mode(void);
/* Stations associated on the interface; -1 on failure. */
CFGBEACON_API int GetStations(const char *a_pIfname);

/* ------------------------------------------------------------------------
 * The protocol.
 */
#define CFGBEACON_PORT0 22359 /* 0x5757, the first listener */
#define CFGBEACON_PORT1 22616 /* 0x5858, the second listener */
#define CFGBEACON_PID_FILE_FORMAT "/var/run/cfgbeacond-%s-child-%d.pid"
#define CFGBEACON_PAYLOAD_MAX 1500
#define CFGBEACON_HEADER_SIZE 32
#define CFGBEACON_PACKET_VERSION 0x0001000Cu
#define CFGBEACON_KEY_LIFE 1800 /* seconds */
#define CFGBEACON_KEY_MAX 256   /* entries of a key table */

/* Option word bits (return_option()). */
#define CFGBEACON_OPT_DEBUG 0x01u        /* -d */
#define CFGBEACON_OPT_NOSTANDALONE 0x02u /* -n */
#define CFGBEACON_OPT_NOFORK 0x04u       /* --nofork */

/* Commands. */
#define QCP_DISCOVER 0x807F
#define QCP_CHANGE_IP 0x817E
#define QCP_PING 0x827D
#define QCP_DISCONNECT 0x837C
#define QCP_FIRMUP_END 0x857A
#define QCP_INFO 0x8679
#define QCP_FIRMUP2 0x8778
#define QCP_ENV_DOWN 0x8877
#define QCP_ENV_UP 0x8976
#define QCP_ENV_UP_END 0x8A75
#define QCP_ENVPARAM_UP 0x8B74
#define QCP_ENVPARAM_DOWN 0x8C73
#define QCP_CONNECT 0x8D72
#define QCP_MODEMSTATE 0x8E71
#define QCP_NET_ALARM_REPLY 0x9003
#define QCP_DISCOVER_REPLY 0xC03F
#define QCP_CHANGE_IP_REPLY 0xC13E
#define QCP_PING_REPLY 0xC23D

/* Result codes. */
#define QCP_RESULT_OK 0x00000000u
#define QCP_RESULT_AUTH 0x80000001u    /* no valid session key, wrong password */
#define QCP_RESULT_EXCLUDE 0x80000002u /* DHCP exclusion list would overflow */
#define QCP_RESULT_REFUSED 0x80000003u /* address not allowed */
#define QCP_RESULT_LOGIN 0xFFFFFFFFu   /* administrator logged in to the web pages */

/* One entry of a listener's session key table (newest first). */
typedef struct cfgbeacon_key {
    struct cfgbeacon_key *next;
    unsigned int key;             /* never 0 */
    unsigned char client_id[6];
    long created;                 /* seconds, see CleanKey() */
} CFGBEACON_KEY;

CFGBEACON_API int main(int argc, char **argv);
CFGBEACON_API unsigned int return_option(void);
/* The handler of SIGHUP and SIGTERM: removes the listener's pid file and
 * ends the process with status 0. */
CFGBEACON_API void cfgbeacon_exit(int a_iSignal);

/* Takes the device ID from the LAN MAC address text: 0, or -1 (ID unset)
 * when the text does not parse. */
CFGBEACON_API int SetConnectionID(void);

/* Decodes the 8 password bytes `a_pIn` with the session key into
 * `a_pOut` (9 bytes: eight and a terminator).  0. */
CFGBEACON_API int DecodePassword(char *a_pOut, const unsigned char *a_pIn, unsigned int a_uKey);

/* Session keys.  Times are seconds of the process's steady clock (not the
 * wall clock, which the device sets after boot).  CreateKey: the client's
 * key, a new one when it has none (when the table is full the oldest entry
 * goes).  GetKey: the live key or 0.  SearchKey: the entry or NULL.
 * DeleteKey: 0, or 1 when there is none.  CleanKey: drops every entry
 * older than 1799 seconds or from the future; returns how many. */
CFGBEACON_API unsigned int CreateKey(const unsigned char *a_pClientId);
CFGBEACON_API unsigned int GetKey(const unsigned char *a_pClientId);
CFGBEACON_API CFGBEACON_KEY *SearchKey(const unsigned char *a_pClientId);
CFGBEACON_API int DeleteKey(const unsigned char *a_pClientId);
CFGBEACON_API int CleanKey(long a_lNow);

/* The wire's byte order is the host's in-memory order of the original
 * device: these return their argument (fields are written byte by byte). */
CFGBEACON_API unsigned short adapt_endian_word(unsigned short a_usValue);
CFGBEACON_API unsigned int adapt_endian_dword(unsigned int a_uValue);

/* Writes the 32-byte header: header_size 32, reply mode 0, version
 * 0x0001000C, the command, option_size, sequence 0, the device ID as
 * source, `a_pDestId` as destination, the result. */
CFGBEACON_API void make_qcph(unsigned char *a_pBuf, unsigned short a_usCommand, unsigned short a_usOptionSize,
                             const unsigned char *a_pDestId, unsigned int a_uResult);

/* Adds the mode bits to the discovery reply's flag and ext_flag. */
CFGBEACON_API void make_SL_flag(unsigned short *a_pFlag, unsigned short *a_pExtFlag);
CFGBEACON_API void make_SL_flag_router(unsigned short *a_pFlag, unsigned short *a_pExtFlag);
CFGBEACON_API void make_SL_flag_bridge(unsigned short *a_pFlag, unsigned short *a_pExtFlag);
CFGBEACON_API void make_SL_flag_repeater(unsigned short *a_pFlag, unsigned short *a_pExtFlag);

/* Sends `a_iLength` bytes on socket `a_iSocket` to address `a_uAddr`
 * (host order) and UDP port `a_usPort`: the bytes sent, or -1. */
CFGBEACON_API int SendPacket(int a_iSocket, const unsigned char *a_pBuf, int a_iLength, unsigned int a_uAddr,
                             unsigned short a_usPort);

/* The discovery reply's extension part: its size, and writing it at
 * `a_pBuf` (returns the bytes written). */
CFGBEACON_API int cal_extension_part(void);
CFGBEACON_API int set_extension_part(unsigned char *a_pBuf);

/* Handles one received datagram of `a_iLength` bytes (the length as
 * received, which may exceed what the buffer holds when it was cut) from
 * `a_uAddr`:`a_usPort` (host order), answering on `a_iSocket`.  1 after an
 * accepted change of address, else 0. */
CFGBEACON_API int DecodeCfgbeaconMessage(int a_iSocket, const unsigned char *a_pBuf, int a_iLength,
                                         unsigned int a_uAddr, unsigned short a_usPort);

/* One listener on `a_pIfname` and UDP port `a_usPort` (its number 0 or 1
 * names its pid file).  Returns -1 when the socket cannot be set up. */
CFGBEACON_API int standalone_cfgbeacon_server(const char *a_pIfname, unsigned short a_usPort, int a_iChild);
CFGBEACON_API int start_cfgbeacon_server(const char *a_pIfname);

/* Raw UDP/IP helpers.  in_chksum: the Internet checksum, to be stored
 * most significant byte first.  udpiphdrgen: the 28-byte IPv4 and UDP
 * headers at `a_pBuf` in front of `a_iLength` payload bytes already there
 * (addresses and ports in host order); returns a_iLength + 28.
 * udpippktchk: 0. */
CFGBEACON_API unsigned short in_chksum(const unsigned char *a_pData, int a_iLength);
CFGBEACON_API int udpiphdrgen(unsigned char *a_pBuf, unsigned int a_uSrc, unsigned int a_uDst, unsigned short a_usSport,
                              unsigned short a_usDport, int a_iLength);
CFGBEACON_API int udpippktchk(const unsigned char *a_pBuf, int a_iLength);

/* Traced calls of the platform layer (-o). */
CFGBEACON_API char *DPL_GetLanIpAddrTextR(void);
CFGBEACON_API char *DPL_GetLanMacAddrTextR(void);
CFGBEACON_API char *DPL_GetHttpdRootPasswdR(void);
CFGBEACON_API char *DPL_Get11aIfNameR(void);
CFGBEACON_API char *DPL_Get11gIfNameR(void);
CFGBEACON_API char *DPL_GetProductNameR(void);
CFGBEACON_API char *DPL_GetVersionNameR(void);
CFGBEACON_API char *DPL_GetAccessPointNameR(void);
CFGBEACON_API char *DPL_GetWirelessVersionNameR(void);
CFGBEACON_API char *DPL_GetDhcpdExcludeSetR(void);
CFGBEACON_API int DPL_FindIpAddrInDhcpLeaseInfo(const char *a_pIpAddr);
CFGBEACON_API unsigned int DPL_GetLanIpAddrBinary(void);
CFGBEACON_API unsigned int DPL_GetLanNetMaskBinary(void);
CFGBEACON_API int DPL_IsLogin(void);
CFGBEACON_API int DPL_IsBridgeMode(void);
CFGBEACON_API int DPL_IsRouterMode(void);
CFGBEACON_API int DPL_SetBridgeLanIsDhcp(void);
CFGBEACON_API int DPL_SetBridgeLanIsManual(const char *a_pIpAddr, const char *a_pNetMask);
CFGBEACON_API int DPL_SetRouterLanIsManual(const char *a_pIpAddr, const char *a_pNetMask);
CFGBEACON_API int DPL_GetIfLinkState(void);
CFGBEACON_API int DPL_GetWanIfStat(void);
CFGBEACON_API int DPL_GetHwSwitchMode(void);
CFGBEACON_API int DPL_GetSwSwitchMode(void);
CFGBEACON_API int DPL_GetBridgeLanIsDhcp(void);
CFGBEACON_API int DPL_GetBridgeLanDhcpStatus(void);
CFGBEACON_API int DPL_GetStaIsConnected(int a_iBand);
CFGBEACON_API void DPL_CommitRestart(void);

#ifdef __cplusplus
}
#endif

#endif /* CFGBEACON_SDK_H */
