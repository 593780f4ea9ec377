// connection_table: round trips of every field, the scrambled proxy password, updates by
// identity, single-column writes, removal with the connection's sessions, package versions.
#include "client_db_fixture.h"

#include "clientdb/client_db_schema.h"

#include "core/sync_pass.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clientdbtest::shell;
using ConnectionDBTest = clientdbtest::SystemDBTest;

// Every field, so a failed comparison names the field that differs.
std::string describe(const ConnectionEntry& e) {
    // Every comparison of a whole entry in this file goes through this text, so a field added to
    // one of the three structs has to be added here as well, or the round trips cannot notice its
    // loss.
    const ConnectionInfo& c = e.connection_info;
    const ProxyInfo& p = e.proxy_info;
    const TunnelInfo& t = e.tunnel_info;
    std::ostringstream out;
    // One field per line lets gtest show a line-by-line diff of the two texts when they differ.
    // Bools print as 0 or 1, and the version as major.minor.build_number, for example 6.2.4321.
    out << "conn_id=" << c.conn_id << "\nc_mode=" << c.c_mode << "\nserver_name=" << c.server_name
        << "\nserver_ip=" << c.server_ip << "\nserver_port=" << c.server_port
        << "\nreachlet_mode=" << c.reachlet_mode << "\nusername=" << c.username
        << "\npassword=" << c.password << "\nkx_id=" << c.kx_id << "\nsession=" << c.session
        << "\nprotocol_version=" << c.protocol_version << "\ncomputer_name=" << c.computer_name
        << "\nlinked=" << c.linked << "\nuse_ssl=" << c.use_ssl
        << "\nssl_allow_untrust=" << c.ssl_allow_untrust << "\nssl_pin=" << c.ssl_pin
        << "\nversion=" << c.version_info.major
        << "." << c.version_info.minor << "." << c.version_info.build_number
        << "\nstatus=" << c.status << "\nerror=" << c.error << "\nuser_uid=" << c.user_uid
        << "\nuser_gid=" << c.user_gid << "\nuser_is_admin=" << c.user_is_admin
        << "\nuse_proxy=" << p.use_proxy << "\nuse_sys_proxy=" << p.use_sys_proxy
        << "\nproxy_ip=" << p.proxy_ip << "\nproxy_port=" << p.proxy_port
        << "\nproxy_user=" << p.user_name << "\nproxy_password=" << p.password
        << "\ndomain=" << p.domain << "\nhost=" << p.host << "\nuse_tunnel=" << t.use_tunnel
        << "\ntunnel_ip=" << t.tunnel_ip << "\ntunnel_port=" << t.tunnel_port << "\n";
    return out.str();
}

// Most fields get a distinctive value, so a column that is dropped or swapped on the way shows up
// in the comparison. conn_id is left alone because storing fills it in. Tests that need several
// distinct connections pass their own kx_id.
ConnectionEntry sampleEntry(const std::string& kx_id = "kx-1") {
    ConnectionEntry e;
    ConnectionInfo& c = e.connection_info;
    c.c_mode = CM_IP;
    c.server_name = "nas.example";
    c.server_ip = "192.0.2.7";
    c.server_port = 6690;
    c.username = "alice";
    c.kx_id = kx_id;
    c.session = "sess-token";
    c.protocol_version = 3;
    c.computer_name = "desk";
    c.use_ssl = true;
    c.version_info = {6, 2, 4321};
    c.user_is_admin = true;
    e.proxy_info.use_proxy = true;
    e.proxy_info.proxy_ip = "10.0.0.1";
    e.proxy_info.proxy_port = 3128;
    e.proxy_info.user_name = "proxyuser";
    e.proxy_info.password = "pr0xy";
    e.tunnel_info.tunnel_ip = "198.51.100.2";
    e.tunnel_info.tunnel_port = 443;
    return e;
}

// What a stored entry reads back as: the account password is never stored; linked, status,
// error and the user's ids start at 0.
ConnectionEntry asStored(ConnectionEntry e) {
    // The argument is a copy, so the entry the caller wrote keeps its password and can still be
    // used after the expected form is derived from it.
    e.connection_info.password.clear();
    e.connection_info.linked = 0;
    e.connection_info.status = 0;
    e.connection_info.error = 0;
    e.connection_info.user_uid = 0;
    e.connection_info.user_gid = 0;
    return e;
}

// The entry is taken by non-const reference because setConnectionEntry writes the new row's id
// into conn_id, which is what gets returned. The check is EXPECT and not ASSERT, since gtest's
// ASSERT macros return without a value and cannot be used in a function that returns one. A caller
// that depends on the row has to check the id itself.
uint64_t store(ConnectionEntry& e) {
    EXPECT_EQ(SystemDB::setConnectionEntry(e.connection_info, e.proxy_info, e.tunnel_info), 0);
    return e.connection_info.conn_id;
}

TEST_F(ConnectionDBTest, EveryFieldRoundTrips) {
    struct Case {
        const char* field;
        std::function<void(ConnectionEntry&)> set;
    };
    // Each case changes the sample in one respect. The values aim at the edges: quotes and a
    // comment mark that would break unescaped SQL, "%s%q%Q" that would be expanded if a value were
    // used as an SQLite format string, non-ASCII text, a negative number, and 65535 as the highest
    // port.
    const std::vector<Case> cases = {
        {"c_mode", [](ConnectionEntry& e) { e.connection_info.c_mode = CM_HOPGATE; }},
        {"server_name with quotes",
         [](ConnectionEntry& e) { e.connection_info.server_name = "it's \"nas\"; --"; }},
        {"server_ip", [](ConnectionEntry& e) { e.connection_info.server_ip = "203.0.113.9"; }},
        {"server_port 65535", [](ConnectionEntry& e) { e.connection_info.server_port = 65535; }},
        {"reachlet_mode non-ASCII",
         [](ConnectionEntry& e) { e.connection_info.reachlet_mode = "Réseau-中继"; }},
        {"username non-ASCII",
         [](ConnectionEntry& e) { e.connection_info.username = "Jürgen O'Neil"; }},
        {"account password is never stored",
         [](ConnectionEntry& e) { e.connection_info.password = "secret"; }},
        {"kx_id", [](ConnectionEntry& e) { e.connection_info.kx_id = "KX'42"; }},
        {"session", [](ConnectionEntry& e) { e.connection_info.session = "%s%q%Q"; }},
        {"protocol_version", [](ConnectionEntry& e) { e.connection_info.protocol_version = -7; }},
        {"computer_name", [](ConnectionEntry& e) { e.connection_info.computer_name = "ПК"; }},
        {"use_ssl false", [](ConnectionEntry& e) { e.connection_info.use_ssl = false; }},
        {"ssl_allow_untrust",
         [](ConnectionEntry& e) { e.connection_info.ssl_allow_untrust = true; }},
        {"ssl_pin",
         [](ConnectionEntry& e) {
             e.connection_info.ssl_allow_untrust = true;
             e.connection_info.ssl_pin = std::string(64, 'c');
         }},
        {"version",
         [](ConnectionEntry& e) {
             // 2147483647 is the largest signed 32-bit value, so the build number must survive
             // without being narrowed or turned negative.
             e.connection_info.version_info = {7, 1, 2147483647};
         }},
        {"user_is_admin false",
         [](ConnectionEntry& e) { e.connection_info.user_is_admin = false; }},
        {"use_proxy false", [](ConnectionEntry& e) { e.proxy_info.use_proxy = false; }},
        {"use_sys_proxy", [](ConnectionEntry& e) { e.proxy_info.use_sys_proxy = true; }},
        {"proxy_ip", [](ConnectionEntry& e) { e.proxy_info.proxy_ip = "proxy.example"; }},
        {"proxy_port 65535", [](ConnectionEntry& e) { e.proxy_info.proxy_port = 65535; }},
        {"proxy user_name", [](ConnectionEntry& e) { e.proxy_info.user_name = "DOM\\bob"; }},
        {"proxy password with quotes and non-ASCII",
         [](ConnectionEntry& e) { e.proxy_info.password = "pa'ss\"wörd"; }},
        {"empty proxy password", [](ConnectionEntry& e) { e.proxy_info.password.clear(); }},
        {"domain", [](ConnectionEntry& e) { e.proxy_info.domain = "CORP"; }},
        {"host", [](ConnectionEntry& e) { e.proxy_info.host = "WS-01"; }},
        {"use_tunnel", [](ConnectionEntry& e) { e.tunnel_info.use_tunnel = true; }},
        {"tunnel_ip", [](ConnectionEntry& e) { e.tunnel_info.tunnel_ip = "relay.example"; }},
        {"tunnel_port 65535", [](ConnectionEntry& e) { e.tunnel_info.tunnel_port = 65535; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Each case starts from a new sample, so changes do not pile up and a failure belongs to
        // the one field named in the trace.
        ConnectionEntry written = sampleEntry();
        c.set(written);
        const uint64_t id = store(written);
        ASSERT_NE(id, 0u);
        ConnectionEntry read;
        // The entry starts with a password that is not in the table. The expected text has an
        // empty one, so a reader that merely skipped the field would leave "left over" and fail
        // the comparison.
        read.connection_info.password = "left over";
        ASSERT_EQ(SystemDB::getConnectionEntryByConnID(id, read), 0);
        // Storing has already put the id into written, so conn_id is compared along with the other
        // fields.
        EXPECT_EQ(describe(read), describe(asStored(written)));

        // The lookup by kx_id must lead to the same row as the lookup by id, also for the case
        // whose kx_id contains a quote.
        ConnectionInfo by_kx;
        ASSERT_EQ(SystemDB::getConnectionInfoByKXID(written.connection_info.kx_id, by_kx), 0);
        EXPECT_EQ(by_kx.conn_id, id);
        // Most cases share the kx_id "kx-1" and the table accepts duplicates, so the row has to go
        // before the next case. Otherwise the lookup by kx_id could find an older row.
        EXPECT_EQ(SystemDB::deleteConnection(id), 0);
    }
}

TEST_F(ConnectionDBTest, ProxyPasswordIsStoredScrambled) {
    ConnectionEntry e = sampleEntry();
    e.proxy_info.password = "clear-text";
    const uint64_t id = store(e);
    // The column is read with plain SQL, past SystemDB, because the class's own reader gives back
    // the clear password. The query result ends each row with a newline, hence the "\n" in the
    // expected values.
    const std::string stored =
        query("SELECT proxy_password FROM connection_table WHERE id = " + std::to_string(id) + ";");
    EXPECT_EQ(stored.find("clear-text"), std::string::npos);
    // Comparing with a second SyncPassEnc call relies on it giving the same output for the same
    // input. A scheme with a random part would need a check by decoding instead.
    std::string expected;
    SyncPassEnc("clear-text", expected);
    EXPECT_EQ(stored, expected + "\n");

    // An empty password is stored as an empty string, neither scrambled nor NULL. quote() makes
    // that visible: it prints '' for an empty string and NULL for NULL.
    ConnectionEntry none = sampleEntry("kx-2");
    none.proxy_info.password.clear();
    const uint64_t id2 = store(none);
    EXPECT_EQ(query("SELECT quote(proxy_password) FROM connection_table WHERE id = " +
                    std::to_string(id2) + ";"),
              "''\n");
}

// kx_id is not unique in the table: storing the same identity again inserts a second row, and an
// update by identity then reaches both.
TEST_F(ConnectionDBTest, StoringTwiceGivesTwoRowsAndUpdateByIdentityRewritesBoth) {
    ConnectionEntry a = sampleEntry("kx-same");
    ConnectionEntry b = sampleEntry("kx-same");
    const uint64_t first = store(a);
    const uint64_t second = store(b);
    ASSERT_NE(first, second);
    // Each row gets a different state, linked 1 with status 0 and linked 0 with status 2, so the
    // query further down can show that the update leaves both columns as they were in each row.
    ASSERT_EQ(SystemDB::setLinkByConnection(first, 1), 0);
    ASSERT_EQ(SystemDB::setConnectionStatus(second, 2), 0);

    // The new username must not reach the table, while the server address and proxy password must.
    // conn_id is set to 0 to show that the rows are found without it and that the update fills it
    // in, here with the id of the first row.
    ConnectionEntry changed = sampleEntry("kx-same");
    changed.connection_info.username = "not written";
    changed.connection_info.server_ip = "192.0.2.99";
    changed.proxy_info.password = "new";
    changed.connection_info.conn_id = 0;
    ASSERT_EQ(SystemDB::updateConnectionEntry(changed.connection_info, changed.proxy_info,
                                              changed.tunnel_info),
              0);
    EXPECT_EQ(changed.connection_info.conn_id, first);
    EXPECT_EQ(
        query("SELECT id, server_ip, username, linked, status FROM connection_table ORDER BY id;"),
        std::to_string(first) + "|192.0.2.99|alice|1|0\n" + std::to_string(second) +
            "|192.0.2.99|alice|0|2\n");
    ConnectionEntry read;
    // The second row is read to show that the new proxy password was scrambled and written there
    // too, not just in the row whose id came back.
    ASSERT_EQ(SystemDB::getConnectionEntryByConnID(second, read), 0);
    EXPECT_EQ(read.proxy_info.password, "new");
}

TEST_F(ConnectionDBTest, UpdateOfAnUnknownIdentityFailsAndChangesNothing) {
    ConnectionEntry a = sampleEntry("kx-1");
    store(a);
    // The dump holds the table's definition and all its rows as text, so comparing it before and
    // after catches a change in any column.
    const std::string before = query(".dump connection_table");
    ConnectionEntry other = sampleEntry("kx-unknown");
    // 77 belongs to no row. It must still be there after the failed update, which shows that
    // conn_id is written on success and left alone on failure.
    other.connection_info.conn_id = 77;
    EXPECT_EQ(
        SystemDB::updateConnectionEntry(other.connection_info, other.proxy_info, other.tunnel_info),
        -1);
    EXPECT_EQ(other.connection_info.conn_id, 77u);
    EXPECT_EQ(query(".dump connection_table"), before);
}

TEST_F(ConnectionDBTest, ReadersOfMissingRowsFail) {
    ConnectionEntry entry;
    ConnectionInfo info;
    VersionInfo version;
    // The table is empty here, so 0 and 5 both name no row. A missing row is reported as -1 and
    // not as success with a blank entry.
    EXPECT_EQ(SystemDB::getConnectionEntryByConnID(0, entry), -1);
    EXPECT_EQ(SystemDB::getConnectionEntryByConnID(5, entry), -1);
    EXPECT_EQ(SystemDB::getConnectionInfoById(5, info), -1);
    EXPECT_EQ(SystemDB::getConnectionInfoByKXID("nobody", info), -1);
    EXPECT_EQ(SystemDB::getPackageVersion(5, version), -1);
}

TEST_F(ConnectionDBTest, SingleColumnWritesChangeTheirRowAndFailForAMissingId) {
    // column is pasted into a SELECT and may be any SQL expression. Writers that set several
    // columns join them with '/' so that one string checks them all.
    struct Case {
        const char* name;
        std::function<int(uint64_t id)> write;
        const char* column;
        const char* expected;
    };
    // For setPackageVersion the expression puts the build first, so VersionInfo{8, 9, 5000} reads
    // back as 5000/8/9. The uid 4294967295 is the largest unsigned 32-bit value and would appear
    // as -1 if it passed through a signed int.
    const std::vector<Case> cases = {
        {"setConnectionStatus", [](uint64_t id) { return SystemDB::setConnectionStatus(id, 3); },
         "status", "3"},
        {"setConnectionErr", [](uint64_t id) { return SystemDB::setConnectionErr(id, -12); },
         "error", "-12"},
        {"setLinkByConnection", [](uint64_t id) { return SystemDB::setLinkByConnection(id, 1); },
         "linked", "1"},
        {"setSSLEnableByConnID",
         [](uint64_t id) { return SystemDB::setSSLEnableByConnID(id, false); }, "use_ssl", "0"},
        {"setPackageVersion",
         [](uint64_t id) {
             return SystemDB::setPackageVersion(id, VersionInfo{8, 9, 5000});
         },
         "package_version || '/' || major || '/' || minor", "5000/8/9"},
        {"updateUserInfo",
         [](uint64_t id) { return SystemDB::updateUserInfo(id, 4294967295u, 100, false); },
         "user_uid || '/' || user_gid || '/' || user_is_admin", "4294967295/100/0"},
    };
    // One row serves all the cases, which is why the SELECT in the loop needs no WHERE and gives
    // exactly one line.
    ConnectionEntry e = sampleEntry();
    const uint64_t id = store(e);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(id), 0);
        EXPECT_EQ(query(std::string("SELECT ") + c.column + " FROM connection_table;"),
                  std::string(c.expected) + "\n");
        const std::string before = query(".dump connection_table");
        // No row has this id. SQLite reports no error for an UPDATE that matches nothing, so the
        // writer itself has to notice the missing row and return -1.
        EXPECT_EQ(c.write(id + 100), -1);
        EXPECT_EQ(query(".dump connection_table"), before);
    }
    // The query above checked the stored uid; this checks that the reader also keeps it unsigned.
    ConnectionEntry read;
    ASSERT_EQ(SystemDB::getConnectionEntryByConnID(id, read), 0);
    EXPECT_EQ(read.connection_info.user_uid, 4294967295u);
}

TEST_F(ConnectionDBTest, DeleteConnectionRemovesItsSessionsOnly) {
    ConnectionEntry a = sampleEntry("kx-a");
    ConnectionEntry b = sampleEntry("kx-b");
    const uint64_t ida = store(a);
    const uint64_t idb = store(b);
    // Two sessions for the first connection and one for the second: the delete has to remove both
    // of the former and leave the latter.
    for (const uint64_t conn : {ida, ida, idb}) {
        SessionInfo s;
        s.conn_id = conn;
        s.share_name = "share";
        ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    }
    EXPECT_EQ(SystemDB::deleteConnection(ida), 0);
    // The two SELECTs give one line each, and both lines hold the second connection's id: first
    // its own row, then its session.
    EXPECT_EQ(query("SELECT id FROM connection_table; SELECT conn_id FROM session_table;"),
              std::to_string(idb) + "\n" + std::to_string(idb) + "\n");
    // Deleting the same id again fails, and the other connection's session is still there
    // afterwards.
    EXPECT_EQ(SystemDB::deleteConnection(ida), -1);
    EXPECT_EQ(query("SELECT count(*) FROM session_table;"), "1\n");
}

// This is a plain TEST because the database file has to be prepared before SystemDB opens it, so
// each round calls initialize and destroy itself.
TEST(ConnectionDBLayouts, UserIsAdminFollowsTheRecordInFreshAndMigratedFiles) {
    for (const bool migrated : {false, true}) {
        SCOPED_TRACE(migrated ? "migrated layout (DEFAULT 0)" : "fresh layout (DEFAULT 1)");
        TempDir dir;
        const std::string path = dir.file("sys.sqlite");
        if (migrated) {
            // The layout a migration leaves: the same table, user_is_admin DEFAULT 0.
            std::string create = kConnectionTableCreateSql;
            // The older default is made by replacing this exact text in the schema. If the
            // schema's wording or spacing changes, find returns npos and the test stops, instead
            // of quietly running the fresh layout twice.
            const std::string from = "user_is_admin INTEGER DEFAULT 1";
            const size_t at = create.find(from);
            ASSERT_NE(at, std::string::npos);
            create.replace(at, from.size(), "user_is_admin INTEGER DEFAULT 0");
            shell(path, create);
            // Asks SQLite for the column's default, to make sure the table really has the migrated
            // layout before SystemDB opens the file.
            ASSERT_EQ(shell(path, "SELECT dflt_value FROM pragma_table_info('connection_table') "
                                  "WHERE name = 'user_is_admin';"),
                      "0\n");
        }
        ASSERT_EQ(SystemDB::initialize(path), 0);
        // Both values are needed in both layouts. If the insert left the column out, false would
        // read back as true under DEFAULT 1, and true as false under DEFAULT 0.
        for (const bool admin : {false, true}) {
            ConnectionEntry e = sampleEntry(admin ? "kx-admin" : "kx-user");
            e.connection_info.user_is_admin = admin;
            const uint64_t id = store(e);
            ConnectionEntry read;
            ASSERT_EQ(SystemDB::getConnectionEntryByConnID(id, read), 0);
            EXPECT_EQ(read.connection_info.user_is_admin, admin);
        }
        // The database is closed before TempDir goes out of scope with its file and before the
        // next round initializes SystemDB with another path.
        SystemDB::destroy();
    }
}

TEST_F(ConnectionDBTest, ListsAndPackageVersionsOfLinkedServers) {
    // The list starts with an element so that an empty result proves the reader clears it. With no
    // connections stored, the call still succeeds.
    std::list<long> versions = {1};
    ASSERT_EQ(SystemDB::getPackageVersionList({}, versions), 0);
    EXPECT_TRUE(versions.empty());

    struct Row {
        int build;
        int linked;
        int status;
        int error;
    };
    // Builds 100, 300 and 200 qualify, the last with status 1. 400 drops out for status 2 and 500
    // for not being linked, while 600 depends on whether its error -5 is excluded. They are stored
    // out of order so that the sorting shows.
    const std::vector<Row> rows = {{100, 1, 0, 0}, {300, 1, 0, 0}, {200, 1, 1, 0},
                                   {400, 1, 2, 0}, {500, 0, 0, 0}, {600, 1, 0, -5}};
    int n = 0;
    for (const Row& r : rows) {
        ConnectionEntry e = sampleEntry("kx-" + std::to_string(n++));
        e.connection_info.version_info.build_number = r.build;
        const uint64_t id = store(e);
        // A new row starts with linked, status and error at 0, so these three need their own
        // writers after the insert.
        ASSERT_EQ(SystemDB::setLinkByConnection(id, r.linked), 0);
        ASSERT_EQ(SystemDB::setConnectionStatus(id, r.status), 0);
        ASSERT_EQ(SystemDB::setConnectionErr(id, r.error), 0);
    }
    // Excluding -5 removes build 600, while -9 matches no row and changes nothing. The rest come
    // back from highest to lowest: 300, 200, 100. With no exclusions, 600 joins at the front.
    ASSERT_EQ(SystemDB::getPackageVersionList({-5, -9}, versions), 0);
    EXPECT_EQ(versions, (std::list<long>{300, 200, 100}));
    ASSERT_EQ(SystemDB::getPackageVersionList({}, versions), 0);
    EXPECT_EQ(versions, (std::list<long>{600, 300, 200, 100}));
    // The codes are joined with AND, so a row must differ from all of them. The closing 1 is a
    // true term and does not affect the result.
    EXPECT_EQ(SystemDB::connectionErrConditiontoSQL({-5, 3}), "(error <> -5 AND error <> 3 AND 1)");

    // The list again starts with an element: a reader that appended would return seven entries
    // instead of six.
    std::list<ConnectionEntry> all = {ConnectionEntry()};
    ASSERT_EQ(SystemDB::getConnectionEntryList(all), 0);
    EXPECT_EQ(all.size(), rows.size());
    std::list<ConnectionEntry> linked;
    ASSERT_EQ(SystemDB::getLinkedConnectionEntryList(linked), 0);
    // Only the unlinked build 500 is missing. Unlike the version list, this one keeps the rows
    // with status 2 and error -5.
    EXPECT_EQ(linked.size(), rows.size() - 1);
    for (const ConnectionEntry& e : linked) {
        EXPECT_EQ(e.connection_info.linked, 1);
        EXPECT_EQ(e.proxy_info.password, "pr0xy");
    }
}

} // namespace
