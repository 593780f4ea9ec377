// The connection and session payloads as golden objects: every field distinct, numbers with
// their sign, and the certificate flag as the user set it whatever the route.
#include "desk/app/daemon_payloads.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Builds the entry that both connection tests start from. The paired flags hold opposite values
// (use_ssl true with ssl_allow_untrust false, use_proxy true with use_sys_proxy false), so a
// conversion that swapped two of them fails the golden comparison.
ConnectionEntry everyFieldDistinct() {
    ConnectionEntry e;
    ConnectionInfo& c = e.connection_info;
    // Wider than 32 bits: cut to 32 it would become 0x22334455 and no longer match the golden id.
    c.conn_id = 0x1122334455ULL;
    c.c_mode = CM_DDNS;
    // The name carries a port so that the golden can require ssl_server_hostname without it:
    // "nas.example:8899" becomes "nas.example".
    c.server_name = "nas.example:8899";
    c.server_ip = "10.1.2.3";
    c.server_port = 8899;
    c.username = "alice";
    c.session = "S-ALICE-0001";
    c.computer_name = "desk-7";
    c.use_ssl = true;
    // In order, these come out as package_major 3, package_minor -2 and package_version 3109.
    c.version_info = VersionInfo{3, -2, 3109};
    c.ssl_allow_untrust = false;
    c.ssl_pin = "00ff";
    c.reachlet_mode = "WAN";
    e.tunnel_info = TunnelInfo{true, "10.9.9.9", 443};
    ProxyInfo& p = e.proxy_info;
    p.use_proxy = true;
    p.use_sys_proxy = false;
    p.proxy_ip = "proxy.lan";
    p.proxy_port = 3128;
    p.user_name = "bob";
    p.password = "pw";
    p.domain = "CORP";
    p.host = "WS1";
    return e;
}

} // namespace

TEST(DaemonPayloads, ConnectionGolden) {
    PObject obj;
    // Set before the conversion and expected afterwards, so the conversion has to add to the
    // caller's object and not replace it.
    obj["action"] = "link_connection";
    ConnectionEntryToPObject(everyFieldDistinct(), obj);
    PObject golden;
    golden["action"] = "link_connection";
    golden["connection_id"] = static_cast<PObject::integer_type>(0x1122334455ULL);
    golden["connection_mode"] = static_cast<PObject::integer_type>(2);
    golden["server_ip"] = "10.1.2.3";
    golden["server_port"] = static_cast<PObject::integer_type>(8899);
    golden["username"] = "alice";
    golden["session"] = "S-ALICE-0001";
    golden["computer_name"] = "desk-7";
    golden["use_ssl"] = static_cast<PObject::integer_type>(1);
    golden["package_version"] = static_cast<PObject::integer_type>(3109);
    golden["package_major"] = static_cast<PObject::integer_type>(3);
    // An int travels sign-extended.
    golden["package_minor"] = static_cast<PObject::integer_type>(0xFFFFFFFFFFFFFFFEULL);
    golden["ssl_allow_untrust"] = static_cast<PObject::integer_type>(0);
    golden["ssl_server_hostname"] = "nas.example";
    golden["ssl_pin"] = "00ff";
    golden["use_tunnel"] = static_cast<PObject::integer_type>(1);
    golden["tunnel_ip"] = "10.9.9.9";
    golden["tunnel_port"] = static_cast<PObject::integer_type>(443);
    golden["use_proxy"] = static_cast<PObject::integer_type>(1);
    golden["use_sys_proxy"] = static_cast<PObject::integer_type>(0);
    golden["proxy_ip"] = "proxy.lan";
    golden["proxy_port"] = static_cast<PObject::integer_type>(3128);
    golden["proxy_username"] = "bob";
    golden["proxy_password"] = "pw";
    golden["proxy_domain"] = "CORP";
    golden["proxy_host"] = "WS1";
    EXPECT_EQ(obj.toString(), golden.toString());
    // The caller's action plus 25 keys from the conversion.
    EXPECT_EQ(obj.asMap().size(), 26u);
    // Compares the value types key by key, so a failure names the key whose type differs.
    for (const auto& [key, value] : obj.asMap()) {
        EXPECT_EQ(value.getType(), golden[key].getType()) << key.str();
    }
}

// Runs each route with the flag both clear and set, because a route that forced the flag to one
// value would still pass with the other.
TEST(DaemonPayloads, CertificateFlagIsTheConnectionsOwnWhateverTheRoute) {
    for (const char* route : {"Reachlet", "WAN", "DirectConnect"}) {
        for (const bool flag : {false, true}) {
            SCOPED_TRACE(std::string(route) + (flag ? " set" : " clear"));
            ConnectionEntry e = everyFieldDistinct();
            e.connection_info.reachlet_mode = route;
            e.connection_info.ssl_allow_untrust = flag;
            PObject obj;
            ConnectionEntryToPObject(e, obj);
            EXPECT_EQ(obj["ssl_allow_untrust"].asUInt64(), flag ? 1u : 0u);
        }
    }
}

TEST(DaemonPayloads, SessionGolden) {
    TempDir dir;
    const std::string home = dir.path() + "/home";
    // The real tree comes first, then home as a symlink to it, so the path through home and the
    // canonical path differ as text.
    std::filesystem::create_directories(dir.path() + "/real/.Orvanta/Orvanta-data/session/9000000001");
    std::filesystem::create_directory_symlink(dir.path() + "/real", home);
    SessionInfo s;
    // Above 32 bits too: truncated, it would read 410065409.
    s.session_id = 9000000001ULL;
    s.conn_id = 77;
    s.share_name = "Team Docs";
    // Bit 31 is set, so a detour through a signed 32-bit int would show as 0xFFFFFFFFABCDEF01.
    s.view_id = 0xABCDEF01ULL;
    s.sync_folder = home + "/Team Docs";
    s.setEnabled();
    s.setReadOnly();
    PObject obj;
    SessionInfoToPObject(s, home, obj);
    PObject golden;
    golden["session_id"] = static_cast<PObject::integer_type>(9000000001ULL);
    golden["connection_id"] = static_cast<PObject::integer_type>(77);
    golden["share_name"] = "Team Docs";
    golden["view_id"] = static_cast<PObject::integer_type>(0xABCDEF01ULL);
    // The sync folder keeps the spelling it was stored with, through the symlink, while
    // config_path is resolved.
    golden["sync_folder"] = ustring(home + "/Team Docs");
    // The session folder in its canonical form.
    golden["config_path"] =
        ustring(dir.path() + "/real/.Orvanta/Orvanta-data/session/9000000001");
    golden["read_only"] = static_cast<PObject::integer_type>(1);
    EXPECT_EQ(obj.toString(), golden.toString());
    s.setReadWrite();
    // Converts into the object already filled above, so read_only must be overwritten from 1 to 0.
    SessionInfoToPObject(s, home, obj);
    EXPECT_EQ(obj["read_only"].asUInt64(), 0u);
}
