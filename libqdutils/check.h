// Checks and parsing of the kinds of value that both the firewall and the
// services take from the store before they reach a command line: dotted
// addresses and masks, MAC addresses, numbers, host names and the fields of
// record values.  Internal to libqdutils.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qd {

// A dotted IPv4 address: four decimal parts of one to three digits, each
// at most 255 (leading zeros allowed, as route and iptables take them).
bool is_ipv4(std::string_view text);
// The address as a number in host order; nullopt when it is not one.
std::optional<unsigned> ipv4_value(std::string_view text);
std::string ipv4_text(unsigned value);
// A netmask in dotted form made of leading ones (0.0.0.0 to 255.255.255.255).
bool is_netmask(std::string_view text);
// Prefix length of a dotted mask by exact text among "255.255.255.252"
// (30) down to "128.0.0.0" (1); -1 for any other text.
int mask_prefix(std::string_view mask);
// One or more decimal digits and nothing else.
bool is_number(std::string_view text);
// A host name: labels of letters, digits, '-' and '_' joined by dots.
bool is_hostname(std::string_view text);
// "00:11:22:33:44:55" (either case).
bool is_mac(std::string_view text);

// The value of field `name` ("_port") of a record of "_name=value;" pairs:
// the text up to the next ";".  The field is found only where a field
// starts (at the beginning or after a ";"), so "_port=" is never read out of
// "_dst_port=".  nullopt when the record has no such field, or when the ";"
// that ends it is missing.
std::optional<std::string> record_field(std::string_view record, std::string_view name);
// The same, with the value running to the end of the record less its final
// ";" (a record's last field).
std::optional<std::string> record_tail(std::string_view record, std::string_view name);

}  // namespace qd
