// The share check against kexhold-lite run as a process and a real settings database: views
// against stored sessions, the legacy home session over two checks, a grant turned read-only,
// share names that are no folder names, sessions that cannot be read, and the listing under TLS.
#include "desk/app/share_monitor.h"

#include "core/logger.h"
#include "linked_server_fixture.h"
#include "signal_record.h"
#include "support/sqlite_shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace {

// Runs the share check from end to end: a server process lists its shares, the connection object
// compares them with the stored sessions, and signals report what changed. A test starts the
// server, stores the connection and any sessions, and attaches its signal recorders before it
// calls check(), because a recorder sees nothing sent before it exists. After check() returns, the
// rows are read back by view and compared with the signals.
class ShareCheckTest : public LinkedServerFixture {
protected:
    using Done = SignalRecord<ConnectionObj>;

    // Runs one listing through the connection object and waits for its end.
    void check(ConnectionObj& conn, const Done& done) {
        // Counted before the wake-up, so that an earlier listing is not taken for this one: a
        // second check sees 1 here and waits for 2.
        const size_t before = done.count();
        conn.wakeupShareMonitor();
        // A failure here leaves only this helper; the test is marked as failed but goes on.
        ASSERT_TRUE(done.waitFor(before + 1)) << "no listing ended";
    }
    SessionInfo storedSession(uint64_t conn_id, const char* name, uint64_t view_id,
                              int32_t attribute = SessionInfo::kEnabled) {
        SessionInfo s;
        s.conn_id = conn_id;
        s.share_name = name;
        s.view_id = view_id;
        s.attribute = attribute;
        s.sync_folder = home() + "/" + name;
        // Tests compare the session_id of the returned copy with rows read back, so storing has to
        // fill it in.
        EXPECT_EQ(SystemDB::addNewSessionInfo(s), 0);
        return s;
    }
    std::map<uint64_t, SessionInfo> sessionsByView(uint64_t conn_id) {
        std::list<SessionInfo> list;
        EXPECT_EQ(SystemDB::getSessionListByConnectionID(list, conn_id), 0);
        std::map<uint64_t, SessionInfo> by_view;
        for (const SessionInfo& s : list) {
            // Two rows with one view would merge in the map, so they are reported here; otherwise
            // the size of the map would hide a duplicate.
            EXPECT_EQ(by_view.count(s.view_id), 0u) << "two rows for view " << s.view_id;
            by_view[s.view_id] = s;
        }
        return by_view;
    }
};

// The pair 5 and "docs" becomes "--share 5:docs --grant 5:alice:read-write". Each share brings its
// own grant for alice, all with the same privilege.
std::vector<std::string> shares(const std::vector<std::pair<int, const char*>>& list,
                                const char* priv = "read-write") {
    std::vector<std::string> args;
    for (const auto& [id, name] : list) {
        args.insert(args.end(), {"--share", std::to_string(id) + ":" + name, "--grant",
                                 std::to_string(id) + ":alice:" + priv});
    }
    return args;
}

} // namespace

TEST(SafeShareFolderNameTest, Table) {
    // Slashes, control characters and the right-to-left mark each become one underscore, while
    // accented and Japanese letters stay. "." and ".." get an underscore in front because they
    // mean folders, but "..." is an ordinary name. The name with a zero byte is given its length,
    // as a plain literal would end at that byte.
    const std::pair<std::string, std::string> rows[] = {
        {"docs", "docs"},     {"Mes documents", "Mes documents"},
        {"../x", ".._x"},     {"a/b", "a_b"},
        {"/", "_"},           {".", "_."},
        {"..", "_.."},        {"", "_"},
        {"...", "..."},       {std::string("a\0b", 3), "a_b"},
        {"x/../y", "x_.._y"},
        {"a\nforged line", "a_forged line"}, {"\x1b]0;title\x07", "_]0;title_"},
        {"report\u202Efdp.exe", "report_fdp.exe"}, {"tab\there", "tab_here"},
        {"caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c"},
    };
    for (const auto& [given, want] : rows) {
        EXPECT_EQ(SafeShareFolderName(given), want) << given;
    }
}

TEST_F(ShareCheckTest, ViewsAgainstStoredSessions) {
    auto server = startServer("srv", shares({{5, "docs"}, {9, "pics"}}));
    const ConnectionEntry e = storedEntry(server->port());
    const uint64_t id = e.connection_info.conn_id;
    // The server lists views 5 and 9 and the database holds 5 and 7, so one check meets a known
    // share, one that is gone and a new one.
    storedSession(id, "docs", 5);
    const SessionInfo old = storedSession(id, "old", 7);

    ConnectionObj& conn = connection(e);
    const Done done(&conn, &ConnectionObj::sigListShareDone);
    const SignalRecord news(&conn, &ConnectionObj::sigConnectionHasNewShare);
    const SignalRecord removed(&conn, &ConnectionObj::sigRemoveSessions);
    const SignalRecord changed(&conn, &ConnectionObj::sigPermChangeSessions);
    check(conn, done);

    std::map<uint64_t, SessionInfo> rows = sessionsByView(id);
    // The size is checked before any lookup with [], which would add an empty entry for a missing
    // view.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[5].isDeleted());
    EXPECT_TRUE(rows[7].isDeleted()) << "the share that is gone";
    // The row is marked and not dropped: it keeps its session number.
    EXPECT_EQ(rows[7].session_id, old.session_id);
    ASSERT_EQ(rows.count(9), 1u) << "the new share was not stored";
    EXPECT_EQ(rows[9].share_name, ustring("pics"));
    EXPECT_EQ(rows[9].sync_folder, ustring(home() + "/pics"));
    EXPECT_FALSE(rows[9].isEnabled());
    // A share that has just gone sends no removal signal; the next test shows the case that does.
    EXPECT_EQ(removed.count(), 0u);
    ASSERT_EQ(changed.count(), 1u);
    // The notice carries only the new row, not the known share or the one marked deleted.
    const QVector<SessionInfo> sent = std::get<0>(changed.at(0));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).session_id, rows[9].session_id);
    ASSERT_EQ(news.count(), 1u);
    EXPECT_TRUE(std::get<0>(news.at(0)));

    // A second listing finds nothing new: the same rows, no more notices.
    check(conn, done);
    // Still three, because the row marked deleted stays and view 9 is now a known one.
    EXPECT_EQ(sessionsByView(id).size(), 3u);
    EXPECT_EQ(news.count(), 1u);
    EXPECT_EQ(changed.count(), 1u);
}

TEST_F(ShareCheckTest, AShareUnderANewViewListsItsOlderRows) {
    auto server = startServer("srv", shares({{9, "pics"}}));
    const ConnectionEntry e = storedEntry(server->port());
    const uint64_t id = e.connection_info.conn_id;
    // The share has the same name as on the server but another view, 2 where the server says 9.
    const SessionInfo earlier = storedSession(id, "pics", 2);
    ConnectionObj& conn = connection(e);
    const Done done(&conn, &ConnectionObj::sigListShareDone);
    const SignalRecord removed(&conn, &ConnectionObj::sigRemoveSessions);
    check(conn, done);
    ASSERT_EQ(removed.count(), 1u);
    // The signal must name exactly the older session, whose row is marked deleted while view 9
    // gets a row of its own.
    EXPECT_EQ(std::get<0>(removed.at(0)), std::list<uint64_t>{earlier.session_id});
    std::map<uint64_t, SessionInfo> rows = sessionsByView(id);
    EXPECT_TRUE(rows[2].isDeleted());
    EXPECT_FALSE(rows[9].isDeleted());
}

TEST_F(ShareCheckTest, HomeSessionTakesItsViewIdOverTwoChecks) {
    auto server = startServer("srv", shares({{3, "home"}}));
    const ConnectionEntry e = storedEntry(server->port());
    const uint64_t id = e.connection_info.conn_id;
    // A home session stored with view 0, a number the server does not list; its home view is 3.
    const SessionInfo home_session =
        storedSession(id, "home", 0, SessionInfo::kEnabled | SessionInfo::kHome);
    ConnectionObj& conn = connection(e);
    const Done done(&conn, &ConnectionObj::sigListShareDone);

    check(conn, done);
    std::map<uint64_t, SessionInfo> rows = sessionsByView(id);
    ASSERT_EQ(rows.size(), 1u) << "the home view was stored as a new share";
    ASSERT_EQ(rows.count(3), 1u);
    // The old row itself moved to view 3: the session number is the same and no second row exists.
    EXPECT_EQ(rows[3].session_id, home_session.session_id);
    EXPECT_TRUE(rows[3].isDeleted()) << "view 0 sorted first and was marked gone";

    check(conn, done);
    // The row now carries view 3 from the start, so it matches the listing and the deleted mark is
    // taken off again.
    rows = sessionsByView(id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[3].isDeleted()) << "the next check matches it";
    EXPECT_TRUE(rows[3].isEnabled());
}

TEST_F(ShareCheckTest, GrantTurnedReadOnly) {
    // Two servers list the same share under the same view and differ only in the grant.
    auto writable = startServer("rw", shares({{5, "docs"}}));
    auto read_only = startServer("ro", shares({{5, "docs"}}, "read-only"));
    const ConnectionEntry e = storedEntry(writable->port());
    const uint64_t id = e.connection_info.conn_id;
    const SessionInfo docs = storedSession(id, "docs", 5);
    ConnectionObj& conn = connection(e);
    const Done done(&conn, &ConnectionObj::sigListShareDone);
    const SignalRecord changed(&conn, &ConnectionObj::sigPermChangeSessions);
    check(conn, done);
    EXPECT_FALSE(sessionsByView(id)[5].isReadOnly());
    // The first check finds the stored session in agreement with the server, so a later notice can
    // only come from the changed grant.
    EXPECT_EQ(changed.count(), 0u);

    // The same server, its grant changed.
    ConnectionInfo moved = conn.getConnectionInfo();
    // Only the port changes. The connection keeps its number, so its stored sessions are still the
    // ones compared.
    moved.server_port = read_only->port();
    conn.setConnectionInfo(moved);
    check(conn, done);
    EXPECT_TRUE(sessionsByView(id)[5].isReadOnly());
    ASSERT_EQ(changed.count(), 1u);
    const QVector<SessionInfo> sent = std::get<0>(changed.at(0));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).session_id, docs.session_id);
    // The copy in the signal already has the new flag, so a receiver need not read the database to
    // learn it.
    EXPECT_TRUE(sent.at(0).isReadOnly());
}

TEST_F(ShareCheckTest, ShareNamesNeverLeaveTheHomeFolder) {
    // The share monitor's lines go to a log of the test's own, at debug level.
    const std::string log = dir().path() + "/shares.log";
    const std::string levels = dir().path() + "/levels";
    // Raises the level for the share monitor's lines; the check for "new share" below needs them
    // in the log.
    std::ofstream(levels) << "proto_ui_debug=7\n";
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, levels, 2), 0);
    const std::string forged = "x\n[ERROR] forged line";
    auto server = startServer("srv", [&] {
        // The names given with --share are harmless; --view-name then sets, for each view, the
        // name the server is to report. "15:" stands for an empty one.
        std::vector<std::string> args = shares({{11, "f11"}, {12, "f12"}, {13, "f13"}, {14, "f14"},
                                                {15, "f15"}, {16, "f16"}, {17, "f17"}, {18, "f18"}});
        args.insert(args.end(), {"--view-name", "11:../x", "--view-name", "12:a/b", "--view-name",
                                 "13:.", "--view-name", "14:..", "--view-name", "15:",
                                 "--view-name", "16:" + forged, "--view-name", "17:\x1b[2Jclear",
                                 "--view-name", "18:doc\u202Etxt.exe"});
        return args;
    }());
    const ConnectionEntry e = storedEntry(server->port());
    const uint64_t id = e.connection_info.conn_id;
    ConnectionObj& conn = connection(e);
    const Done done(&conn, &ConnectionObj::sigListShareDone);
    check(conn, done);

    // For each view, the name as the server gives it and the folder name made from it. The first
    // is stored unchanged as the share name; only the second goes into a path.
    const std::map<uint64_t, std::pair<std::string, std::string>> want = {
        {11, {"../x", ".._x"}}, {12, {"a/b", "a_b"}}, {13, {".", "_."}},
        {14, {"..", "_.."}},    {15, {"", "_"}},      {16, {forged, "x_[ERROR] forged line"}},
        {17, {"\x1b[2Jclear", "_[2Jclear"}},          {18, {"doc\u202Etxt.exe", "doc_txt.exe"}},
    };
    std::map<uint64_t, SessionInfo> rows = sessionsByView(id);
    ASSERT_EQ(rows.size(), want.size());
    for (const auto& [view, names] : want) {
        SCOPED_TRACE(names.first);
        EXPECT_EQ(rows[view].share_name, ustring(names.first)) << "the server's name is kept";
        EXPECT_EQ(rows[view].sync_folder, ustring(home() + "/" + names.second));
        const std::filesystem::path folder = rows[view].sync_folder.str();
        // Normalising resolves the dots as text: home/.. would end above the home and its parent
        // would differ. ".._x" is a plain name, so its parent is still the home folder.
        EXPECT_EQ(folder.lexically_normal().parent_path(), std::filesystem::path(home()));
    }
    // In the log the names show escaped: no line is forged, no terminal sequence passes.
    Logger::ResetForTesting();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // In the log the line break must show as a backslash and an "n". This match also proves that
    // the line was written, since the two checks below would hold for an empty log too.
    EXPECT_NE(text.find("new share x\\n[ERROR] forged line"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n[ERROR] forged line"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

// A new share that cannot be stored (the settings database refuses the row) adds nothing, and
// the line that says so names it escaped: no line is forged.
TEST_F(ShareCheckTest, ANewShareThatCannotBeStoredIsNamedEscapedInTheLog) {
    const std::string log = dir().path() + "/shares.log";
    // No level file is given, so the line about the failed store must appear without raising any
    // level.
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, ustring(), 2), 0);
    const std::string forged = "x\n[ERROR] forged line";
    std::vector<std::string> args = shares({{16, "f16"}});
    args.insert(args.end(), {"--view-name", "16:" + forged});
    auto server = startServer("srv", args);
    const ConnectionEntry e = storedEntry(server->port());
    int status = -1;
    // The trigger stops every insert into the session table with an error, while reading it still
    // works. The check can therefore compare as usual and fails only when it stores the new share.
    testsupport::sqliteShell(db(),
                             "CREATE TRIGGER no_room BEFORE INSERT ON session_table BEGIN "
                             "SELECT RAISE(ABORT, 'database or disk is full'); END;",
                             &status);
    ASSERT_EQ(status, 0);

    ConnectionObj& conn = connection(e);
    const Done done(&conn, &ConnectionObj::sigListShareDone);
    check(conn, done);
    EXPECT_TRUE(sessionsByView(e.connection_info.conn_id).empty());
    Logger::ResetForTesting();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Found in its escaped form, which shows both that the failure was logged and that the name
    // was written with care for line breaks.
    EXPECT_NE(text.find("cannot store new share x\\n[ERROR] forged line"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("\n[ERROR] forged line"), std::string::npos) << text;
}

TEST_F(ShareCheckTest, UnreadableSessionsAddNoRows) {
    auto server = startServer("srv", shares({{5, "docs"}, {9, "pics"}}));
    const ConnectionEntry e = storedEntry(server->port());
    const uint64_t id = e.connection_info.conn_id;
    // Both shares of the server are already stored. If a failed read were taken for an empty list,
    // both would look new and the table would end with four rows.
    storedSession(id, "docs", 5);
    storedSession(id, "pics", 9);
    // Reading the sessions now fails while writing them still works.
    int status = -1;
    // The real table moves aside and a view takes its name. SQLite's abs() has no positive value
    // for the smallest 64-bit integer and raises an overflow error, so each read of a row fails.
    // The trigger passes inserts on to the real table, so a wrong insert would succeed and be
    // counted.
    testsupport::sqliteShell(
        db(),
        "ALTER TABLE session_table RENAME TO kept_sessions;"
        "CREATE VIEW session_table AS SELECT * FROM kept_sessions "
        "WHERE abs(-9223372036854775808) > 0;"
        "CREATE TRIGGER into_kept INSTEAD OF INSERT ON session_table BEGIN "
        "INSERT INTO kept_sessions(conn_id, share_name, attribute, view_id, sync_folder, "
        "perm_mode, share_version) VALUES (NEW.conn_id, NEW.share_name, NEW.attribute, "
        "NEW.view_id, NEW.sync_folder, NEW.perm_mode, NEW.share_version); END;",
        &status);
    ASSERT_EQ(status, 0);
    std::list<SessionInfo> unreadable;
    // Makes sure that reading fails as intended before the check depends on it.
    ASSERT_NE(SystemDB::getSessionListByConnectionID(unreadable, id), 0);

    ConnectionObj& conn = connection(e);
    const Done done(&conn, &ConnectionObj::sigListShareDone);
    const SignalRecord news(&conn, &ConnectionObj::sigConnectionHasNewShare);
    const SignalRecord changed(&conn, &ConnectionObj::sigPermChangeSessions);
    check(conn, done);
    // One request must end with one signal, so a further second is spent waiting for another that
    // must not come.
    EXPECT_FALSE(done.waitFor(2, std::chrono::seconds(1))) << "a second done signal";
    // Counts in the renamed table, since the view cannot be read.
    EXPECT_EQ(testsupport::sqliteShell(db(), "SELECT count(*) FROM kept_sessions;"), "2\n");
    EXPECT_EQ(news.count(), 0u);
    EXPECT_EQ(changed.count(), 0u);
}

TEST_F(ShareCheckTest, ListingUsesTheConnectionsTls) {
    const std::string trace = dir().path() + "/srv.trace";
    std::vector<std::string> args = shares({{5, "docs"}});
    args.insert(args.end(),
                {"--cert", pki().cert("target"), "--key", pki().key("target"), "--trace", trace});
    auto server = startServer("srv", args);
    ConnectionEntry e = storedEntry(server->port());
    // Set after the entry was stored but before the connection object is made from it, so the
    // object starts out with TLS.
    e.connection_info.use_ssl = true;
    ConnectionObj& conn = connection(e);
    const Done done(&conn, &ConnectionObj::sigListShareDone);
    check(conn, done);
    const std::string lines = testsupport::ReadBytes(trace);
    // The server's own trace is the witness: it must show TLS.
    EXPECT_NE(lines.find(" tls"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("17 clear"), std::string::npos) << "the session crossed in clear:\n"
                                                         << lines;
    // The share was stored, so the listing got through over TLS and did not merely start.
    EXPECT_EQ(sessionsByView(e.connection_info.conn_id).size(), 1u);
}

TEST_F(ShareCheckTest, FailedListingStillEndsTheRequest) {
    // No server is started on this port, so the listing cannot succeed.
    ConnectionEntry e = storedEntry(peer::PickFreePort());
    ConnectionObj& conn = connection(e);
    const Done done(&conn, &ConnectionObj::sigListShareDone);
    // The done signal must come all the same: it says that a request has ended, not that it went
    // well. Without it check() would run into its time limit.
    check(conn, done);
    EXPECT_TRUE(sessionsByView(e.connection_info.conn_id).empty());
}
