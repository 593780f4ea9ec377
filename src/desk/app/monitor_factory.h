// MonitorEnv and the factories of the real monitors: what an auto-connect or share monitor needs
// besides its connection object (timing, the relay lookup's settings, the user's current proxy,
// the home folder new shares are proposed under).
// Plain values handed to each monitor at creation; the factory keeps a copy for its whole life.
// Thread-safe: the monitors only read their copy; user_proxy must be callable from any thread.
#pragma once

#include "desk/app/monitor.h"
#include "desk/app/monitor_timing.h"
#include "desk/app/route_discovery.h"
#include "wire/connection_info.h"

#include <functional>
#include <string>

struct MonitorEnv {
    MonitorTiming timing;
    RouteSettings route;
    std::function<ProxyInfo()> user_proxy; // the user's current proxy; null: none
    std::string home;                      // the user's home folder
};

// The system's timing, the installed relay lookup, SystemSettings' proxy and $HOME.
MonitorEnv DefaultMonitorEnv();
// Real monitor threads on the given environment.
MonitorFactory MakeMonitorFactory(MonitorEnv env);
