// The engine's calls into the platform layer: one DPL_ wrapper per PL_
// callback, same arguments and result, traced when s_odm_debug is set.
// A callback the executable does not define is skipped: buffers are left
// empty and the result is 0 (PL_GetIndexBySSID: -1, nothing found).
#pragma once

#include "ozmi_sdk.h"

// String getters write into a caller buffer whose size only the callback knows, so the caller must
// allocate what the platform layer writes.
void DPL_GetVendorName(char *a_pBuff);
void DPL_GetProductName(char *a_pBuff);
void DPL_GetProductVersion(char *a_pBuff);
void DPL_SetKvrnProductName(char *a_pSection, char *a_pBuff);
void DPL_SetKvrnAccessPointName(char *a_pSection, char *a_pBuff);
void DPL_SetKvrnVendorName(char *a_pSection, char *a_pBuff);
// The three MAC getters each write exactly six bytes into the caller's buffer.
void DPL_GetLanMacAddr(unsigned char *macLAN);
void DPL_Get11aMacAddr(unsigned char *macA);
void DPL_Get11gMacAddr(unsigned char *macG);
// The 32-bit value is returned exactly as the callback gives it; no byte-order conversion happens
// here.
unsigned int DPL_GetLanIpAddr(void);
unsigned int DPL_GetLanSubNetMask(void);
// Band numbers 0 to 3 are the ones the trace names, as 11A, 11G and their auto forms.
PL_BOOL DPL_HasWirelessBand(int a_iBand);
void DPL_GetWlan11aIfName(char *a_pWirelessIfname);
void DPL_GetWlan11gIfName(char *a_pWirelessIfname);
uInt32 DPL_GetMyEncryptLevel(int a_iBand);
int DPL_GetPrivateWirelessModeName(const char *a_pWirelessIfname);
void DPL_GetManualSSID(char *a_pManualSSID_text, int a_iBand);
int DPL_GetManualSecurityMode(int a_iBand);
void DPL_GetManualKeyText(char *a_pManualKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber);
int DPL_GetManualWepSendPrimaryKeyIndex(int a_iBand);
void DPL_GetOzmiSSID(char *a_pOzmiSSIDText, int a_iBand, int a_iSecurityMode);
int DPL_GetOzmiSSIDlength(int a_iBand, int a_iSecurityMode);
PL_BOOL DPL_GetOzmiSecurityUsages(int a_iBand, int a_iSecurityMode);
void DPL_GetOzmiKeyText(char *a_pOzmiKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber);
int DPL_GetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode);
void DPL_SetOzmiSecurityUsagesEx(const char *a_pSecName, const char *a_pEncyptLevelName);
// The array is read for tracing only when it is non-null and tracing is on, and then exactly four
// entries are read.
void DPL_SetOzmiSecurityUsages(int a_iBand, PL_BOOL a_iSecurityUsages[4]);
void DPL_SetOzmiSSIDEx(const char *a_pOzmiSecName, int a_iSecurityMode, const char *a_pOzmiSSIDText);
void DPL_SetOzmiSSID(int a_iBand, int a_iSecurityMode, const char *a_pOzmiSSIDText);
// The Ex setters address settings by section name and never fall back to the band-numbered
// setters.
void DPL_SetOzmiKeyTextEx(const char *a_pOzmiSecName, int a_iSecurityMode, int a_iWepKeyNumber,
                          const char *a_pOzmiKeyText);
void DPL_SetOzmiKeyText(int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber, const char *a_pOzmiKeyText);
void DPL_SetOzmiWepSendPrimaryKeyIndexEx(const char *a_pOzmiSecName, int a_iSecurityMode,
                                         int a_iWepSendPrimaryKeyIndex);
void DPL_SetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode, int a_iWepSendPrimaryKeyIndex);
// The count bounds the station numbers a caller passes to the per-station getters below; the
// wrappers never check that range.
int DPL_GetOzmiStationCount(int a_iBand);
int DPL_GetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber);
void DPL_GetOzmiStationMacAddr(unsigned char *a_pMacAddr, int a_iBand, int a_iOzmiStationNumber);
PL_BOOL DPL_GetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber);
void DPL_GetOzmiStationName(char *a_pName, int a_iBand, int a_iOzmiStationNumber);
// The begin call, the per-station setters and DPL_EndSetOzmiStations are forwarded in whatever
// order the engine calls them.
void DPL_BeginSetOzmiStations(int a_iBand, int a_iOzmiStationCount);
void DPL_SetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber, int a_iEncryptLevelBits);
// A non-null MAC must hold six bytes, because the trace reads all six before forwarding.
void DPL_SetOzmiStationMacAddr(int a_iBand, int a_iOzmiStationNumber, const unsigned char *a_pMacAddr);
void DPL_SetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber, PL_BOOL a_bRetConnectAllowFlag);
void DPL_SetOzmiStationName(int a_iBand, int a_iOzmiStationNumber, const char *a_pName);
void DPL_EndSetOzmiStations(int a_iBand);
PL_BOOL DPL_IsOzmiMode(void);
// A non-null MAC is read as six bytes for the trace before the notification is forwarded.
void DPL_Notify_OzmiPacketRecv(int a_iPktType, unsigned char *a_pMac);
void DPL_Notify_OzmiServerStart(void);
void DPL_Notify_OzmiServerEnd(const char *a_pErrorMessage);
void DPL_SaveWscConfiguredStatus(int iBand);
void DPL_LightLED(int a_iLedId, int a_iAction);
void DPL_SetError(const char *a_pErrorMessage);
void DPL_EndOzmiMain(char *a_pIfname);
// A false result stands both for "not secured" and for "no callback".
PL_BOOL DPL_CheckSecured(void);
// The -1 for an absent callback cannot be told apart from a callback that finds no match.
int DPL_GetIndexBySSID(const char *a_pIfname, const char *a_pSsid);
int DPL_SetScanResults(const char *a_pIfname);
void DPL_SetJoinPid(int a_iPid, char *a_cWlan);

namespace ozmi {
// PL_GetAccessPointName has no wrapper and no trace; this only checks that
// the platform layer defines it.
void get_access_point_name(char *a_pBuff);
}  // namespace ozmi
