// The access-point platform layer driven as the engine drives it, in the
// engine's own order and with its own code (GetOzmiData, the station table,
// the record check, SaveSecurityData, SaveStaData), without the air: a
// station that presses is played by the calls its requests cause.
//
// Goldens (tests/golden/<name>.golden): the sections of svc_helpers.h
// ([store], [commands]) and
//
//   [changes]  the store's changes: "key=value" for a key set or changed,
//              "-key" for one removed; a key that was absent and is now
//              empty is left out (so are the "0"s of an empty station
//              record), and random keys (hexadecimal texts of
//              10, 26, 32 or 63 digits that the fixture does not hold)
//              read <hexN>
//   [syslog]   the system log lines, "<priority>" and the message
//
// To write them anew from what the layer does now (then read the
// difference before committing it):
//
//   touch ozmi/tests/golden/UPDATE
//   B=build/h-ozmi; G=$PWD/ozmi/tests/golden
//   sim/sandbox --install $B/stage --bind-rw $G -- $B/ozmi/tests/ozmi_session_test
//   rm ozmi/tests/golden/UPDATE
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../libqdutils/tests/svc_helpers.h"
#include "ozmi_ap.h"
#include "qdtest/store.h"
#include "../../libozmi-sdk/session.h"

namespace ozmitest {

using namespace qdutest;

struct Station {
    unsigned char mac[6];
    const char *name;
    uInt32 request;  // the levels its secure request asks for
};

// One session.  `stations`: none (nobody presses: the time-out), one (it
// completes), or two (the second one's press ends it busy).  Returns the
// text the engine hands to PL_Notify_OzmiServerEnd.  `after_start` runs
// right after PL_Notify_OzmiServerStart (what other programs do meanwhile).
inline std::string engine_session(const std::vector<Station> &stations, const std::function<void()> &after_start = {})
{
    static OZMI_INFO info;
    static OZMI_DATA_INFO rec_a, rec_g;
    static STA_DATA table[OZMI_MAX_STA_DATA];
    static PRODUCT_INFO product;
    static PRODUCT_DATA texts[3];
    static char text_buf[3][OZMI_NAME_SIZE];
    memset(&info, 0, sizeof info);
    memset(&product, 0, sizeof product);
    memset(text_buf, 0, sizeof text_buf);

    PL_Notify_OzmiServerStart();
    if (after_start)
        after_start();
    uInt32 level_a = PL_GetMyEncryptLevel(OZMI_BAND_11A);
    uInt32 level_g = PL_GetMyEncryptLevel(OZMI_BAND_11G);
    info.supportSecurity = level_a | level_g;
    info.waitOzmiSequence = -1;
    info.selectInterval = -1;
    info.IpAddr = PL_GetLanIpAddr();
    PL_GetLanMacAddr(info.macAddress);
    PL_Get11aMacAddr(info.macAddress_11a);
    PL_Get11gMacAddr(info.macAddress_11g);
    info.ifname = const_cast<char *>("ra1");
    PL_GetProductName(text_buf[0]);
    char version[24] = "";
    PL_GetProductVersion(version);
    strncat(text_buf[0], " Ver.", OZMI_NAME_SIZE - strlen(text_buf[0]) - 1);
    strncat(text_buf[0], version, OZMI_NAME_SIZE - strlen(text_buf[0]) - 1);
    PL_GetAccessPointName(text_buf[1]);
    for (int i = 0; i < 3; ++i)
        texts[i] = PRODUCT_DATA{static_cast<unsigned short>(strlen(text_buf[i]) + 1), text_buf[i]};
    product.ApVersion = &texts[0];
    product.ApName = &texts[1];
    product.VenderName = &texts[2];
    product.InterFace_11a = product.InterFace_11g = 1;
    product.IpAddr = info.IpAddr;
    product.NetMask = PL_GetLanSubNetMask();
    info.productInfo = &product;
    memset(&rec_a, 0, sizeof rec_a);
    memset(&rec_g, 0, sizeof rec_g);
    info.secureInfo_11a = level_a ? &rec_a : nullptr;
    info.secureInfo_11g = level_g ? &rec_g : nullptr;

    int result;
    int r = GetOzmiData(info.supportSecurity, &info);
    if (r >= -3 && r <= -1) {
        result = 15;
    } else {
        info.StaData = table;
        info.StaDataCount = LoadStaData(table, OZMI_MAX_STA_DATA, 0, OZMI_BAND_11A);
        info.StaDataCount = LoadStaData(table, OZMI_MAX_STA_DATA, info.StaDataCount, OZMI_BAND_11G);
        info.maxStaDataCount = OZMI_MAX_STA_DATA;
        info.dbgFileName = const_cast<char *>("/tmp/dbgOZMImsg.txt");
        if (ozmi::CheckOzmiInfo(&info) != 0) {
            result = 15;
        } else if (stations.empty()) {
            result = 2;
        } else if (stations.size() > 1) {
            result = 4;
        } else {
            const Station &st = stations[0];
            unsigned char mac[6];
            memcpy(mac, st.mac, 6);
            char name[OZMI_NAME_SIZE] = "";
            strncpy(name, st.name, sizeof name - 1);
            STATION_DATA sd{static_cast<unsigned short>(strlen(name) + 1), 0, name};
            PL_Notify_OzmiPacketRecv(KVRN_CMD__SET_INIT_REQ, mac);
            GetStalist(mac, table, &info.StaDataCount, OZMI_MAX_STA_DATA, &sd);
            PL_Notify_OzmiPacketRecv(KVRN_CMD__SET_SECURE_REQ, mac);
            uInt32 grant_a = st.request & info.supportSecurity & OZMI_LEVEL_11A;
            uInt32 grant_g = st.request & info.supportSecurity & OZMI_LEVEL_11G;
            if (grant_a)
                IsRenewSecurityData(OZMI_BAND_11A, grant_a, info.secureInfo_11a);
            if (grant_g)
                IsRenewSecurityData(OZMI_BAND_11G, grant_g, info.secureInfo_11g);
            SetStaCryptData(mac, st.request & OZMI_LEVEL_MASK, table, info.StaDataCount);
            PL_Notify_OzmiPacketRecv(KVRN_CMD__RESTART_REQ, mac);
            result = 0;
        }
    }
    if (result == 0) {
        const struct {
            int band;
            OZMI_DATA_INFO *record;
            const char *ifname;
        } bands[2] = {{OZMI_BAND_11A, info.secureInfo_11a, "rai1"}, {OZMI_BAND_11G, info.secureInfo_11g, "ra1"}};
        for (const auto &b : bands) {
            uInt32 mask = PL_GetMyEncryptLevel(b.band);
            if ((mask & info.supportSecurity) && b.record)
                SaveSecurityData(mask, b.record, b.ifname);
        }
        SaveStaData(table, info.StaDataCount, OZMI_BAND_11A);
        SaveStaData(table, info.StaDataCount, OZMI_BAND_11G);
    }
    std::string text = result == 0 ? "" : result == 2 ? "ERROR TimeOut" : "ERROR " + std::to_string(result);
    PL_Notify_OzmiServerEnd(text.c_str());
    return text;
}

using qdtest::store_now;

inline bool random_looking(const std::string &v, const std::map<std::string, std::string> &fixture)
{
    if (v.size() != 10 && v.size() != 26 && v.size() != 32 && v.size() != 63)
        return false;
    if (v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (const auto &kv : fixture)
        if (kv.second == v)
            return false;
    return true;
}

inline std::vector<std::string> changes(const std::map<std::string, std::string> &before,
                                        const std::map<std::string, std::string> &after)
{
    std::vector<std::string> out;
    for (const auto &[k, v] : after) {
        auto it = before.find(k);
        if (it != before.end() && it->second == v)
            continue;
        if (it == before.end() && v.empty())
            continue;
        // An empty station record's allow flag and level.
        if (it == before.end() && v == "0" && k.compare(0, 11, "WIFIOZMISta") == 0 && k.find('_') != std::string::npos) {
            auto mac = after.find("WIFIOZMIStaMac" + k.substr(k.find('_')));
            if (mac == after.end() || mac->second.empty())
                continue;
        }
        out.push_back(k + "=" + (random_looking(v, before) ? "<hex" + std::to_string(v.size()) + ">" : v));
    }
    for (const auto &[k, v] : before)
        if (!after.count(k))
            out.push_back("-" + k);
    return out;
}

inline std::vector<std::string> syslog_lines(size_t from)
{
    std::vector<std::string> out;
    auto all = lines_of(read_file("/var/sim/log/syslog"));
    for (size_t i = from; i < all.size(); ++i) {
        // "<PRI>Mmm dd hh:mm:ss TAG: message": the time left out.
        const std::string &l = all[i];
        size_t gt = l.find('>');
        out.push_back(gt != std::string::npos && l.size() > gt + 17 ? l.substr(0, gt + 1) + l.substr(gt + 17) : l);
    }
    return out;
}

inline bool update_mode() { return exists(std::string(QDU_GOLDEN_DIR) + "/UPDATE"); }

// Loads golden `name`, runs `op` with the trace on, checks (or in update
// mode writes) [commands], [changes] and [syslog].
template <class F>
void session_golden(const std::string &name, F &&op)
{
    SCOPED_TRACE("golden " + name);
    std::string path = std::string(QDU_GOLDEN_DIR) + "/" + name + ".golden";
    Golden g = load_golden(name);
    clear_store();
    load_store(g.has("store") ? g["store"] : std::vector<std::string>{});
    auto before = store_now();
    size_t log_from = lines_of(read_file("/var/sim/log/syslog")).size();
    unlink(kStubLog);
    std::vector<std::string> commands;
    {
        Trace trace;
        capture(op);
        commands = trace.commands();
    }
    std::vector<std::string> diff = changes(before, store_now());
    size_t want_log = g.has("syslog") ? g["syslog"].size() : 0;
    if (update_mode())
        usleep(300000);
    else
        quiet("/sim/bin/wait-lines /var/sim/log/syslog " + std::to_string(log_from + want_log) + " 3");
    std::vector<std::string> log = syslog_lines(log_from);

    if (!update_mode()) {
        EXPECT_EQ(joined(commands), joined(g["commands"]));
        EXPECT_EQ(joined(diff), joined(g["changes"]));
        EXPECT_EQ(joined(log), g.has("syslog") ? joined(g["syslog"]) : "");
        return;
    }
    std::string text;
    for (const auto &l : lines_of(read_file(path))) {
        if (!l.empty() && l[0] == '[')
            break;
        text += l + "\n";
    }
    text += "[store]\n" + joined(g["store"]) + "\n[commands]\n" + joined(commands) + "\n[changes]\n" + joined(diff) +
            "\n[syslog]\n" + joined(log);
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

}  // namespace ozmitest
