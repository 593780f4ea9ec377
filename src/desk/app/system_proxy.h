// GetSysProxyInfo: the desktop's proxy as get_system_proxy.sh prints it ("host:port", or
// "no_proxy").
// Free functions; each call runs the script once through the program launcher and keeps nothing.
// Thread-safe: calls on several threads run their own copies of the script.
#pragma once

#include "wire/connection_info.h"

#include <chrono>
#include <string>

// Where the script lies and how long it may take.
struct SystemProxySource {
    std::string script;
    std::chrono::milliseconds limit{30000};
};

// The installed script: the program folder + "/../bin/get_system_proxy.sh", 30 s.
SystemProxySource DefaultSystemProxySource();

// Fills proxy_ip and proxy_port from the script's first line (one trailing line end removed):
// 0. -1 with proxy_ip empty and proxy_port 80 when the script is missing, fails (a non-zero exit),
// prints nothing, "no_proxy" or anything but a host, ':' and a port from 1 to 65535, or is still
// running at the limit (it is then killed). Other fields of proxy are left alone.
[[nodiscard]] int GetSysProxyInfo(ProxyInfo& proxy, const SystemProxySource& source);
[[nodiscard]] int GetSysProxyInfo(ProxyInfo& proxy);
