// The DPL_ wrappers around the platform layer's PL_ callbacks.
//
// Trace of a call (s_odm_debug): an empty line and
//   Call ***** <prototype> ****
// then one line per argument ("\targ<n> <name> = ...") and the result
// ("\treturn ...").
#include <cstdio>

#include "dpl.h"

// The executable may leave out callbacks that its role never needs (the
// access-point daemon has no station callbacks, for one): every callback is
// a weak reference, null when the executable does not define it.
#pragma weak PL_GetVendorName
#pragma weak PL_GetProductName
#pragma weak PL_GetProductVersion
#pragma weak PL_GetAccessPointName
#pragma weak PL_SetKvrnProductName
#pragma weak PL_SetKvrnAccessPointName
#pragma weak PL_SetKvrnVendorName
#pragma weak PL_GetLanMacAddr
#pragma weak PL_Get11aMacAddr
#pragma weak PL_Get11gMacAddr
#pragma weak PL_GetLanIpAddr
#pragma weak PL_GetLanSubNetMask
#pragma weak PL_HasWirelessBand
#pragma weak PL_GetWlan11aIfName
#pragma weak PL_GetWlan11gIfName
#pragma weak PL_GetMyEncryptLevel
#pragma weak PL_GetPrivateWirelessModeName
#pragma weak PL_GetManualSSID
#pragma weak PL_GetManualSecurityMode
#pragma weak PL_GetManualKeyText
#pragma weak PL_GetManualWepSendPrimaryKeyIndex
#pragma weak PL_GetOzmiSSID
#pragma weak PL_GetOzmiSSIDlength
#pragma weak PL_GetOzmiSecurityUsages
#pragma weak PL_GetOzmiKeyText
#pragma weak PL_GetOzmiWepSendPrimaryKeyIndex
#pragma weak PL_SetOzmiSecurityUsagesEx
#pragma weak PL_SetOzmiSecurityUsages
#pragma weak PL_SetOzmiSSIDEx
#pragma weak PL_SetOzmiSSID
#pragma weak PL_SetOzmiKeyTextEx
#pragma weak PL_SetOzmiKeyText
#pragma weak PL_SetOzmiWepSendPrimaryKeyIndexEx
#pragma weak PL_SetOzmiWepSendPrimaryKeyIndex
#pragma weak PL_GetOzmiStationCount
#pragma weak PL_GetOzmiStationEncryptLevelBits
#pragma weak PL_GetOzmiStationMacAddr
#pragma weak PL_GetOzmiStationConnectAllowFlag
#pragma weak PL_GetOzmiStationName
#pragma weak PL_BeginSetOzmiStations
#pragma weak PL_SetOzmiStationEncryptLevelBits
#pragma weak PL_SetOzmiStationMacAddr
#pragma weak PL_SetOzmiStationConnectAllowFlag
#pragma weak PL_SetOzmiStationName
#pragma weak PL_EndSetOzmiStations
#pragma weak PL_IsOzmiMode
#pragma weak PL_Notify_OzmiPacketRecv
#pragma weak PL_Notify_OzmiServerStart
#pragma weak PL_Notify_OzmiServerEnd
#pragma weak PL_SaveWscConfiguredStatus
#pragma weak PL_LightLED
#pragma weak PL_SetError
#pragma weak PL_EndOzmiMain
#pragma weak PL_CheckSecured
#pragma weak PL_GetIndexBySSID
#pragma weak PL_SetScanResults
#pragma weak PL_SetJoinPid

namespace {

// s_odm_debug is read again on every trace call, so setting or clearing it takes effect from the
// next line printed, even in the middle of one wrapper's block.
bool on() { return s_odm_debug != 0; }

// Keeps a null pointer away from printf's %s: a null string argument or buffer is traced as the
// literal text "(null)".
const char *text(const char *s) { return s ? s : "(null)"; }

// Opens one call's trace block, and every later arg or ret line of the same wrapper belongs to it;
// the leading blank line keeps consecutive calls apart in the output.
void call(const char *prototype)
{
    if (on())
        printf("\nCall ***** %s ****\n", prototype);
}

// Integer arguments are printed in hex with at least two digits after a cast to unsigned, so 5
// shows as 0x05 and -1 shows as 0xffffffff.
void arg(int n, const char *name, int v)
{
    if (on())
        printf("\targ%d %s = 0x%02x\n", n, name, static_cast<unsigned>(v));
}

// The '*' before the name marks that the pointed-to text is printed, not the pointer value.
void arg(int n, const char *name, const char *s)
{
    if (on())
        printf("\targ%d *%s = %s\n", n, name, text(s));
}

// Prints exactly six bytes, so a non-null m must point to at least six readable bytes; head and n
// form the label, for example "arg" and 3 give "arg3".
void mac(const char *head, int n, const char *name, const unsigned char *m)
{
    if (!on())
        return;
    if (!m) {
        printf("\t%s%d %s = (null)\n", head, n, name);
        return;
    }
    printf("\t%s%d %s = 0x%02X %02X %02X %02X %02X %02X\n", head, n, name, m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Used for MAC pointers the caller passes in, traced before the callback runs.
void arg_mac(int n, const char *name, const unsigned char *m) { mac("arg", n, name, m); }

// Same six-byte layout as mac, but labelled as a result: it is called after the callback or
// clear_mac has filled the caller's buffer, so it shows what the caller will read.
void ret_mac(const char *name, const unsigned char *m)
{
    if (!on())
        return;
    if (!m)
        printf("\treturn *%s = (null)\n", name);
    else
        printf("\treturn *%s = 0x%02X %02X %02X %02X %02X %02X\n", name, m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Called after the callback or clear has run, so it shows the final buffer contents; for an absent
// callback with a non-null buffer this is an empty string.
void ret_buf(const char *name, const char *s)
{
    if (on())
        printf("\treturn *%s = %s\n", name, text(s));
}

// Returns v unchanged, so a wrapper can trace and return its result in one expression.
int ret_int(int v)
{
    if (on())
        printf("\treturn (int) = 0x%02x\n", static_cast<unsigned>(v));
    return v;
}

// Same pass-through as ret_int, printed with the PL_BOOL label.
PL_BOOL ret_bool(PL_BOOL v)
{
    if (on())
        printf("\treturn (PL_BOOL) = 0x%02x\n", static_cast<unsigned>(v));
    return v;
}

// Unsigned results such as addresses and masks are printed as a full eight hex digits, so an
// absent callback shows 0x00000000.
unsigned int ret_uint(unsigned int v)
{
    if (on())
        printf("\treturn (unsigned int) = 0x%08X\n", v);
    return v;
}

// True when the platform layer does not define the callback.
template <class F>
bool absent(F *callback)
{
    // An undefined weak symbol compares equal to null, and the test depends on that; the note is
    // printed inside the current call's trace block, before any result line.
    if (callback)
        return false;
    if (on())
        printf("\t(not defined by the platform layer)\n");
    return true;
}

// With no callback, a string output is emptied so that the caller reads "" and not leftover bytes;
// a null buffer is left alone.
void clear(char *buf)
{
    if (buf)
        buf[0] = '\0';
}

// With no callback, all six MAC bytes become 0, which ret_mac then traces as 0x00 00 00 00 00 00;
// a null pointer is left alone.
void clear_mac(unsigned char *m)
{
    if (m)
        for (int i = 0; i < 6; ++i)
            m[i] = 0;
}

// Names band numbers for the encrypt-level trace only. Values outside 0..3 are formatted into one
// static buffer, for example 7 gives "unknown(7)", so the returned text stays valid only until the
// next unknown band is formatted.
const char *band_name(int band)
{
    static char other[32];
    switch (band) {
    case 0: return "11A";
    case 1: return "11G";
    case 2: return "11A(auto)";
    case 3: return "11G(auto)";
    }
    snprintf(other, sizeof other, "unknown(%d)", band);
    return other;
}

}  // namespace

// String-getter pattern used by every buffer-filling wrapper: open the trace, either let the
// callback fill the buffer or empty it, then trace the result. No size is passed, so the buffer
// must be as large as the callback writes.
void DPL_GetVendorName(char *a_pBuff)
{
    call("void PL_GetVendorName(char * a_pBuff)");
    if (absent(PL_GetVendorName))
        clear(a_pBuff);
    else
        PL_GetVendorName(a_pBuff);
    ret_buf("a_pBuff", a_pBuff);
}

void DPL_GetProductName(char *a_pBuff)
{
    call("void PL_GetProductName(char * a_pBuff)");
    if (absent(PL_GetProductName))
        clear(a_pBuff);
    else
        PL_GetProductName(a_pBuff);
    ret_buf("a_pBuff", a_pBuff);
}

void DPL_GetProductVersion(char *a_pBuff)
{
    call("void PL_GetProductVersion(char * a_pBuff)");
    if (absent(PL_GetProductVersion))
        clear(a_pBuff);
    else
        PL_GetProductVersion(a_pBuff);
    ret_buf("a_pBuff", a_pBuff);
}

// Setter pattern: all arguments are traced before the callback is looked up, so a missing callback
// still leaves a full trace followed by the "not defined" note, and nothing else happens.
void DPL_SetKvrnProductName(char *a_pSection, char *a_pBuff)
{
    call("void PL_SetKvrnProductName(char *a_pSection, char *a_pBuff)");
    arg(1, "a_pSection", a_pSection);
    arg(2, "a_pBuff", a_pBuff);
    if (!absent(PL_SetKvrnProductName))
        PL_SetKvrnProductName(a_pSection, a_pBuff);
}

void DPL_SetKvrnAccessPointName(char *a_pSection, char *a_pBuff)
{
    call("void PL_SetKvrnAccessPointName(char *a_pSection, char *a_pBuff)");
    arg(1, "a_pSection", a_pSection);
    arg(2, "a_pBuff", a_pBuff);
    if (!absent(PL_SetKvrnAccessPointName))
        PL_SetKvrnAccessPointName(a_pSection, a_pBuff);
}

void DPL_SetKvrnVendorName(char *a_pSection, char *a_pBuff)
{
    call("void PL_SetKvrnVendorName(char *a_pSection, char *a_pBuff)");
    arg(1, "a_pSection", a_pSection);
    arg(2, "a_pBuff", a_pBuff);
    if (!absent(PL_SetKvrnVendorName))
        PL_SetKvrnVendorName(a_pSection, a_pBuff);
}

// MAC getters follow the string-getter pattern with six-byte buffers and clear_mac in place of
// clear.
void DPL_GetLanMacAddr(unsigned char *macLAN)
{
    call("void PL_GetLanMacAddr(unsigned char *macLAN)");
    if (absent(PL_GetLanMacAddr))
        clear_mac(macLAN);
    else
        PL_GetLanMacAddr(macLAN);
    ret_mac("macLAN", macLAN);
}

void DPL_Get11aMacAddr(unsigned char *macA)
{
    call("void PL_Get11aMacAddr(unsigned char *macA)");
    if (absent(PL_Get11aMacAddr))
        clear_mac(macA);
    else
        PL_Get11aMacAddr(macA);
    ret_mac("macA", macA);
}

void DPL_Get11gMacAddr(unsigned char *macG)
{
    call("void PL_Get11gMacAddr(unsigned char *macG)");
    if (absent(PL_Get11gMacAddr))
        clear_mac(macG);
    else
        PL_Get11gMacAddr(macG);
    ret_mac("macG", macG);
}

// The value is forwarded unchanged, and 0 stands for "no callback".
unsigned int DPL_GetLanIpAddr(void)
{
    call("unsigned int PL_GetLanIpAddr(void)");
    return ret_uint(absent(PL_GetLanIpAddr) ? 0 : PL_GetLanIpAddr());
}

unsigned int DPL_GetLanSubNetMask(void)
{
    call("unsigned int PL_GetLanSubNetMask(void)");
    return ret_uint(absent(PL_GetLanSubNetMask) ? 0 : PL_GetLanSubNetMask());
}

// With no callback, the band is reported as not present (0).
PL_BOOL DPL_HasWirelessBand(int a_iBand)
{
    call("PL_BOOL PL_HasWirelessBand(int a_iBand)");
    arg(1, "a_iBand", a_iBand);
    return ret_bool(absent(PL_HasWirelessBand) ? 0 : PL_HasWirelessBand(a_iBand));
}

void DPL_GetWlan11aIfName(char *a_pWirelessIfname)
{
    call("void PL_GetWlan11aIfName(char * a_pWirelessIfname)");
    if (absent(PL_GetWlan11aIfName))
        clear(a_pWirelessIfname);
    else
        PL_GetWlan11aIfName(a_pWirelessIfname);
    ret_buf("a_pWirelessIfname", a_pWirelessIfname);
}

void DPL_GetWlan11gIfName(char *a_pWirelessIfname)
{
    call("void PL_GetWlan11gIfName(char * a_pWirelessIfname)");
    if (absent(PL_GetWlan11gIfName))
        clear(a_pWirelessIfname);
    else
        PL_GetWlan11gIfName(a_pWirelessIfname);
    ret_buf("a_pWirelessIfname", a_pWirelessIfname);
}

// This is the only wrapper that traces its band by name: 0 is printed as "11A" and 3 as
// "11G(auto)", and any other number is printed through band_name's fallback.
uInt32 DPL_GetMyEncryptLevel(int a_iBand)
{
    call("uInt32 PL_GetMyEncryptLevel(int a_iBand)");
    if (on())
        printf("\targ1 a_iBand = %s\n", band_name(a_iBand));
    return ret_uint(absent(PL_GetMyEncryptLevel) ? 0 : PL_GetMyEncryptLevel(a_iBand));
}

// A null interface name is traced as "(null)" but is still passed to the callback as null.
int DPL_GetPrivateWirelessModeName(const char *a_pWirelessIfname)
{
    call("int PL_GetPrivateWirelessModeName(const char * a_pWirelessIfname)");
    arg(1, "a_pWirelessIfname", a_pWirelessIfname);
    return ret_int(absent(PL_GetPrivateWirelessModeName) ? 0 : PL_GetPrivateWirelessModeName(a_pWirelessIfname));
}

// Argument 1 is an output, so only argument 2 is traced before the call, and the buffer appears
// afterwards as the return line.
void DPL_GetManualSSID(char *a_pManualSSID_text, int a_iBand)
{
    call("void PL_GetManualSSID(char * a_pManualSSID_text, int a_iBand)");
    arg(2, "a_iBand", a_iBand);
    if (absent(PL_GetManualSSID))
        clear(a_pManualSSID_text);
    else
        PL_GetManualSSID(a_pManualSSID_text, a_iBand);
    ret_buf("a_pManualSSID_text", a_pManualSSID_text);
}

// With no callback the result is mode 0, indistinguishable in the return value from a callback
// that returns 0.
int DPL_GetManualSecurityMode(int a_iBand)
{
    call("int PL_GetManualSecurityMode(int a_iBand)");
    arg(1, "a_iBand", a_iBand);
    return ret_int(absent(PL_GetManualSecurityMode) ? 0 : PL_GetManualSecurityMode(a_iBand));
}

// Arguments 2 to 4 select which key text the callback writes into argument 1, which is traced only
// after it is filled.
void DPL_GetManualKeyText(char *a_pManualKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber)
{
    call("void PL_GetManualKeyText(char * a_pManualKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber)");
    arg(2, "a_iBand", a_iBand);
    arg(3, "a_iSecurityMode", a_iSecurityMode);
    arg(4, "a_iWepKeyNumber", a_iWepKeyNumber);
    if (absent(PL_GetManualKeyText))
        clear(a_pManualKeyText);
    else
        PL_GetManualKeyText(a_pManualKeyText, a_iBand, a_iSecurityMode, a_iWepKeyNumber);
    ret_buf("a_pManualKeyText", a_pManualKeyText);
}

int DPL_GetManualWepSendPrimaryKeyIndex(int a_iBand)
{
    call("int PL_GetManualWepSendPrimaryKeyIndex(int a_iBand)");
    arg(1, "a_iBand", a_iBand);
    return ret_int(absent(PL_GetManualWepSendPrimaryKeyIndex) ? 0 : PL_GetManualWepSendPrimaryKeyIndex(a_iBand));
}

// The same output-first layout as DPL_GetManualSSID, with the security mode as a further selector.
void DPL_GetOzmiSSID(char *a_pOzmiSSIDText, int a_iBand, int a_iSecurityMode)
{
    call("void PL_GetOzmiSSID(char * a_pOzmiSSIDText, int a_iBand, int a_iSecurityMode)");
    arg(2, "a_iBand", a_iBand);
    arg(3, "a_iSecurityMode", a_iSecurityMode);
    if (absent(PL_GetOzmiSSID))
        clear(a_pOzmiSSIDText);
    else
        PL_GetOzmiSSID(a_pOzmiSSIDText, a_iBand, a_iSecurityMode);
    ret_buf("a_pOzmiSSIDText", a_pOzmiSSIDText);
}

// Returns 0 when the callback is missing, and that matches the empty buffer DPL_GetOzmiSSID leaves
// in the same case.
int DPL_GetOzmiSSIDlength(int a_iBand, int a_iSecurityMode)
{
    call("int PL_GetOzmiSSIDlength(int a_iBand, int a_iSecurityMode)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iSecurityMode", a_iSecurityMode);
    return ret_int(absent(PL_GetOzmiSSIDlength) ? 0 : PL_GetOzmiSSIDlength(a_iBand, a_iSecurityMode));
}

// A missing callback reports the usage as off (0) for every band and mode.
PL_BOOL DPL_GetOzmiSecurityUsages(int a_iBand, int a_iSecurityMode)
{
    call("PL_BOOL PL_GetOzmiSecurityUsages(int a_iBand, int a_iSecurityMode)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iSecurityMode", a_iSecurityMode);
    return ret_bool(absent(PL_GetOzmiSecurityUsages) ? 0 : PL_GetOzmiSecurityUsages(a_iBand, a_iSecurityMode));
}

void DPL_GetOzmiKeyText(char *a_pOzmiKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber)
{
    call("void PL_GetOzmiKeyText(char * a_pOzmiKeyText, int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber)");
    arg(2, "a_iBand", a_iBand);
    arg(3, "a_iSecurityMode", a_iSecurityMode);
    arg(4, "a_iWepKeyNumber", a_iWepKeyNumber);
    if (absent(PL_GetOzmiKeyText))
        clear(a_pOzmiKeyText);
    else
        PL_GetOzmiKeyText(a_pOzmiKeyText, a_iBand, a_iSecurityMode, a_iWepKeyNumber);
    ret_buf("a_pOzmiKeyText", a_pOzmiKeyText);
}

// The ternary is split across two lines only for width; the logic is the same as the other int
// getters.
int DPL_GetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode)
{
    call("int PL_GetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iSecurityMode", a_iSecurityMode);
    return ret_int(absent(PL_GetOzmiWepSendPrimaryKeyIndex) ? 0
                                                            : PL_GetOzmiWepSendPrimaryKeyIndex(a_iBand, a_iSecurityMode));
}

// The Ex setters take a section name where the plain ones take a band number. Each is forwarded
// only to its own callback; neither variant falls back to the other.
void DPL_SetOzmiSecurityUsagesEx(const char *a_pSecName, const char *a_pEncyptLevelName)
{
    call("void PL_SetOzmiSecurityUsagesEx(const char *a_pSecName, const char *a_pEncyptLevelName)");
    arg(1, "a_pSecName", a_pSecName);
    arg(2, "a_pEncyptLevelName", a_pEncyptLevelName);
    if (!absent(PL_SetOzmiSecurityUsagesEx))
        PL_SetOzmiSecurityUsagesEx(a_pSecName, a_pEncyptLevelName);
}

// The four flags are printed only when tracing is on and the array pointer is non-null; the
// pointer itself is passed through unchanged, null included.
void DPL_SetOzmiSecurityUsages(int a_iBand, PL_BOOL a_iSecurityUsages[4])
{
    call("void PL_SetOzmiSecurityUsages(int a_iBand, PL_BOOL a_iSecurityUsages[4])");
    arg(1, "a_iBand", a_iBand);
    if (on() && a_iSecurityUsages)
        for (int i = 0; i < 4; ++i)
            printf("\targ2 a_iSecurityUsages[%d] = 0x%02x\n", i, static_cast<unsigned>(a_iSecurityUsages[i]));
    if (!absent(PL_SetOzmiSecurityUsages))
        PL_SetOzmiSecurityUsages(a_iBand, a_iSecurityUsages);
}

// Arguments are traced in callback order, with the integer security mode in hex between the two
// strings.
void DPL_SetOzmiSSIDEx(const char *a_pOzmiSecName, int a_iSecurityMode, const char *a_pOzmiSSIDText)
{
    call("void PL_SetOzmiSSIDEx(const char *a_pOzmiSecName, int a_iSecurityMode, const char * a_pOzmiSSIDText)");
    arg(1, "a_pOzmiSecName", a_pOzmiSecName);
    arg(2, "a_iSecurityMode", a_iSecurityMode);
    arg(3, "a_pOzmiSSIDText", a_pOzmiSSIDText);
    if (!absent(PL_SetOzmiSSIDEx))
        PL_SetOzmiSSIDEx(a_pOzmiSecName, a_iSecurityMode, a_pOzmiSSIDText);
}

void DPL_SetOzmiSSID(int a_iBand, int a_iSecurityMode, const char *a_pOzmiSSIDText)
{
    call("void PL_SetOzmiSSID(int a_iBand, int a_iSecurityMode, const char * a_pOzmiSSIDText)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iSecurityMode", a_iSecurityMode);
    arg(3, "a_pOzmiSSIDText", a_pOzmiSSIDText);
    if (!absent(PL_SetOzmiSSID))
        PL_SetOzmiSSID(a_iBand, a_iSecurityMode, a_pOzmiSSIDText);
}

// The prototype string is split into two literals that the compiler joins, so the trace still
// prints it on one line.
void DPL_SetOzmiKeyTextEx(const char *a_pOzmiSecName, int a_iSecurityMode, int a_iWepKeyNumber,
                          const char *a_pOzmiKeyText)
{
    call("void PL_SetOzmiKeyTextEx(const char *a_pOzmiSecName, int a_iSecurityMode, int a_iWepKeyNumber, "
         "const char * a_pOzmiKeyText)");
    arg(1, "a_pOzmiSecName", a_pOzmiSecName);
    arg(2, "a_iSecurityMode", a_iSecurityMode);
    arg(3, "a_iWepKeyNumber", a_iWepKeyNumber);
    arg(4, "a_pOzmiKeyText", a_pOzmiKeyText);
    if (!absent(PL_SetOzmiKeyTextEx))
        PL_SetOzmiKeyTextEx(a_pOzmiSecName, a_iSecurityMode, a_iWepKeyNumber, a_pOzmiKeyText);
}

// Mirrors DPL_SetOzmiKeyTextEx with a band number in place of the section name.
void DPL_SetOzmiKeyText(int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber, const char *a_pOzmiKeyText)
{
    call("void PL_SetOzmiKeyText(int a_iBand, int a_iSecurityMode, int a_iWepKeyNumber, const char * a_pOzmiKeyText)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iSecurityMode", a_iSecurityMode);
    arg(3, "a_iWepKeyNumber", a_iWepKeyNumber);
    arg(4, "a_pOzmiKeyText", a_pOzmiKeyText);
    if (!absent(PL_SetOzmiKeyText))
        PL_SetOzmiKeyText(a_iBand, a_iSecurityMode, a_iWepKeyNumber, a_pOzmiKeyText);
}

void DPL_SetOzmiWepSendPrimaryKeyIndexEx(const char *a_pOzmiSecName, int a_iSecurityMode,
                                         int a_iWepSendPrimaryKeyIndex)
{
    call("void PL_SetOzmiWepSendPrimaryKeyIndexEx(const char *a_pOzmiSecName, int a_iSecurityMode, "
         "int a_iWepSendPrimaryKeyIndex)");
    arg(1, "a_pOzmiSecName", a_pOzmiSecName);
    arg(2, "a_iSecurityMode", a_iSecurityMode);
    arg(3, "a_iWepSendPrimaryKeyIndex", a_iWepSendPrimaryKeyIndex);
    if (!absent(PL_SetOzmiWepSendPrimaryKeyIndexEx))
        PL_SetOzmiWepSendPrimaryKeyIndexEx(a_pOzmiSecName, a_iSecurityMode, a_iWepSendPrimaryKeyIndex);
}

// Plain-band counterpart of the Ex variant above; each forwards only to its own callback.
void DPL_SetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode, int a_iWepSendPrimaryKeyIndex)
{
    call("void PL_SetOzmiWepSendPrimaryKeyIndex(int a_iBand, int a_iSecurityMode, int a_iWepSendPrimaryKeyIndex)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iSecurityMode", a_iSecurityMode);
    arg(3, "a_iWepSendPrimaryKeyIndex", a_iWepSendPrimaryKeyIndex);
    if (!absent(PL_SetOzmiWepSendPrimaryKeyIndex))
        PL_SetOzmiWepSendPrimaryKeyIndex(a_iBand, a_iSecurityMode, a_iWepSendPrimaryKeyIndex);
}

// With no callback, a band reports zero stations, so a caller looping from 0 to the count reads no
// station entries.
int DPL_GetOzmiStationCount(int a_iBand)
{
    call("int PL_GetOzmiStationCount(int a_iBand)");
    arg(1, "a_iBand", a_iBand);
    return ret_int(absent(PL_GetOzmiStationCount) ? 0 : PL_GetOzmiStationCount(a_iBand));
}

// Station numbers are passed through unchecked, so the range is whatever the callback accepts.
int DPL_GetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber)
{
    call("int PL_GetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iOzmiStationNumber", a_iOzmiStationNumber);
    return ret_int(absent(PL_GetOzmiStationEncryptLevelBits)
                       ? 0
                       : PL_GetOzmiStationEncryptLevelBits(a_iBand, a_iOzmiStationNumber));
}

// Output-first like the other getters: the six-byte buffer is zeroed when the callback is missing
// and traced as the return.
void DPL_GetOzmiStationMacAddr(unsigned char *a_pMacAddr, int a_iBand, int a_iOzmiStationNumber)
{
    call("void PL_GetOzmiStationMacAddr(unsigned char * a_pMacAddr, int a_iBand, int a_iOzmiStationNumber)");
    arg(2, "a_iBand", a_iBand);
    arg(3, "a_iOzmiStationNumber", a_iOzmiStationNumber);
    if (absent(PL_GetOzmiStationMacAddr))
        clear_mac(a_pMacAddr);
    else
        PL_GetOzmiStationMacAddr(a_pMacAddr, a_iBand, a_iOzmiStationNumber);
    ret_mac("a_pMacAddr", a_pMacAddr);
}

// A missing callback reports every station as not allowed (0).
PL_BOOL DPL_GetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber)
{
    call("PL_BOOL PL_GetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iOzmiStationNumber", a_iOzmiStationNumber);
    return ret_bool(absent(PL_GetOzmiStationConnectAllowFlag)
                        ? 0
                        : PL_GetOzmiStationConnectAllowFlag(a_iBand, a_iOzmiStationNumber));
}

void DPL_GetOzmiStationName(char *a_pName, int a_iBand, int a_iOzmiStationNumber)
{
    call("void PL_GetOzmiStationName(char * a_pName, int a_iBand, int a_iOzmiStationNumber)");
    arg(2, "a_iBand", a_iBand);
    arg(3, "a_iOzmiStationNumber", a_iOzmiStationNumber);
    if (absent(PL_GetOzmiStationName))
        clear(a_pName);
    else
        PL_GetOzmiStationName(a_pName, a_iBand, a_iOzmiStationNumber);
    ret_buf("a_pName", a_pName);
}

// Begin, the per-station setters and End are forwarded one by one; the wrapper does not track or
// enforce their order.
void DPL_BeginSetOzmiStations(int a_iBand, int a_iOzmiStationCount)
{
    call("void PL_BeginSetOzmiStations(int a_iBand, int a_iOzmiStationCount)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iOzmiStationCount", a_iOzmiStationCount);
    if (!absent(PL_BeginSetOzmiStations))
        PL_BeginSetOzmiStations(a_iBand, a_iOzmiStationCount);
}

void DPL_SetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber, int a_iEncryptLevelBits)
{
    call("void PL_SetOzmiStationEncryptLevelBits(int a_iBand, int a_iOzmiStationNumber, int a_iEncryptLevelBits)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iOzmiStationNumber", a_iOzmiStationNumber);
    arg(3, "a_iEncryptLevelBits", a_iEncryptLevelBits);
    if (!absent(PL_SetOzmiStationEncryptLevelBits))
        PL_SetOzmiStationEncryptLevelBits(a_iBand, a_iOzmiStationNumber, a_iEncryptLevelBits);
}

// A non-null MAC is traced as six bytes before the callback, so it must hold at least six.
void DPL_SetOzmiStationMacAddr(int a_iBand, int a_iOzmiStationNumber, const unsigned char *a_pMacAddr)
{
    call("void PL_SetOzmiStationMacAddr(int a_iBand, int a_iOzmiStationNumber, const unsigned char * a_pMacAddr)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iOzmiStationNumber", a_iOzmiStationNumber);
    arg_mac(3, "a_pMacAddr", a_pMacAddr);
    if (!absent(PL_SetOzmiStationMacAddr))
        PL_SetOzmiStationMacAddr(a_iBand, a_iOzmiStationNumber, a_pMacAddr);
}

// The flag is traced as an integer in hex, so a true value shows as 0x01 only if PL_BOOL true is
// 1.
void DPL_SetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber, PL_BOOL a_bRetConnectAllowFlag)
{
    call("void PL_SetOzmiStationConnectAllowFlag(int a_iBand, int a_iOzmiStationNumber, "
         "PL_BOOL a_bRetConnectAllowFlag)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iOzmiStationNumber", a_iOzmiStationNumber);
    arg(3, "a_bRetConnectAllowFlag", a_bRetConnectAllowFlag);
    if (!absent(PL_SetOzmiStationConnectAllowFlag))
        PL_SetOzmiStationConnectAllowFlag(a_iBand, a_iOzmiStationNumber, a_bRetConnectAllowFlag);
}

void DPL_SetOzmiStationName(int a_iBand, int a_iOzmiStationNumber, const char *a_pName)
{
    call("void PL_SetOzmiStationName(int a_iBand, int a_iOzmiStationNumber, const char * a_pName)");
    arg(1, "a_iBand", a_iBand);
    arg(2, "a_iOzmiStationNumber", a_iOzmiStationNumber);
    arg(3, "a_pName", a_pName);
    if (!absent(PL_SetOzmiStationName))
        PL_SetOzmiStationName(a_iBand, a_iOzmiStationNumber, a_pName);
}

void DPL_EndSetOzmiStations(int a_iBand)
{
    call("void PL_EndSetOzmiStations(int a_iBand)");
    arg(1, "a_iBand", a_iBand);
    if (!absent(PL_EndSetOzmiStations))
        PL_EndSetOzmiStations(a_iBand);
}

// With no callback, the mode is reported as off (0).
PL_BOOL DPL_IsOzmiMode(void)
{
    call("void PL_IsOzmiMode(void)");
    return ret_bool(absent(PL_IsOzmiMode) ? 0 : PL_IsOzmiMode());
}

// A non-null a_pMac is read as six bytes for the trace, and a null one is traced as "(null)" and
// then forwarded.
void DPL_Notify_OzmiPacketRecv(int a_iPktType, unsigned char *a_pMac)
{
    call("void PL_Notify_OzmiPacketRecv(int a_iPktType, unsigned char *a_pMac)");
    arg(1, "a_iPktType", a_iPktType);
    arg_mac(2, "a_pMac", a_pMac);
    if (!absent(PL_Notify_OzmiPacketRecv))
        PL_Notify_OzmiPacketRecv(a_iPktType, a_pMac);
}

void DPL_Notify_OzmiServerStart(void)
{
    call("void PL_Notify_OzmiServerStart(void)");
    if (!absent(PL_Notify_OzmiServerStart))
        PL_Notify_OzmiServerStart();
}

// The message may be null; it is traced as "(null)" and passed on unchanged.
void DPL_Notify_OzmiServerEnd(const char *a_pErrorMessage)
{
    call("void PL_Notify_OzmiServerEnd(const char * a_pErrorMessage)");
    arg(1, "a_pErrorMessage", a_pErrorMessage);
    if (!absent(PL_Notify_OzmiServerEnd))
        PL_Notify_OzmiServerEnd(a_pErrorMessage);
}

void DPL_SaveWscConfiguredStatus(int iBand)
{
    call("void PL_SaveWscConfiguredStatus(int iBand)");
    arg(1, "iBand", iBand);
    if (!absent(PL_SaveWscConfiguredStatus))
        PL_SaveWscConfiguredStatus(iBand);
}

// Both LED arguments are forwarded as raw integers; their meaning belongs to the callback.
void DPL_LightLED(int a_iLedId, int a_iAction)
{
    call("void PL_LightLED(int a_iLedId, int a_iAction)");
    arg(1, "a_iLedId", a_iLedId);
    arg(2, "a_iAction", a_iAction);
    if (!absent(PL_LightLED))
        PL_LightLED(a_iLedId, a_iAction);
}

// Only forwarded and traced; the engine keeps no copy of the message here.
void DPL_SetError(const char *a_pErrorMessage)
{
    call("void PL_SetError(const char * a_pErrorMessage)");
    arg(1, "a_pErrorMessage", a_pErrorMessage);
    if (!absent(PL_SetError))
        PL_SetError(a_pErrorMessage);
}

void DPL_EndOzmiMain(char *a_pIfname)
{
    call("void PL_EndOzmiMain(char *a_pIfname)");
    arg(1, "a_pIfname", a_pIfname);
    if (!absent(PL_EndOzmiMain))
        PL_EndOzmiMain(a_pIfname);
}

// With no callback, the link is reported as not secured (0).
PL_BOOL DPL_CheckSecured(void)
{
    call("PL_BOOL PL_CheckSecured(void)");
    return ret_bool(absent(PL_CheckSecured) ? 0 : PL_CheckSecured());
}

int DPL_GetIndexBySSID(const char *a_pIfname, const char *a_pSsid)
{
    call("int PL_GetIndexBySSID(const char *a_pIfname, const char *a_pSsid)");
    arg(1, "a_pIfname", a_pIfname);
    arg(2, "a_pSsid", a_pSsid);
    // Absent: the SSID is never found.
    return ret_int(absent(PL_GetIndexBySSID) ? -1 : PL_GetIndexBySSID(a_pIfname, a_pSsid));
}

// Returns 0 when the callback is missing, the same value a callback may return, so 0 alone does
// not show whether scanning happened.
int DPL_SetScanResults(const char *a_pIfname)
{
    call("int PL_SetScanResults(const char *a_pIfname)");
    arg(1, "a_pIfname", a_pIfname);
    return ret_int(absent(PL_SetScanResults) ? 0 : PL_SetScanResults(a_pIfname));
}

// The pid is traced in hex like other integers, so 1234 shows as 0x4d2.
void DPL_SetJoinPid(int a_iPid, char *a_cWlan)
{
    call("void PL_SetJoinPid(int a_iPid, char *a_cWlan)");
    arg(1, "a_iPid", a_iPid);
    arg(2, "a_cWlan", a_cWlan);
    if (!absent(PL_SetJoinPid))
        PL_SetJoinPid(a_iPid, a_cWlan);
}

namespace ozmi {

// No trace is written and absent() is not used. With no callback the buffer is emptied, and a null
// buffer is passed to the callback as is when one exists.
void get_access_point_name(char *a_pBuff)
{
    if (PL_GetAccessPointName)
        PL_GetAccessPointName(a_pBuff);
    else if (a_pBuff)
        a_pBuff[0] = '\0';
}

}  // namespace ozmi
