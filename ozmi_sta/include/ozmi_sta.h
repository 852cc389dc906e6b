/*
 * ozmi_sta: the station daemon of the one-touch setup.  Its main() and
 * protocol engine come from the station build of libozmi-sdk; the daemon
 * supplies the PL_ callbacks (ozmi_sdk.h), which store the received
 * profiles under the WIFIOZMIProfile* keys and hand over to sta_joiner.
 */
#ifndef OZMI_STA_H
#define OZMI_STA_H

/* The station's own address on the Ozmi negotiation link, in the subnet of
 * the router's WIFIOZMIIPAddr (factory 192.168.250.1): what
 * PL_GetLanIpAddr reports and what the join runner gives the link. */
#define OZMI_STA_ADDRESS "192.168.250.100"

#endif /* OZMI_STA_H */
