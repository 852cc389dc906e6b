/*
 * libqdutils: the service-management library.
 *
 * Every router service is started, stopped and restarted here.  Each
 * operation reads its settings from the configuration store, runs shell
 * command lines and writes its results back into the store or into files
 * under /tmp; nothing outlives a call except the exported globals below and
 * the three cross-process semaphores.
 *
 * Results: 0 (or a count) for success and -1 for failure unless a function
 * says otherwise.  Messages go to standard output or standard error as noted.
 */
#ifndef QD_QDUTILS_H
#define QD_QDUTILS_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QDUTILS_API __attribute__((visibility("default")))

/* ------------------------------------------------------------------------
 * Shared state
 */

/* Name of the WAN interface ("vlan0002"), set by init_interface_name(). */
QDUTILS_API extern char WanIf[16];
/* WAN address used by the attack-protection script. */
QDUTILS_API extern char szWANIP[32];
/* Number of the PPPoE session that answered the server check. */
QDUTILS_API extern int pppoenow;
/* Firewall log level, from FirewallLogLev. */
QDUTILS_API extern int nFwLogLevel;
/* The open /tmp/fw_spi.sh while the attack-protection script is written. */
QDUTILS_API extern FILE *fpSPIsh;
/* Comma-joined names collected by append_AT_Start(). */
QDUTILS_API extern char AT_Start[512];
/* Local-time parts used by the access-control schedule. */
QDUTILS_API extern int year, day, hour, min, sec, week_day, rhour, rweek_day, time_flag;

/* ------------------------------------------------------------------------
 * Text utilities
 */

/* 1 when `text` contains a blank (' ') anywhere, else 0 (an empty text
 * gives 0). */
QDUTILS_API int isBlank(const char *text);

/* Copy `in` to `out` with a backslash before every '"' and '\'.  No
 * terminator is written: `out` must be zero-filled and hold twice the input
 * plus one byte. */
QDUTILS_API void escape_account(char *out, const char *in);

/* Rewrite `text` in place with a backslash before every character.  Only the
 * first 64 characters are taken; `text` must hold 129 bytes (or twice its
 * length plus one, if shorter). */
QDUTILS_API void transformstr(char *text);

/* ------------------------------------------------------------------------
 * Interface names
 */

/* Set WanIf to "vlan0002". */
QDUTILS_API void init_interface_name(void);

/* The interface that carries Internet traffic, by WanIPAssignment: "0", "1"
 * and "3" give "vlan0002", "2" gives "ppp<PPPoEDefault - 1>" (PPPoEDefault
 * 1 to 5).  Otherwise `out` is made empty, a message is printed on standard
 * output and the result is -1.  getWanIfName2 clears the first 10 bytes of
 * `out` and writes at most 9 characters; give it a 10-byte area. */
QDUTILS_API int getWanIfName(char *out);
QDUTILS_API int getWanIfName2(char *out);

/* ------------------------------------------------------------------------
 * Address and link getters
 */

/* Link state of the switch ports (WAN: port 4; LAN: ports 0 to 3), read from
 * the switch's port status registers behind eth2.  When the register cannot
 * be read the reason is printed on standard error and the port counts as
 * having no link (0). */
QDUTILS_API int getWanLinkStatus(void);       /* 1: link */
QDUTILS_API int getLanLinkStatus(void);       /* 1: any LAN port has link */
QDUTILS_API int getWanLinkSpeed(void);        /* 0: 10, 1: 100, 2: 1000 Mbit/s */
QDUTILS_API int getWanLinkMultiplexing(void); /* 1: full duplex, 0: half */

/* IPv4 address or netmask of `ifname` (an alias such as "br0:ui" included)
 * in dotted form; `out` holds 16 bytes.  0, or -1 with a message on standard
 * output when the interface has no address. */
QDUTILS_API int getIpAddr(const char *ifname, char *out);
QDUTILS_API int getNetmask(const char *ifname, char *out);

/* MAC address of `ifname`: "vlan0001" and "vlan0002" copy the stored
 * LanMacAddr / WanMacAddr (result 1); other names read the hardware address
 * as "%02X:%02X:%02X:%02X:%02X:%02X" (result 0; -1 and a message on standard
 * error when it cannot be read).  An empty name gives 0 and writes nothing.
 * `out` holds 18 bytes (or the stored text and its terminator). */
QDUTILS_API int getMacAddr(const char *ifname, char *out);

/* Gateway of the first default route, in dotted form (`out`: 16 bytes).
 * Works on a copy of the routing table in /tmp/route_info, which is left in
 * place when a default route is found and removed otherwise (result -1). */
QDUTILS_API int getDefaultGw(char *out);

/* Address of the WAN interface (getWanIfName2, then getIpAddr). */
QDUTILS_API int getWANIP(char *out);

/* 1 when WanCurrentIP is set and, for WanMethod "3", the WAN port has link;
 * else 0. */
QDUTILS_API int getWanConnectionStatus(void);

/* Does nothing. */
QDUTILS_API void getDnsServer1(void);

/* ------------------------------------------------------------------------
 * Cross-process semaphores
 *
 * Taken in the order WAN, WAN service, firewall; not recursive.  A process
 * that dies holding one gives it back.  Lock and unlock return 1 on success
 * and 0 on failure (with a message on standard error); the caller goes on
 * either way.  A lock taken before the init operation waits until it runs.
 * The init operations return 1, or 0 with "Fail to set_semvalue()!" on
 * standard output.
 */
#define QD_FIREWALL_SEM_KEY    6444
#define QD_WAN_SEM_KEY         567
#define QD_WAN_SERVICE_SEM_KEY 890

QDUTILS_API int firewall_sem_init(void);
QDUTILS_API int firewall_sem_lock(void);
QDUTILS_API int firewall_sem_unlock(void);
/* Sets up both the WAN and the WAN-service semaphore. */
QDUTILS_API int wan_sem_init(void);
QDUTILS_API int wan_sem_lock(void);
QDUTILS_API int wan_sem_unlock(void);
QDUTILS_API int wan_service_sem_lock(void);
QDUTILS_API int wan_service_sem_unlock(void);

/* ------------------------------------------------------------------------
 * Blowfish
 *
 * The core cipher works on one 64-bit block held as two 32-bit words (left
 * word first, as in the published test vectors).
 *
 * The wrappers encipher a buffer laid out as: the plaintext length n as a
 * 32-bit word, the n plaintext bytes, then the plaintext repeated from its
 * first byte up to the end of the last 8-byte block (zeros when n is 0).
 * Each block is loaded as two words in the machine's own byte order
 * (little-endian on the device), so ciphertexts are exchanged only with
 * peers that load words the same way.  Blocks are enciphered independently.
 * The key is a text; its length is its strlen.  Buffers returned in *out
 * are allocated with malloc and freed by the caller; on failure the result
 * is 0 and *out is NULL.
 */
typedef struct {
    uint32_t P[16 + 2];
    uint32_t S[4][256];
} BLOWFISH_CTX;

/* Key schedule: key bytes taken four at a time, first byte most
 * significant, cycling through the key (an empty key counts as zeros). */
QDUTILS_API void Blowfish_Init(BLOWFISH_CTX *ctx, const unsigned char *key, int keyLen);
QDUTILS_API void Blowfish_Encrypt(const BLOWFISH_CTX *ctx, uint32_t *xl, uint32_t *xr);
QDUTILS_API void Blowfish_Decrypt(const BLOWFISH_CTX *ctx, uint32_t *xl, uint32_t *xr);

/* Encipher `text`: *out receives the ciphertext as upper-case hexadecimal
 * text; the result is its length (16 digits per block). */
QDUTILS_API int Blowfish_enc_str(const char *key, const char *text, char **out);
/* Decipher hexadecimal text (either case) made by Blowfish_enc_str: *out
 * receives the n plaintext bytes and a terminator; the result is n.  A text
 * that is not whole blocks of hexadecimal digits, or whose length word does
 * not fit (as after a wrong key), gives 0.  An empty plaintext gives 0 with
 * *out an empty text. */
QDUTILS_API int Blowfish_dec_str(const char *key, const char *hex, char **out);
/* The same for binary data: the result is the ciphertext length,
 * 8 * ceil((len + 4) / 8). */
QDUTILS_API int Blowfish_enc_bin(const char *key, const unsigned char *data, int len, unsigned char **out);
/* Decipher `len` bytes made by Blowfish_enc_bin (whole blocks): *out
 * receives the n plaintext bytes (and a terminator byte); the result is n. */
QDUTILS_API int Blowfish_dec_bin(const char *key, const unsigned char *data, int len, unsigned char **out);

/* ------------------------------------------------------------------------
 * Random strings and numbers
 *
 * Each call seeds the C library's generator (srand) with the microseconds of
 * the time of day, then draws every character as alphabet[rand() % size].
 */

/* `len` characters and no terminator (pass a zero-filled buffer).  Mode 0:
 * "345678abcdefghijkmnprstuvwxy"; mode 1: digits; any other mode:
 * "0123456789ABCDEFGHIJKMNPRSTUVWXY".  Result 1. */
QDUTILS_API int randomstring(char *buf, int len, int mode);
/* `len` letters and digits, no terminator.  Result 1. */
QDUTILS_API int random_single_byte_Eng_num(char *buf, int len);
/* `len` hexadecimal digits, lower case (upper == 0) or upper case; no
 * terminator.  Result 1. */
QDUTILS_API int randomHEXstring(char *buf, int len, int upper);
/* Append `count` printable characters (33 to 126, never ';') to the text in
 * `buf`, and a terminator.  Result 1. */
QDUTILS_API int randomASCIIstring(char *buf, int count);

/* Make a random UUID text (8-4-4-4-12 lower-case hexadecimal digits) and
 * store it with "nvram set UPnPUUID=<uuid>". */
QDUTILS_API void genuuid(void);
/* base + a number below 1000 drawn with the free memory (kB) as the seed,
 * read through /tmp/meminfo (/tmp/meminfo_wps for generateRandomByMem).
 * `span` is not used. */
QDUTILS_API int generateRandomByMAC(int base, int span);
QDUTILS_API int generateRandomByMem(int base);

#ifdef __cplusplus
}
#endif

#endif /* QD_QDUTILS_H */
