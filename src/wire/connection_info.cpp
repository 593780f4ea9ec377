/*
 * Resets a connection record and compares two records by route.
 */
#include "wire/connection_info.h"

void ConnectionInfo::clear() {
    // Saved first, because assigning a default record overwrites every member, including any added
    // later.
    VersionInfo kept = version_info;
    *this = ConnectionInfo();
    version_info = kept;
}

bool operator==(const ConnectionInfo& a, const ConnectionInfo& b) {
    return a.server_ip == b.server_ip && a.server_port == b.server_port && a.use_ssl == b.use_ssl &&
           a.ssl_allow_untrust == b.ssl_allow_untrust && a.ssl_pin == b.ssl_pin && a.c_mode == b.c_mode &&
           a.server_name == b.server_name && a.reachlet_mode == b.reachlet_mode;
}
