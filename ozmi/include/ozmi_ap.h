/*
 * ozmi: the access-point daemon of the one-touch setup.  Its main() and
 * protocol engine come from the access-point build of libozmi-sdk; the
 * daemon supplies the PL_ callbacks (ozmi_sdk.h) and exports the working
 * data below.
 *
 * Bands: 0 = 5 GHz (keys with "_5g", interface rai1), 1 = 2.4 GHz (ra1).
 */
#ifndef OZMI_AP_H
#define OZMI_AP_H

#include "ozmi_sdk.h"
#include "qdutils.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OZMI_AP_API __attribute__((visibility("default")))

/* A station that an earlier session gave settings to. */
typedef struct {
    char mac[20];          /* colon form from the store, 12 digits from the engine */
    char name[128];
    unsigned char level;   /* encrypt-level bits */
    unsigned char allow;   /* 1 connection allowed */
    char mode[10];         /* "802.11b", "802.11g", "802.11a", "802.11n", "UNKNOW" */
} OzmiStaRecord;

OZMI_AP_API extern OzmiStaRecord ozmi_sta_info[24];     /* 2.4 GHz */
OZMI_AP_API extern OzmiStaRecord ozmi_sta_info_5g[24];  /* 5 GHz */
/* The driver's associated-station tables of ra0 and rai0. */
OZMI_AP_API extern WIFI_STA_TABLE sta_list_table;
OZMI_AP_API extern WIFI_STA_TABLE sta_list_table_5g;
/* 0 at session start, 1 once the engine has reported security usages. */
OZMI_AP_API extern int set_security_by_ozmi;

/* The WEP settings saved at session start, put back at its end; each is
 * mirrored into the store key of its name with "_tmp" (5 GHz "_tmp_5g"). */
#define OZMI_SAVED_WEP(sfx)                                                              \
    OZMI_AP_API extern char wep_ssid##sfx[50];                                           \
    OZMI_AP_API extern char wep_key1##sfx[40], wep_key2##sfx[40], wep_key3##sfx[40],     \
        wep_key4##sfx[40];                                                               \
    OZMI_AP_API extern char wep_key1_3##sfx[40], wep_key2_3##sfx[40], wep_key3_3##sfx[40], \
        wep_key4_3##sfx[40];                                                             \
    OZMI_AP_API extern char wep_key1_4##sfx[40], wep_key2_4##sfx[40], wep_key3_4##sfx[40], \
        wep_key4_4##sfx[40];                                                             \
    OZMI_AP_API extern char wep_keyType3_1##sfx[2], wep_keyType3_2##sfx[2],              \
        wep_keyType3_3##sfx[2], wep_keyType3_4##sfx[2];                                  \
    OZMI_AP_API extern char wep_keyType4_1##sfx[2], wep_keyType4_2##sfx[2],              \
        wep_keyType4_3##sfx[2], wep_keyType4_4##sfx[2];                                  \
    OZMI_AP_API extern char wepKeyIndex##sfx[3];
OZMI_SAVED_WEP()
OZMI_SAVED_WEP(_5g)
#undef OZMI_SAVED_WEP

#ifdef __cplusplus
}
#endif

#endif /* OZMI_AP_H */
