// The commands of qd_utils that do work of their own (beyond calling the
// service library).
#pragma once

namespace qd::utils {

// The WAN port's MAC address entry in the switch ("switch add <mac>
// 00000010 2"), made again only when the MAC in use changed (pbever).
// 0; 2 for an unknown pbever; -1 when the MAC is not one.
int port_bridge_on();

// AutoFwUpdateUserAgent (and CurrentFwVersion) from the model, region,
// version and the device's state.  0.
int get_user_agent();

}  // namespace qd::utils
