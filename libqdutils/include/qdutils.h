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
 * Firewall
 *
 * The packet filter is built from the store with /bin/iptables command
 * lines (and /usr/sbin/ebtables for the bridge-mode chains): a fixed
 * skeleton of user chains in the filter, nat and mangle tables, the WAN-side
 * protections, masquerading, and feature chains (port forwarding, DMZ, NAT
 * loop-back, packet filter, access schedule) that are replaced in place.
 *
 * "wan" arguments name the WAN interface (getWanIfName).  In PPPoE mode
 * with PPPoENumNow not "0" the rules marked per session are written for
 * each session n (1 to 5) whose PPPoE<n>No is absent or not "0", on
 * ppp<n-1>.  WanIPAssignment "4" makes every restart operation return 0 at
 * once.
 *
 * Locking: firewall_restart, dos_restart, prf_*, dmz_*, ipf_*, vpn_pt_*,
 * mcl_* and pptpd_rules_restart_lock take the firewall semaphore
 * themselves; every other operation here is a building block, called with
 * it held.  do_access_control runs unlocked.
 *
 * Store values reach the rules only when they are of their kind (address,
 * port, protocol, MAC, interface name); a list record with a bad value is
 * skipped and a bad single key leaves out the rules that use it, with a
 * message on standard error each time.
 */

/* Full rebuild of the rule set.  1, 0 in mode "4", or -1 with
 * "ERROR=> Can't get WAN interface name" on standard output. */
QDUTILS_API int firewall_restart(void);
/* Rebuild of the attack protections (and "qos start" with QoSEnable "1"). */
QDUTILS_API int dos_restart(void);

/* Skeleton. */
QDUTILS_API void clear_all_rules(void);
QDUTILS_API void init_firewall(void);
QDUTILS_API void set_LAN_chain(void);
QDUTILS_API void set_WAN_chain(void);
/* Bridge mode: "0" into rp_filter of every interface. */
QDUTILS_API void init_firewall_brige(void);
/* Bridge mode: the broute chains Wired_ACCESS and Wireless_ACCESS. */
QDUTILS_API void init_bridge_mode(void);

/* LAN side.  start_LAN_Firewall also puts back the hooks of
 * PASSTHROUGH_FILTER, IDENT and LAN_MCL that stop_LAN_Firewall's flushes
 * removed. */
QDUTILS_API void start_LAN_Firewall(void);
QDUTILS_API void stop_LAN_Firewall(void);
QDUTILS_API void add_common_rules(void);
QDUTILS_API void stop_common_rules(void);

/* WAN side. */
QDUTILS_API void start_WAN_Firewall(const char *wan);
QDUTILS_API void stop_WAN_Firewall(const char *wan);
QDUTILS_API void add_wan_rules(const char *wan);
QDUTILS_API void stop_wan_rules(const char *wan);

/* Masquerading.  stop_masquerade and disable_masq_log do nothing. */
QDUTILS_API void start_masquerade(const char *wan);
QDUTILS_API void stop_masquerade(const char *wan);
QDUTILS_API void enable_masq(void);
QDUTILS_API void restart_masq(void);
QDUTILS_API void disable_masq(void);
QDUTILS_API void enable_masq_log(void);
QDUTILS_API void restart_masq_log(void);
QDUTILS_API void disable_masq_log(void);

/* IP forwarding and the connection-tracking settings (files that do not
 * exist are skipped). */
QDUTILS_API void start_forward(void);
QDUTILS_API void stop_forward(void);

/* Ping, NetBIOS and ident on the WAN. */
QDUTILS_API void set_WAN_ping_enable(const char *ifname);
QDUTILS_API void set_WAN_ping_disable(const char *ifname);
QDUTILS_API void set_WAN_ping_enable_ppp(const char *ifname);
QDUTILS_API void set_WAN_ping_disable_ppp(const char *ifname);
/* 1 when a port-forwarding record names "_proto=icmp" or "_proto=all". */
QDUTILS_API int CheckPortForwardProtocol(void);
QDUTILS_API void close_NBT_port(void);
QDUTILS_API void close_NBT_port_ppp(const char *ifname, int n);
QDUTILS_API void open_NBT_port(void);
QDUTILS_API void close_IDENT_port(void);
QDUTILS_API void open_IDENT_port(void);

/* Web management from the WAN (WAN_MCL and GUI_ACCESS chains). */
QDUTILS_API void add_MCL_WAN(const char *wan);
QDUTILS_API void stop_MCL_WAN(void);

/* PPTP server rules (PPTPEnable). */
QDUTILS_API void pptpd_rules_restart(void);
QDUTILS_API void pptpd_rules_restart_lock(void);

/* Counters: each resets /tmp/packet_num and lists one rule, which the
 * device's iptables leaves the packet count of in that file; the result is
 * the count read back (0 when nothing is listed).  get_Blocked_NBT_counter
 * sums its four rules and writes the sum ("%d\n") back into the file. */
QDUTILS_API int get_Blocked_PING_counter(int n);
QDUTILS_API int get_Blocked_IDENT_counter(void);
QDUTILS_API int get_Blocked_NBT_counter(void);
QDUTILS_API int get_ipfilter_counter(int i);
QDUTILS_API int get_ipfilter_counter_2(int i);
QDUTILS_API int get_Blocked_wired_counter(void);    /* does nothing */
QDUTILS_API int get_Blocked_wireless_counter(void); /* does nothing */

/* ------------------------------------------------------------------------
 * Port forwarding, DMZ, NAT loop-back, packet filter, pass-through and
 * access schedules
 *
 * The start/stop/restart entry points return 0, or -1 when there is no WAN
 * interface name.
 */

/* Size of each output area of parsePortForwarding. */
#define QD_PF_FIELD_SIZE 128

/* Reads PortForwarding<index + 1> into the eight areas (QD_PF_FIELD_SIZE
 * bytes each; a null area is left out): 1 when read whole, else 0 (a field
 * missing, or a value that is no address, port or protocol, or too long).
 * `en` comes back "0" when the entry cannot be used.  Aliases for explicit
 * public addresses are set up on the way ("ifconfig <if>:<index> ..."). */
QDUTILS_API int parsePortForwarding(int index, char *app, char *en, char *wanif, char *wanip, char *proto,
                                    char *port, char *lanip, char *lanport);
QDUTILS_API void nat_add_port_range_forward(const char *wan);
QDUTILS_API void stop_port_range_forward(const char *wan);
QDUTILS_API int prf_start(void);
QDUTILS_API int prf_stop(void);
QDUTILS_API int prf_restart(void);

QDUTILS_API void nat_dmz(const char *wan);
QDUTILS_API void stop_dmz(const char *wan);
/* NAT loop-back for the UPnP mappings of the nat MINIUPNPD chain. */
QDUTILS_API void dmz_check_upnp(void);
QDUTILS_API int dmz_start(void);
QDUTILS_API int dmz_stop(void);
QDUTILS_API int dmz_restart(void);

QDUTILS_API void nat_loopback_start(void);
/* all = 1 also empties the UPnP and guest loop-back chains. */
QDUTILS_API void nat_loopback_stop(int all);

QDUTILS_API void add_packet_filter(void);
QDUTILS_API void stop_packet_filter(void);
QDUTILS_API int ipf_start(void);
QDUTILS_API int ipf_stop(void);
QDUTILS_API int ipf_restart(void);

QDUTILS_API void add_NAT_Passthrough(void);
QDUTILS_API void stop_NAT_Passthrough(void);
/* Run the IPv6 pass-through control tool: "/usr/sbin/v6relay_ctl 1" when
 * IPV6Passthrough is "1", else "... 0"; Disable always "... 0". */
QDUTILS_API void Enable_IPV6_Passthrough(void);
QDUTILS_API void Disable_IPV6_Passthrough(void);
QDUTILS_API int vpn_pt_start(void);
QDUTILS_API int vpn_pt_stop(void);
QDUTILS_API int vpn_pt_restart(void);

QDUTILS_API void add_MCL_LAN(void);
QDUTILS_API void stop_MCL_LAN(void);
QDUTILS_API int mcl_start(void);
QDUTILS_API int mcl_stop(void);
QDUTILS_API int mcl_restart(void);

/* Local time of the device's clock into year, day, rhour, min, sec and
 * rweek_day; the hour and weekday shifted by DatetimeTimezone into hour,
 * week_day and time_flag (0: whole hours, 1: :30, 2: +N:45, 3: -N:45). */
QDUTILS_API void get_time_zone(void);
/* The access schedule (ACCESS_CONTROL), run at every hour change. */
QDUTILS_API void do_access_control(void);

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
/* The same characters as randomstring's `mode`, drawn from the kernel's
 * random source (not seeded): for secrets such as keys and WPS PINs.  `len`
 * characters and no terminator.  Result 1. */
QDUTILS_API int randomsecret(char *buf, int len, int mode);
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

/* ------------------------------------------------------------------------
 * WAN service
 *
 * Two layers with their own semaphores.  The link layer (wan_up, wan_down)
 * starts and stops the address client of the mode in WanIPAssignment ("1"
 * DHCP: /usr/shell/udhcpc.sh, "3" static: /usr/shell/staticip.sh, "2"
 * PPPoE: pppd through the pppctl applet); the clients store what they
 * obtained and run "qd_utils wan_service start", the service layer, which
 * rebuilds the firewall and the services that depend on the WAN.
 * PPPoE session n (1 to 5) is unit n - 1: interface ppp<n-1>, option file
 * /tmp/options.<n-1>, peer pppoe<n-1>, pid file /var/run/ppp<n-1>.pid.
 */

/* Start the address client when the WAN port has link (under the WAN
 * semaphore).  0. */
QDUTILS_API int wan_up(void);
/* Stop every address client (pppd whatever the link), the service layer,
 * and clear WanCurrentIP, WanCurrentDNS1, WanCurrentDomainName (under the
 * WAN semaphore).  0. */
QDUTILS_API int wan_down(void);
/* Down, 5 s, the WAN MAC programmed again (router mode), up.  0. */
QDUTILS_API int wan_restart(void);
/* The WAN has an address: firewall, DNS relay, NTP, DDNS, content filter,
 * reachability monitor (under the WAN-service semaphore).  1, or 0 with
 * "wan_service_start(): Unknown WAN mode!!" for a mode other than 1-3. */
QDUTILS_API int wan_service_start(void);
QDUTILS_API int wan_service_stop(void);
QDUTILS_API int wan_start(void); /* = wan_service_start() */
QDUTILS_API int wan_stop(void);  /* = wan_service_stop() */

/* Write /tmp/options.<k> (mode 0600) for every session in use (every
 * session while PPPoEAutoDetect is non-zero, which is then set to "0").
 * 1, or -1 with "ERROR in writing <path>" when a file cannot be written. */
QDUTILS_API int make_options(void);
/* Options, then "pppd call pppoe<k> &" for every session in use that is not
 * manual, then "/usr/sbin/qd_utils mppp_route restart".  1 or -1. */
QDUTILS_API int pppoe_start(void);
QDUTILS_API int ps_start(void); /* = pppoe_start() */
/* Every session's state "6", "killall -q -TERM pppd".  1. */
QDUTILS_API int stop_pppd(void);
QDUTILS_API int ps_stop(void); /* = stop_pppd() */
/* Stop session n's pppd: a live pppd of that unit only, SIGTERM (SIGKILL at
 * once when PPPoE<n>State is "0"), SIGKILL when it has not ended after a
 * bounded wait; then its keys, the resolver and the default route.  1, or
 * -1 with "ERROD=> invalid ppp index!" for n outside 1-5. */
QDUTILS_API int stop_single_pppd(int n);
/* Stop, write the options and dial session n again.  1, 0 when the session
 * is not in use, -1 on failure. */
QDUTILS_API int start_single_pppd(int n);
/* The default route on the default session's ppp<k> when it is connected
 * (PPPoE<n>State "2" or "7"), else on vlan0002.  0, or -1 with a message
 * (nothing changed) when PPPoEDefault is not 1 to 5. */
QDUTILS_API int add_pppoe_default_gw(void);
/* Do nothing; 1. */
QDUTILS_API int pppoe_relay(void);
QDUTILS_API int pppoe_relay_stop(void);
/* pppoe-relay between vlan0002 and br0 (PPPoERelayEnable "1").  0. */
QDUTILS_API int start_pppoe_relay(void);
QDUTILS_API int stop_pppoe_relay(void);
QDUTILS_API int restart_pppoe_relay(void);

/* Multi-session routes: destinations, sources and DNS names routed through
 * chosen sessions (PPPoERouteRule<r>*, r from PPPoERouteNum down to 1).
 * Callers hold the firewall semaphore.  0. */
QDUTILS_API int mpppoe_start(void);
/* Remove the routes mpppoe_start added (its record in /tmp) and flush the
 * rule<r> chains.  0. */
QDUTILS_API int mpppoe_stop(void);
/* Stop, then start in PPPoE mode.  0. */
QDUTILS_API int mpppoe_restart(void);
/* The unnumbered address range (UnIP*) on its session.  The caller holds
 * the firewall semaphore; unnumbered_ip_restart_lock takes it.  0, or -1
 * with a message when the range's settings are not usable. */
QDUTILS_API int unnumbered_ip_restart(void);
QDUTILS_API int unnumbered_ip_restart_lock(void);

/* ------------------------------------------------------------------------
 * Auxiliary services
 */

/* Static route record StaticRoute<i> (1 to 32): "_ip=...;_netmask=...;
 * _gw=...;_metric=...;" (the metric may be empty).  Each output holds
 * QD_ROUTE_FIELD_SIZE bytes.  1 when all four fields are there (and fit),
 * else 0 and the outputs empty.  parseOldRoute reads the i-th route that
 * staticroute_add added, from its record in /tmp. */
#define QD_ROUTE_FIELD_SIZE 32
QDUTILS_API int parseRoute(int i, char *ip, char *mask, char *gw, char *metric);
QDUTILS_API int parseOldRoute(int i, char *ip, char *mask, char *gw, char *metric);
/* Add the configured routes (and record them); clear removes the routes
 * recorded.  0. */
QDUTILS_API int staticroute_add(void);
QDUTILS_API int staticroute_clear(void);
QDUTILS_API int sr_start(void);
QDUTILS_API int sr_stop(void);
QDUTILS_API int sr_restart(void);

/* updatedd for DDNSSType (dyndns, changeip, tzo, TalDDNS).  0, or -1 with a
 * message (nothing started or stopped) for an unknown type. */
QDUTILS_API int ddns_start(void);
QDUTILS_API int ddns_stop(void);
QDUTILS_API int ddns_restart(void);

/* miniupnpd on the WAN interface `wan` (none started when it is empty),
 * then the connection-tracking settings.  upnp_stop takes the firewall
 * semaphore around its flushes.  0, or -1 when miniupnpd was not started
 * for a bad setting. */
QDUTILS_API int upnp_start(const char *wan);
QDUTILS_API int upnp_stop(void);
QDUTILS_API int upnp_restart(void);

QDUTILS_API int ntp_restart(void);

/* syslogd into /tmp/CPE_LOG, remote to RlogServer with RlogEnable "1".
 * 0, or -1 with a message (nothing started) for a bad server. */
QDUTILS_API int syslog_start(void);
QDUTILS_API int syslog_stop(void);
QDUTILS_API int syslog_restart(void);

/* dhcrelay to DHCPSRelayServer1 when the DHCP server is off and the relay
 * on.  0, or -1 with a message. */
QDUTILS_API int dhcpr_start(void);
QDUTILS_API int dhcpr_stop(void);

/* Forwarding and connection-tracking time-outs in /proc.  0. */
QDUTILS_API int conntrack_start(void);
QDUTILS_API int conntrack_stop(void);
QDUTILS_API int qos_restart(void);

/* 0 when `text` is a host address: at most 15 characters, four decimal
 * parts without leading zeros, each below 256, the last from 1 to 254;
 * else -1. */
QDUTILS_API int check_ip(const char *text);
/* Resolve `name` (digits and dots: in reverse): the first answer goes to
 * DNSResponse and "Success" into /tmp/nslookup.result.  0 or -1. */
QDUTILS_API int nslookup(const char *name);
/* Seconds since the epoch (the device's clock), as a real number; -1 on
 * failure.  sntp_tvtots converts a time of day. */
struct timeval;
QDUTILS_API double sntp_now(void);
QDUTILS_API double sntp_tvtots(const struct timeval *tv);
/* Store the DHCP lease's start and end (DHCPLeaseStartTime/EndTime as
 * seconds, WanCurrentDHCPLeaseStart/End as "Y/MM/DD/ hh:mm:ss").  0, or -1
 * with a message when the time of day cannot be read. */
QDUTILS_API int record_dhcp_lease_time(unsigned int seconds);
/* "00:11:22:aa:bb:cc" becomes "001122aabbcc" in place.  0, or -1 (text
 * unchanged) when it is not six groups of one or two hex digits. */
QDUTILS_API int mac_covert(char *mac);

/* Found list: append "<name>," to AT_Start (names that no longer fit are
 * left out); commit stores it without the last comma in
 * Internet_AT_Start.  0, or -1 when the name did not fit. */
QDUTILS_API int append_AT_Start(const char *name);
QDUTILS_API int AT_Start_commit(void);

/* The WAN checker processes ("uplink_probe 1" in the background, "uplink_probe
 * 2" for the bridge, other types) and the mode detector: kill the first
 * one found (WanCheckPhase "0"), or count them (-1 with a message when the
 * list cannot be read). */
QDUTILS_API int kill_uplink_probe_process_bg(void);
QDUTILS_API int kill_uplink_probe_process_br(void);
QDUTILS_API int check_uplink_probe_process(int type);
QDUTILS_API int check_opmode_sense_process(void);

/* ------------------------------------------------------------------------
 * LAN service, operating modes, boot and stop
 *
 * RouterMode "0" is bridge mode, any other value router mode.  The caller
 * stores the new RouterMode (and WanIPAssignment) before it starts a
 * transition.  The transitions, lan_restart and bridge_restart hold the
 * mode lock (a lock on /var/run/lan_mode.lock, given back by the kernel
 * when its holder dies) for their whole run; the ones a transition runs go
 * on under its hold.  A transition that finds RouterMode no longer its
 * target when it gets the lock does nothing (a message on standard output).
 * Store values that are not of their kind (MAC, address, mask) leave out
 * the step that needs them, with a message on standard output.  0.
 */

/* Boot: switch VLANs, ports, br0 and its address (bridge mode with
 * WanIPAssignment "0": eth2 bridged and bridge_restart(1)). */
QDUTILS_API int lan_init(void);
/* Router mode: LAN firewall, DNS relay, UPnP, DHCP server, NTP, static
 * routes; always the topology responder and rp_filter off. */
QDUTILS_API int lan_service_start(void);
QDUTILS_API int lan_service_stop(void);
QDUTILS_API int lan_start(void); /* = lan_service_start() */
QDUTILS_API int lan_stop(void);  /* = lan_service_stop() */
/* Services stopped, br0's address, the LAN PHYs restarted, ports and
 * bridge by mode, web sessions dropped when `logout` is 1, port range
 * forwarding, WPS, services started. */
QDUTILS_API int lan_restart(int logout);
/* type 0: fall-back address 192.168.11.100/24; 1: the bridge's address
 * (static or by DHCP); 2: the same, called from the web server. */
QDUTILS_API int bridge_restart(int type);
QDUTILS_API int router_to_bridge(void);      /* "RB" */
QDUTILS_API int bridge_to_router(void);      /* "BR" */
QDUTILS_API int bridge_to_router_auto(void); /* "BR" from the mode detector */
/* Wireless (station) bridge, when WIFIApCliEnable is "1" or "2"; stop does
 * nothing when it is "0". */
QDUTILS_API int wds_bridge_start(void);
QDUTILS_API int wds_bridge_stop(void);
/* End of boot: log, button daemon, radios, discovery daemon, LAN services
 * or the bridge, link watcher. */
QDUTILS_API int start_all_services(void);
/* "killall -q -TERM" of every service, in a fixed order; the online form
 * keeps the station client and the link watcher. */
QDUTILS_API int killall_services(void);
QDUTILS_API int killall_services_online(void);
/* DHCPSStaticLease1..DHCPLeaseNum cleared, DHCPLeaseNum "0", committed. */
QDUTILS_API int clearStaticLeases(void);
/* The Region line out of /etc/config/mac.dat and mac.bak. */
QDUTILS_API int clearRegionSetting(void);

/* ------------------------------------------------------------------------
 * Guest port, update alias, content filter
 *
 * The guest radios ra3 and rai3 in br1 with their own subnet (automatic or
 * manual), DHCP pool, isolation rules and daemons.  The guest address must
 * be a host address with a mask of /30 or shorter: otherwise
 * guestport_start says so and sets nothing up (-1).  The rule changes take
 * the firewall semaphore.
 */

QDUTILS_API int guestport_init(void);
QDUTILS_API int guestport_start(void);
QDUTILS_API int guestport_stop(void);
QDUTILS_API int guestport_restart(void);
/* GuestPortAutoIP: "192.168.r.1", "172.31.r.1" or "10.250.r.1" away from
 * the WAN's and the LAN's first octets (r drawn at random); a subnet drawn
 * before that is still of the right family is kept. */
QDUTILS_API int determine_autoIP(void);
/* Appends the pool's first and last host number for the guest address
 * ending in `last` and GuestPortManualMask to the texts in `start` and
 * `end` (the address's first three parts; room for 4 more bytes each).  The
 * pool never holds the router's own address.  0, or -1 (nothing appended)
 * for a mask that is not /1 to /30. */
QDUTILS_API int getGuestPortDHCPrange(int last, char *start, char *end);
/* Isolation rules for GuestPortIP/GuestPortMask (`wan`: the WAN interface
 * of the router-mode masquerade).  start: 0, or -1 when the guest address
 * is not usable. */
QDUTILS_API int start_firewall_guestport(const char *wan);
QDUTILS_API int stop_firewall_guestport(const char *wan);
/* "guest_release <mac> <ip> <mask>" for every client of /proc/SHOW_LOG_MAC. */
QDUTILS_API int free_all_user(void);
/* "add" / "delete": the guests' ping drop towards br0:1's network. */
QDUTILS_API int guestport_ping_to_br0_alias(const char *action);
/* "add" / "delete": the automatic-update alias br0:1 and its DHCP client. */
QDUTILS_API int set_up_br0_alias(const char *action);
QDUTILS_API int startHttpRedirect(void);
QDUTILS_API int stopHttpRedirect(void);
QDUTILS_API int ifilter_start(void);
QDUTILS_API int ifilter_stop(void);
/* Stop, then start when ifilterEnabled is "1". */
QDUTILS_API int ifilter_restart(void);

/* ------------------------------------------------------------------------
 * Wireless: radios, WPS, driver requests, client history
 *
 * Two radios: 2.4 GHz (interfaces ra0..ra3, the keys as named) and 5 GHz
 * (rai0..rai3, the same keys with "_5g" appended; WIFISecMode,
 * WIFIWscConfStatus, WIFIOZMIMode, WPSEnable and the MAC filter list are
 * shared).  SSID slots: 1 is ra0 (main), 3 ra1 (Ozmi / second SSID), 0 ra2,
 * 4 ra3 (guest).
 *
 * DetectWpsForWin7, DetectWpsForWin7_5g and SavewMACConfig run in threads
 * of the button daemon with 16 KiB stacks: they keep no state between
 * calls, copy every store value they read, and the two detectors act on
 * one WPS event once between them.
 */

/* The driver's WPS credential (getWscProfile). */
typedef struct {
    char ssid[33];             /* 1 to 32 bytes and a terminator */
    unsigned short auth;       /* 1 OPEN, 2 WPAPSK, 4 SHARED, 8 WPA, 16 WPA2,
                                * 32 WPA2PSK, 34 WPAPSKWPA2PSK */
    unsigned short encryption; /* 1 NONE, 2 WEP, 4 TKIP, 8 AES, 12 TKIPAES */
    unsigned char key_index;   /* WEP key number 1 to 4 */
    char key[65];              /* up to 64 bytes and a terminator */
} WSC_PROFILE;

/* The driver's associated-station table: 32 entries of 40 bytes, 1280
 * bytes; an entry whose MAC address is all zero is not in use. */
#define WIFI_STA_TABLE_ENTRIES 32
typedef struct {
    unsigned char mac[6];       /* bytes 0-5 */
    unsigned char reserved0[10];
    unsigned char state;        /* byte 16: 3 while associated */
    unsigned char reserved1[7];
    unsigned char phy_mode;     /* byte 24 */
    unsigned char reserved2[15];
} WIFI_STA_ENTRY;
typedef struct {
    WIFI_STA_ENTRY entry[WIFI_STA_TABLE_ENTRIES];
} WIFI_STA_TABLE;

/* Boot and after wireless changes: the driver profiles (radiocfg), each
 * radio that is on brought up and its SSIDs bridged into br0, WPS mode,
 * the MAC filter, the guest SSID, the WPS description files
 * /tmp/wsc_dual_g and /tmp/wsc_dual_a, then the LED controller, the
 * external registrar and the station client.  0. */
QDUTILS_API int wlan_init(void);
/* Both radios off, radio_apply, both radios on.  0. */
QDUTILS_API int wifi_restart(void);
/* IGMP/MLD snooping from WIFIIGMPSnoopEnable and WIFIIGMPAgingTime.  0, or
 * -1 with a message (nothing written) for an aging time that is not a
 * number. */
QDUTILS_API int snooping_restart(void);
/* on 1: WPS on both radios (WPSEnable) and the external registrar
 * (upnp_wps) when WIFIWscExternalRegistrar is "1"; on 0: WPS off and the
 * registrar stopped.  1, or 0 when WPSEnable is 0 or `on` is neither
 * (then "undefine parameter in WPS_Control" and nothing changes). */
QDUTILS_API int WPS_Control(int on);
/* "wsc_kick 1 <pin> &".  0. */
QDUTILS_API int wifi_WPS_start(const char *pin);
/* 120 s, then SaveWPSProfile().  Its result. */
QDUTILS_API int wifi_wps_timer(void);
/* An unconfigured access point (WIFIWscConfStatus 1) configured by WPS:
 * the main SSIDs on, WPA/WPA2-PSK AES with the random keys, committed.  1,
 * or 0 when it was configured already. */
QDUTILS_API int SaveWPSProfile(void);
/* The station link's WPS credentials are stored by the station client
 * (sta_joiner): nothing to do.  0. */
QDUTILS_API int SaveWPSWDSProfile(void);
/* One poll: when an external registrar has configured the unconfigured
 * access point (ra0's WPS state 34, no Ozmi or WPS session of ours), store
 * the credentials of both radios (DetectWpsForWin7) or of the 5 GHz radio
 * (rai0's state; DetectWpsForWin7_5g), mark the access point configured,
 * commit and run radio_apply.  1 when something was stored, else 0. */
QDUTILS_API int DetectWpsForWin7(void);
QDUTILS_API int DetectWpsForWin7_5g(void);
/* The credential of the driver's registrar becomes the main SSID's
 * settings (committed).  1 (also when the driver holds none, or the radio
 * is off), -1 when the request fails. */
QDUTILS_API int SaveRegistrarConfig(void);
/* One pass of the wireless client history /tmp/wMACtmp (/tmp/wMACtmp_5g):
 * "<mac> 0 N 0" for a client first seen now, "<mac> 0 T <n>" for a known
 * one, n the passes since it was last associated; dropped after 60.  0, or
 * -1 when the station table cannot be read or the file written. */
QDUTILS_API int SavewMACConfig(void);
QDUTILS_API int SavewMACConfig_5g(void);
/* The setup button: an Ozmi session (run_ozmi) and/or WPS push button
 * (wsc_kick 2).  1 when something was started, else 0. */
QDUTILS_API int ozmi_wps_trigger(void);
/* The same for the station link: "wsc_kick 3 &".  1, or 0 when a session
 * is running. */
QDUTILS_API int ozmi_wps_wds_trigger(void);
/* The SSID slot whose settings ra0 carries (1 to 3), or 0. */
QDUTILS_API int GetRa0SSIDIdx(void);
QDUTILS_API int GetRa0SSIDIdx_5g(void);
/* The fifteen per-SSID list keys (WIFISsid, WIFIWPAPSK, ...; seven
 * entries, one per driver slot) from their per-slot keys; empty per-slot
 * keys are set to "NULL".  0. */
QDUTILS_API int mergeWIFINvram(void);
QDUTILS_API int mergeWIFINvram_5g(void);
/* The WPS state word of `ifname`, or -1 with "ioctl error" when the
 * request fails. */
QDUTILS_API int getWscStatus(const char *ifname);
/* The WPS credential the driver holds for `ifname`.  0, or -1 with
 * "ioctl error, getWscProfile:<reason>" (also when it holds none). */
QDUTILS_API int getWscProfile(const char *ifname, WSC_PROFILE *out);
/* The first `len` characters of `buf` as lower-case hexadecimal text, two
 * digits a character, in place; `buf` holds 2 * len + 1 bytes.  2 * len, or
 * -1 for a null buffer or a negative length. */
QDUTILS_API int ConvertASCII(char *buf, int len);
/* The associated-station table of ra0 (rai0), cleared first.  0, or -1 with
 * "socket error" or "ioctl error". */
QDUTILS_API int Get_Asociate_MacList(WIFI_STA_TABLE *table);
QDUTILS_API int Get_Asociate_MacList_5g(WIFI_STA_TABLE *table);
/* br0's MAC address as ifconfig shows it (`out`: 18 bytes).  0 or -1. */
QDUTILS_API int getBridgeMAC(char *out);
/* Give br0's MAC address to the Wi-Fi driver (through ra0) or to the
 * Ethernet driver (through vlan0002 when WanAddToBridge is "1", else
 * eth0).  0, or -1 with "ioctl error". */
QDUTILS_API int Send_BridgeMAC_To_WIFI(void);
QDUTILS_API int Send_BridgeMAC_To_ETHERNET(void);
/* Both of the above: 0, or -1 when either failed. */
QDUTILS_API int WLAN_LAN_CONNECT_To_ETHERNET(void);
/* The associated stations of both radios (ra0, then rai0), one MAC address
 * a line ("%02X:..."), into /tmp/wMAC.  0, or -1 when neither table could
 * be read or the file not written. */
QDUTILS_API int get_wireless_mac(void);

#ifdef __cplusplus
}
#endif

#endif /* QD_QDUTILS_H */
