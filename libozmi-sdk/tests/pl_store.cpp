/*
 * Keeps a test platform-layer Record in a text file of one setting per line and reads it back.
 * load_store reads the whole file, splits each line into its first word and the rest, and picks
 * the Record field by that word; fields() cuts a fixed number of further words off where a line
 * has several. save_store writes the same format into one string, writes it to "<path>.new" and
 * renames that over the store. stored_ssids loads another daemon's store and returns the values of
 * its "ssid/<band>/" settings. The two "scan" fields share one map key, "<ifname>/<ssid>", which
 * save_store cuts apart again at the first '/'.
 */
#include "pl_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "qd/sys.h"
#include "qdtest/io.h"

namespace testpl {
namespace {

// Gives six lowercase hex pairs joined by colons, the form parse_mac reads back; m must point to
// at least six bytes.
std::string mac_text(const unsigned char *m)
{
    return qd::format("%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

bool parse_mac(const std::string &t, unsigned char *m)
{
    unsigned v[6];
    // Any of the six fields missing makes sscanf return fewer than 6, and m is then left
    // untouched; a field above 0xFF keeps only its low byte through the cast below.
    if (sscanf(t.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        m[i] = static_cast<unsigned char>(v[i]);
    return true;
}

// Splits "<w1> ... <wn> <rest>": n words, then the rest of the line as it is.
bool fields(const std::string &line, size_t n, std::vector<std::string> *words, std::string *rest)
{
    // Words are cut at single spaces, so two spaces in a row give an empty word. Only the last of
    // the n words may end the line, and then the rest is empty: fields("1 7 0", 3) gives "1", "7",
    // "0" and rest "", while fields("1 7", 3) fails at its second word.
    size_t at = 0;
    words->clear();
    for (size_t i = 0; i < n; ++i) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) {
            // A last word that would be empty, as in "a " with n = 2, is refused as well.
            if (i + 1 != n || at >= line.size())
                return false;
            words->push_back(line.substr(at));
            at = line.size();
            break;
        }
        words->push_back(line.substr(at, end - at));
        at = end + 1;
    }
    if (rest)
        *rest = at <= line.size() ? line.substr(at) : std::string();
    return true;
}

// On an unreadable file, *ok is false and the text is empty, so callers have to check ok rather
// than the text.
std::string read_all(const std::string &path, bool *ok)
{
    std::optional<std::string> text = qdtest::try_read_file(path);
    *ok = text.has_value();
    return text.value_or("");
}

}  // namespace

// This only builds the name. Nothing here creates /tmp/ozmi-pl, so save_store fails at open when
// that directory is missing.
std::string store_path(const std::string &ifname) { return "/tmp/ozmi-pl/" + ifname + ".conf"; }

bool load_store(const std::string &path, Record *r)
{
    bool ok;
    std::string text = read_all(path, &ok);
    if (!ok)
        return false;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> w;
    std::string rest;
    // A line without a space gives the whole line as the word and an empty argument. A word that
    // no branch knows, or one whose fields() call fails, matches nothing and the line is skipped.
    // A word that appears twice leaves the later value.
    while (std::getline(in, line)) {
        size_t sp = line.find(' ');
        std::string word = line.substr(0, sp);
        std::string arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        if (word == "vendor")
            r->vendor = arg;
        else if (word == "product")
            r->product = arg;
        else if (word == "version")
            r->version = arg;
        else if (word == "apname")
            r->ap_name = arg;
        else if (word == "if_a")
            r->if_a = arg;
        else if (word == "if_g")
            r->if_g = arg;
        else if (word == "scan_from")
            r->scan_from = arg;
        else if (word == "band" && fields(arg, 4, &w, nullptr))
            for (int b = 0; b < 4; ++b)
                r->band[b] = atoi(w[static_cast<size_t>(b)].c_str());
        else if (word == "level" && fields(arg, 2, &w, nullptr))
            for (int b = 0; b < 2; ++b)
                r->level[b] = static_cast<uInt32>(strtoul(w[static_cast<size_t>(b)].c_str(), nullptr, 16));
        else if (word == "manual" && fields(arg, 3, &w, &rest)) {
            // The band is masked to 0 or 1, so "manual 3 ..." lands in band 1; manual_key masks
            // its slot the same way to 0..3.
            int b = atoi(w[0].c_str()) & 1;
            r->manual_mode[b] = atoi(w[1].c_str());
            r->manual_primary[b] = atoi(w[2].c_str());
            r->manual_ssid[b] = rest;
        } else if (word == "manual_key" && fields(arg, 2, &w, &rest))
            r->manual_key[atoi(w[0].c_str()) & 1][atoi(w[1].c_str()) & 3] = rest;
        else if (word == "ozmi_mode")
            r->ozmi_mode = atoi(arg.c_str());
        else if (word == "secured")
            r->secured = atoi(arg.c_str());
        else if (word == "scan_not_ready")
            r->scan_not_ready = atoi(arg.c_str());
        else if (word == "hold_first_init_ms")
            r->hold_first_init_ms = atoi(arg.c_str());
        else if (word == "scan" && fields(arg, 2, &w, &rest))
            r->scan[w[0] + "/" + rest] = atoi(w[1].c_str());
        else if (word == "set" && fields(arg, 1, &w, &rest))
            r->settings[w[0]] = rest;
        else if (word == "station" && fields(arg, 4, &w, &rest)) {
            // Also fills the scan map. There the key is "<ifname>/<ssid>", built from the first
            // word and the rest of the line, and the middle word is the index.
            Station st;
            int b = atoi(w[0].c_str()) & 1;
            // A station whose MAC does not parse is dropped; the loop goes on with the next line.
            if (!parse_mac(w[1], st.mac))
                continue;
            st.level = atoi(w[2].c_str());
            st.allow = atoi(w[3].c_str());
            st.name = rest;
            r->stations[b].push_back(st);
        }
    }
    // The result is true for any readable file, even one in which no line was understood.
    return true;
}

bool save_store(const std::string &path, const Record &r)
{
    std::string s;
    // These fields are always written, even when empty: an empty vendor becomes "vendor ", which
    // loads back as an empty string.
    s += "vendor " + r.vendor + "\nproduct " + r.product + "\nversion " + r.version + "\napname " + r.ap_name +
         "\nif_a " + r.if_a + "\nif_g " + r.if_g + "\n";
    // Each level is written as at least three uppercase hex digits, 0xF as "00F", and load_store
    // reads it back with strtoul base 16.
    s += qd::format("band %d %d %d %d\nlevel %03X %03X\n", r.band[0], r.band[1], r.band[2], r.band[3], r.level[0],
                    r.level[1]);
    for (int b = 0; b < 2; ++b) {
        s += qd::format("manual %d %d %d %s\n", b, r.manual_mode[b], r.manual_primary[b], r.manual_ssid[b].c_str());
        // Empty keys get no line, so on loading those slots keep whatever the Record already held.
        for (int k = 0; k < 4; ++k)
            if (!r.manual_key[b][k].empty())
                s += qd::format("manual_key %d %d %s\n", b, k, r.manual_key[b][k].c_str());
    }
    s += qd::format("ozmi_mode %d\nsecured %d\nscan_not_ready %d\nhold_first_init_ms %d\n", r.ozmi_mode, r.secured,
                    r.scan_not_ready, r.hold_first_init_ms);
    // scan_from is written only when set, unlike the fixed fields above.
    if (!r.scan_from.empty())
        s += "scan_from " + r.scan_from + "\n";
    for (const auto &e : r.scan) {
        // The key is cut at its first '/', so the interface name must not contain one, while the
        // SSID may.
        size_t slash = e.first.find('/');
        s += qd::format("scan %s %d %s\n", e.first.substr(0, slash).c_str(), e.second,
                        e.first.substr(slash + 1).c_str());
    }
    for (const auto &e : r.settings)
        s += "set " + e.first + " " + e.second + "\n";
    for (int b = 0; b < 2; ++b)
        for (const Station &st : r.stations[b])
            s += qd::format("station %d %s %d %d %s\n", b, mac_text(st.mac).c_str(), st.level, st.allow,
                            st.name.c_str());
    // Replaced whole, so that a reader never sees half a store.
    std::string tmp = path + ".new";
    // O_TRUNC overwrites a ".new" file left by an earlier failed save.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. close still runs so the descriptor is released, and
    // rename happens only after both steps succeed, so on failure the old store stays as it was.
    bool ok = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    ok = close(fd) == 0 && ok;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

std::vector<std::string> stored_ssids(const std::string &path, int band)
{
    Record r;
    std::vector<std::string> out;
    if (!load_store(path, &r))
        return out;
    // For band 1 the prefix is "ssid/1/", which matches keys such as "ssid/1/3"; settings with an
    // empty value are skipped, and an unreadable store gives an empty list.
    std::string prefix = qd::format("ssid/%d/", band);
    for (const auto &e : r.settings)
        if (e.first.compare(0, prefix.size(), prefix) == 0 && !e.second.empty())
            out.push_back(e.second);
    return out;
}

}  // namespace testpl
