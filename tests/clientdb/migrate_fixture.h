// Fixtures of the migration tests: installations of every release, current layouts, a fault seam.
// Each object belongs to one test and lives no longer.
// Not thread-safe; used on the test's main thread (and in forked children).
#pragma once

#include "clientdb/client_db_schema.h"
#include "clientdb/migrate/client_updater.h"
#include "clientdb/migrate/migration_io.h"
#include "core/filter_db_schema.h"
#include "detect/event_db_schema.h"

#include "support/temp_dir.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace migratetest {

namespace fs = std::filesystem;

// An ofstream creates a file but not the folders above it, so those are made first. Text already
// in the file is replaced.
inline void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs a script on a database file (created when missing); fails the test on error.
inline void sql(const std::string& db_path, const std::string& script) {
    // SQLite creates a missing database file but not its folder.
    fs::create_directories(fs::path(db_path).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // Turning off synchronous skips the waits for the disk, which test data does not need; a power
    // cut could damage the file, a killed process does not.
    sqlite3_exec(db, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err);
    // EXPECT_EQ lets the function go on after a failed script, so the message is freed and the
    // connection closed. The exec stops at the first bad statement, and those before it stay
    // applied unless the script opened a transaction.
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << "\n" << script;
    sqlite3_free(err);
    sqlite3_close(db);
}

// Rows of a query on an open connection as "a|b|c" lines (NULL shows as "NULL").
inline std::vector<std::string> rowsOn(sqlite3* db, const std::string& query) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    // A query that cannot be prepared comes back as one "<error> ..." row, so a test comparing
    // rows prints SQLite's message instead of seeing an empty result.
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        out.push_back(std::string("<error> ") + sqlite3_errmsg(db));
        return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string line;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // A null pointer stands for SQL NULL, while an empty text stays empty: the values
            // 'bob', '' and 60 give "bob||60". Numbers are converted to text by SQLite.
            const unsigned char* t = sqlite3_column_text(st, i);
            line += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        out.push_back(line);
    }
    sqlite3_finalize(st);
    return out;
}

// The same on a database file, opened (never created) for the one query.
inline std::vector<std::string> rows(const std::string& db_path, const std::string& query) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is reported instead of being made by the check
    // itself. Write access lets the last close of a WAL database fold in and delete its -wal file,
    // which leftovers() would otherwise list.
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        return {"<cannot open>"};
    }
    std::vector<std::string> out = rowsOn(db, query);
    sqlite3_close(db);
    return out;
}

inline std::string one(const std::string& db_path, const std::string& query) {
    const auto r = rows(db_path, query);
    return r.empty() ? "<none>" : r.front();
}

// Every user table's columns, indexes (with their columns) and every trigger's name: what a
// reader of the layout depends on. user_is_admin's declared default is left out.
inline std::string layout(const std::string& db_path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "<cannot open>";
    }
    std::string out;
    // Sorting by name makes the text independent of the order in which tables were created.
    // SQLite's own tables, such as sqlite_sequence, are left out.
    for (const std::string& table :
         rowsOn(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                    "'sqlite_%' ORDER BY name")) {
        out += "table " + table + "\n";
        // The column number comes first, so the same columns in another order count as a different
        // layout. That matters because scripts here insert by position. The names notnull and
        // unique are quoted because they are SQL keywords.
        for (const std::string& c : rowsOn(db, "SELECT cid, name, type, \"notnull\", "
                                               "CASE name WHEN 'user_is_admin' THEN '-' ELSE "
                                               "dflt_value END, pk FROM pragma_table_info('" +
                                                   table + "')")) {
            out += "  col " + c + "\n";
        }
        for (const std::string& i :
             rowsOn(db, "SELECT name, \"unique\", origin, partial FROM pragma_index_list('" +
                            table + "') ORDER BY name")) {
            // The index name is the text before the first separator:
            // "session_table_name_idx|0|c|0" gives "session_table_name_idx".
            const std::string name = i.substr(0, i.find('|'));
            std::string cols;
            // The columns are listed by their place in the index, as (a, b) and (b, a) serve
            // different queries.
            for (const std::string& c :
                 rowsOn(db, "SELECT name FROM pragma_index_info('" + name + "') ORDER BY seqno")) {
                cols += c + ",";
            }
            // Automatic indexes are named after the table only.
            const bool automatic = name.rfind("sqlite_autoindex_", 0) == 0;
            // The name of an automatic index is cut off and the rest is kept with its separator:
            // "sqlite_autoindex_system_table_1|1|pk|0" becomes "auto|1|pk|0". Other indexes keep
            // their names and must match by name too.
            out +=
                "  index " + (automatic ? "auto" + i.substr(i.find('|')) : i) + " (" + cols + ")\n";
        }
    }
    // Triggers are compared by name and table alone; a changed body does not show in this text.
    for (const std::string& t : rowsOn(db, "SELECT name, tbl_name FROM sqlite_master WHERE type "
                                           "= 'trigger' ORDER BY name")) {
        out += "trigger " + t + "\n";
    }
    sqlite3_close(db);
    return out;
}

// ---------------------------------------------------------------- layouts of earlier releases

// Settings database of release 4 (what the legacy import creates).
inline const char* kSysRelease4 =
    "CREATE TABLE connection_table (id INTEGER primary key autoincrement, conn_mode INTEGER, "
    "server_name TEXT, server_ip TEXT, server_port INTEGER, reachlet_mode TEXT, username TEXT "
    "COLLATE NOCASE, kx_id TEXT, session TEXT NOT NULL DEFAULT '', protocol_version INTEGER, "
    "linked INTEGER, use_tunnel INTEGER, tunnel_ip TEXT, tunnel_port INTEGER);"
    "CREATE TABLE session_table (id INTEGER primary key autoincrement, conn_id INTEGER, "
    "share_name TEXT COLLATE NOCASE, session TEXT, attribute INTEGER, ctime DATATIME DEFAULT "
    "(strftime('%s','now')), view_id INTEGER, status INTEGER, error INTEGER, sync_folder TEXT, "
    "computer_name TEXT);"
    "CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT "
    "NULL);"
    "CREATE INDEX session_table_session_idx on session_table(session);"
    "CREATE INDEX session_table_name_idx on session_table(share_name);"
    "CREATE INDEX session_table_view_idx on session_table(view_id);"
    "CREATE INDEX session_table_attr_idx on session_table(attribute);";

// connection_table columns after V8 (release 9), then what V10, V11, V12 add.
inline const char* kConn9Cols =
    "id INTEGER primary key autoincrement, conn_mode INTEGER DEFAULT 0, server_name TEXT DEFAULT "
    "'', server_ip TEXT DEFAULT '', server_port INTEGER DEFAULT 0, reachlet_mode TEXT DEFAULT '', "
    "username TEXT COLLATE NOCASE DEFAULT '', kx_id TEXT DEFAULT '', session TEXT NOT NULL "
    "DEFAULT '', protocol_version INTEGER DEFAULT 0, computer_name TEXT DEFAULT '', use_ssl "
    "INTEGER DEFAULT 0, use_proxy INTEGER DEFAULT 0, use_system_proxy INTEGER DEFAULT 0, "
    "proxy_ip TEXT DEFAULT '', proxy_port INTEGER DEFAULT 0, proxy_username TEXT DEFAULT '', "
    "proxy_password TEXT DEFAULT '', proxy_domain TEXT DEFAULT '', proxy_host TEXT DEFAULT '', "
    "use_tunnel INTEGER DEFAULT 0, tunnel_ip TEXT DEFAULT '', tunnel_port INTEGER DEFAULT 0, "
    "linked INTEGER DEFAULT 0, status INTEGER DEFAULT 0, error INTEGER DEFAULT 0";
// Starts with a comma because sysScript() appends it directly to kConn9Cols, from release 11 on.
inline const char* kConn11Cols = ", package_version INTEGER DEFAULT 0";
// Appended after kConn11Cols from release 12 on. The default of ssl_allow_untrust is 0 here, yet
// expectCurrent() wants 1 in both rows, so a migration from an older release has to set the value
// and cannot lean on the default.
inline const char* kConn12Cols =
    ", major INTEGER DEFAULT 0, minor INTEGER DEFAULT 0, ssl_allow_untrust INTEGER DEFAULT 0";
// Used for releases 9 to 11. Compared with release 4, the columns session and computer_name are
// gone and the remaining ones have defaults.
inline const char* kSession9 =
    "CREATE TABLE session_table (id INTEGER primary key autoincrement, conn_id INTEGER DEFAULT 0, "
    "share_name TEXT COLLATE NOCASE DEFAULT '', attribute INTEGER DEFAULT 0, ctime DATATIME "
    "DEFAULT (strftime('%s','now')), view_id INTEGER DEFAULT 0, status INTEGER DEFAULT 0, error "
    "INTEGER DEFAULT 0, sync_folder TEXT DEFAULT '');";
// Here share_version stands before sync_folder and not at the end, so a positional insert needs an
// extra value in the middle; sysScript() supplies it through its variable mid.
inline const char* kSession12 =
    "CREATE TABLE session_table (id INTEGER primary key autoincrement, conn_id INTEGER DEFAULT 0, "
    "share_name TEXT COLLATE NOCASE DEFAULT '', attribute INTEGER DEFAULT 0, ctime DATATIME "
    "DEFAULT (strftime('%s','now')), view_id INTEGER DEFAULT 0, status INTEGER DEFAULT 0, error "
    "INTEGER DEFAULT 0, share_version INTEGER DEFAULT 0, sync_folder TEXT DEFAULT '', perm_mode "
    "INTEGER DEFAULT 0);";
// The index on session that release 4 had is missing, as its column no longer exists from release
// 9 on.
inline const char* kSessionIndexes =
    "CREATE INDEX session_table_name_idx on session_table(share_name);"
    "CREATE INDEX session_table_view_idx on session_table(view_id);"
    "CREATE INDEX session_table_attr_idx on session_table(attribute);";

// Event database layouts: eventinfo before V2 (version 0/1), from V2 on, and from V8 on.
inline const char* kEventInfoOldCols =
    "id integer primary key, fileType integer NOT NULL, isExist integer NOT NULL, syncID NUMERIC "
    "NOT NULL, pDirID NUMERIC default NULL, fileSize NUMERIC NOT NULL, fileModTime NUMERIC NOT "
    "NULL, fileCheckSum text NOT NULL, baseName text NOT NULL, path text unique NOT NULL, "
    "filePrivilege text default NULL, updateClient text NOT NULL, signPath text default NULL";
// The leading comma lets eventDBScript() append these five columns to kEventInfoOldCols.
// eventInsert() adds five values for the same versions, and the two must change together.
inline const char* kEventInfoV2Cols = ", macHash text default NULL, windowsHash text default "
                                      "NULL, linuxHash text default NULL, marvHash text default "
                                      "NULL, inode INTEGER";
// The key ignores conflicts: a plain second INSERT of an existing key is dropped without an error
// and the old value stays. No version row is written here; eventDBScript() adds it for versions
// above 0.
inline const char* kEventConfig = "CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT "
                                  "IGNORE, value VARCHAR NOT NULL);"
                                  "INSERT INTO config_table VALUES ('sync_id', '77');";
// remove_signature is not built into SQLite. Creating the trigger works on a plain connection, but
// deleting from eventinfo fails on one where that function has not been registered.
inline const char* kEventInfoTrigger =
    "CREATE TRIGGER eventinfo_delete_trigger AFTER DELETE ON eventinfo BEGIN UPDATE config_table "
    "SET value = '' WHERE rowid = remove_signature(OLD.id); END;";

// The three rows of every session's event database: a folder, a file in it with an odd time,
// and a file without a hash for other platforms.
struct EventRow {
    int id;
    int type;
    // A base value to which eventInsert() adds 100 per session, so 11 becomes 111 in session 1 and
    // 211 in session 2. Rows mixed up between two sessions would show.
    long long sync;
    const char* path; // as the old table keeps it, without the leading "/"
    const char* mac;  // nullptr: NULL
};
// The ids 3, 5 and 9 have gaps, so a migration that renumbers rows is noticed. The empty hash of
// the folder and the NULL of b.bin must both end as an empty text, as expectCurrent() compares
// them.
inline const EventRow kEventRows[] = {
    {3, 1, 10, "docs", ""},
    {5, 0, 11, "docs/a.txt", "m1"},
    {9, 0, 12, "b.bin", nullptr},
};

// Below version 8 the values go in by position, so each branch has to match the CREATE TABLE that
// eventDBScript() writes for that version: 20 values for version 7, 18 for versions 2 to 6 and 13
// for version 0.
inline std::string eventInsert(int version, int session) {
    std::string s;
    for (const EventRow& r : kEventRows) {
        const std::string mac = r.mac ? std::string("'") + r.mac + "'" : "NULL";
        const std::string id = std::to_string(r.id);
        const std::string sync = std::to_string(r.sync + session * 100);
        const std::string hash = "'h" + id + "'";
        // From version 8 on, the rows are written as a migration should leave them: the path has
        // its leading "/", a NULL hash is an empty text, and maxSyncID equals syncID. The type
        // doubles as execBit, so the folder gets 1 and the files 0.
        if (version >= 8) {
            s += "INSERT INTO event_table (id, fileType, isExist, syncID, maxSyncID, fileSize, "
                 "fileModTime, fileCheckSum, path, macHash, inode, execBit) VALUES (" +
                 id + "," + std::to_string(r.type) + ",1," + sync + "," + sync + ",4,1001," + hash +
                 ",'/" + r.path + "'," + (r.mac ? mac : "''") + ",0," + std::to_string(r.type) +
                 ");";
        } else if (version == 7) {
            // Paths are still without the leading "/" and the missing hash is still NULL, but
            // maxSyncID and execBit already hold their final values.
            s += "INSERT INTO eventinfo VALUES (" + id + "," + std::to_string(r.type) + ",1," +
                 sync + "," + sync + ",NULL,4,1001," + hash + ",'n','" + r.path + "',NULL,'u',''," +
                 mac + ",NULL,NULL,NULL,NULL," + std::to_string(r.type) + ");";
        } else {
            // These tables have no maxSyncID or execBit, so the migration has to fill them:
            // expectCurrent() wants maxSyncID equal to syncID, and execBit 1 for the folder and 0
            // for the files. Hash columns exist from version 2 on.
            s += "INSERT INTO eventinfo VALUES (" + id + "," + std::to_string(r.type) + ",1," +
                 sync + ",NULL,4,1001," + hash + ",'n','" + r.path + "',NULL,'u','sig/" + id + "'" +
                 (version >= 2 ? "," + mac + ",NULL,NULL,NULL,NULL" : "") + ");";
        }
    }
    return s;
}

// The event database script of one version (0, 2, 3, 6, 7 or 8) with the session's rows.
inline std::string eventDBScript(int version, int session) {
    std::string s;
    if (version >= 8) {
        // The current creation script already holds the sync_id row, so its value is updated. A
        // plain INSERT could be dropped by the key's conflict rule.
        s = std::string(kEventDBCreateScript) + "UPDATE config_table SET value = '77' WHERE key "
                                                "= 'sync_id';";
    } else {
        // WAL mode is stored in the database file, so the code under test meets it again on
        // opening.
        s = std::string("PRAGMA journal_mode = WAL;") + kEventConfig;
        // This table is written out in full because maxSyncID stands in the middle, after syncID,
        // where the shared column lists cannot add it. Unlike the older versions it gets neither
        // the path index nor the trigger.
        if (version == 7) {
            s += "CREATE TABLE eventinfo (id integer primary key, fileType integer NOT NULL, "
                 "isExist integer NOT NULL, syncID NUMERIC NOT NULL, maxSyncID NUMERIC NOT NULL, "
                 "pDirID NUMERIC default NULL, fileSize NUMERIC NOT NULL, fileModTime NUMERIC NOT "
                 "NULL, fileCheckSum text NOT NULL, baseName text NOT NULL, path text unique NOT "
                 "NULL, filePrivilege text default NULL, updateClient text NOT NULL, signPath text "
                 "default NULL, macHash text default NULL, windowsHash text default NULL, "
                 "linuxHash text default NULL, marvHash text default NULL, inode INTEGER, execBit "
                 "INTEGER DEFAULT 0);";
        } else {
            s += std::string("CREATE TABLE eventinfo (") + kEventInfoOldCols +
                 (version >= 2 ? kEventInfoV2Cols : "") + ");";
            s += "CREATE INDEX eventinfo_path_idx on eventinfo(path);";
            // The trigger is part of versions 3 and 6, so a migration from these meets it when it
            // changes or drops the table.
            if (version >= 3) {
                s += kEventInfoTrigger;
            }
        }
        // Version 0 is marked by having no version row at all, not by a row holding 0.
        if (version > 0) {
            s += "INSERT INTO config_table VALUES ('version', " + std::to_string(version) + ");";
        }
    }
    // The rows come last, after the table they go into. With the trigger in place this is
    // harmless, as it fires on DELETE.
    return s + eventInsert(version, session);
}

// The event database version that goes with a settings release.
inline int eventVersionOf(int release) {
    // Each limit is the last release that has the version: release 8 gives 6, release 9 gives 7
    // and release 12 gives 8. Version 0 is not returned, so a test that wants it has to call
    // eventDBScript() itself.
    if (release <= 4)
        return 2;
    if (release == 5)
        return 3;
    if (release <= 8)
        return 6;
    if (release <= 11)
        return 7;
    return 8;
}

// ---------------------------------------------------------------- an installation

// A home folder holding an installation of one release: connections 1 (by address, port 6690)
// and 3 (by relay id) with the AUTOINCREMENT counter at 7, sessions 1 ("home", enabled, folder
// reached through a symbolic link until release 10) and 2, the proxy settings of release 4, the
// event database of each session, the filter database and the installed templates.
class Installation {
public:
    // Must stay the first member: the paths below are initialised from it, and members are built
    // in the order of their declaration.
    TempDir home;
    std::string data = home.file(".Orvanta/Orvanta-data");
    std::string app = home.file(".Orvanta/Orvanta-app");
    std::string sys = data + "/db/sys.sqlite";
    std::string filter = data + "/db/filter.sqlite";

    std::string session(int id) const { return data + "/session/" + std::to_string(id); }
    std::string eventDB(int id) const { return session(id) + "/db/event-db.sqlite"; }
    // The canonical folders the sessions sync.
    std::string syncFolder(int id) const {
        // Just the home folder has to exist, because fs::canonical throws for a missing path and
        // the last part is appended afterwards. build() relies on this when it asks for a folder
        // it is about to create.
        return fs::canonical(home.path()).string() + "/sync" + std::to_string(id);
    }

    static constexpr const char* kFilterTemplate = "[common]\nmax_length = 255\n";
    static constexpr const char* kForceHashTemplate = "[common]\nextension = doc,xls\n";

    // Puts the templates in the app folder, apart from the copies each session has. After a
    // migration expectCurrent() wants each session's filter and force-hash list to equal these
    // texts.
    void installApp() {
        writeFile(app + "/conf/filter", kFilterTemplate);
        writeFile(app + "/conf/force-hash-check-list.filter", kForceHashTemplate);
        writeFile(app + "/log_template/syncfolder_c.debug", "worker_debug = 7\n");
    }

    // Call it once per object: creating link1 a second time throws. The folders and the link are
    // made before the databases that name them, so the stored paths lead somewhere when a
    // migration resolves them.
    void build(int release) {
        installApp();
        fs::create_directories(syncFolder(1));
        fs::create_directories(syncFolder(2));
        fs::create_directory_symlink(syncFolder(1), home.file("link1"));
        sql(sys, sysScript(release));
        for (int id : {1, 2}) {
            sql(eventDB(id), eventDBScript(eventVersionOf(release), id));
            // Before release 7 a session has an outdated filter that the migration must replace;
            // from 7 on it already equals the template.
            writeFile(session(id) + "/conf/filter",
                      release >= 7 ? kFilterTemplate : "old filter\n");
            fs::create_directories(session(id) + "/db/sign");
            // Unlike the filter, the two user lists belong to the user, and expectCurrent() checks
            // that their text is unchanged.
            writeFile(session(id) + "/conf/blacklist.filter", "user black list\n");
            writeFile(session(id) + "/conf/whitelist.filter", "user white list\n");
            // A file that must be gone after the migration.
            if (release <= 5) {
                sql(session(id) + "/db/file-status.sqlite", "CREATE TABLE s (x);");
            }
            // The old signature has to be deleted while the sign folder itself stays, since
            // expectCurrent() checks both.
            if (release <= 4) {
                writeFile(session(id) + "/db/sign/01/.05", "old signature");
            }
            // Older releases lack this file, so there the migration has to bring it in from the
            // template.
            if (release >= 12) {
                writeFile(session(id) + "/conf/force-hash-check-list.filter", kForceHashTemplate);
            }
        }
        if (release >= 12) {
            // From release 12 on the filter database has the current layout, with one white list
            // row per session.
            sql(filter, std::string(kFilterDBCreateScript) +
                            "INSERT INTO white_list_table VALUES (1, 0, -12, '*');"
                            "INSERT INTO white_list_table VALUES (2, 0, -12, '*');"
                            "INSERT INTO filter_table VALUES (2, 5, -13, 'tmp');");
        } else {
            // The older layout is marked version 1 and has no white list table. The migration must
            // raise it to version 2, add a white list row for sessions 1 and 2, and keep the row
            // of filter_table.
            sql(filter, "PRAGMA journal_mode = WAL;"
                        "CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, "
                        "value VARCHAR NOT NULL);"
                        "INSERT INTO config_table VALUES ('version', 1);"
                        "CREATE TABLE filter_table (sess_id INTEGER NOT NULL, sync_id INTEGER NOT "
                        "NULL, filter_type INTEGER NOT NULL, filter_desc TEXT NOT NULL, primary "
                        "key (sess_id, filter_type, filter_desc) ON CONFLICT IGNORE);"
                        "INSERT INTO filter_table VALUES (2, 5, -13, 'tmp');");
        }
    }

    // The settings database of a release, with the rows that a migration from release 4
    // would have left at that release.
    std::string sysScript(int release) const {
        // Releases below 4 get the tables and rows of release 4, but the release_version row at
        // the end still holds the number asked for: sysScript(2) is a release 4 database marked 2.
        const int r = release < 4 ? 4 : release;
        const std::string link1 = home.file("link1") + "/";
        // Up to release 10 session 1 names its folder through link1; later ones hold the real
        // path. expectCurrent() wants the real path with a closing slash, so older starts have to
        // resolve the link.
        const std::string folder1 = r <= 10 ? link1 : syncFolder(1) + "/";
        const std::string folder2 = syncFolder(2) + "/";
        // From release 5 on the port is part of the name of a connection made by address. The
        // relay connection keeps its plain name.
        const std::string name1 = r >= 5 ? "nas:6690" : "nas";
        const std::string proto = r >= 6 ? "60" : "40";
        std::string s;
        std::string conn_cols = r <= 8 ? ""
                                       : std::string(kConn9Cols) + (r >= 11 ? kConn11Cols : "") +
                                             (r >= 12 ? kConn12Cols : "");
        // Releases 4 to 8 share the tables of release 4 and differ in their rows alone.
        if (r <= 8) {
            s += kSysRelease4;
            // The address connection has NULL for its tunnel fields. At release 13 they must read
            // as an empty text and 0, not as NULL.
            s += "INSERT INTO connection_table VALUES (1, 1, '" + name1 +
                 "', '10.1.1.1', 6690, '', 'alice', 'kx1', 'tok1', " + proto +
                 ", 1, 0, NULL, NULL);"
                 "INSERT INTO connection_table VALUES (3, 3, 'relay-abc', '', 0, 'auto', 'bob', "
                 "'kx3', '', " +
                 proto + ", 1, 1, 'tun', 9000);";
            // Session 1 starts with status 3 and error 4, and both must be 0 at the end. A
            // migration that merely copies the row would fail the check.
            s += "INSERT INTO session_table VALUES (1, 1, 'home', 'sess1', 7, 1600000000, 0, 3, "
                 "4, '" +
                 folder1 +
                 "', 'pc');"
                 "INSERT INTO session_table VALUES (2, 3, 'docs', '', 4, 1600000001, 12, 0, 0, '" +
                 folder2 + "', 'pc');";
            // The proxy settings are stored once, under their old names. They must end in the
            // user_ keys and in each connection row, and the old keys must disappear, because
            // expectCurrent() compares the complete list.
            s += "INSERT INTO system_table VALUES ('use_proxy', 1);"
                 "INSERT INTO system_table VALUES ('use_sys_proxy', 0);"
                 "INSERT INTO system_table VALUES ('proxy_ip', '10.0.0.1');"
                 "INSERT INTO system_table VALUES ('proxy_port', 3128);"
                 "INSERT INTO system_table VALUES ('proxy_domain', '');"
                 "INSERT INTO system_table VALUES ('proxy_host', '');"
                 "INSERT INTO system_table VALUES ('proxy_user', 'pu');"
                 "INSERT INTO system_table VALUES ('proxy_pass', 'enc');"
                 "INSERT INTO system_table VALUES ('linked', '1');"
                 "INSERT INTO system_table VALUES ('computer_name', 'pc');";
        } else {
            // Releases 9 to 12 are put together from the column lists above; from 13 on the
            // current creation script makes the tables.
            if (r <= 12) {
                s += "CREATE TABLE connection_table (" + conn_cols + ");";
                s += r <= 11 ? kSession9 : kSession12;
                s += kSystemTableCreateSql;
                s += kSessionIndexes;
            } else {
                s += kSystemDBCreateScript;
            }
            // Each tail holds the values for columns added by one release, and they are appended
            // in the order 11, 12, 13. A release 9 row has 26 values and a release 13 row 26 + 1 +
            // 3 + 3 = 33. The closing 1 of tail12 is ssl_allow_untrust.
            const std::string tail12 = r >= 12 ? ", 0, 0, 1" : "";
            const std::string tail11 = r >= 11 ? ", 0" : "";
            const std::string tail13 = r >= 13 ? ", 0, 0, 0" : "";
            s += "INSERT INTO connection_table VALUES (1, 1, 'nas:6690', '10.1.1.1', 6690, '', "
                 "'alice', 'kx1', 'tok1', 60, 'pc', 1, 1, 0, '10.0.0.1', 3128, 'pu', 'enc', '', "
                 "'', 0, '', 0, 1, 0, 0" +
                 tail11 + tail12 + tail13 +
                 ");"
                 "INSERT INTO connection_table VALUES (3, 3, 'relay-abc', '', 0, 'auto', 'bob', "
                 "'kx3', '', 60, 'pc', 1, 1, 0, '10.0.0.1', 3128, 'pu', 'enc', '', '', 1, 'tun', "
                 "9000, 1, 0, 0" +
                 tail11 + tail12 + tail13 + ");";
            // From release 12 on, mid puts share_version between error and sync_folder and end
            // adds perm_mode, so the row grows from 9 to 11 values.
            const std::string mid = r >= 12 ? ", 0, " : ", ";
            const std::string end = r >= 12 ? ", 0" : "";
            s += "INSERT INTO session_table VALUES (1, 1, 'home', 7, 1600000000, 0, 0, 0" + mid +
                 "'" + folder1 + "'" + end +
                 ");"
                 "INSERT INTO session_table VALUES (2, 3, 'docs', 4, 1600000001, 12, 0, 0" +
                 mid + "'" + folder2 + "'" + end + ");";
            s += "INSERT INTO system_table VALUES ('linked', '1');"
                 "INSERT INTO system_table VALUES ('computer_name', 'pc');"
                 "INSERT INTO system_table VALUES ('enable_ssl', 1);"
                 "INSERT INTO system_table VALUES ('enable_startup', 1);"
                 "INSERT INTO system_table VALUES ('enable_desktop_notification', 1);"
                 "INSERT INTO system_table VALUES ('use_black_white_icon', 0);"
                 "INSERT INTO system_table VALUES ('language', 'def');";
        }
        // Releases 5 to 8 hold the proxy settings twice, under the old names and these; from
        // release 9 on the old names are gone.
        if (r >= 5) {
            s += "INSERT INTO system_table VALUES ('user_use_proxy', 1);"
                 "INSERT INTO system_table VALUES ('user_use_sys_proxy', 0);"
                 "INSERT INTO system_table VALUES ('user_proxy_ip', '10.0.0.1');"
                 "INSERT INTO system_table VALUES ('user_proxy_port', 3128);"
                 "INSERT INTO system_table VALUES ('user_proxy_domain', '');"
                 "INSERT INTO system_table VALUES ('user_proxy_host', '');"
                 "INSERT INTO system_table VALUES ('user_proxy_user', 'pu');"
                 "INSERT INTO system_table VALUES ('user_proxy_pass', 'enc');";
        }
        if (r >= 8)
            s += "INSERT INTO system_table VALUES ('enable_iconoverlay', 1);";
        if (r >= 10)
            s += "INSERT INTO system_table VALUES ('sync_mode', 0);";
        if (r >= 11)
            s += "INSERT INTO system_table VALUES ('target_client_version', 0);";
        if (r >= 12)
            s += "INSERT INTO system_table VALUES ('last_query_package_version', 0);";
        if (r >= 13) {
            // REPLACE overrides the key's own rule of ignoring conflicts. With a plain INSERT, a
            // row already made by the creation script would win without an error. The folder has
            // no closing slash here, unlike sync_folder.
            s += "INSERT OR REPLACE INTO system_table VALUES ('open_folder', '" + syncFolder(1) +
                 "');";
        }
        // The counter must be set after the inserts, because SQLite adds the table's row to
        // sqlite_sequence with the first of them. The inserts leave it at 3; 7 stands for
        // connections deleted since. A migration that rebuilds the table without carrying the
        // counter over would hand out old ids again.
        s += "UPDATE sqlite_sequence SET seq = 7 WHERE name = 'connection_table';";
        s += "INSERT OR REPLACE INTO system_table VALUES ('release_version', " +
             std::to_string(release) + ");";
        return s;
    }

    // What a working copy or an interrupted step may leave behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With an error code the walk does not throw: a missing data folder gives the end iterator
        // at once and so an empty list.
        for (auto it = fs::recursive_directory_iterator(data, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // The marks are looked for in the last part of each path, for files and folders alike,
            // and may stand anywhere in it. "event-db.sqlite-wal" counts, which also catches a
            // database that was not closed properly.
            if (name.find("_backup") != std::string::npos ||
                name.find(".migrate-new") != std::string::npos ||
                name.find("WorkingDirectory") != std::string::npos ||
                name.find("-wal") != std::string::npos ||
                name.find("-journal") != std::string::npos) {
                out.push_back(it->path().string());
            }
        }
        return out;
    }
};

// The current layouts, made by the creation scripts the opening code runs.
struct FreshLayouts {
    TempDir dir;
    std::string sys, event, filter;
    // Each layout is read back from a database made here, so the expected text follows the
    // creation scripts and needs no second copy to keep up to date.
    FreshLayouts() {
        sql(dir.file("sys.sqlite"), kSystemDBCreateScript);
        sql(dir.file("event.sqlite"), kEventDBCreateScript);
        sql(dir.file("filter.sqlite"), kFilterDBCreateScript);
        sys = layout(dir.file("sys.sqlite"));
        event = layout(dir.file("event.sqlite"));
        filter = layout(dir.file("filter.sqlite"));
    }
};

// Checks everything the installation must hold at release 13, whatever release it started from.
inline void expectCurrent(const Installation& in, const FreshLayouts& fresh) {
    // The checks use EXPECT, so one run reports all differences and not just the first.
    EXPECT_EQ(one(in.sys, "SELECT value FROM system_table WHERE key = 'release_version'"), "13");
    EXPECT_EQ(one(in.sys, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(layout(in.sys), fresh.sys);
    EXPECT_EQ(rows(in.sys, "SELECT id, conn_mode, server_name, server_port, username, session, "
                           "protocol_version, use_ssl, use_proxy, proxy_ip, proxy_port, "
                           "proxy_username, proxy_password, use_tunnel, tunnel_ip, tunnel_port, "
                           "linked, package_version, major, minor, ssl_allow_untrust, user_uid, "
                           "user_gid, user_is_admin FROM connection_table ORDER BY id"),
              (std::vector<std::string>{
                  "1|1|nas:6690|6690|alice|tok1|60|1|1|10.0.0.1|3128|pu|enc|0||0|1|0|0|0|1|0|0|0",
                  "3|3|relay-abc|0|bob||60|1|1|10.0.0.1|3128|pu|enc|1|tun|9000|1|0|0|0|1|0|0|0"}));
    // Guards the counter set by sysScript(): 7 and not 3, although 3 is the highest id in the
    // table.
    EXPECT_EQ(one(in.sys, "SELECT seq FROM sqlite_sequence WHERE name = 'connection_table'"), "7");
    EXPECT_EQ(
        rows(in.sys, "SELECT id, conn_id, share_name, attribute, ctime, view_id, status, "
                     "error, share_version, sync_folder, perm_mode FROM session_table "
                     "ORDER BY id"),
        (std::vector<std::string>{"1|1|home|7|1600000000|0|0|0|0|" + in.syncFolder(1) + "/|0",
                                  "2|3|docs|4|1600000001|12|0|0|0|" + in.syncFolder(2) + "/|0"}));
    // The whole key list is compared, so a leftover such as 'use_proxy' fails as surely as a
    // missing key does.
    EXPECT_EQ(rows(in.sys, "SELECT key, value FROM system_table WHERE key != 'release_version' "
                           "ORDER BY key"),
              (std::vector<std::string>{"computer_name|pc",
                                        "enable_desktop_notification|1",
                                        "enable_iconoverlay|1",
                                        "enable_ssl|1",
                                        "enable_startup|1",
                                        "language|def",
                                        "last_query_package_version|0",
                                        "linked|1",
                                        "open_folder|" + in.syncFolder(1),
                                        "sync_mode|0",
                                        "target_client_version|0",
                                        "use_black_white_icon|0",
                                        "user_proxy_domain|",
                                        "user_proxy_host|",
                                        "user_proxy_ip|10.0.0.1",
                                        "user_proxy_pass|enc",
                                        "user_proxy_port|3128",
                                        "user_proxy_user|pu",
                                        "user_use_proxy|1",
                                        "user_use_sys_proxy|0"}));
    // Both sessions are checked with the same expectations, apart from the sync ids: the folder's
    // is 110 in session 1 and 210 in session 2.
    for (int id : {1, 2}) {
        const std::string db = in.eventDB(id);
        SCOPED_TRACE(db);
        EXPECT_EQ(one(db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(layout(db), fresh.event);
        const std::string s = std::to_string(id * 100);
        EXPECT_EQ(rows(db, "SELECT id, fileType, isExist, syncID, maxSyncID, fileSize, "
                           "fileModTime, fileCheckSum, path, macHash, execBit FROM event_table "
                           "ORDER BY id"),
                  (std::vector<std::string>{
                      "3|1|1|" + std::to_string(id * 100 + 10) + "|" +
                          std::to_string(id * 100 + 10) + "|4|1001|h3|/docs||1",
                      "5|0|1|" + std::to_string(id * 100 + 11) + "|" +
                          std::to_string(id * 100 + 11) + "|4|1001|h5|/docs/a.txt|m1|0",
                      "9|0|1|" + std::to_string(id * 100 + 12) + "|" +
                          std::to_string(id * 100 + 12) + "|4|1001|h9|/b.bin||0"}));
        // These two rows must be the whole table. The sync id has to survive the migration, which
        // may raise the version alone.
        EXPECT_EQ(rows(db, "SELECT key, value FROM config_table ORDER BY key"),
                  (std::vector<std::string>{"sync_id|77", "version|8"}));
        EXPECT_EQ(readText(in.session(id) + "/conf/filter"), Installation::kFilterTemplate);
        EXPECT_EQ(readText(in.session(id) + "/conf/force-hash-check-list.filter"),
                  Installation::kForceHashTemplate);
        EXPECT_EQ(readText(in.session(id) + "/conf/blacklist.filter"), "user black list\n");
        EXPECT_EQ(readText(in.session(id) + "/conf/whitelist.filter"), "user white list\n");
        EXPECT_FALSE(fs::exists(in.session(id) + "/db/file-status.sqlite"));
        EXPECT_TRUE(fs::is_directory(in.session(id) + "/db/sign"));
        EXPECT_FALSE(fs::exists(in.session(id) + "/db/sign/01/.05"));
    }
    EXPECT_EQ(one(in.filter, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(layout(in.filter), fresh.filter);
    EXPECT_EQ(one(in.filter, "SELECT value FROM config_table WHERE key = 'version'"), "2");
    EXPECT_EQ(rows(in.filter, "SELECT sess_id, sync_id, filter_type, filter_desc FROM "
                              "white_list_table ORDER BY sess_id"),
              (std::vector<std::string>{"1|0|-12|*", "2|0|-12|*"}));
    EXPECT_EQ(rows(in.filter, "SELECT * FROM filter_table"),
              (std::vector<std::string>{"2|5|-13|tmp"}));
    // Comes last, so it also sees what the queries above leave behind; their connections are
    // closed by then.
    EXPECT_EQ(in.leftovers(), std::vector<std::string>{});
}

// ---------------------------------------------------------------- the fault seam

// Forwards to the real operations, counting every call; the call numbered failAt fails without
// doing anything, and after the call numbered killAt (done) the process is killed.
class FaultIo : public MigrationIo {
public:
    // Raised before it is compared, so calls are numbered from 1. A failAt or killAt of 0
    // therefore matches no call, and the total of an undisturbed run is the highest number worth
    // trying.
    long calls = 0;
    long failAt = 0;
    long killAt = 0;
    // Each call adds one entry, failed ones included, so call n is found at log[n - 1].
    std::vector<std::string> log; // "op path" per call

    int stat(const std::string& p, PathKind& k, uint64_t& s) override {
        // On an injected failure the lambda is not run, so the output arguments keep what the
        // caller put in them.
        return run("stat", p, [&] { return real.stat(p, k, s); });
    }
    int listFolders(const std::string& d, std::vector<std::string>& n) override {
        return run("list", d, [&] { return real.listFolders(d, n); });
    }
    int makeFolder(const std::string& p) override {
        return run("mkdir", p, [&] { return real.makeFolder(p); });
    }
    int remove(const std::string& p) override {
        return run("remove", p, [&] { return real.remove(p); });
    }
    int removeDatabase(const std::string& p) override {
        return run("removedb", p, [&] { return real.removeDatabase(p); });
    }
    int copyFile(const std::string& s, const std::string& d) override {
        // Of the two paths the log keeps the destination, the one the call changes; copyDatabase()
        // and replace() do the same.
        return run("copy", d, [&] { return real.copyFile(s, d); });
    }
    int copyDatabase(const std::string& s, const std::string& d) override {
        return run("copydb", d, [&] { return real.copyDatabase(s, d); });
    }
    int replace(const std::string& f, const std::string& t) override {
        return run("replace", t, [&] { return real.replace(f, t); });
    }
    int openDatabase(const std::string& p, sqlite3** db) override {
        return run("open", p, [&] { return real.openDatabase(p, db); });
    }
    int createDatabase(const std::string& p, sqlite3** db) override {
        return run("create", p, [&] { return real.createDatabase(p, db); });
    }
    int exec(sqlite3* db, const std::string& q, std::string& e) override {
        // The statement is cut to 40 characters, which keeps the log readable for long scripts.
        return run("exec", q.substr(0, 40), [&] { return real.exec(db, q, e); });
    }
    int closeDatabase(sqlite3* db) override {
        // A connection must be closed even on an injected failure, or it would leak.
        ++calls;
        log.push_back("close");
        // The real close always happens, and an injected failure changes just the reported result.
        // This differs from run(), where a failed call does nothing.
        const int rc = real.closeDatabase(db);
        if (calls == killAt) {
            ::raise(SIGKILL);
        }
        return calls == failAt ? -EIO : rc;
    }

private:
    // The failure is decided before the operation and the kill after it. With failAt = 3, calls 1
    // and 2 take effect and call 3 returns -EIO without touching the disk. If both numbers are
    // equal, the failure returns first and the process lives on.
    template <typename F> int run(const char* op, const std::string& what, F&& f) {
        ++calls;
        log.push_back(std::string(op) + " " + what);
        if (calls == failAt) {
            return -EIO;
        }
        const int rc = f();
        // SIGKILL cannot be caught, so no destructor or SQLite cleanup runs and the disk keeps
        // what the finished calls left. The caller does not get this call's result. Use it in a
        // forked child, or the test program itself dies.
        if (calls == killAt) {
            ::raise(SIGKILL);
        }
        return rc;
    }
    // The loops stop the process, never the machine: syncing would only make them slow.
    SystemMigrationIo real{false};
};

} // namespace migratetest
