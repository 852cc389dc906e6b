// The access point's table of stations that have been given settings: one
// entry per station MAC for both bands, loaded from the platform layer
// before a session, extended by the station-name attribute of an initial
// request, and stored back per band after a successful session.
#include <cstring>

#include "dpl.h"
#include "secdata.h"
#include "trace.h"

// Every trace line from this file carries the same module tag passed to OZMI_TRACE.
#define STA_TRACE(...) OZMI_TRACE("OZMIdataOperation", __VA_ARGS__)

namespace {

// Linear search over the first count entries by the 6-byte MAC. A duplicate MAC resolves to its
// first entry, and a count of zero or less finds nothing.
STA_DATA *find(STA_DATA *table, int count, const unsigned char *mac)
{
    for (int i = 0; i < count; ++i)
        if (memcmp(table[i].MacAddr, mac, 6) == 0)
            return &table[i];
    return nullptr;
}

void set_name(STA_DATA *entry, const char *name, size_t limit)
{
    // The length is capped at limit, or at one byte less than the field if limit is not smaller
    // than the field, so the last byte always stays zero. A null name gives length 0 and clears
    // the entry's name. For example, limit 5 with "KITCHEN" stores "KITCH".
    size_t n = name ? strnlen(name, limit < sizeof entry->StaName ? limit : sizeof entry->StaName - 1) : 0;
    // The whole field is zeroed first, so the copy needs no terminator and no tail of a longer old
    // name survives.
    memset(entry->StaName, 0, sizeof entry->StaName);
    if (n > 0)
        memcpy(entry->StaName, name, n);
}

// An Ethernet converter that has both bands ("AG") in its name.
bool dual_band_converter(const char *name)
{
    // Either marker counts, but "AG" must also appear somewhere in the name: "Box(EC)AG" matches,
    // "Box(EC)" does not.
    return (strstr(name, "(EthernetConverter)") || strstr(name, "(EC)")) && strstr(name, "AG");
}

}  // namespace

extern "C" {

// Merges the stations the platform stores for one band into the first count entries, with room for
// max, and returns the new count. Calling it once per band leaves one entry per MAC holding both
// bands' bits.
int LoadStaData(STA_DATA *table, int max, int count, int band)
{
    // With no table or no room, nothing is read; a negative count is reported as 0.
    if (!table || max <= 0)
        return count < 0 ? 0 : count;
    // Clamps the incoming count into 0..max before any entry is looked at.
    if (count < 0)
        count = 0;
    if (count > max)
        count = max;
    int stored = DPL_GetOzmiStationCount(band);
    for (int s = 0; s < stored; ++s) {
        // 11A bits are moved up one byte so both bands can share EncryptLevel: 0x05 read for 11A
        // becomes 0x0500, while 11G bits stay in the low byte.
        uint32_t level = static_cast<uint32_t>(DPL_GetOzmiStationEncryptLevelBits(band, s));
        if (band == OZMI_BAND_11A)
            level <<= 8;
        unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
        DPL_GetOzmiStationMacAddr(mac, band, s);
        if (STA_DATA *e = find(table, count, mac)) {
            // Also when the table is full: a station listed on both bands
            // keeps the bits of both.
            e->EncryptLevel |= level;
            PL_BOOL allow = DPL_GetOzmiStationConnectAllowFlag(band, s);
            // The connection stays allowed only if every band that lists the station allows it
            // (logical AND across bands).
            e->ConnectAllow = (e->ConnectAllow && allow) ? 1 : 0;
            continue;
        }
        // New stations beyond capacity are dropped with a trace, while known ones above are still
        // merged.
        if (count >= max) {
            STA_TRACE("band %d station %d: table full", band, s);
            continue;
        }
        STA_DATA *e = &table[count++];
        memset(e, 0, sizeof *e);
        memcpy(e->MacAddr, mac, 6);
        char name[OZMI_STA_NAME_READ];
        memset(name, 0, sizeof name);
        // The buffer is zeroed, and set_name gets a limit of one byte less than the buffer, so
        // strnlen never reads past the buffer.
        DPL_GetOzmiStationName(name, band, s);
        set_name(e, name, sizeof name - 1);
        e->EncryptLevel = level;
        e->ConnectAllow = DPL_GetOzmiStationConnectAllowFlag(band, s) ? 1 : 0;
    }
    STA_TRACE("band %d: DataCount = %d", band, count);
    return count;
}

// Rewrites one band's whole station list from the table between Begin and End calls. A null table
// or negative count writes an empty list. Each entry's two-byte level is reduced to that band's
// byte, masked by this access point's own levels.
void SaveStaData(const STA_DATA *table, int count, int band)
{
    if (!table || count < 0)
        count = 0;
    // my_g is used against the low (11G) byte of a level and my_a against the high (11A) byte.
    uint32_t my_g = DPL_GetMyEncryptLevel(OZMI_BAND_11G);
    uint32_t my_a = DPL_GetMyEncryptLevel(OZMI_BAND_11A);
    DPL_BeginSetOzmiStations(band, count);
    for (int s = 0; s < count; ++s) {
        const STA_DATA &e = table[s];
        char name[OZMI_NAME_SIZE];
        // The copy is forced to end in a zero byte before it is used as a string.
        memcpy(name, e.StaName, sizeof name);
        name[sizeof name - 1] = '\0';
        DPL_SetOzmiStationMacAddr(band, s, e.MacAddr);
        DPL_SetOzmiStationName(band, s, name);
        uint32_t level = e.EncryptLevel;
        // For a dual-band converter, a level with nothing in common with my_g gets its 11A byte
        // copied down into the 11G byte. Failing that, a level with nothing in common with my_a
        // gets its 11G byte copied up.
        if (dual_band_converter(name)) {
            // Settings of one band serve the other band as well.
            if (!(level & my_g))
                level |= (level & OZMI_LEVEL_11A) >> 8;
            else if (!(level & my_a))
                level |= (level & OZMI_LEVEL_11G) << 8;
        }
        // The 11A case shifts its masked bits back down by 8, undoing the shift applied in
        // LoadStaData.
        uint32_t bits = band == OZMI_BAND_11G ? (level & my_g) : (level & my_a) >> 8;
        DPL_SetOzmiStationEncryptLevelBits(band, s, static_cast<int>(bits));
        DPL_SetOzmiStationConnectAllowFlag(band, s, e.ConnectAllow);
    }
    DPL_EndSetOzmiStations(band);
}

// Records the station of an initial request in the table, with *count as the in/out entry count.
// Returns -1 for a null mac, table or count, 1 when the station is new but the table is full
// (nothing changes), and 0 otherwise.
int GetStalist(const unsigned char *mac, STA_DATA *table, int *count, int max, const STATION_DATA *name)
{
    if (!mac || !table || !count)
        return -1;
    // The name text is used only when dataLen is positive, and it is cut at dataLen even without a
    // terminator. An absent name clears the stored name.
    const char *text = name && name->dataLen > 0 ? name->String : nullptr;
    size_t limit = name ? name->dataLen : 0;
    STA_TRACE("flag = %d", name ? name->dataType : 0);
    STA_TRACE("MacAddr = %02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    STA_TRACE("StaName = %.*s", text ? static_cast<int>(strnlen(text, limit)) : 0, text ? text : "");
    // A known station keeps its level and ConnectAllow; only its name is replaced.
    if (STA_DATA *e = find(table, *count, mac)) {
        set_name(e, text, limit);
        return 0;
    }
    if (*count >= max) {
        STA_TRACE("DataCount OverFlow");
        return 1;
    }
    STA_DATA *e = &table[(*count)++];
    memset(e, 0, sizeof *e);
    memcpy(e->MacAddr, mac, 6);
    set_name(e, text, limit);
    // A new station starts with no level bits and with connection allowed; SetStaCryptData sets
    // the bits later.
    e->EncryptLevel = 0;
    e->ConnectAllow = 1;
    STA_TRACE("DataCount = %d", *count);
    return 0;
}

// Replaces, rather than ORs, the level of the matching entry, keeping only OZMI_LEVEL_MASK bits.
// An unknown MAC is ignored.
void SetStaCryptData(const unsigned char *mac, uInt32 level, STA_DATA *table, int count)
{
    if (!mac || !table)
        return;
    if (STA_DATA *e = find(table, count, mac))
        e->EncryptLevel = level & OZMI_LEVEL_MASK;
}

}  // extern "C"
