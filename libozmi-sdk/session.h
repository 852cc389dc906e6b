// The sessions that start_server() runs.
#pragma once

namespace ozmi {

// Access-point role (-m ap): returns the session result.
int standalone_ap(const char *ifname);
// Station role (-m sta, -m sta_restart): returns the session result.
int standalone_sta(const char *ifname);

}  // namespace ozmi
