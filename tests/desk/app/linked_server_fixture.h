// LinkedServerFixture: what the real monitors' tests share: a settings database of the test's
// own, the outside-program stand-ins, kexhold-lite with an account and a known session, a test
// PKI with the channel's CA path and the relay host name (RouteFixture), and connection objects
// whose monitors are the real threads on a manual clock.
// Owned by one test; everything it starts ends with the test.
// Set up and torn down on the test's main thread; the monitors run on their own threads.
#pragma once

#include "clientdb/system_db.h"
#include "desk/app/kx_connection.h"
#include "desk/app/monitor_factory.h"
#include "manual_time.h"
#include "outside_programs.h"
#include "support/kexhold_lite.h"
#include "support/route_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class LinkedServerFixture : public RouteFixture {
protected:
    static constexpr const char* kSession = "S-ALICE-0001";

    void SetUp() override {
        RouteFixture::SetUp();
        UseBuiltKexhold();
        // The test program lies one folder deeper than the relay's own lookup expects.
        ::setenv("ORVANTA_RELAY_BIN", ORVANTA_RELAY_PROGRAM, 0);
        SystemDB::destroy();
        ASSERT_EQ(SystemDB::initialize(db()), 0);
        std::filesystem::create_directories(home());
    }
    void TearDown() override {
        m_conns.clear();
        SystemDB::destroy();
        RouteFixture::TearDown();
    }

    std::string db() const { return dir().path() + "/sys.sqlite"; }
    std::string home() const { return dir().path() + "/home"; }

    // kexhold-lite with alice, her session, and the given further options.
    std::unique_ptr<testsupport::KexholdLite> startServer(const std::string& name,
                                                          std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--account", "alice:secret-a", "--session",
                                         std::string(kSession) + ":alice"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<testsupport::KexholdLite>(dir().path() + "/" + name, args);
    }

    // A server reached directly at 127.0.0.1:port, stored in the database; conn_id filled.
    ConnectionEntry storedEntry(int port, const std::string& kx_id = "KXL-0001") {
        ConnectionEntry e;
        ConnectionInfo& c = e.connection_info;
        c.c_mode = CM_IP;
        c.server_name = "127.0.0.1:" + std::to_string(port);
        c.server_ip = "127.0.0.1";
        c.server_port = port;
        c.reachlet_mode = "DirectConnect";
        c.kx_id = kx_id;
        c.session = kSession;
        c.username = "alice";
        c.use_ssl = false;
        c.protocol_version = 70;
        c.linked = 1;
        store(e);
        return e;
    }
    void store(ConnectionEntry& e) {
        ASSERT_EQ(SystemDB::setConnectionEntry(e.connection_info, e.proxy_info, e.tunnel_info), 0);
    }

    MonitorEnv env() {
        MonitorEnv env;
        env.timing = MonitorTiming{m_time, m_time};
        env.route.linkscout = m_bin.linkscout();
        env.route.tz_conf = dir().path() + "/tz.conf";
        env.route.ssl_conf = dir().path() + "/ssl.conf";
        env.route.log_folder = dir().path() + "/log";
        env.user_proxy = [this] { return m_user_proxy; };
        env.home = home();
        return env;
    }
    // A connection object with the real monitors on the manual clock (not started).
    ConnectionObj& connection(const ConnectionEntry& e) {
        m_conns.push_back(
            std::make_unique<ConnectionObj>(e, ConnectionDeps{m_time, MakeMonitorFactory(env())}));
        return *m_conns.back();
    }

    std::shared_ptr<ManualTime> m_time = std::make_shared<ManualTime>();
    OutsideBin m_bin{dir()};
    ProxyInfo m_user_proxy; // what the settings cache would give; read on the monitor threads
                            // only while no test step changes it

private:
    std::vector<std::unique_ptr<ConnectionObj>> m_conns;
};
