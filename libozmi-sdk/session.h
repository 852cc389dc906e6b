// The sessions that start_server() runs, and how each role reports its end.
//
// The access-point build carries only the access-point session and the
// station build only the station session (OZMI_ROLE_AP / OZMI_ROLE_STA when
// main.cpp is compiled); the engine without main() carries both.
#pragma once

#include "ozmi_sdk.h"

namespace ozmi {

struct RecvMsg;

// --- access point (session_ap.cpp) ---------------------------------------

// -m ap: returns the session result (0 success, 1 internal failure, 2
// time-out, 3 station table full, 4 a second client or a request out of
// order, 15 unusable parameters).
int standalone_ap(const char *ifname);
// The protocol loop: writes the result into info->result; returns 0.
int OZMI_Start(OZMI_INFO *info);
// 0 when the record is usable (or not checked: no message file), else -1;
// prints the record and its first fault to standard output.
int CheckOzmiInfo(OZMI_INFO *info);
// One accepted datagram: 0 go on, 100 complete, -998 a second client or a
// request out of order, -999 station table full.
int DecodeMessage(RecvMsg &m, OZMI_INFO *info);

// --- station (session_sta.cpp) ---------------------------------------------

// The station's session record.
struct OZMI_INFO_STA {
    uInt32 supportSecurity;       // PL_GetMyEncryptLevel(0) | PL_GetMyEncryptLevel(1)
    short retryCount_Comu;        // resends of one request, -1 = 10
    short selectInterval;         // receive wait in seconds, -1 = 2
    uInt32 band_flag;             // 0x2 has 5 GHz, 0x1 has 2.4 GHz
    unsigned int IpAddr;
    char *ifname;
    unsigned char macAddress[6];
    int result;
    STATION_DATA *stationData;    // own name: vendor, " ", product
    PRODUCT_INFO *productInfo;    // from the initial reply
    OZMI_DATA_INFO *secureInfo_11a;
    OZMI_DATA_INFO *secureInfo_11g;
    uInt32 connect_mode;          // which bands the join search looks at
    char *dbgFileName;
};

// -m sta, -m sta_restart: returns the final result (0 success; the protocol
// results 1-10 and 255; 9 nothing stored; 11 the network was not found
// after a complete exchange).
int standalone_sta(const char *ifname);
// The request loop: writes the protocol result into info->result; returns 0.
int OZMI_Start_Sta(OZMI_INFO_STA *info);
// 0 when the record is usable (or not checked: no message file), else -1.
int CheckOzmiInfoSTA(OZMI_INFO_STA *info);
// Stores a received record under section names built from `ifname`: the
// modes named by `request` (either band's bits).  0, or -1 when the record
// holds nothing.
int SaveSecurityDataSTA(uInt32 request, OZMI_DATA_INFO *record, const char *ifname, const char *ap_ifname);
// Stores the joined access point's product texts under
// "p_wireless_<ifname>_<band word>".
void SaveAPdata(const OZMI_INFO_STA *info, const char *ifname, const char *band_word);

// --- both (outcome.cpp) ------------------------------------------------------

// The end of an access-point session: "" on success, "ERROR TimeOut" for
// result 2, "ERROR <result>" otherwise, through PL_SetError and
// PL_Notify_OzmiServerEnd, LED 2 and syslog.
void report_ap(int result);
// The end of a station session: "" on success, else "ERROR <result + 100>",
// through PL_SetError, LED 12 and syslog.
void report_sta(int result);

}  // namespace ozmi
