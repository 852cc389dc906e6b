// The small file store of the test daemons: a test platform layer record
// as text, one setting a line, "<word> <fields> [<text to the line's end>]":
//
//   vendor|product|version|apname|if_a|if_g <text>
//   band <b0> <b1> <b2> <b3>          PL_HasWirelessBand of bands 0-3
//   level <hex band 0> <hex band 1>   PL_GetMyEncryptLevel
//   manual <band> <mode> <primary> <ssid>
//   manual_key <band> <k> <text>
//   ozmi_mode|secured|scan_not_ready|hold_first_init_ms <n>
//   scan <ifname> <index> <ssid>      what PL_GetIndexBySSID finds
//   scan_from <file>                  another daemon's store whose Ozmi
//                                     SSIDs a scan finds (the air)
//   set <key> <value>                 what the PL_Set* callbacks stored
//   station <band> <mac> <level> <allow> <name>
//
// A test daemon (-i <ifname>) reads /tmp/ozmi-pl/<ifname>.conf when it
// starts and writes it back when its session ends (PL_EndOzmiMain).
#pragma once

#include <string>

#include "test_pl.h"

namespace testpl {

std::string store_path(const std::string &ifname);
// false when the file cannot be read; unknown lines are skipped.
bool load_store(const std::string &path, Record *r);
bool save_store(const std::string &path, const Record &r);

// The Ozmi SSIDs of `band` in another daemon's store, in the order of its
// settings (what a scan of that band finds).
std::vector<std::string> stored_ssids(const std::string &path, int band);

}  // namespace testpl
