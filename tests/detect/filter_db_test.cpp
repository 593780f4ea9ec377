// FilterDB on a real file, checked both through its own reads and with the sqlite3 shell.
#include "detect/filter_db.h"

#include "core/filter_db_schema.h"
#include "core/rule_file.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::sqliteShell;

// Each test opens its own FilterDB object on a file in a temporary folder, writes rules, resume
// conditions or filtered local events, and checks them through the object's reads, the sqlite3
// shell or both. Rows belong to a session id, and many tests add a second session to show that a
// call leaves it alone. The fixture opens the file before the test and requires a successful close
// after it, so a test that closes the database itself relies on closing twice being allowed. The
// tests of FilterDBOpenTest do without the fixture because they prepare the file, or a failing
// open, themselves.
class FilterDBTest : public testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("filter.sqlite");
    FilterDB db;

    void SetUp() override { ASSERT_EQ(db.initialize(path), 0); }
    // The result is checked because SQLite refuses to close a connection that still has an
    // unfinalized statement.
    void TearDown() override { EXPECT_EQ(db.destroy(), 0); }

    std::string query(const std::string& sql) {
        int status = -1;
        std::string out = sqliteShell(path, sql, &status);
        EXPECT_EQ(status, 0) << "sqlite3 failed on: " << sql;
        return out;
    }

    // Builds an event of session 1 whose checksum differs by path. The base name is what follows
    // the last slash, "b.tmp" for "/a/b.tmp"; without a slash, npos + 1 wraps to 0 and the whole
    // text is taken.
    FilterLocalEvent event(const std::string& p, int32_t filtered_type = FILTER_EXT) {
        FilterLocalEvent ev;
        ev.sess_id = 1;
        ev.path = p;
        ev.base_name = p.substr(p.rfind('/') + 1);
        ev.file_checksum = "md5:" + p;
        ev.filtered_type = filtered_type;
        ev.is_exist = 1;
        return ev;
    }

    // Returns the paths in the set's own order. Callers compare the result with lists sorted by
    // path, so they depend on events of one session being ordered that way.
    std::vector<std::string> localPaths(uint64_t sess) {
        std::set<FilterLocalEvent> events;
        EXPECT_EQ(db.dumpLocalFilteredEvent(sess, events), 0);
        std::vector<std::string> out;
        for (const FilterLocalEvent& ev : events) {
            out.push_back(ev.path.str());
        }
        return out;
    }
};

TEST_F(FilterDBTest, NewFileHasSixTablesFifteenIndexesAndOnlyTheVersionRow) {
    // The name filter leaves out SQLite's internal tables, such as the one that holds
    // AUTOINCREMENT counters.
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                    "'sqlite%';"),
              "6\n");
    // Indexes that SQLite makes for primary key and unique constraints have a null sql column, so
    // only those created by a statement are counted.
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL;"),
              "15\n");
    EXPECT_EQ(query("SELECT * FROM config_table;"), "version|2\n");
    const std::string schema = query(".schema filtered_local_event_table");
    EXPECT_NE(schema.find("primary key (sess_id, path)"), std::string::npos) << schema;
}

TEST_F(FilterDBTest, DatabaseFilesArePrivate) {
    // The file and, while the connection is open, its WAL companions.
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(path + suffix);
        struct stat st;
        ASSERT_EQ(::stat((path + suffix).c_str(), &st), 0);
        // The set-id and sticky bits are compared too, so nothing beyond owner read and write may
        // be set.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST_F(FilterDBTest, OpenAndCloseAreIdempotentAndClosedOperationsFail) {
    EXPECT_EQ(db.initialize(dir.file("other.sqlite")), 0); // already open: no-op
    EXPECT_EQ(db.destroy(), 0);
    EXPECT_EQ(db.destroy(), 0);
    // With the database closed, both a write and a read have to report -1 rather than succeed
    // without doing anything.
    EXPECT_EQ(db.setFilter(1, 1, FILTER_NAME_SELECTIVE_SYNC, "a"), -1);
    SelectiveSyncInfo info;
    EXPECT_EQ(db.ConvertFilterDBToSelectiveSyncInfo(1, info), -1);
    ASSERT_EQ(db.initialize(path), 0); // reopens the same file, rows and all
}

TEST_F(FilterDBTest, RepeatedRuleKeepsOneRowWithTheFirstSyncId) {
    EXPECT_EQ(db.setFilter(1, 10, FILTER_NAME_SELECTIVE_SYNC, "big.bin"), 0);
    EXPECT_EQ(db.setFilter(1, 20, FILTER_NAME_SELECTIVE_SYNC, "big.bin"), 0);
    EXPECT_EQ(db.setWhiteListFilter(1, 3, FILTER_EXT_SELECTIVE_SYNC, "jpg"), 0);
    EXPECT_EQ(db.setWhiteListFilter(1, 4, FILTER_EXT_SELECTIVE_SYNC, "jpg"), 0);
    // Sync id 10 stays and 20 is dropped: repeating a rule succeeds without touching the stored
    // row. The white list below behaves the same, keeping 3 over 4.
    EXPECT_EQ(query("SELECT sess_id, sync_id, filter_type, filter_desc FROM filter_table;"),
              "1|10|-14|big.bin\n");
    EXPECT_EQ(query("SELECT sync_id FROM white_list_table;"), "3\n");
    // Removal names the session, type and text but no sync id, so the caller need not know which
    // id was kept.
    EXPECT_EQ(db.rmFilter(1, FILTER_NAME_SELECTIVE_SYNC, "big.bin"), 0);
    EXPECT_EQ(db.rmWhiteListFilter(1, FILTER_EXT_SELECTIVE_SYNC, "jpg"), 0);
    EXPECT_EQ(query("SELECT count(*) FROM filter_table; SELECT count(*) FROM white_list_table;"),
              "0\n0\n");
}

TEST_F(FilterDBTest, OutsideTextIsStoredLiterally) {
    // The text holds both kinds of quote, a statement and a comment mark, so pasting it into SQL
    // would end the literal early.
    const std::string nasty = "it's\"; DROP TABLE filter_table; --";
    ASSERT_EQ(db.setFilter(1, 0, FILTER_PATH_PREFIX_SELECTIVE_SYNC, nasty), 0);
    SelectiveSyncInfo info;
    ASSERT_EQ(db.ConvertFilterDBToSelectiveSyncInfo(1, info), 0);
    ASSERT_EQ(info.black_prefix.size(), 1u);
    EXPECT_EQ(info.black_prefix.begin()->filter_desc.str(), nasty);
    // The count also proves that the table still exists.
    EXPECT_EQ(query("SELECT count(*) FROM filter_table;"), "1\n");
}

TEST_F(FilterDBTest, SizeFilterUpdatesOnlyTheStoredLimitAndKeepsItsSyncId) {
    ASSERT_EQ(db.setSizeFilter(1, 42, 100), 0);
    // The second argument is the limit expected to be stored. It is 100 here, not 999, so the call
    // succeeds and changes no row.
    EXPECT_EQ(db.updateSizeFilter(1, 999, 5), 0); // not stored: nothing changes
    EXPECT_EQ(query("SELECT sync_id, filter_type, filter_desc FROM filter_range_table;"),
              "42|-15|100\n");
    EXPECT_EQ(db.updateSizeFilter(1, 100, 200), 0);
    FilterInfo info;
    ASSERT_EQ(db.getSizeFilter(1, info), 0);
    EXPECT_EQ(info.filter_desc.str(), "200");
    // Only the limit moved from 100 to 200; the sync id given at creation is still 42.
    EXPECT_EQ(info.sync_id, 42u);
    EXPECT_EQ(db.rmSizeFilter(1, 200), 0);
    FilterInfo none;
    // No stored limit also returns 0, so a caller has to look at the empty filter_desc to tell the
    // two apart.
    EXPECT_EQ(db.getSizeFilter(1, none), 0);
    EXPECT_TRUE(none.filter_desc.empty());
}

TEST_F(FilterDBTest, ConversionsSortRowsByTypeAndSkipUnknownTypes) {
    SelectiveSyncInfo info;
    // Filled beforehand to show that a conversion adds to the record it is given instead of
    // clearing it.
    info.black_name.insert(FilterInfo{5, "kept"});
    ASSERT_EQ(db.ConvertFilterDBToSelectiveSyncInfo(1, info), 0); // no rows: record unchanged
    EXPECT_EQ(info.black_name.size(), 1u);

    ASSERT_EQ(db.setFilter(1, 0, FILTER_PATH_PREFIX_SELECTIVE_SYNC, "/Work"), 0);
    ASSERT_EQ(db.setFilter(1, 7, FILTER_NAME_SELECTIVE_SYNC, "kept"), 0);
    ASSERT_EQ(db.setFilter(1, 8, FILTER_EXT_SELECTIVE_SYNC, "iso"), 0);
    // FILTER_NAME is not one of the selective sync types, so this row is stored but has to be
    // missing from the converted record.
    ASSERT_EQ(db.setFilter(1, 9, FILTER_NAME, "unknown-type"), 0);
    ASSERT_EQ(db.setSizeFilter(1, 6, 1000), 0);
    ASSERT_EQ(db.setFilter(2, 1, FILTER_NAME_SELECTIVE_SYNC, "other-session"), 0);
    ASSERT_EQ(db.ConvertFilterDBToSelectiveSyncInfo(1, info), 0);
    ASSERT_EQ(info.black_prefix.size(), 1u);
    EXPECT_EQ(info.black_prefix.begin()->filter_desc.str(), "/Work");
    ASSERT_EQ(info.black_name.size(), 1u);
    // The row was stored with sync id 7, but the set already held "kept" with 5. Entries count as
    // equal by their text, so the insertion changes nothing.
    EXPECT_EQ(info.black_name.begin()->sync_id, 5u); // the text already present keeps its id
    ASSERT_EQ(info.black_ext.size(), 1u);
    EXPECT_EQ(info.black_ext.begin()->sync_id, 8u);
    EXPECT_EQ(info.black_size.filter_desc.str(), "1000");
    EXPECT_EQ(info.black_size.sync_id, 6u);

    ASSERT_EQ(db.setWhiteListFilter(1, 0, FILTER_EXT_SELECTIVE_SYNC, "*"), 0);
    // The white list conversion takes the extension row and passes over this name row without
    // failing.
    ASSERT_EQ(db.setWhiteListFilter(1, 0, FILTER_NAME_SELECTIVE_SYNC, "skipped"), 0);
    SelectiveSyncInfo white;
    ASSERT_EQ(db.ConvertWhiteFilterDBToSelectiveSyncInfo(1, white), 0);
    ASSERT_EQ(white.white_ext.size(), 1u);
    EXPECT_EQ(white.white_ext.begin()->filter_desc.str(), "*");
}

TEST_F(FilterDBTest, ResumeConditionsKeepTheirRowIdsAndSession) {
    ResumeCondition a{3, 100, FILTER_PATH_PREFIX_SELECTIVE_SYNC, "/Work"};
    ResumeCondition b{3, 200, FILTER_FILE_SIZE_SELECTIVE_SYNC, "from=1,to=2"};
    ResumeCondition other{4, 1, FILTER_EXT_SELECTIVE_SYNC, "iso"};
    uint64_t id_a = 0;
    uint64_t id_b = 0;
    uint64_t id_other = 0;
    ASSERT_EQ(db.setResumeCondition(a, id_a), 0);
    ASSERT_EQ(db.setResumeCondition(b, id_b), 0);
    ASSERT_EQ(db.setResumeCondition(other, id_other), 0);
    // Row ids rise in insertion order across sessions, so they come from one sequence for the
    // whole table.
    EXPECT_LT(id_a, id_b);
    EXPECT_LT(id_b, id_other);

    // Addressed by row id alone; the check below finds 250 in place of the 200 stored first.
    ASSERT_EQ(db.updateResumeSyncId(id_b, 250), 0);
    std::vector<std::pair<uint64_t, ResumeCondition>> list;
    ASSERT_EQ(db.getResumeConditionsBySession(3, list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, id_a);
    EXPECT_EQ(list[0].second.sess_id, 3u);
    EXPECT_EQ(list[0].second.filter_desc.str(), "/Work");
    EXPECT_EQ(list[1].second.sync_id, 250u);
    EXPECT_EQ(list[1].second.filter_type, FILTER_FILE_SIZE_SELECTIVE_SYNC);

    ASSERT_EQ(db.rmResumeCondition(id_a), 0);
    ASSERT_EQ(db.rmResumeCondition(id_b), 0);
    uint64_t row = 0;
    ResumeCondition first;
    // This read takes no session. It returns 1 and fills both the row id and the condition, or
    // returns 0 when the table is empty.
    EXPECT_EQ(db.getResumeCondition(row, first), 1);
    EXPECT_EQ(row, id_other);
    EXPECT_EQ(first.sess_id, 4u);
    ASSERT_EQ(db.rmResumeCondition(id_other), 0);
    EXPECT_EQ(db.getResumeCondition(row, first), 0);
    // Row ids are never reused after removal.
    uint64_t id_next = 0;
    // The table is empty now, so a plain rowid would start again at 1. The new id still has to
    // exceed the last one given out, or an old id could come to name a different condition.
    ASSERT_EQ(db.setResumeCondition(a, id_next), 0);
    EXPECT_GT(id_next, id_other);
}

TEST_F(FilterDBTest, LocalFilteredEventIsReplacedPerPathAndReadBackWhole) {
    FilterLocalEvent ev = event("/a/b.tmp");
    ev.sync_id = 9;
    ev.file_size = 1ULL << 40;
    // Larger than a signed 32-bit integer can hold, so a narrower read would come back negative or
    // cut off.
    ev.file_mod_time = 4000000000u;
    ev.inode = 77;
    ev.win_hash = "w";
    ev.marv_hash = "m";
    ev.file_type = 1;
    ASSERT_EQ(db.setLocalFilteredEvent(ev), 0);
    ev.file_size = 5;
    ASSERT_EQ(db.setLocalFilteredEvent(ev), 0);
    // Session and path form the key, so the second write replaced the row and its size is now 5.
    EXPECT_EQ(query("SELECT count(*), file_size FROM filtered_local_event_table;"), "1|5\n");

    FilterLocalEvent back;
    ASSERT_EQ(db.getLocalFilteredEventByPath(1, "/a/b.tmp", back), 1);
    EXPECT_EQ(back.sess_id, 1u);
    EXPECT_EQ(back.path.str(), "/a/b.tmp");
    EXPECT_EQ(back.sync_id, 9u);
    EXPECT_EQ(back.file_size, 5u);
    EXPECT_EQ(back.file_mod_time, 4000000000u);
    EXPECT_EQ(back.inode, 77u);
    EXPECT_EQ(back.file_checksum.str(), "md5:/a/b.tmp");
    EXPECT_EQ(back.base_name.str(), "b.tmp");
    EXPECT_EQ(back.win_hash.str(), "w");
    EXPECT_EQ(back.marv_hash.str(), "m");
    EXPECT_EQ(back.filtered_type, FILTER_EXT);
    EXPECT_EQ(back.file_type, 1);
    EXPECT_EQ(back.is_exist, 1);
    FilterLocalEvent none;
    // The same path under another session is a different row, and its absence is 0, not an error.
    EXPECT_EQ(db.getLocalFilteredEventByPath(2, "/a/b.tmp", none), 0);

    ASSERT_EQ(db.cleanLocalFilteredEventBySession(1), 0);
    EXPECT_TRUE(localPaths(1).empty());
}

TEST_F(FilterDBTest, RemovingAPathTakesItAndWhatIsBelowItOnly) {
    // Each folder name holds a character that is a wildcard in LIKE or GLOB; its decoys are
    // what that wildcard would match. Removed alone, and among paths without rows in one call
    // for many paths.
    const struct {
        const char* folder;
        // The decoys of "/a" include "/a.txt" and "/a0/x" because '.' and '0' are the characters
        // just before and after '/' in ASCII, where a range comparison with a wrong bound would
        // slip. "/A/x" catches matching that ignores case.
        std::vector<std::string> decoys;
    } cases[] = {
        {"/a", {"/ab", "/ab/x", "/A/x", "/a.txt", "/a0/x", "/a-b/x", "/a!"}},
        {"/a*", {"/ab/x", "/a*b/x", "/a"}},
        {"/a?", {"/ab/x", "/a"}},
        {"/a[1]", {"/a1/x", "/a[1]x/y"}},
        {"/a[", {"/a[b/x"}},
        {"/a%", {"/ab/x", "/abc/x", "/a%b/x"}},
        {"/a_", {"/ab/x", "/a_b/x"}},
        {"/it's", {"/it'sx/y"}},
    };
    for (const bool together : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.folder) + (together ? ", with other paths" : ", alone"));
            const std::string folder = c.folder;
            // Decoys survive each case by design, so the session is emptied before the next one.
            ASSERT_EQ(db.cleanLocalFilteredEventBySession(1), 0);
            // The folder, a child and a deeper path all have to go; the star in the last one is
            // part of a stored name, not a pattern.
            for (const std::string& p : {folder, folder + "/x", folder + "/x/y*"}) {
                ASSERT_EQ(db.setLocalFilteredEvent(event(p)), 0);
            }
            for (const std::string& p : c.decoys) {
                ASSERT_EQ(db.setLocalFilteredEvent(event(p)), 0);
            }
            // The same path in session 2 shows that the removal is limited to the session it was
            // given.
            FilterLocalEvent other_session = event(folder + "/x");
            other_session.sess_id = 2;
            ASSERT_EQ(db.setLocalFilteredEvent(other_session), 0);

            if (together) {
                // The folder stands between two paths without rows, so a call that stopped at the
                // first miss would leave its rows behind.
                ASSERT_EQ(db.rmLocalFilteredEventsByPaths(1, {"/none", folder, "/zz/none/"}), 0);
            } else {
                ASSERT_EQ(db.rmLocalFilteredEventByPath(1, folder), 0);
            }
            std::vector<std::string> expected = c.decoys;
            // The decoys are listed by theme, while localPaths returns them in sorted order.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(localPaths(1), expected);
            EXPECT_EQ(localPaths(2), std::vector<std::string>{folder + "/x"});
            ASSERT_EQ(db.cleanLocalFilteredEventBySession(2), 0);
        }
    }
}

// The look before a removal keeps its statement between calls: it must see rows another
// connection (the tray application) wrote since, in both forms, and must not keep the file
// from closing.
TEST_F(FilterDBTest, TheLookBeforeARemovalSeesRowsWrittenSinceAndLetsTheFileClose) {
    // A second object has its own connection to the same file, so its writes reach db only through
    // the database.
    FilterDB tray;
    ASSERT_EQ(tray.initialize(path), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first open" : "after closing and opening again");
        // This call runs while there is nothing to find, so the lookup statement has already been
        // used once before the other connection writes. A stale view would make the second removal
        // skip the new rows.
        ASSERT_EQ(db.rmLocalFilteredEventByPath(1, "/a"), 0); // nothing there yet
        ASSERT_EQ(db.rmLocalFilteredEventsByPaths(1, {"/b"}), 0);
        ASSERT_EQ(tray.setLocalFilteredEvent(event("/a/x")), 0);
        ASSERT_EQ(tray.setLocalFilteredEvent(event("/b")), 0);
        ASSERT_EQ(tray.setLocalFilteredEvent(event("/c")), 0);
        ASSERT_EQ(db.rmLocalFilteredEventByPath(1, "/a"), 0);
        ASSERT_EQ(db.rmLocalFilteredEventsByPaths(1, {"/none", "/b"}), 0);
        // "/c" was named in neither removal and shows that the table was not simply emptied.
        EXPECT_EQ(localPaths(1), std::vector<std::string>{"/c"});
        ASSERT_EQ(db.cleanLocalFilteredEventBySession(1), 0);
        // A statement left open would make the close fail (busy).
        ASSERT_EQ(db.destroy(), 0);
        // The second round runs on a new connection, where a statement kept from the old one would
        // no longer be usable.
        ASSERT_EQ(db.initialize(path), 0);
    }
    EXPECT_EQ(tray.destroy(), 0);
}

TEST_F(FilterDBTest, RemovingTheRootTakesTheWholeSessionAndAnEmptyPathNothing) {
    for (const char* p : {"/a", "/a/b", "/c"}) {
        ASSERT_EQ(db.setLocalFilteredEvent(event(p)), 0);
    }
    FilterLocalEvent other_session = event("/a");
    other_session.sess_id = 2;
    ASSERT_EQ(db.setLocalFilteredEvent(other_session), 0);

    EXPECT_EQ(db.rmLocalFilteredEventByPath(1, ""), -1);
    EXPECT_EQ(db.rmLocalFilteredEventByPath(1, "a"), -1) << "paths begin with /";
    // One bad path refuses the whole call: "/a" is valid and has rows, yet the check below finds
    // them all in place.
    EXPECT_EQ(db.rmLocalFilteredEventsByPaths(1, {"/a", "c"}), -1) << "paths begin with /";
    EXPECT_EQ(localPaths(1), (std::vector<std::string>{"/a", "/a/b", "/c"}));

    // A trailing slash names the same folder, so both "/a" and "/a/b" go.
    ASSERT_EQ(db.rmLocalFilteredEventByPath(1, "/a/"), 0);
    EXPECT_EQ(localPaths(1), std::vector<std::string>{"/c"});
    // A folder without a row of its own still takes the rows below it; one with none is no
    // failure.
    ASSERT_EQ(db.setLocalFilteredEvent(event("/d/e")), 0);
    ASSERT_EQ(db.rmLocalFilteredEventByPath(1, "/d"), 0);
    EXPECT_EQ(localPaths(1), std::vector<std::string>{"/c"});
    EXPECT_EQ(db.rmLocalFilteredEventByPath(1, "/nothing/here"), 0);
    // The root is above every path, so this empties session 1 and leaves session 2 with its row.
    ASSERT_EQ(db.rmLocalFilteredEventByPath(1, "/"), 0);
    EXPECT_TRUE(localPaths(1).empty());
    EXPECT_EQ(localPaths(2), std::vector<std::string>{"/a"});
}

TEST_F(FilterDBTest, EventOverflowDefaultsToOneUntilSet) {
    int overflow = 0;
    // No config row exists yet, so the value 1 comes from the default and replaces the 0 set
    // above.
    ASSERT_EQ(db.checkEventOverflow(overflow), 0);
    EXPECT_EQ(overflow, 1);
    ASSERT_EQ(db.setConfigItem("event_overflow", "0"), 0);
    ASSERT_EQ(db.checkEventOverflow(overflow), 0);
    EXPECT_EQ(overflow, 0);
}

TEST(FilterDBOpenTest, MissingFolderFails) {
    TempDir dir;
    FilterDB db;
    EXPECT_EQ(db.initialize(dir.file("no/such/filter.sqlite")), -1);
    // Closing an object that never opened a file succeeds.
    EXPECT_EQ(db.destroy(), 0);
}

TEST(FilterDBOpenTest, FailedCreationRollsBackAndLeavesTheFileUnlocked) {
    TempDir dir;
    const std::string path = dir.file("filter.sqlite");
    int status = -1;
    // A table with a name the creation script needs, but with a single column, makes that script
    // fail.
    sqliteShell(path, "CREATE TABLE filtered_local_event_table (sess_id INTEGER);", &status);
    ASSERT_EQ(status, 0);
    FilterDB db;
    EXPECT_EQ(db.initialize(path), -1);
    // Only the obstacle is listed, so whatever the script had created before failing was rolled
    // back.
    EXPECT_EQ(sqliteShell(path, "SELECT name FROM sqlite_master;"), "filtered_local_event_table\n");
    // The insert comes from another connection and would fail if the failed open had left a write
    // lock behind.
    EXPECT_EQ(sqliteShell(path,
                          "INSERT INTO filtered_local_event_table VALUES (1); SELECT "
                          "count(*) FROM filtered_local_event_table;",
                          &status),
              "1\n");
    EXPECT_EQ(status, 0);
    // Once the obstacle is gone, the same object opens the file.
    sqliteShell(path, "DROP TABLE filtered_local_event_table;", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(db.initialize(path), 0);
    EXPECT_EQ(db.destroy(), 0);
}

TEST(FilterDBOpenTest, FailedScriptLeavesNoTransactionOpenOnALiveConnection) {
    TempDir dir;
    const std::string path = dir.file("filter.sqlite");
    sqlite3* conn = nullptr;
    // The script runs on a plain connection that stays open. Closing one rolls back its
    // transaction, which would hide a missing rollback in the script runner.
    ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(conn, "CREATE TABLE filtered_local_event_table (sess_id INTEGER);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    char* error = nullptr;
    EXPECT_NE(RunFilterDBScript(conn, kFilterDBCreateScript, &error), SQLITE_OK);
    // The message is allocated by SQLite and has to be released with its own function, which also
    // accepts null.
    sqlite3_free(error);
    // Still open, the connection holds no transaction and none of the script's tables.
    EXPECT_EQ(sqlite3_get_autocommit(conn), 1);
    EXPECT_EQ(sqliteShell(path, "SELECT count(*) FROM sqlite_master;"), "1\n");
    sqlite3_close(conn);
}

TEST(FilterDBOpenTest, ExistingRowsSurviveReopening) {
    TempDir dir;
    const std::string path = dir.file("filter.sqlite");
    {
        FilterDB db;
        ASSERT_EQ(db.initialize(path), 0);
        ASSERT_EQ(db.setFilter(1, 2, FILTER_EXT_SELECTIVE_SYNC, "iso"), 0);
        ASSERT_EQ(db.destroy(), 0);
    }
    FilterDB db;
    ASSERT_EQ(db.initialize(path), 0);
    SelectiveSyncInfo info;
    ASSERT_EQ(db.ConvertFilterDBToSelectiveSyncInfo(1, info), 0);
    EXPECT_EQ(info.black_ext.size(), 1u);
    // Reopening must not write the version row a second time.
    EXPECT_EQ(sqliteShell(path, "SELECT count(*) FROM config_table;"), "1\n");
    ASSERT_EQ(db.destroy(), 0);
}

} // namespace
