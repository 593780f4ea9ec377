// session_table: attribute operations, the stored folder form, the lookups by folder and by
// path, folder conflicts, updates by share and the smaller readers.
#include "client_db_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using SessionDBTest = clientdbtest::SystemDBTest;

// The proxy password is built from kx_id, so that checkLookups can tell from "proxy-" plus the
// expected kx_id whether the proxy settings came from the same connection as the rest.
uint64_t addConnection(const std::string& kx_id) {
    ConnectionInfo c;
    c.kx_id = kx_id;
    c.server_ip = "192.0.2.1";
    ProxyInfo p;
    p.password = "proxy-" + kx_id;
    TunnelInfo t;
    EXPECT_EQ(SystemDB::setConnectionEntry(c, p, t), 0);
    return c.conn_id;
}

// Returns the id that addNewSessionInfo writes into the record. The connection need not exist:
// several tests pass a bare 1 or 7 and add no connection at all.
uint64_t addSession(uint64_t conn_id, const std::string& folder, int32_t attribute,
                    uint64_t view_id = 1, const std::string& share = "share") {
    SessionInfo s;
    s.conn_id = conn_id;
    s.share_name = share;
    s.sync_folder = folder;
    s.attribute = attribute;
    s.view_id = view_id;
    EXPECT_EQ(SystemDB::addNewSessionInfo(s), 0);
    return s.session_id;
}

// The id is compared as well, because getSessionInfoBySessionID returns 0 even when there is no
// such row and then leaves the record as it was. The return code alone would not notice a missing
// session.
SessionInfo readSession(uint64_t id) {
    SessionInfo s;
    EXPECT_EQ(SystemDB::getSessionInfoBySessionID(id, s), 0);
    EXPECT_EQ(s.session_id, id);
    return s;
}

TEST(SessionInfoRecord, NewRecordAndBitOperations) {
    const SessionInfo fresh;
    // A new record starts with PERM_EXEC_BIT, while its attribute has no bit set and so is neither
    // used, enabled, deleted nor read-only.
    EXPECT_EQ(fresh.perm_mode, PERM_EXEC_BIT);
    EXPECT_EQ(fresh.attribute, 0);

    struct Case {
        const char* op;
        int32_t start;
        std::function<void(SessionInfo&)> apply;
        int32_t end;
    };
    // The starting values carry extra bits to show that an operation changes just its own:
    // enabling 0x11 gives 0x15, with 0x1 and 0x10 kept, and disabling 0x1F gives 0x1B, with 0x4
    // alone removed.
    const std::vector<Case> cases = {
        {"setUsed", 0x0, [](SessionInfo& s) { s.setUsed(); }, 0x2},
        {"setEnabled", 0x11, [](SessionInfo& s) { s.setEnabled(); }, 0x15},
        {"setDisabled", 0x1F, [](SessionInfo& s) { s.setDisabled(); }, 0x1B},
        {"setDeleted", 0x0, [](SessionInfo& s) { s.setDeleted(); }, 0x8},
        {"setNotDeleted", 0x0F, [](SessionInfo& s) { s.setNotDeleted(); }, 0x07},
        {"setReadOnly", 0x4, [](SessionInfo& s) { s.setReadOnly(); }, 0x14},
        {"setReadWrite", 0x1F, [](SessionInfo& s) { s.setReadWrite(); }, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        SessionInfo s;
        s.attribute = c.start;
        c.apply(s);
        EXPECT_EQ(s.attribute, c.end);
        // The four queries are checked against the expected end value, which fixes the bits: 0x2
        // used, 0x4 enabled, 0x8 deleted, 0x10 read-only.
        EXPECT_EQ(s.isUsed(), (c.end & 0x2) != 0);
        EXPECT_EQ(s.isEnabled(), (c.end & 0x4) != 0);
        EXPECT_EQ(s.isDeleted(), (c.end & 0x8) != 0);
        EXPECT_EQ(s.isReadOnly(), (c.end & 0x10) != 0);
    }
}

// The same bits as in the record test, now changed by SQL on the stored row. The in-memory setters
// and these statements must agree on the masks, so a change to one needs the other.
TEST_F(SessionDBTest, StoredAttributeOperations) {
    struct Case {
        const char* op;
        int32_t start;
        std::function<int(uint64_t id)> apply;
        int32_t end;
    };
    // resetSession clears the used, enabled and deleted bits together, 0x1F to 0x11, yet keeps
    // read-only. resetSessionPermission does the reverse and drops just read-only, 0x1F to 0x0F.
    const std::vector<Case> cases = {
        {"setSessionAsUsed", 0x11, [](uint64_t id) { return SystemDB::setSessionAsUsed(id); },
         0x13},
        {"setReadOnlyBySession", 0x4,
         [](uint64_t id) { return SystemDB::setReadOnlyBySession(id); }, 0x14},
        {"setReadWriteBySession", 0x1F,
         [](uint64_t id) { return SystemDB::setReadWriteBySession(id); }, 0x0F},
        {"setDisableBySession", 0x1F, [](uint64_t id) { return SystemDB::setDisableBySession(id); },
         0x1B},
        {"resetSession", 0x1F, [](uint64_t id) { return SystemDB::resetSession(id); }, 0x11},
        {"disableAllSession", 0x1F, [](uint64_t) { return SystemDB::disableAllSession(); }, 0x1B},
        {"resetSessionPermission", 0x1F,
         [](uint64_t) {
             // No result is taken from this call, so the 0 below merely satisfies the common
             // check; the attribute read back afterwards is what tests it.
             SystemDB::resetSessionPermission();
             return 0;
         },
         0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // The row is added anew and deleted at the end of each round. The two operations that take
        // no id therefore meet exactly this row.
        const uint64_t id = addSession(1, "/home/u/Docs", c.start);
        ASSERT_EQ(SystemDB::setSessionStatus(id, 1), 0);
        ASSERT_EQ(SystemDB::setSessionErr(id, -3), 0);
        EXPECT_EQ(c.apply(id), 0);
        EXPECT_EQ(readSession(id).attribute, c.end);
        ASSERT_EQ(SystemDB::deleteSession(id), 0);
    }
    // resetSession and the disabling writes also clear status and error; reset empties the
    // folder and sets perm_mode 2.
    const uint64_t id = addSession(1, "/home/u/Docs", 0x1F);
    // A value other than the default is stored first, so that finding PERM_EXEC_BIT afterwards
    // shows that the reset wrote it.
    ASSERT_EQ(SystemDB::setPermSyncModeBySession(id, PERM_ALL), 0);
    ASSERT_EQ(SystemDB::setSessionStatus(id, 1), 0);
    ASSERT_EQ(SystemDB::resetSession(id), 0);
    const SessionInfo reset = readSession(id);
    EXPECT_EQ(reset.sync_folder, "");
    EXPECT_EQ(reset.perm_mode, PERM_EXEC_BIT);
    EXPECT_EQ(query("SELECT status, error FROM session_table;"), "0|0\n");
}

// An UPDATE or DELETE that matches no row is no error to SQLite, so the wrappers have to turn
// "nothing changed" into -1 themselves. Here id + 1 is a number that no row has.
TEST_F(SessionDBTest, WritesByAMissingIdFailAndChangeNothing) {
    const uint64_t id = addSession(1, "/a", 0x4);
    const std::vector<std::pair<const char*, std::function<int(uint64_t)>>> writes = {
        {"setSessionStatus", [](uint64_t i) { return SystemDB::setSessionStatus(i, 1); }},
        {"setSessionErr", [](uint64_t i) { return SystemDB::setSessionErr(i, 1); }},
        {"setSessionAsUsed", [](uint64_t i) { return SystemDB::setSessionAsUsed(i); }},
        {"setReadOnlyBySession", [](uint64_t i) { return SystemDB::setReadOnlyBySession(i); }},
        {"setReadWriteBySession", [](uint64_t i) { return SystemDB::setReadWriteBySession(i); }},
        {"setDisableBySession", [](uint64_t i) { return SystemDB::setDisableBySession(i); }},
        {"setPermSyncModeBySession",
         [](uint64_t i) { return SystemDB::setPermSyncModeBySession(i, PERM_ALL); }},
        {"resetSession", [](uint64_t i) { return SystemDB::resetSession(i); }},
        {"deleteSession", [](uint64_t i) { return SystemDB::deleteSession(i); }},
    };
    // The dump holds the table as SQL text, so comparing it covers each column of the existing row
    // at once.
    const std::string before = query(".dump session_table");
    for (const auto& [name, write] : writes) {
        EXPECT_EQ(write(id + 1), -1) << name;
    }
    EXPECT_EQ(query(".dump session_table"), before);
}

// Folders are stored with one added slash and each reader takes exactly one off again:
// "/home/u/Docs" is stored as "/home/u/Docs/", and "/" as "//". Stripping all trailing slashes
// instead would turn the root folder into an empty one.
TEST_F(SessionDBTest, EveryReaderGivesBackTheFolderAsWritten) {
    const std::vector<std::string> folders = {"", "/", "/home/u/Docs", "/home/u/odd\\",
                                              "/home/u/it's"};
    for (const std::string& folder : folders) {
        SCOPED_TRACE("folder '" + folder + "'");
        // Emptied before each folder so that the lists below hold one entry and the lookup by
        // share name cannot find a row from an earlier round.
        ASSERT_EQ(query("DELETE FROM session_table;"), "");
        // The session is enabled because getEnabledSession would leave it out otherwise, and it
        // uses connection 7 because the two other list readers ask for that one.
        const uint64_t id = addSession(7, folder, SessionInfo::kEnabled, 1, "only");
        EXPECT_EQ(query("SELECT sync_folder FROM session_table;"), folder + "/\n");

        EXPECT_EQ(readSession(id).sync_folder, folder);
        ustring share, by_row;
        ASSERT_EQ(SystemDB::getFolderInfoByRowID(id, share, by_row), 0);
        EXPECT_EQ(by_row, folder);
        EXPECT_EQ(share, "only");
        ustring by_share;
        // Stored as "only" and asked for as "ONLY": share names are matched without regard to
        // case, unlike folders.
        ASSERT_EQ(SystemDB::getSyncFolder("ONLY", by_share), 0);
        EXPECT_EQ(by_share, folder);
        for (const auto& reader : std::vector<std::function<int(std::list<SessionInfo>&)>>{
                 [](std::list<SessionInfo>& l) {
                     return SystemDB::getSessionListByConnectionID(l, 7);
                 },
                 [](std::list<SessionInfo>& l) {
                     return SystemDB::getValidSessionListByConnectionID(l, 7);
                 },
                 [](std::list<SessionInfo>& l) { return SystemDB::getEnabledSession(l); }}) {
            std::list<SessionInfo> list;
            ASSERT_EQ(reader(list), 0);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list.front().sync_folder, folder);
        }
        SessionInfo by_folder;
        ASSERT_EQ(SystemDB::getSessionInfoByLocalFolder(folder, by_folder), 0);
        EXPECT_EQ(by_folder.session_id, id);
    }
}

// A miss is not an error here: the call returns 0 and session_id is 0, so callers must test the
// id. A trailing slash, another case, a "_" in place of a letter and a parent folder all count as
// misses.
TEST_F(SessionDBTest, LookupByLocalFolderIsExact) {
    const uint64_t id = addSession(1, "/home/u/Docs", 0);
    struct Case {
        const char* folder;
        uint64_t expected_id;
    };
    for (const Case& c : {Case{"/home/u/Docs", id}, Case{"/home/u/Docs/", 0},
                          Case{"/home/u/docs", 0}, Case{"/home/u/Doc_", 0}, Case{"/home/u", 0}}) {
        SCOPED_TRACE(c.folder);
        SessionInfo s;
        // An arbitrary mark to show that the lookup does not write this field, on a hit or on a
        // miss.
        s.enabled = 9;
        ASSERT_EQ(SystemDB::getSessionInfoByLocalFolder(c.folder, s), 0);
        EXPECT_EQ(s.session_id, c.expected_id);
        EXPECT_EQ(s.enabled, 9); // never touched
    }
}

// Sessions for the path look-ups: view ids tell them apart.
class PathLookupTest : public SessionDBTest {
protected:
    uint64_t conn_a = 0;
    uint64_t conn_b = 0;
    // Kept so that FolderConflicts can name this session in its ignore list; the others are told
    // apart by view id.
    uint64_t docs = 0;

    void SetUp() override {
        // The base fixture has to go first, since the rows added below need an open database.
        SessionDBTest::SetUp();
        conn_a = addConnection("kx-a");
        conn_b = addConnection("kx-b");
        const int32_t on = SessionInfo::kEnabled | SessionInfo::kUsed;
        docs = addSession(conn_a, "/home/u/Docs", on, 101);
        // Nested in Docs but owned by the other connection, so choosing the wrong depth gives a
        // wrong kx_id as well as a wrong view id.
        addSession(conn_b, "/home/u/Docs/Projects", on, 102);
        addSession(conn_a, "/home/u/a_b", on, 103);
        // Together with "a_b" above this puts both LIKE wildcards into stored names. A lookup that
        // used LIKE unescaped would let them match "aXb" and "aZZ".
        addSession(conn_a, "/home/u/a%", on, 104);
        addSession(conn_a, "/home/u/Off", SessionInfo::kUsed, 105);
        // The literal is a single backslash at the end of the name. It sits right before the added
        // slash in the stored form, where an escape character would swallow it.
        addSession(conn_a, "/home/u/odd\\", on, 106);
    }
};

struct LookupCase {
    const char* path;
    uint64_t view_id; // 0: not found
    const char* relative;
    const char* kx_id;
};

// Looks up each path and compares the session, the rest of the path and the connection found. For
// an expected miss the return code is all that counts, so the loop goes on without looking at the
// record.
void checkLookups(const std::vector<LookupCase>& cases) {
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.path);
        PathInfo info;
        info.connection_entry.connection_info.linked = 42; // the caller's values stay
        const int rc = SystemDB::getPathInfoByPath(c.path, info);
        if (c.view_id == 0) {
            EXPECT_EQ(rc, -1);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(info.view_id, c.view_id);
        EXPECT_EQ(info.relative_path, c.relative);
        EXPECT_EQ(info.connection_entry.connection_info.kx_id, c.kx_id);
        EXPECT_EQ(info.connection_entry.proxy_info.password, std::string("proxy-") + c.kx_id);
        EXPECT_EQ(info.connection_entry.connection_info.linked, 42);
    }
}

// A path belongs to a folder if it starts with the stored form, slash included.
// "/home/u/Docs/Projects" does not start with "/home/u/Docs/Projects/", so it belongs to Docs with
// "/Projects" left over, and "/home/u/Docs2/x" matches neither. The relative path keeps its
// leading slash.
TEST_F(PathLookupTest, PathFindsTheDeepestEnabledFolderOnWholeComponents) {
    checkLookups({
        // Plain and nested folders: the deepest one wins.
        {"/home/u/Docs/x.txt", 101, "/x.txt", "kx-a"},
        {"/home/u/Docs/Projects/p/q", 102, "/p/q", "kx-b"},
        {"/home/u/Docs/Projects", 101, "/Projects", "kx-a"},
        // The folder itself, a sibling sharing a prefix, another case: none.
        {"/home/u/Docs", 0, "", ""},
        {"/home/u/Docs2/x", 0, "", ""},
        {"/home/u/docs/x", 0, "", ""},
        // Wildcard characters in folder names are plain characters.
        {"/home/u/a_b/f", 103, "/f", "kx-a"},
        {"/home/u/aXb/f", 0, "", ""},
        {"/home/u/a%/f", 104, "/f", "kx-a"},
        {"/home/u/aZZ/f", 0, "", ""},
        // A disabled session holds nothing; a name ending in "\" is an ordinary name.
        {"/home/u/Off/f", 0, "", ""},
        {"/home/u/odd\\/f", 106, "/f", "kx-a"},
        {"/home/u/odd/f", 0, "", ""},
    });
}

TEST_F(PathLookupTest, TheRootFolderHoldsEveryPathButDeeperFoldersWin) {
    // With the root shared, a path that no other folder holds falls to view 100 and its relative
    // path is the whole path. Docs still wins for its own files because its folder is longer.
    addSession(conn_b, "/", SessionInfo::kEnabled, 100);
    checkLookups({
        {"/etc/hosts", 100, "/etc/hosts", "kx-b"},
        {"/home/u/Docs2/x", 100, "/home/u/Docs2/x", "kx-b"},
        {"/home/u/Docs/x", 101, "/x", "kx-a"},
    });
}

// Conflicts run both ways: a folder inside an enabled session's folder and a folder that contains
// one are both refused. Names are compared by whole components, so "/home/u/Do" is free although
// Docs begins with the same letters.
TEST_F(PathLookupTest, FolderConflicts) {
    struct Case {
        const char* folder;
        std::list<uint64_t> ignore;
        bool conflict;
    };
    const std::vector<Case> cases = {
        {"/home/u/Docs", {}, true},
        {"/home/u/Docs/", {}, true},
        {"/home/u/Docs/sub", {}, true},
        {"/home/u", {}, true},
        {"/", {}, true},
        {"/home/u/docs", {}, false},  // case-sensitive
        {"/home/u/Docs2", {}, false}, // sibling sharing a prefix
        {"/home/u/Do", {}, false},
        {"/home/u/aXb", {}, false}, // "_" is no wildcard
        {"/home/u/Off", {}, false}, // disabled
        {"/home/u/Off/x", {}, false},
        {"/home/u/odd\\/in", {}, true},
        {"/home/u/Docs/Projects/deep", {docs}, true}, // the nested session still conflicts
        {"/home/u/Docs/other", {docs}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Starts as the opposite of the expected answer, so a call that returns 0 without setting
        // the flag fails.
        bool conflict = !c.conflict;
        ASSERT_EQ(SystemDB::isSyncFolderConflict(c.folder, conflict, c.ignore), 0);
        EXPECT_EQ(conflict, c.conflict);
    }
    // Each ignored id adds a condition followed by AND, and the closing 1 completes the chain.
    // With no ids just "(1)" remains, which is true for each row, so the text can go into a WHERE
    // clause without a special case.
    EXPECT_EQ(SystemDB::sessionFiltertoSQL({3, 9}), "(id <> 3 AND id <> 9 AND 1)");
    EXPECT_EQ(SystemDB::sessionFiltertoSQL({}), "(1)");
}

// Rows are matched by connection, view and share name, not by session_id. "PHOTOS" finds both
// "Photos" rows of view 5, both are rewritten, and the record gets the id of the first.
TEST_F(SessionDBTest, UpdateBySharedNameRewritesEveryMatchingRow) {
    const uint64_t first = addSession(1, "/a", 0, 5, "Photos");
    const uint64_t second = addSession(1, "/b", 0, 5, "Photos");
    addSession(1, "/c", 0, 6, "Photos"); // another view
    SessionInfo s;
    s.conn_id = 1;
    s.view_id = 5;
    s.share_name = "PHOTOS";
    s.sync_folder = "/new";
    s.attribute = 0x6;
    s.perm_mode = PERM_DOMAIN;
    s.share_version = 3;
    ASSERT_EQ(SystemDB::updateSessionInfo(s), 0);
    EXPECT_EQ(s.session_id, first);
    // 0x6 is printed as 6 and PERM_DOMAIN as 1. The last line is the view 6 row, with its
    // attribute, folder, mode 2 and version 0 as they were added.
    EXPECT_EQ(query("SELECT id, attribute, sync_folder, perm_mode, share_version FROM "
                    "session_table ORDER BY id;"),
              std::to_string(first) + "|6|/new/|1|3\n" + std::to_string(second) + "|6|/new/|1|3\n" +
                  std::to_string(second + 1) + "|0|/c/|2|0\n");

    const std::string before = query(".dump session_table");
    s.share_name = "Music";
    // A recognizable id, to show that an update without a match returns -1 and leaves the caller's
    // session_id alone.
    s.session_id = 99;
    EXPECT_EQ(SystemDB::updateSessionInfo(s), -1);
    EXPECT_EQ(s.session_id, 99u);
    EXPECT_EQ(query(".dump session_table"), before);

    // checkRemovedView appends to the list and does not clear it: 77 stays in front. What it adds
    // is the row with the same connection and share name but another view, here second + 1; the
    // two view 5 rows stay out.
    std::list<uint64_t> ids = {77};
    SessionInfo view5;
    view5.conn_id = 1;
    view5.view_id = 5;
    view5.share_name = "photos";
    ASSERT_EQ(SystemDB::checkRemovedView(view5, ids), 0);
    EXPECT_EQ(ids, (std::list<uint64_t>{77, second + 1}));
}

// The deleted bit alone hides a session: 0x8 is left out, while 0xC (deleted and enabled) and 0xA
// (deleted and used) stay, as does 0x0.
TEST_F(SessionDBTest, ValidListLeavesOutDeletedSessionsThatAreNeitherEnabledNorUsed) {
    for (const int32_t attribute : {0x8, 0xC, 0xA, 0x0}) {
        addSession(1, "/f" + std::to_string(attribute), attribute);
    }
    addSession(2, "/other", 0);
    // The list starts with an unrelated record, which must be gone afterwards; a reader that only
    // appended would return four entries here instead of three.
    std::list<SessionInfo> list = {SessionInfo()};
    ASSERT_EQ(SystemDB::getValidSessionListByConnectionID(list, 1), 0);
    std::vector<int32_t> attributes;
    for (const SessionInfo& s : list) {
        attributes.push_back(s.attribute);
        // Even the session with 0xC reads as 0, so this field does not follow the enabled bit.
        // Code that needs the state has to call isEnabled().
        EXPECT_EQ(s.enabled, 0);
    }
    EXPECT_EQ(attributes, (std::vector<int32_t>{0xC, 0xA, 0x0}));
    // Reads into the list that still holds three entries. A size of 4, not 7, shows that this
    // reader clears it too, and that it includes the 0x8 session.
    ASSERT_EQ(SystemDB::getSessionListByConnectionID(list, 1), 0);
    EXPECT_EQ(list.size(), 4u);
}

// The highest id in the table and the next id to be given are separate things. Deleting b lowers
// the maximum to a, yet the next session still gets an id above b, so an old id cannot come to
// mean a new session.
TEST_F(SessionDBTest, MaxSessionIdAndIdsNeverReused) {
    EXPECT_EQ(SystemDB::getMaxSessionId(), 0u);
    const uint64_t a = addSession(1, "/a", 0);
    const uint64_t b = addSession(1, "/b", 0);
    EXPECT_EQ(SystemDB::getMaxSessionId(), b);
    ASSERT_EQ(SystemDB::deleteSession(b), 0);
    EXPECT_EQ(SystemDB::getMaxSessionId(), a);
    EXPECT_GT(addSession(1, "/c", 0), b);
    ASSERT_EQ(SystemDB::clearSystemDB(), 0);
    // The row added after b took at least b + 1, so a larger id here shows that numbering goes on
    // even after clearSystemDB has emptied the tables.
    EXPECT_GT(addSession(1, "/d", 0), b + 1);
}

// The check answers 1 for the session of share "home" with view id 0, and 0 both before the
// session exists and once it has a real view. A caller must therefore tell 1 from 0 as well as
// from the -1 of a failure.
TEST_F(SessionDBTest, HomeSessionCheckAndViewUpdate) {
    const uint64_t conn = addConnection("kx-home");
    EXPECT_EQ(SystemDB::checkHomeSessionFor2197(conn), 0);
    addSession(conn, "/home/u/home", SessionInfo::kEnabled, 0, "home");
    EXPECT_EQ(SystemDB::checkHomeSessionFor2197(conn), 1);
    // The view id comes first and the connection second; both are integers, so the compiler will
    // not notice them swapped.
    ASSERT_EQ(SystemDB::updateHomeViewID(12, conn), 0);
    EXPECT_EQ(SystemDB::checkHomeSessionFor2197(conn), 0);
    EXPECT_EQ(query("SELECT view_id FROM session_table;"), "12\n");
}

TEST_F(SessionDBTest, StatusPermissionAndFolderReaders) {
    const uint64_t conn = addConnection("kx-1");
    const uint64_t id = addSession(conn, "/a", 0);
    ASSERT_EQ(SystemDB::setSessionStatus(id, 2), 0);
    ASSERT_EQ(SystemDB::setSessionErr(id, -4), 0);
    ASSERT_EQ(SystemDB::setConnectionStatus(conn, 1), 0);
    ASSERT_EQ(SystemDB::setConnectionErr(conn, -6), 0);
    // Four different values are stored, so outputs in the wrong order would show. The order is
    // session status, session error, connection status, connection error.
    int ss = 0, se = 0, cs = 0, ce = 0;
    ASSERT_EQ(SystemDB::getSessionStatusAndErr(id, ss, se, cs, ce), 0);
    EXPECT_EQ(std::vector<int>({ss, se, cs, ce}), std::vector<int>({2, -4, 1, -6}));
    // The session exists but its connection does not. Half of the answer would be missing, so the
    // call fails instead of returning the session's values alone.
    const uint64_t orphan = addSession(conn + 50, "/b", 0);
    EXPECT_EQ(SystemDB::getSessionStatusAndErr(orphan, ss, se, cs, ce), -1);

    // Starts with a mode other than the one stored, so the value compared below must come from the
    // database.
    PERM_MODE mode = PERM_ALL;
    ASSERT_EQ(SystemDB::setPermSyncModeBySession(id, PERM_DOMAIN), 0);
    ASSERT_EQ(SystemDB::getPermSyncModeBySession(id, mode), 0);
    EXPECT_EQ(mode, PERM_DOMAIN);
    EXPECT_EQ(SystemDB::getPermSyncModeBySession(id + 100, mode), -1);
    // A share that is not found gives -1 and leaves the output as it was, so callers must check
    // the code before using the folder.
    ustring folder = "untouched";
    EXPECT_EQ(SystemDB::getSyncFolder("missing", folder), -1);
    EXPECT_EQ(folder, "untouched");
    SessionInfo absent;
    absent.share_name = "mine";
    // Unlike the readers above, this one returns 0 for a missing id and does not touch the record.
    // The caller can recognize the miss by a session_id that was not filled in.
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(id + 100, absent), 0);
    EXPECT_EQ(absent.share_name, "mine");
}

} // namespace
