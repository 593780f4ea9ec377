// Every write of several statements is all or nothing: a trigger makes a later statement fail,
// the rows stay as they were, and the very next write on the shared connection succeeds.
#include "client_db_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct FailureCase {
    const char* write;
    const char* trigger; // raises inside the write, after its first statement ran
    std::function<int()> run;
};

class SystemRollbackTest : public clientdbtest::SystemDBTest {
protected:
    uint64_t conn = 0;

    void SetUp() override {
        clientdbtest::SystemDBTest::SetUp();
        ConnectionInfo c;
        c.kx_id = "kx-1";
        c.computer_name = "before";
        ProxyInfo p;
        p.password = "old";
        TunnelInfo t;
        ASSERT_EQ(SystemDB::setConnectionEntry(c, p, t), 0);
        conn = c.conn_id;
        SessionInfo s;
        s.conn_id = conn;
        s.share_name = "docs";
        s.sync_folder = "/home/u/docs";
        ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
        ASSERT_EQ(SystemDB::setLanguageOptions("de"), 0);
        ProxyInfo user_proxy;
        user_proxy.proxy_ip = "10.0.0.1";
        ASSERT_EQ(SystemDB::setUserProxyInfo(user_proxy), 0);
    }
};

TEST_F(SystemRollbackTest, AFailedStatementUndoesTheWholeWrite) {
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "10.9.9.9";
    proxy.password = "new";
    GeneralOptions options;
    options.open_folder = "/elsewhere";
    const std::vector<FailureCase> cases = {
        {"setUserProxyInfo", "BEFORE INSERT ON system_table WHEN NEW.key = 'user_use_sys_proxy'",
         [&] { return SystemDB::setUserProxyInfo(proxy); }},
        {"setGeneralOptions", "BEFORE INSERT ON system_table WHEN NEW.key = 'open_folder'",
         [&] { return SystemDB::setGeneralOptions(options); }},
        {"setComputername", "BEFORE UPDATE ON connection_table",
         [] { return SystemDB::setComputername("after"); }},
        {"deleteConnection", "BEFORE DELETE ON session_table",
         [&] { return SystemDB::deleteConnection(conn); }},
        {"clearSystemDB", "BEFORE DELETE ON session_table",
         [] { return SystemDB::clearSystemDB(); }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.write);
        query(std::string("CREATE TRIGGER forced ") + c.trigger +
              " BEGIN SELECT RAISE(ABORT, 'forced failure'); END;");
        const std::string before = query(".dump");
        EXPECT_EQ(c.run(), -1);
        EXPECT_EQ(query(".dump"), before);
        // The shared connection is not left inside a transaction: the next write works.
        EXPECT_EQ(SystemDB::setLanguageOptions("fr"), 0);
        EXPECT_EQ(query("SELECT value FROM system_table WHERE key = 'language';"), "fr\n");
        EXPECT_EQ(SystemDB::setLanguageOptions("de"), 0);
        query("DROP TRIGGER forced;");
    }
    // Without the triggers each write goes through (the removal before the clear).
    for (const FailureCase& c : cases) {
        EXPECT_EQ(c.run(), 0) << c.write;
    }
}

using HistoryRollbackTest = clientdbtest::HistoryDBTest;

TEST_F(HistoryRollbackTest, AFailedUpdateChangesNothingAndTheNextOneWorks) {
    HistoryDB::HistoryFileEntry entry;
    entry.name = "boom";
    entry.path = "/x/boom";
    ASSERT_EQ(HistoryDB::updateFileEntry(entry), 0);
    entry.path = "/x/other";
    ASSERT_EQ(HistoryDB::updateFileEntry(entry), 0);
    // The older row of the path is deleted first; the insert after it fails.
    query("CREATE TRIGGER forced BEFORE INSERT ON history_table WHEN NEW.path = '/x/boom' "
          "BEGIN SELECT RAISE(ABORT, 'forced failure'); END;");
    const std::string before = query(".dump");
    entry.path = "/x/boom";
    entry.action = HistoryDB::FA_CREATE;
    EXPECT_EQ(HistoryDB::updateFileEntry(entry), -1);
    EXPECT_EQ(query(".dump"), before);

    entry.path = "/x/third";
    EXPECT_EQ(HistoryDB::updateFileEntry(entry), 0);
    EXPECT_EQ(query("SELECT path FROM history_table ORDER BY id;"),
              "/x/boom\n/x/other\n/x/third\n");
}

} // namespace
