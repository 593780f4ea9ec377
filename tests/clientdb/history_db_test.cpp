// The recent-files history: rotation, one row per path (case-sensitive), the stored row count
// and its fallback, the dump's order and filters, and a pass of entries written at once.
#include "client_db_fixture.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

using HistoryTest = clientdbtest::HistoryDBTest;

// The connection id follows from the session, 10 + 1 = 11 and 10 + 2 = 12, which is why expected
// rows below begin with "11|1" or "12|2". The name is the text after the last '/'. For a path
// without one, rfind gives npos, npos + 1 wraps to 0, and the whole path becomes the name.
HistoryDB::HistoryFileEntry entry(const std::string& path, uint64_t session = 1,
                                  HistoryDB::FILE_ACTION action = HistoryDB::FA_CREATE) {
    HistoryDB::HistoryFileEntry e;
    e.connection_id = 10 + session;
    e.session_id = session;
    e.action = action;
    e.name = path.substr(path.rfind('/') + 1);
    e.path = path;
    return e;
}

// Numbers run from 1, so record(3) writes /d/f1 to /d/f3 in that order. ASSERT_EQ returns from
// this helper only; after a failed write the calling test still goes on.
void record(int count, const std::string& prefix = "/d/f") {
    for (int i = 1; i <= count; ++i) {
        ASSERT_EQ(HistoryDB::updateFileEntry(entry(prefix + std::to_string(i))), 0);
    }
}

TEST_F(HistoryTest, RotationKeepsTheNewestRows) {
    record(51);
    // The 51st write pushes out /d/f1. The minimum is then /d/f10, not /d/f2, because paths
    // compare as text.
    EXPECT_EQ(query("SELECT count(*), min(path), max(id) FROM history_table;"), "50|/d/f10|51\n");
    EXPECT_EQ(query("SELECT count(*) FROM history_table WHERE path = '/d/f1';"), "0\n");

    // A lowered limit takes hold at the next write, which here trims 50 old rows and one new row
    // to three at once.
    query("UPDATE config_table SET value = '3' WHERE key = 'rotate_cnt';");
    ASSERT_EQ(HistoryDB::updateFileEntry(entry("/d/last")), 0);
    EXPECT_EQ(query("SELECT path FROM history_table ORDER BY id;"), "/d/f50\n/d/f51\n/d/last\n");
}

TEST_F(HistoryTest, AnUnusableRotateCountFallsBackToFifty) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"missing", "DELETE FROM config_table WHERE key = 'rotate_cnt';"},
        {"not a number", "UPDATE config_table SET value = 'abc' WHERE key = 'rotate_cnt';"},
        {"number with trailing text",
         "UPDATE config_table SET value = '3x' WHERE key = 'rotate_cnt';"},
        {"empty", "UPDATE config_table SET value = '' WHERE key = 'rotate_cnt';"},
        {"zero", "UPDATE config_table SET value = '0' WHERE key = 'rotate_cnt';"},
        {"negative", "UPDATE config_table SET value = '-1' WHERE key = 'rotate_cnt';"},
        {"NULL", "UPDATE config_table SET value = NULL WHERE key = 'rotate_cnt';"},
    };
    // The row is put back to '50' before the case's own statement runs, since an earlier case
    // deletes it or spoils its value. The order inside the script matters: reset first, then
    // damage.
    for (const auto& [name, sql] : cases) {
        SCOPED_TRACE(name);
        query(std::string("DELETE FROM history_table;") +
              "INSERT OR REPLACE INTO config_table VALUES ('rotate_cnt', '50');" + sql);
        // Five rows tell the cases apart from a partial reading: taking '3x' as 3 would leave
        // three rows.
        record(5);
        EXPECT_EQ(query("SELECT count(*) FROM history_table;"), "5\n");
    }
    // An integer stored as such is used.
    query("DELETE FROM history_table; UPDATE config_table SET value = 2 WHERE key = 'rotate_cnt';");
    record(5);
    EXPECT_EQ(query("SELECT count(*) FROM history_table;"), "2\n");
}

TEST_F(HistoryTest, APathIsListedOnceAsTheNewestEntryAndCaseMatters) {
    ASSERT_EQ(HistoryDB::updateFileEntry(entry("/d/Report.txt", 1, HistoryDB::FA_CREATE)), 0);
    ASSERT_EQ(HistoryDB::updateFileEntry(entry("/d/other")), 0);
    ASSERT_EQ(HistoryDB::updateFileEntry(entry("/d/report.txt")), 0);
    // Recording the path again gives it a new place at the end of the id order and replaces
    // session, action and name together. The row /d/report.txt, which differs only in case, stays
    // as it was.
    HistoryDB::HistoryFileEntry again = entry("/d/Report.txt", 2, HistoryDB::FA_DELETE);
    again.name = "renamed";
    ASSERT_EQ(HistoryDB::updateFileEntry(again), 0);
    EXPECT_EQ(
        query("SELECT conn_id, session_id, action, name, path FROM history_table ORDER BY id;"),
        "11|1|1|other|/d/other\n"
        "11|1|1|report.txt|/d/report.txt\n"
        "12|2|0|renamed|/d/Report.txt\n");
}

TEST_F(HistoryTest, DumpIsNewestFirstWithLimitAndRootFilter) {
    HistoryDB::HistoryFileEntry root = entry("/d/sync");
    root.name = "/d/sync"; // a session root is recorded with its path as its name
    ASSERT_EQ(HistoryDB::updateFileEntry(root), 0);
    record(6, "/d/g");
    // The list starts with an entry of its own to show that dumping appends and does not clear.
    // With a limit of 5, /d/g6 down to /d/g2 follow it.
    std::list<HistoryDB::HistoryFileEntry> list = {entry("/kept")};
    ASSERT_EQ(HistoryDB::dumpFileEntry(list, 5, true), 0);
    std::vector<std::string> paths;
    for (const auto& e : list) {
        paths.push_back(e.path.str());
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/kept", "/d/g6", "/d/g5", "/d/g4", "/d/g3", "/d/g2"}));
    EXPECT_EQ(list.back().connection_id, 11u);
    EXPECT_EQ(list.back().action, HistoryDB::FA_CREATE);

    list.clear();
    // A limit of -1 returns all the rows, and false lets the root through: six files and one root
    // make 7, with the oldest, the root, last.
    ASSERT_EQ(HistoryDB::dumpFileEntry(list, -1, false), 0);
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(list.back().path, "/d/sync");
}

TEST_F(HistoryTest, ClearEmptiesTheListAndIdsAreNotReused) {
    record(3);
    ASSERT_EQ(HistoryDB::clearHistoryDB(), 0);
    EXPECT_EQ(query("SELECT count(*) FROM history_table;"), "0\n");
    record(1);
    // Three rows used ids 1 to 3, so the next one gets 4 although the table was empty. The two
    // settings rows survive the clearing.
    EXPECT_EQ(query("SELECT id FROM history_table; SELECT count(*) FROM config_table;"), "4\n2\n");
}

// The rows as the tray lists them, newest first, without their ids.
std::vector<std::string> rows() {
    std::list<HistoryDB::HistoryFileEntry> list;
    // EXPECT_EQ is needed here because ASSERT_EQ cannot be used in a function that returns a
    // value.
    EXPECT_EQ(HistoryDB::dumpFileEntry(list, -1, false), 0);
    std::vector<std::string> out;
    for (const auto& e : list) {
        out.push_back(std::to_string(e.connection_id) + "|" + std::to_string(e.session_id) + "|" +
                      std::to_string(e.action) + "|" + e.name.str() + "|" + e.path.str());
    }
    return out;
}

// A pass written at once leaves the rows that writing it entry by entry leaves: the later entry
// of a path wins, rows already there give way, and only the newest rows are kept.
TEST_F(HistoryTest, APassWrittenAtOnceLeavesWhatOneByOneLeaves) {
    using Entries = std::vector<HistoryDB::HistoryFileEntry>;
    Entries many;
    // The 130 entries cover 70 paths, so /d/m0 to /d/m59 come twice. Repeats are 70 apart, which
    // keeps the action but changes the session: /d/m0 has session 1 at i = 0 and 1 + 70 % 3 = 2 at
    // i = 70. The 50 newest are i = 80 to 129, /d/m10 to /d/m59.
    for (int i = 0; i < 130; ++i) {
        many.push_back(entry("/d/m" + std::to_string(i % 70), 1 + i % 3,
                             i % 2 == 0 ? HistoryDB::FA_CREATE : HistoryDB::FA_DELETE));
    }
    struct Case {
        const char* name;
        const char* rotate; // the stored 'rotate_cnt'
        Entries before;     // rows recorded earlier
        Entries pass;
    };
    // With three rows kept, the pass 1, 2, 3, 4, 2 must end as 3, 4, 2 from oldest to newest: the
    // repeated path moves to the end with session 2, and /d/old and /d/1 are gone.
    const Case cases[] = {
        {"one entry", "50", {entry("/d/a")}, {entry("/d/b")}},
        {"a path twice in the pass",
         "50",
         {},
         {entry("/d/a", 1), entry("/d/b"), entry("/d/a", 2, HistoryDB::FA_DELETE)}},
        {"a path recorded before", "50", {entry("/d/a"), entry("/d/b")}, {entry("/d/a", 3)}},
        {"case matters", "50", {entry("/d/A")}, {entry("/d/a")}},
        {"more than are kept", "3", {entry("/d/old")},
         {entry("/d/1"), entry("/d/2"), entry("/d/3"), entry("/d/4"), entry("/d/2", 2)}},
        {"more paths than are kept, with repeats", "50", {entry("/d/m5")}, many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reset = "DELETE FROM history_table; UPDATE config_table SET value = '" +
                                  std::string(c.rotate) + "' WHERE key = 'rotate_cnt';";
        query(reset);
        for (const auto& e : c.before) {
            ASSERT_EQ(HistoryDB::updateFileEntry(e), 0);
        }
        for (const auto& e : c.pass) {
            ASSERT_EQ(HistoryDB::updateFileEntry(e), 0);
        }
        const std::vector<std::string> one_by_one = rows();
        // The second run starts from the same rows and limit as the first. Ids used up by the
        // first run do not disturb the comparison, as rows() leaves them out.
        query(reset);
        for (const auto& e : c.before) {
            ASSERT_EQ(HistoryDB::updateFileEntry(e), 0);
        }
        ASSERT_EQ(HistoryDB::updateFileEntries(c.pass), 0);
        EXPECT_EQ(rows(), one_by_one);
    }
    EXPECT_EQ(HistoryDB::updateFileEntries({}), 0);
}

// Thousands of files in one pass: one transaction, the newest rows kept in order.
TEST_F(HistoryTest, ThousandsOfFilesInOnePass) {
    std::vector<HistoryDB::HistoryFileEntry> pass;
    for (int i = 0; i < 12000; ++i) {
        pass.push_back(entry("/d/f" + std::to_string(i)));
    }
    ASSERT_EQ(HistoryDB::updateFileEntries(pass), 0);
    const std::vector<std::string> kept = rows();
    // Of f0 to f11999 the last 50 remain, so the oldest one kept is 12000 - 50 = 11950.
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front(), "11|1|1|f11999|/d/f11999");
    EXPECT_EQ(kept.back(), "11|1|1|f11950|/d/f11950");
}

// A write that fails part-way changes no row, and the next one goes through.
TEST_F(HistoryTest, AFailedPassChangesNoRow) {
    record(2, "/d/kept");
    // RAISE(ABORT) by itself undoes just the statement that fails and leaves an open transaction
    // open. Unchanged rows therefore call for a rollback of the whole pass.
    query("CREATE TRIGGER refuse BEFORE INSERT ON history_table WHEN NEW.path = '/d/bad' "
          "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    const std::vector<std::string> before = rows();
    // The refused path stands in the middle: /d/kept1 before it is already recorded and would
    // otherwise move to the newest place, and /d/c after it would be new.
    EXPECT_EQ(HistoryDB::updateFileEntries({entry("/d/kept1"), entry("/d/bad"), entry("/d/c")}),
              -1);
    EXPECT_EQ(rows(), before);
    query("DROP TRIGGER refuse;");
    // A transaction left open by the failure would get in the way here. Success gives kept1, kept2
    // and c, three rows.
    ASSERT_EQ(HistoryDB::updateFileEntries({entry("/d/c")}), 0);
    EXPECT_EQ(rows().front(), "11|1|1|c|/d/c");
    EXPECT_EQ(rows().size(), 3u);
}

} // namespace
