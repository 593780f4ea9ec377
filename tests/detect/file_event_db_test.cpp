// FileEventDB on real files: the schema as the sqlite3 shell sees it, signature files and the
// delete trigger, records with their parent folders, folder-scoped operations on names full of
// pattern characters, rollback of failed dumps, a second connection's lock, and a close that
// leaves no log behind.
#include "detect/file_event_db.h"

#include "detect/event_db_schema.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"
#include "support/test_text.h"
#include "support/thread_stat.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testsupport::sqliteShell;

DBFileInfo record(const std::string& path, uint64_t sync_id = 5, int32_t type = 0) {
    DBFileInfo info;
    info.path = path;
    info.fileType = type;
    info.syncID = sync_id;
    info.maxSyncID = sync_id;
    info.fileSize = type == 0 ? 100 + path.size() : 0;
    info.fileModTime = 1700000000;
    info.fileCheckSum = type == 0 ? "sum" + path : "";
    info.aclHash = "acl" + path;
    return info;
}

std::vector<std::string> walk(const FileList& list) {
    std::vector<std::string> out;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        out.push_back(it->path.str() + (it->is_dir() ? "/" : ""));
    }
    return out;
}

class FileEventDBTest : public testing::Test {
protected:
    TempDir dir;
    std::string dbdir = dir.file("db");
    std::string path = dbdir + "/event-db.sqlite";
    std::string sign = dbdir + "/sign";
    FileEventDB db;

    void SetUp() override {
        ASSERT_EQ(::mkdir(dbdir.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(sign.c_str(), 0700), 0);
        ASSERT_EQ(db.initialize(path), 0);
    }

    std::string query(const std::string& sql) {
        int status = -1;
        std::string out = sqliteShell(path, sql, &status);
        EXPECT_EQ(status, 0) << "sqlite3 failed on: " << sql;
        return out;
    }

    std::string paths() { return query("SELECT path FROM event_table ORDER BY path;"); }

    void commit(const std::vector<std::string>& files) {
        for (const std::string& f : files) {
            ASSERT_EQ(db.setEventInfo(record(f)), 0) << f;
        }
    }
};

TEST_F(FileEventDBTest, NewFileHasTheLayoutAndOnlyTheConfigRows) {
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
              "config_table\ncopy_flight_table\nevent_table\nfetch_pending_table\n"
              "mount_change_table\n"
              "mount_hidden_table\nmount_point_table\nplacing_table\nrecycle_bin_table\n"
              "removal_flight_table\nremoval_seen_table\nupload_flight_table\n");
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                    "ORDER BY name;"),
              "event_table_fileCheckSum_idx\nevent_table_isExist_idx\nevent_table_macHash_idx\n"
              "event_table_maxSyncID_idx\nevent_table_path_idx\nevent_table_syncID_idx\n"
              "recycle_bin_table_fileCheckSum_idx\nrecycle_bin_table_macHash_idx\n"
              "recycle_bin_table_time_idx\n");
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name;"),
              "event_table_delete_trigger\nfetch_pending_delete_trigger\n"
              "fetch_pending_insert_trigger\nfetch_pending_update_trigger\n"
              "placing_delete_trigger\nplacing_insert_trigger\nplacing_update_trigger\n"
              "removal_flight_delete_trigger\n"
              "removal_seen_delete_trigger\nremoval_seen_insert_trigger\n"
              "removal_seen_update_trigger\n");
    EXPECT_EQ(query("SELECT key, value FROM config_table ORDER BY key;"), "sync_id|0\nversion|8\n");
    EXPECT_EQ(query("SELECT count(*) FROM event_table;") +
                  query("SELECT count(*) FROM recycle_bin_table;") +
                  query("SELECT count(*) FROM upload_flight_table;") +
                  query("SELECT count(*) FROM removal_seen_table;") +
                  query("SELECT count(*) FROM removal_flight_table;") +
                  query("SELECT count(*) FROM copy_flight_table;") +
                  query("SELECT count(*) FROM mount_point_table;") +
                  query("SELECT count(*) FROM mount_hidden_table;") +
                  query("SELECT count(*) FROM placing_table;"),
              "0\n0\n0\n0\n0\n0\n0\n0\n0\n");
    // Column order is part of the layout the migration relies on.
    EXPECT_EQ(query("SELECT group_concat(name, ',') FROM pragma_table_info('event_table');"),
              "id,fileType,isExist,syncID,maxSyncID,fileSize,fileModTime,fileCheckSum,path,"
              "macHash,inode,execBit,unixUid,unixGid,unixMode,unixHash,aclAttribute,aclHash,"
              "sharePrivDisabled,sharePrivDenyList,sharePrivRoList,sharePrivRwList,"
              "sharePrivHash,recordedAt\n");
    EXPECT_EQ(query("PRAGMA journal_mode;"), "wal\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(FileEventDBTest, ReopeningKeepsRowsAndAnOlderVersion) {
    commit({"/a/f"});
    ASSERT_EQ(db.setSyncId(77), 0);
    EXPECT_EQ(db.initialize(path), 0) << "already open: no-op";
    db.destroy();
    query("UPDATE config_table SET value = 6 WHERE key = 'version';");
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    EXPECT_EQ(query("SELECT key, value FROM config_table ORDER BY key;"),
              "sync_id|77\nversion|6\n");
    EXPECT_EQ(paths(), "/\n/a\n/a/f\n");
    uint64_t id = 0;
    EXPECT_EQ(again.getSyncId(id), 0);
    EXPECT_EQ(id, 77u);
}

// Closing ends the checkpointer's thread and its connection before the database's own, which
// closes last: SQLite checkpoints the log then and removes it, so the file is whole on its own.
// Opened again, the database takes a checkpointer again (its thread runs once more), and the
// next close leaves no log either.
TEST_F(FileEventDBTest, CloseRemovesTheLogAndAReopenedDatabaseIsCheckpointedAgain) {
    const std::string wal = path + "-wal";
    // The process's threads, once their count settles at want (a thread that ended may stay
    // listed for a moment).
    auto threadsSettleAt = [](size_t want) {
        for (int i = 0; i < 500 && threadstat::Threads().size() != want; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return threadstat::Threads().size();
    };
    const size_t open_threads = threadstat::Threads().size();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first close" : "after a reopen");
        commit({"/r" + std::to_string(round) + "/f"});
        ASSERT_EQ(::access(wal.c_str(), F_OK), 0) << "the commits went to the log";
        db.destroy();
        EXPECT_NE(::access(wal.c_str(), F_OK), 0) << "the log is left after the close";
        EXPECT_EQ(threadsSettleAt(open_threads - 1), open_threads - 1)
            << "the checkpointer's thread outlives the close";
        ASSERT_EQ(db.initialize(path), 0);
        EXPECT_EQ(threadstat::Threads().size(), open_threads) << "no checkpointer after a reopen";
    }
    EXPECT_EQ(paths(), "/\n/r0\n/r0/f\n/r1\n/r1/f\n");
}

TEST_F(FileEventDBTest, InitializeFailsCleanlyOnAFileThatIsNotADatabase) {
    const std::string bad = dbdir + "/bad.sqlite";
    writeText(bad, std::string(4096, 'x'));
    FileEventDB other;
    EXPECT_EQ(other.initialize(bad), -1);
    EXPECT_TRUE(other.signPath().empty());
    DBFileInfo info;
    EXPECT_EQ(other.getEventInfo("/a", info), -1) << "a closed object refuses work";
}

TEST(EventDBSchemaTest, SignatureNamesFollowTheRowIdBytes) {
    const struct {
        uint64_t id;
        const char* name;
    } cases[] = {
        {0x56, ".56"},
        {0x0, ".00"},
        {0xff, ".ff"},
        {0x100, "01/.00"},
        {0x123456, "12/34/.56"},
        {0x01000000, "01/00/00/.00"},
        {0xffffffffffffffffull, "ff/ff/ff/ff/ff/ff/ff/.ff"},
    };
    for (const auto& c : cases) {
        char out[kSignatureNameBytes];
        EXPECT_EQ(path_convert(c.id, out), std::string(c.name).size()) << c.name;
        EXPECT_STREQ(out, c.name);
    }
}

// The look-ups that run once per folder listed or per file downloaded must find their rows
// through the path or checksum index: walking the index on isExist (nearly every row has 1
// there) reads the whole table each time, which made a 100,000-file first download four times
// slower than a 10,000-file one. Planned by the real SQLite on a new file, as the daemon's.
TEST_F(FileEventDBTest, PerItemLookupsUseThePathOrChecksumIndex) {
    const struct {
        const char* name;
        const char* sql;
        const char* index;
    } cases[] = {
        {"subtree listing", kEventDBListRange, "event_table_path_idx"},
        {"subtree listing up to a sync id", kEventDBListRangeBySyncId, "event_table_path_idx"},
        {"local copy by checksum", kEventDBPathByChecksum, "event_table_fileCheckSum_idx"},
    };
    for (const auto& c : cases) {
        const std::string plan = query(std::string("EXPLAIN QUERY PLAN ") + c.sql);
        EXPECT_NE(plan.find(std::string("USING INDEX ") + c.index), std::string::npos)
            << c.name << ":\n" << plan;
        EXPECT_EQ(plan.find("isExist_idx"), std::string::npos) << c.name << ":\n" << plan;
    }
}

TEST_F(FileEventDBTest, CommittingCreatesParentsAndRaisesTheirMaxSyncId) {
    DBFileInfo deep = record("/a/b/c", 5);
    deep.fileModTime = 111;
    ASSERT_EQ(db.setEventInfo(deep), 0);
    EXPECT_EQ(query("SELECT path, fileType, syncID, maxSyncID, fileModTime, execBit, unixMode "
                    "FROM event_table ORDER BY path;"),
              "/|1|0|5|111|1|493\n/a|1|0|5|111|1|493\n/a/b|1|0|5|111|1|493\n"
              "/a/b/c|0|5|5|111|0|0\n");
    DBFileInfo later = record("/a/x", 9);
    later.fileModTime = 222;
    ASSERT_EQ(db.setEventInfo(later), 0);
    EXPECT_EQ(query("SELECT path, maxSyncID, fileModTime FROM event_table WHERE fileType = 1 "
                    "ORDER BY path;"),
              "/|9|111\n/a|9|111\n/a/b|5|111\n");
    // A lower maxSyncID never lowers an ancestor.
    ASSERT_EQ(db.setEventInfo(record("/a/y", 2)), 0);
    EXPECT_EQ(query("SELECT maxSyncID FROM event_table WHERE path = '/a';"), "9\n");
}

TEST_F(FileEventDBTest, RecordsRoundTripAndKeepTheirRowId) {
    DBFileInfo info = record("/d/it's 100%.txt", 3);
    info.macHash = "mac";
    info.inode = 1234567890123ull;
    info.execBit = 1;
    info.unixUid = 1000;
    info.unixGid = 100;
    info.unixMode = 0644;
    info.unixHash = "uh";
    info.aclAttribute = "aa";
    info.sharePrivDisabled = 1;
    info.sharePrivDenyList = "deny";
    info.sharePrivRoList = "ro";
    info.sharePrivRwList = "rw";
    info.sharePrivHash = "sh";
    ASSERT_EQ(db.setEventInfo(info), 0);
    const std::string id = query("SELECT id FROM event_table WHERE path = '/d/it''s 100%.txt';");

    info.fileSize = 7;
    info.syncID = 4;
    ASSERT_EQ(db.setEventInfo(info), 0);
    EXPECT_EQ(query("SELECT id FROM event_table WHERE path = '/d/it''s 100%.txt';"), id);

    DBFileInfo out;
    ASSERT_EQ(db.getEventInfo(info.path, out), 1);
    EXPECT_EQ(out.isExist, 1);
    EXPECT_EQ(out.fileSize, 7u);
    EXPECT_EQ(out.syncID, 4u);
    EXPECT_EQ(out.inode, info.inode);
    EXPECT_EQ(out.macHash, "mac");
    EXPECT_EQ(out.unixMode, 0644u);
    EXPECT_EQ(out.sharePrivRwList, "rw");
    EXPECT_EQ(out.sharePrivHash, "sh");
    EXPECT_EQ(out.path, info.path);
    char name[kSignatureNameBytes];
    path_convert(std::stoull(id), name);
    EXPECT_EQ(out.signaturePath, sign + "/" + name);

    ASSERT_EQ(db.getEventInfo("/d", out), 1);
    EXPECT_TRUE(out.signaturePath.empty()) << "folders have no signature";

    out.path = "/keep";
    out.fileSize = 99;
    EXPECT_EQ(db.getEventInfo("/missing", out), 0);
    EXPECT_TRUE(out.path.empty());
    EXPECT_EQ(out.fileSize, 99u) << "a miss leaves the rest of the record alone";
    EXPECT_EQ(db.getEventInfo("", out), -1);
}

TEST_F(FileEventDBTest, SignatureMovesInAndTheDeleteTriggerRemovesIt) {
    const std::string fresh = dir.file("fresh.sig");
    writeText(fresh, "signature bytes");
    DBFileInfo info = record("/s/file");
    info.signaturePath = fresh;
    ASSERT_EQ(db.setEventInfo(info), 0);
    DBFileInfo out;
    ASSERT_EQ(db.getEventInfo("/s/file", out), 1);
    EXPECT_EQ(readText(out.signaturePath.str()), "signature bytes");
    EXPECT_NE(::access(fresh.c_str(), F_OK), 0) << "moved, not copied";

    // A lost signature is only a warning: the record stays committed.
    DBFileInfo lost = record("/s/other");
    lost.signaturePath = dir.file("does-not-exist");
    EXPECT_EQ(db.setEventInfo(lost), 0);
    EXPECT_EQ(db.getEventInfo("/s/other", out), 1);

    ASSERT_EQ(db.rmEventInfo("/s"), 0);
    EXPECT_NE(::access(out.signaturePath.c_str(), F_OK), 0);
    DBFileInfo gone;
    ASSERT_EQ(db.getEventInfo("/s/file", gone), 0);
    EXPECT_EQ(paths(), "/\n");

    // Signatures of rows deleted all at once go too.
    const std::string again = dir.file("again.sig");
    writeText(again, "x");
    info.signaturePath = again;
    ASSERT_EQ(db.setEventInfo(info), 0);
    ASSERT_EQ(db.getEventInfo("/s/file", out), 1);
    ASSERT_EQ(::access(out.signaturePath.c_str(), F_OK), 0);
    ASSERT_EQ(db.clear(), 0);
    EXPECT_NE(::access(out.signaturePath.c_str(), F_OK), 0);
}

TEST_F(FileEventDBTest, SignatureOfALargeRowIdGoesIntoItsFolderLevels) {
    commit({"/big"});
    query("UPDATE event_table SET id = 1193046 WHERE path = '/big';"); // 0x123456
    ASSERT_EQ(::rmdir(sign.c_str()), 0) << "a missing sign folder is made again";
    const std::string fresh = dir.file("fresh.sig");
    writeText(fresh, "sig");
    DBFileInfo info = record("/big");
    info.signaturePath = fresh;
    ASSERT_EQ(db.setEventInfo(info), 0);
    EXPECT_EQ(readText(sign + "/12/34/.56"), "sig");
    ASSERT_EQ(db.rmEventInfo("/big"), 0);
    EXPECT_NE(::access((sign + "/12/34/.56").c_str(), F_OK), 0);
    EXPECT_EQ(::access((sign + "/12/34").c_str(), F_OK), 0) << "folder levels stay";
}

// The sign folder is made once and then taken as there: one removed after that is made again
// by the next move in, top level and folder levels alike.
TEST_F(FileEventDBTest, SignatureFolderRemovedAfterAMoveInIsMadeAgain) {
    const auto placed = [&](const std::string& path) {
        const std::string fresh = dir.file("fresh.sig");
        writeText(fresh, "sig of " + path);
        DBFileInfo info = record(path);
        info.signaturePath = fresh;
        EXPECT_EQ(db.setEventInfo(info), 0);
        DBFileInfo out;
        EXPECT_EQ(db.getEventInfo(path, out), 1);
        return out.signaturePath.empty() || ::access(out.signaturePath.c_str(), F_OK) != 0
                   ? std::string("(none)")
                   : readText(out.signaturePath.str());
    };
    EXPECT_EQ(placed("/first"), "sig of /first");
    ASSERT_EQ(std::system(("rm -rf '" + sign + "'").c_str()), 0);
    EXPECT_EQ(placed("/second"), "sig of /second");
    commit({"/deep"});
    query("UPDATE event_table SET id = 4660 WHERE path = '/deep';"); // 0x1234: sign/12/.34
    ASSERT_EQ(std::system(("rm -rf '" + sign + "'").c_str()), 0);
    EXPECT_EQ(placed("/deep"), "sig of /deep");
    EXPECT_EQ(readText(sign + "/12/.34"), "sig of /deep");
}

// A batch commit moves each file's fresh signature in as its own row's (a row without one in
// between takes none); the level of the sign folder a batch made is taken as there by the next,
// and made again when it was removed since.
TEST_F(FileEventDBTest, BatchCommitMovesEachSignatureInAsItsRows) {
    commit({"/x"});
    query("UPDATE event_table SET id = 252 WHERE path = '/x';"); // the next rows: 253, 254, ...
    const auto withSignature = [&](const std::string& p) {
        DBFileInfo info = record(p);
        info.signaturePath = dir.file("fresh" + std::to_string(std::hash<std::string>{}(p)));
        writeText(info.signaturePath.str(), "sig of " + p);
        return info;
    };
    const auto signatureOf = [&](const std::string& p) {
        DBFileInfo out;
        EXPECT_EQ(db.getEventInfo(p, out), 1) << p;
        return ::access(out.signaturePath.c_str(), F_OK) != 0 ? std::string("(none)")
                                                              : readText(out.signaturePath.str());
    };
    // /b/1 253 (.fd), /b 254, /b/2 255 (no signature), /b/3 256 (01/.00), /b/4 257 (01/.01).
    ASSERT_EQ(db.setEventInfos({withSignature("/b/1"), record("/b/2"), withSignature("/b/3"),
                                withSignature("/b/4")}),
              0);
    EXPECT_EQ(signatureOf("/b/1"), "sig of /b/1");
    EXPECT_EQ(signatureOf("/b/2"), "(none)");
    EXPECT_EQ(signatureOf("/b/3"), "sig of /b/3");
    EXPECT_EQ(signatureOf("/b/4"), "sig of /b/4");
    EXPECT_EQ(readText(sign + "/01/.00"), "sig of /b/3");

    ASSERT_EQ(db.setEventInfos({withSignature("/b/5")}), 0); // 258, level 01 as it was
    EXPECT_EQ(readText(sign + "/01/.02"), "sig of /b/5");
    ASSERT_EQ(std::system(("rm -rf '" + sign + "/01'").c_str()), 0);
    ASSERT_EQ(db.setEventInfos({withSignature("/b/6")}), 0); // 259
    EXPECT_EQ(readText(sign + "/01/.03"), "sig of /b/6");
    EXPECT_EQ(signatureOf("/b/6"), "sig of /b/6");
}

TEST_F(FileEventDBTest, SignatureRemovalDoesNotFollowALinkPlantedInTheSignFolder) {
    const std::string outside = dir.file("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    writeText(outside + "/.01", "precious");
    commit({"/f"}); // row ids 1 ("/") and 2 ("/f")
    // Row id 0x101 would be sign/01/.01: make sign/01 a link to a folder outside.
    ASSERT_EQ(::symlink(outside.c_str(), (sign + "/01").c_str()), 0);
    query("UPDATE event_table SET id = 257 WHERE path = '/f';");
    ASSERT_EQ(db.rmEventInfo("/f"), 0);
    EXPECT_EQ(readText(outside + "/.01"), "precious");
}

// Names full of LIKE and GLOB pattern characters, and names that differ only in case: each
// folder-scoped operation must touch exactly its own folder's subtree.
class FileEventDBMetaTest : public FileEventDBTest {
protected:
    const std::vector<std::string> folders = {"/a*", "/a_b", "/A",   "/a",  "/a[1]",    "/a%",
                                              "/a?", "/ab",  "/axb", "/a1", "/\xc3\xa9"};

    void SetUp() override {
        FileEventDBTest::SetUp();
        for (const std::string& f : folders) {
            commit({f + "/f", f + "/sub/g"});
        }
    }

    // Every path of the table except those of folder f's subtree (f itself kept or not).
    std::string pathsWithout(const std::string& f, bool keep_folder) {
        std::set<std::string> rows = {"/"};
        for (const std::string& g : folders) {
            if (g != f || keep_folder) {
                rows.insert(g);
            }
            if (g != f) {
                rows.insert({g + "/f", g + "/sub", g + "/sub/g"});
            }
        }
        std::vector<std::string> sorted(rows.begin(), rows.end());
        std::sort(sorted.begin(), sorted.end());
        std::string out;
        for (const std::string& r : sorted) {
            out += r + "\n";
        }
        return out;
    }
};

TEST_F(FileEventDBMetaTest, ListingsShowOnlyTheFolder) {
    for (const std::string& f : folders) {
        SCOPED_TRACE(f);
        StringBuffer buf;
        FileList all(buf);
        ASSERT_EQ(db.getFileList(&all, f), 0);
        EXPECT_EQ(walk(all), (std::vector<std::string>{"/sub/g", "/sub/", "/f"}));
        FileList children(buf);
        ASSERT_EQ(db.getFileListWithoutRecursive(&children, f), 0);
        EXPECT_EQ(walk(children), (std::vector<std::string>{"/sub/", "/f"}));
        FileList by_sync(buf);
        ASSERT_EQ(db.getFileListWithoutRecursive(&by_sync, f, 4), 0);
        EXPECT_EQ(walk(by_sync), (std::vector<std::string>{"/sub/"})) << "files have sync id 5";
    }
}

TEST_F(FileEventDBMetaTest, RemovalTakesOnlyTheSubtree) {
    for (const std::string& f : folders) {
        SCOPED_TRACE(f);
        ASSERT_EQ(db.rmEventInfo(f), 0);
        EXPECT_EQ(paths(), pathsWithout(f, false));
        for (const std::string& g : {f + "/f", f + "/sub/g"}) {
            ASSERT_EQ(db.setEventInfo(record(g)), 0);
        }
    }
}

TEST_F(FileEventDBMetaTest, DumpTakesOnlyTheSubtree) {
    for (const std::string& f : folders) {
        SCOPED_TRACE(f);
        ASSERT_EQ(db.resetRecycleBin(), 0);
        ASSERT_EQ(db.dumpDirToRecycleBin("/r" + f, f), 0);
        EXPECT_EQ(paths(), pathsWithout(f, false));
        EXPECT_EQ(query("SELECT path, fileSize FROM recycle_bin_table ORDER BY path;"),
                  "/r" + f + "|0\n/r" + f + "/f|" + std::to_string(100 + f.size() + 2) + "\n/r" +
                      f + "/sub/g|" + std::to_string(100 + f.size() + 6) + "\n");
        for (const std::string& g : {f + "/f", f + "/sub/g"}) {
            ASSERT_EQ(db.setEventInfo(record(g)), 0);
        }
    }
}

TEST_F(FileEventDBTest, FailedDumpRollsBackAndLaterWritesReachOtherConnections) {
    commit({"/d/x", "/d/y"});
    ASSERT_EQ(db.addFileToRecycleBin("/r/y", 1, "s", "m"), 0);
    // The second recycle entry clashes on the unique path: the whole dump must be undone.
    EXPECT_EQ(db.dumpDirToRecycleBin("/r", "/d"), -1);
    EXPECT_EQ(paths(), "/\n/d\n/d/x\n/d/y\n");
    EXPECT_EQ(query("SELECT path FROM recycle_bin_table;"), "/r/y\n");
    // A transaction left open would swallow this write: the shell would not see it.
    commit({"/later"});
    EXPECT_EQ(query("SELECT path FROM event_table WHERE path = '/later';"), "/later\n");

    ASSERT_EQ(db.addFileToRecycleBin("/file-r", 1, "s", "m"), 0);
    EXPECT_EQ(db.dumpFileToRecycleBin("/file-r", "/d/x"), -1);
    EXPECT_EQ(query("SELECT count(*) FROM event_table WHERE path = '/d/x';"), "1\n");
    ASSERT_EQ(db.setSyncId(12), 0);
    EXPECT_EQ(query("SELECT value FROM config_table WHERE key = 'sync_id';"), "12\n");
}

TEST_F(FileEventDBTest, RecycleBookkeeping) {
    commit({"/d/x", "/f"});
    ASSERT_EQ(db.dumpFileToRecycleBin("/f.1", "/f"), 0);
    ASSERT_EQ(db.dumpFileToRecycleBin("/none", "/missing"), 0) << "nothing to move";
    EXPECT_EQ(query("SELECT path, fileSize, fileCheckSum, time > 1700000000 FROM "
                    "recycle_bin_table;"),
              "/f.1|102|sum/f|1\n");
    EXPECT_EQ(db.addFileToRecycleBin("/f.1", 1, "", ""), -1) << "unique recycle path";
    ASSERT_EQ(db.dumpDirToRecycleBin("/d.1", "/d"), 0);
    query("UPDATE recycle_bin_table SET time = 1000 WHERE path LIKE '/d.1%';");

    std::set<ustring> top;
    ASSERT_EQ(db.getRotateList(1000, top), 0);
    EXPECT_EQ(top, (std::set<ustring>{"/d.1"})) << "top-level entries only, by date";
    uint32_t oldest = 0;
    ASSERT_EQ(db.getOldestRecyleTime(oldest), 0);
    EXPECT_EQ(oldest, 1000u);
    ASSERT_EQ(db.rmRotateRecords(1000), 0);
    EXPECT_EQ(query("SELECT path FROM recycle_bin_table;"), "/f.1\n");
    ASSERT_EQ(db.rmRecycleByPath("/f.1"), 0);
    ASSERT_EQ(db.getOldestRecyleTime(oldest), 0);
    EXPECT_EQ(oldest, 0u) << "empty table";

    EXPECT_EQ(db.dumpDirToRecycleBin("/r", "/"), -1) << "never the session folder";
    EXPECT_EQ(db.dumpDirToRecycleBin("/r", ""), -1);
    EXPECT_EQ(query("SELECT count(*) FROM event_table;"), "1\n");
}

TEST_F(FileEventDBTest, LookupsByChecksumBindTheServerText) {
    commit({"/a/f"});
    ASSERT_EQ(db.addFileToRecycleBin("/old", 1, "abc123", ""), 0);
    ustring out;
    EXPECT_EQ(db.getFilePathByHash("sum/a/f", "", out), 1);
    EXPECT_EQ(out, "/a/f");
    EXPECT_EQ(db.getFilePathByHashFromRecycle("abc123", "", out), 1);
    EXPECT_EQ(out, "/old");
    // Spliced into the statement, these would match every row.
    for (const char* hostile : {"x' OR '1'='1", "' OR 1=1 --", "abc123' OR ''='"}) {
        SCOPED_TRACE(hostile);
        EXPECT_EQ(db.getFilePathByHash(hostile, "", out), 0);
        EXPECT_EQ(db.getFilePathByHashFromRecycle(hostile, "", out), 0);
    }
}

TEST_F(FileEventDBTest, RemovalAndListingEdges) {
    commit({"/a/b/c", "/ab", "/top"});
    EXPECT_EQ(db.rmEventInfo("/"), 0);
    EXPECT_EQ(db.rmEventInfo(""), -1) << "an empty path must not name the whole session";
    EXPECT_EQ(paths(), "/\n/a\n/a/b\n/a/b/c\n/ab\n/top\n");

    StringBuffer buf;
    FileList none(buf);
    EXPECT_EQ(db.getFileListWithoutRecursive(&none, ""), 0);
    EXPECT_TRUE(none.rbegin() == none.rend());
    FileList root(buf);
    ASSERT_EQ(db.getFileListWithoutRecursive(&root, "/"), 0);
    EXPECT_EQ(walk(root), (std::vector<std::string>{"/top", "/ab", "/a/"}));
    FileList whole(buf);
    ASSERT_EQ(db.getFileList(&whole, "/"), 0);
    EXPECT_EQ(walk(whole), (std::vector<std::string>{"/top", "/ab", "/a/b/c", "/a/b/", "/a/"}));

    ASSERT_EQ(db.rmAllFolders(), 0);
    EXPECT_EQ(paths(), "/\n/a\n/ab\n/top\n");
    ASSERT_EQ(db.rmEventInfo("/a"), 0);
    EXPECT_EQ(paths(), "/\n/ab\n/top\n");

    ustring unused;
    EXPECT_EQ(db.getPathByInode(1, unused), -1);
    EXPECT_EQ(db.setPathInode("/ab", 1), -1);
}

TEST_F(FileEventDBTest, SyncIdRoundTripsAndAMissingRowIsAnError) {
    uint64_t id = 1;
    ASSERT_EQ(db.getSyncId(id), 0);
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(db.setSyncId(1ull << 40), 0);
    ASSERT_EQ(db.getSyncId(id), 0);
    EXPECT_EQ(id, 1ull << 40);
    query("DELETE FROM config_table WHERE key = 'sync_id';");
    EXPECT_EQ(db.setSyncId(3), -1) << "a stored value that goes nowhere is no success";
    EXPECT_EQ(db.getSyncId(id), -1);
}

TEST_F(FileEventDBTest, ASecondConnectionsLockMakesWritesWaitNotFail) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    auto write = std::async(std::launch::async, [&] { return db.setEventInfo(record("/w")); });
    // Without a busy time-out the write fails at once with SQLITE_BUSY.
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(write.get(), 0);
    sqlite3_close(other);
    EXPECT_EQ(query("SELECT count(*) FROM event_table WHERE path = '/w';"), "1\n");
}

TEST_F(FileEventDBTest, BatchCommitIsAllOrNothing) {
    std::vector<DBFileInfo> batch = {record("/b/1"), record("/b/2"), record("")};
    EXPECT_EQ(db.setEventInfos(batch), -1);
    EXPECT_EQ(paths(), "");
    batch.pop_back();
    ASSERT_EQ(db.setEventInfos(batch), 0);
    EXPECT_EQ(paths(), "/\n/b\n/b/1\n/b/2\n");
}

TEST_F(FileEventDBTest, BatchCommitMovesEachSignatureUnderItsRowsName) {
    commit({"/old"});
    query("UPDATE event_table SET id = 4660 WHERE path = '/old';");
    DBFileInfo old_row;
    ASSERT_EQ(db.getEventInfo("/old", old_row), 1);
    const auto signed_record = [&](const std::string& p) {
        DBFileInfo info = record(p);
        std::string name = p.substr(1);
        std::replace(name.begin(), name.end(), '/', '_');
        info.signaturePath = dir.file("fresh-" + name + ".sig");
        writeText(info.signaturePath.str(), "sig of " + p);
        return info;
    };
    // A failed batch moves nothing in.
    const std::vector<DBFileInfo> failed = {signed_record("/n1"), record("")};
    EXPECT_EQ(db.setEventInfos(failed), -1);
    EXPECT_EQ(readText(failed[0].signaturePath.str()), "sig of /n1");

    const std::vector<DBFileInfo> batch = {signed_record("/n1"), signed_record("/old"),
                                           signed_record("/d/n2")};
    ASSERT_EQ(db.setEventInfos(batch), 0);
    for (const DBFileInfo& info : batch) {
        DBFileInfo out;
        ASSERT_EQ(db.getEventInfo(info.path, out), 1) << info.path.str();
        EXPECT_EQ(readText(out.signaturePath.str()), "sig of " + info.path.str());
        EXPECT_NE(::access(info.signaturePath.c_str(), F_OK), 0) << "moved, not copied";
    }
    EXPECT_EQ(readText(old_row.signaturePath.str()), "sig of /old") << "an existing row keeps its id";
}

TEST_F(FileEventDBTest, BatchCommitEndsInTheSameStateAsOneByOne) {
    // Folder records that overwrite ancestors in the middle of the batch, with sync ids going
    // up and down, check that gathered parent raises keep the one-by-one order.
    std::vector<DBFileInfo> batch;
    std::mt19937 rng(7);
    const char* paths[] = {"/a/b/c", "/a/b", "/a/x", "/a", "/d/e", "/a/b/z", "/d", "/q/r/s/t"};
    for (int i = 0; i < 60; ++i) {
        const std::string p = paths[rng() % std::size(paths)];
        const bool folder = p == "/a" || p == "/a/b" || p == "/d";
        DBFileInfo info = record(p, 1 + rng() % 50, folder ? 1 : 0);
        info.fileModTime = 1000 + i;
        batch.push_back(info);
    }
    ASSERT_EQ(db.setEventInfos(batch), 0);
    const std::string dump = "SELECT path, fileType, syncID, maxSyncID, fileModTime, fileSize "
                             "FROM event_table ORDER BY path;";
    const std::string batched = query(dump);

    const std::string other_dir = dir.file("other");
    ASSERT_EQ(::mkdir(other_dir.c_str(), 0700), 0);
    FileEventDB one_by_one;
    ASSERT_EQ(one_by_one.initialize(other_dir + "/event-db.sqlite"), 0);
    for (const DBFileInfo& info : batch) {
        ASSERT_EQ(one_by_one.setEventInfo(info), 0);
    }
    EXPECT_EQ(sqliteShell(other_dir + "/event-db.sqlite", dump), batched);
    EXPECT_NE(batched.find("/q/r/s|1|0|"), std::string::npos) << batched;
}

DBFileInfo flight(const std::string& path, uint64_t size, const std::string& sum,
                  uint32_t mtime, int32_t type = 0) {
    DBFileInfo info;
    info.path = path;
    info.fileType = type;
    info.fileSize = size;
    info.fileCheckSum = sum;
    info.fileModTime = mtime;
    return info;
}

// What a server version is matched against: 1 with the sent time, 0, or -1.
int find(FileEventDB& db, const std::string& path, bool dir, uint64_t size, const std::string& sum,
         uint32_t mtime, uint32_t* sent = nullptr) {
    uint32_t t = 0;
    const int rc = db.findUploadInFlight(path, dir, size, sum, mtime, t);
    if (sent != nullptr) {
        *sent = t;
    }
    return rc;
}

TEST_F(FileEventDBTest, UploadsInFlightMatchOnlyTheirContentAndGoWithTheirRow) {
    // Two uploads of one file (the second refused or still unknown) and a folder's.
    ASSERT_EQ(db.addUploadInFlight(flight("/d/f", 10, "s1", 100)), 0);
    ASSERT_EQ(db.addUploadInFlight(flight("/d/f", 12, "s2", 101)), 0);
    ASSERT_EQ(db.addUploadInFlight(flight("/d/f", 12, "s2", 101)), 0) << "sent again: one record";
    ASSERT_EQ(db.addUploadInFlight(flight("/d/g", 0, "", 5, 1)), 0);
    // A file sent without a checksum: its content is not known, so it matches no version.
    ASSERT_EQ(db.addUploadInFlight(flight("/d/e", 7, "", 50)), 0);
    EXPECT_EQ(query("SELECT count(*) FROM upload_flight_table;"), "4\n");

    struct Case {
        const char* path;
        bool dir;
        uint64_t size;
        const char* sum;
        uint32_t mtime;
        int want;
    };
    const Case cases[] = {
        {"/d/f", false, 10, "s1", 100, 1},  {"/d/f", false, 12, "s2", 101, 1},
        {"/d/f", false, 10, "s2", 100, 0},  {"/d/f", false, 10, "s1", 101, 0},
        {"/d/f", false, 11, "s1", 100, 0},  {"/d/f", true, 0, "", 100, 0},
        {"/d/g", true, 0, "", 999, 1},      {"/d/g", false, 0, "", 5, 0},
        {"/d/f/", false, 10, "s1", 100, 0}, {"/d", true, 0, "", 5, 0},
        {"/d/e", false, 7, "", 50, 0},
    };
    for (const Case& c : cases) {
        uint32_t sent = 0;
        EXPECT_EQ(find(db, c.path, c.dir, c.size, c.sum, c.mtime, &sent), c.want)
            << c.path << " " << c.size << " " << c.sum << " " << c.mtime;
        if (c.want == 1) {
            EXPECT_EQ(sent, c.dir ? 5u : c.mtime) << c.path;
        }
    }

    // Any upload of exactly a path, whatever its content.
    for (const auto& [p, want] : std::vector<std::pair<const char*, int>>{
             {"/d/f", 1}, {"/d/g", 1}, {"/d", 0}, {"/d/f/", 0}, {"/d/", 0}, {"/d/%", 0}}) {
        EXPECT_EQ(db.hasUploadInFlight(p), want) << p;
    }

    // What a new send of a path finds recorded before it: this very send (2), others only (1),
    // nothing (0).
    struct Before {
        DBFileInfo sent;
        int want;
    };
    const Before before[] = {
        {flight("/d/f", 12, "s2", 101), 2},    {flight("/d/f", 10, "s1", 100), 2},
        {flight("/d/f", 12, "s2", 102), 1},    {flight("/d/f", 12, "s1", 101), 1},
        {flight("/d/f", 12, "s2", 101, 1), 1}, {flight("/d/g", 0, "", 5, 1), 2},
        {flight("/d/g", 0, "", 6, 1), 1},      {flight("/d", 0, "", 5, 1), 0},
        {flight("/d/f/", 12, "s2", 101), 0},
    };
    for (const Before& b : before) {
        EXPECT_EQ(db.uploadInFlightBefore(b.sent), b.want)
            << b.sent.path.str() << " " << b.sent.fileSize << " " << b.sent.fileCheckSum.str()
            << " " << b.sent.fileModTime << " type " << b.sent.fileType;
    }

    // A refusal drops only that upload.
    ASSERT_EQ(db.dropUploadInFlight(flight("/d/f", 12, "s2", 101)), 0);
    EXPECT_EQ(find(db, "/d/f", false, 12, "s2", 101), 0);
    EXPECT_EQ(find(db, "/d/f", false, 10, "s1", 100), 1);
    EXPECT_EQ(db.hasUploadInFlight("/d/f"), 1) << "the earlier upload is still unknown";
    // The path's row, one by one or in a batch, settles every upload of that path only.
    ASSERT_EQ(db.setEventInfo(record("/d/f")), 0);
    EXPECT_EQ(find(db, "/d/f", false, 10, "s1", 100), 0);
    EXPECT_EQ(db.hasUploadInFlight("/d/f"), 0);
    EXPECT_EQ(find(db, "/d/g", true, 0, "", 5), 1) << "the parent row made for /d/f is /d";
    ASSERT_EQ(db.setEventInfos({record("/d/g", 6, 1)}), 0);
    EXPECT_EQ(find(db, "/d/g", true, 0, "", 5), 0);
    EXPECT_EQ(query("SELECT path FROM upload_flight_table;"), "/d/e\n");
}

TEST_F(FileEventDBTest, RecordingAnUploadAnswersWhatWasRecordedBeforeIt) {
    // Sends one after another: each is recorded, and answers what a look just before it finds.
    struct Send {
        DBFileInfo sent;
        int want;
    };
    const Send sends[] = {
        {flight("/d/f", 10, "s1", 100), 0},    {flight("/d/f", 10, "s1", 100), 2},
        {flight("/d/f", 12, "s2", 101), 1},    {flight("/d/f", 10, "s1", 100), 2},
        {flight("/d/f", 12, "s2", 101, 1), 1}, {flight("/d/g", 0, "", 5, 1), 0},
        {flight("/d/g", 0, "", 6, 1), 1},      {flight("/d", 0, "", 5, 1), 0},
    };
    for (const Send& s : sends) {
        const std::string shown = s.sent.path.str() + " " + std::to_string(s.sent.fileSize) +
                                  " " + s.sent.fileCheckSum.str() + " type " +
                                  std::to_string(s.sent.fileType);
        EXPECT_EQ(db.uploadInFlightBefore(s.sent), s.want) << shown;
        EXPECT_EQ(db.recordUploadInFlight(s.sent), s.want) << shown;
        EXPECT_EQ(db.uploadInFlightBefore(s.sent), 2) << shown << ": recorded now";
    }
    EXPECT_EQ(query("SELECT count(*) FROM upload_flight_table;"), "6\n");

    // A record that cannot be written fails the call and leaves nothing behind.
    query("CREATE TRIGGER refuse BEFORE INSERT ON upload_flight_table BEGIN SELECT "
          "RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(db.recordUploadInFlight(flight("/new", 1, "s", 1)), -1);
    EXPECT_EQ(db.hasUploadInFlight("/new"), 0);
    query("DROP TRIGGER refuse;");
    EXPECT_EQ(db.recordUploadInFlight(flight("/new", 1, "s", 1)), 0) << "nothing left open";
    db.destroy();
    EXPECT_EQ(db.recordUploadInFlight(flight("/new", 1, "s", 1)), -1);
}

TEST_F(FileEventDBTest, SettlingNothingTakesNoWriteLock) {
    // Uploads under way, all sent after the cut: an empty pull settles none of them, and must
    // not wait for the write lock another connection holds (a worker's long commit).
    ASSERT_EQ(db.addUploadInFlight(flight("/recent", 1, "s", 1)), 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    auto settled = std::async(std::launch::async, [this] { return db.settleUploadsInFlight(5); });
    const bool returned = settled.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_EQ(sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(returned) << "the settle waited for the write lock with nothing to settle";
    EXPECT_EQ(settled.get(), 0);
    EXPECT_EQ(db.hasUploadInFlight("/recent"), 1);
    // Past the cut it goes, as before.
    ASSERT_EQ(db.settleUploadsInFlight(static_cast<uint64_t>(std::time(nullptr)) + 3600), 0);
    EXPECT_EQ(db.hasUploadInFlight("/recent"), 0);
}

TEST_F(FileEventDBTest, UploadsInFlightOfASubtreeGoByWholeComponents) {
    const char* names[] = {"/p", "/p/x", "/p/x/y", "/p_x", "/p%", "/p0", "/pq/it's", "/p[a]"};
    for (const char* name : names) {
        ASSERT_EQ(db.addUploadInFlight(flight(name, 1, "s", 1)), 0) << name;
    }
    ASSERT_EQ(db.dropUploadsInFlight("/p"), 0);
    EXPECT_EQ(query("SELECT path FROM upload_flight_table ORDER BY path;"),
              "/p%\n/p0\n/p[a]\n/p_x\n/pq/it's\n");
    EXPECT_EQ(find(db, "/pq/it's", false, 1, "s", 1), 1);
}

TEST_F(FileEventDBTest, AnOlderFileGainsTheUploadRecordsAndAClosedOneRefuses) {
    ASSERT_EQ(db.addUploadInFlight(flight("/f", 1, "s", 1)), 0);
    db.destroy();
    query("DROP TABLE upload_flight_table;");
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    EXPECT_EQ(find(again, "/f", false, 1, "s", 1), 0);
    EXPECT_EQ(again.addUploadInFlight(flight("/f", 1, "s", 1)), 0);
    EXPECT_EQ(find(again, "/f", false, 1, "s", 1), 1);
    again.destroy();
    EXPECT_EQ(again.addUploadInFlight(flight("/f", 1, "s", 1)), -1);
    EXPECT_EQ(find(again, "/f", false, 1, "s", 1), -1);
    EXPECT_EQ(again.dropUploadInFlight(flight("/f", 1, "s", 1)), -1);
    EXPECT_EQ(again.dropUploadsInFlight("/f"), -1);
    EXPECT_EQ(again.hasUploadInFlight("/f"), -1);
    EXPECT_EQ(again.uploadInFlightBefore(flight("/f", 1, "s", 1)), -1);
}

FileEventDB::Placing placing(const std::string& path, uint64_t size, const std::string& sum,
                             uint64_t sync_id) {
    FileEventDB::Placing p;
    p.path = path;
    p.fileSize = size;
    p.fileCheckSum = sum;
    p.syncID = sync_id;
    p.maxSyncID = sync_id + 1;
    return p;
}

// What a placing records, as read back, one line a record.
std::string placings(FileEventDB& on) {
    std::map<std::string, FileEventDB::Placing> got;
    if (on.getPlacings(got) != 0) {
        return "(failed)";
    }
    std::string out;
    for (const auto& [path, p] : got) {
        out += path + " " + std::to_string(p.fileSize) + " " + p.fileCheckSum.str() + " " +
               std::to_string(p.syncID) + " " + std::to_string(p.maxSyncID) + "\n";
    }
    return out;
}

// A placing record lives until the path's next row: written (inserted or updated) or removed,
// in the transaction that changes the row. Rows of other paths, a parent's row made for a
// record below, and names that differ only after the path leave it.
TEST_F(FileEventDBTest, APlacingGoesWithThePathsNextRow) {
    ASSERT_EQ(db.setEventInfo(record("/upd")), 0);
    ASSERT_EQ(db.setEventInfo(record("/del")), 0);
    for (const char* p : {"/new", "/upd", "/del", "/kept", "/forgotten", "/d"}) {
        ASSERT_EQ(db.notePlacing(placing(p, 10, std::string("sum") + p, 7)), 0) << p;
    }
    // Noted again: the latest content stands.
    ASSERT_EQ(db.notePlacing(placing("/kept", 11, "other", 9)), 0);
    EXPECT_EQ(placings(db), "/d 10 sum/d 7 8\n/del 10 sum/del 7 8\n/forgotten 10 sum/forgotten 7 "
                            "8\n/kept 11 other 9 10\n/new 10 sum/new 7 8\n/upd 10 sum/upd 7 8\n");

    ASSERT_EQ(db.setEventInfo(record("/new")), 0);    // inserted
    ASSERT_EQ(db.setEventInfo(record("/upd", 6)), 0); // updated
    ASSERT_EQ(db.rmEventInfo("/del"), 0);             // removed
    ASSERT_EQ(db.forgetPlacing("/forgotten"), 0);     // its placing failed
    ASSERT_EQ(db.setEventInfo(record("/kept2")), 0);  // another path
    ASSERT_EQ(db.setEventInfo(record("/d/x/in")), 0); // "/d" gets a parent row: written too
    EXPECT_EQ(placings(db), "/kept 11 other 9 10\n");
    EXPECT_EQ(query("SELECT count(*) FROM placing_table;"), "1\n");
}

// A file of an earlier release gains the table on open; a closed database refuses.
TEST_F(FileEventDBTest, AnOlderFileGainsThePlacingsAndAClosedOneRefuses) {
    db.destroy();
    query("DROP TABLE placing_table; DROP TRIGGER placing_insert_trigger; "
          "DROP TRIGGER placing_update_trigger; DROP TRIGGER placing_delete_trigger;");
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    EXPECT_EQ(placings(again), "");
    ASSERT_EQ(again.notePlacing(placing("/f", 1, "s", 2)), 0);
    EXPECT_EQ(placings(again), "/f 1 s 2 3\n");
    ASSERT_EQ(again.setEventInfo(record("/f")), 0);
    EXPECT_EQ(placings(again), "");
    again.destroy();
    EXPECT_EQ(again.notePlacing(placing("/f", 1, "s", 2)), -1);
    EXPECT_EQ(again.forgetPlacing("/f"), -1);
    EXPECT_EQ(placings(again), "(failed)");
}

// A file's row keeps the time of the signature its read wrote (the second by which its content
// was read); a row written without one keeps what it had. A file of an earlier release, whose
// event_table lacks the column, gains it on open, its rows reading 0 (unknown).
TEST_F(FileEventDBTest, ARowKeepsTheTimeOfItsSignatureAndAnOlderFileGainsTheColumn) {
    const auto signature = [&](time_t t) {
        const std::string sig = path + ".sig-" + std::to_string(t);
        std::ofstream(sig) << "signature";
        const struct timeval times[2] = {{t, 0}, {t, 0}};
        EXPECT_EQ(::utimes(sig.c_str(), times), 0);
        return sig;
    };
    const auto recordedAt = [&](FileEventDB& on, const char* p) {
        DBFileInfo row;
        EXPECT_EQ(on.getEventInfo(p, row), 1) << p;
        return row.recordedAt;
    };
    DBFileInfo r;
    r.path = "/f";
    r.fileSize = 3;
    r.fileModTime = 1000;
    r.syncID = 7;
    r.maxSyncID = 7;
    r.fileCheckSum = "0123456789abcdef0123456789abcdef";
    r.signaturePath = signature(1700000000);
    ASSERT_EQ(db.setEventInfo(r), 0);
    EXPECT_EQ(recordedAt(db, "/f"), 1700000000u);
    // Written again without a signature: the old one stands, and so does its time.
    r.signaturePath.clear();
    r.syncID = 8;
    ASSERT_EQ(db.setEventInfos({r}), 0);
    EXPECT_EQ(recordedAt(db, "/f"), 1700000000u);
    r.signaturePath = signature(1700000100);
    ASSERT_EQ(db.setEventInfos({r}), 0);
    EXPECT_EQ(recordedAt(db, "/f"), 1700000100u);

    db.destroy();
    query("ALTER TABLE event_table DROP COLUMN recordedAt;");
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    EXPECT_EQ(query("SELECT count(*) FROM pragma_table_info('event_table') WHERE name = "
                    "'recordedAt';"),
              "1\n");
    EXPECT_EQ(recordedAt(again, "/f"), 0u);
    r.signaturePath = signature(1700000200);
    ASSERT_EQ(again.setEventInfo(r), 0);
    EXPECT_EQ(recordedAt(again, "/f"), 1700000200u);
    again.destroy();
}

TEST_F(FileEventDBTest, UploadsInFlightLiveFromTheEndOfTheirSendOrTheNextRun) {
    const auto written = [&](const char* p) {
        return query(std::string("SELECT writtenAt FROM upload_flight_table WHERE path = '") + p +
                     "';");
    };
    const uint64_t start = static_cast<uint64_t>(std::time(nullptr));
    ASSERT_EQ(db.addUploadInFlight(flight("/old", 1, "s", 1)), 0);
    ASSERT_EQ(db.addUploadInFlight(flight("/sent-again", 1, "s", 1)), 0);
    query("UPDATE upload_flight_table SET writtenAt = 5;");
    // Sent again (or its send ended without a reply): dated now.
    ASSERT_EQ(db.addUploadInFlight(flight("/sent-again", 1, "s", 1)), 0);
    EXPECT_GE(std::stoull(written("/sent-again")), start);
    EXPECT_EQ(written("/old"), "5\n");

    ASSERT_EQ(db.settleUploadsInFlight(6), 0);
    EXPECT_EQ(find(db, "/old", false, 1, "s", 1), 0) << "dated before the cut";
    EXPECT_EQ(find(db, "/sent-again", false, 1, "s", 1), 1);

    // A record of an earlier run lives from this run's open.
    query("UPDATE upload_flight_table SET writtenAt = 5;");
    db.destroy();
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    ASSERT_EQ(again.settleUploadsInFlight(start), 0);
    EXPECT_EQ(find(again, "/sent-again", false, 1, "s", 1), 1);
    ASSERT_EQ(again.settleUploadsInFlight(start + 3600), 0);
    EXPECT_EQ(find(again, "/sent-again", false, 1, "s", 1), 0);
    again.destroy();
    EXPECT_EQ(again.settleUploadsInFlight(start), -1);
}

// Removals the detector reported: noted only for recorded items, and a note lives no longer than
// the row it names or the item's absence.
TEST_F(FileEventDBTest, RemovalsSeenAreNotedForRowsAndGoWithThem) {
    commit({"/kept", "/rewritten", "/removed", "/back", "/d/x"});
    const auto seen = [&] {
        std::set<std::string> notes;
        EXPECT_EQ(db.getRemovalsSeen(notes), 0);
        return std::vector<std::string>(notes.begin(), notes.end());
    };
    ASSERT_EQ(db.noteRemovalsSeen({"/kept", "/rewritten", "/removed", "/back", "/d", "/never"}, {}),
              0);
    EXPECT_EQ(seen(),
              (std::vector<std::string>{"/back", "/d", "/d/x", "/kept", "/removed", "/rewritten"}))
        << "an item without a row has nothing to bring back; a folder's recorded items go with it";

    ASSERT_EQ(db.setEventInfo(record("/rewritten", 20)), 0);
    ASSERT_EQ(db.rmEventInfo("/removed"), 0);
    ASSERT_EQ(db.noteRemovalsSeen({}, {"/back"}), 0);
    // A row written below a noted folder makes the folder's row anew (its maxSyncID).
    // The item below keeps its own note: a new folder at the name does not bring it back.
    ASSERT_EQ(db.setEventInfo(record("/d/y", 21)), 0);
    EXPECT_EQ(seen(), (std::vector<std::string>{"/d/x", "/kept"}));

    ASSERT_EQ(db.forgetRemovalsSeen({"/kept", "/d/x"}), 0);
    EXPECT_EQ(seen(), std::vector<std::string>{});
    // Notes outlive the process: they are what a kill leaves.
    ASSERT_EQ(db.noteRemovalsSeen({"/kept"}, {}), 0);
    db.destroy();
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    std::set<std::string> notes;
    ASSERT_EQ(again.getRemovalsSeen(notes), 0);
    EXPECT_EQ(notes, std::set<std::string>{"/kept"});
    again.destroy();
    EXPECT_EQ(again.noteRemovalsSeen({"/kept"}, {}), -1);
    EXPECT_EQ(again.getRemovalsSeen(notes), -1);
}

// The watch mark: no row counts as written under the watch before it, and after it only rows
// above every sync id and max id recorded when it was set.
TEST_F(FileEventDBTest, WatchMarkIsTheHighestIdRecordedWhenTheWatchBegan) {
    EXPECT_EQ(db.watchedAfterSyncId(), UINT64_MAX);
    db.markWatched();
    EXPECT_EQ(db.watchedAfterSyncId(), 0u) << "an empty session";
    DBFileInfo folder = record("/d", 7, 1);
    folder.maxSyncID = 30;
    ASSERT_EQ(db.setEventInfo(folder), 0);
    ASSERT_EQ(db.setEventInfo(record("/f", 12)), 0);
    db.markWatched();
    EXPECT_EQ(db.watchedAfterSyncId(), 30u);
}

// The fetch-back mark: set only when another folder takes the place of the one the rows were
// written for (with the pulled position going back in the same transaction); kept across a
// reopen until a start's comparison settles it. A first identity (a new session, a file of an
// earlier release) is the folder the rows describe.
TEST_F(FileEventDBTest, FetchBackIsMarkedForAnotherFolderAndKeptUntilCleared) {
    EXPECT_EQ(db.fetchBackPending(), 0);
    ASSERT_EQ(db.setSyncId(500), 0);
    EXPECT_EQ(db.takeSessionFolder("8:100"), 0);
    EXPECT_EQ(db.takeSessionFolder("8:100"), 0);
    EXPECT_EQ(db.fetchBackPending(), 0) << "the same folder";
    EXPECT_EQ(db.takeSessionFolder("8:200"), 1);
    EXPECT_EQ(db.fetchBackPending(), 1) << "another folder in its place";
    uint64_t pulled = 1;
    ASSERT_EQ(db.getSyncId(pulled), 0);
    EXPECT_EQ(pulled, 0u);
    db.destroy();
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    EXPECT_EQ(again.takeSessionFolder("8:200"), 0);
    EXPECT_EQ(again.fetchBackPending(), 1) << "kept across a restart until cleared";
    ASSERT_EQ(again.recordFetches({}, {}, true), 0); // a start judged what it covers
    EXPECT_EQ(again.fetchBackPending(), 0);
    again.destroy();
    EXPECT_EQ(again.fetchBackPending(), -1) << "closed";
}

// What else sets the mark, in the transaction that makes the absence unexplained: the same
// folder taken at another path than the recorded one, and the first keeping of the mount
// points. Another folder or path also forgets the removals seen: they were seen in the folder
// as recorded.
TEST_F(FileEventDBTest, FetchBackIsMarkedForAnotherPathAndTheFirstMountPointsKept) {
    ASSERT_EQ(db.setEventInfo(record("/f", 12)), 0);
    ASSERT_EQ(db.setEventInfo(record("/g", 13)), 0);
    const auto seen = [&] {
        std::set<std::string> paths;
        EXPECT_EQ(db.getRemovalsSeen(paths), 0);
        return paths;
    };
    ASSERT_EQ(db.setMountPoints({}), 0);
    EXPECT_EQ(db.fetchBackPending(), 1) << "no mount points were kept before";
    ASSERT_EQ(db.recordFetches({}, {}, true), 0);
    ASSERT_EQ(db.setMountPoints({{"/m", "0:40 /"}}), 0);
    EXPECT_EQ(db.fetchBackPending(), 0) << "kept before";

    EXPECT_EQ(db.takeSessionFolder("8:100", "/home/p/docs"), 0);
    ASSERT_EQ(db.noteRemovalsSeen({"/f"}, {}), 0);
    EXPECT_EQ(db.takeSessionFolder("8:100", "/home/p/docs"), 0);
    EXPECT_EQ(db.fetchBackPending(), 0) << "the same folder at its path";
    EXPECT_EQ(seen(), (std::set<std::string>{"/f"}));
    EXPECT_EQ(db.takeSessionFolder("8:100", "/home/p/docs-chosen"), 0);
    EXPECT_EQ(db.fetchBackPending(), 1) << "the same folder at another path";
    EXPECT_TRUE(seen().empty());
    ustring path;
    ASSERT_EQ(db.getSessionFolderPath(path), 0);
    EXPECT_EQ(path.str(), "/home/p/docs-chosen");

    ASSERT_EQ(db.recordFetches({}, {}, true), 0);
    ASSERT_EQ(db.noteRemovalsSeen({"/g"}, {}), 0);
    EXPECT_EQ(db.takeSessionFolder("8:200", "/home/p/docs-chosen"), 1);
    EXPECT_EQ(db.fetchBackPending(), 1) << "another folder at the same path";
    EXPECT_TRUE(seen().empty());
}

// A judgement handed on: a folder judged as a whole stays until the comparison that judged it
// records its fetches (with the mark, when asked, in the same transaction); a fetch's entry goes
// when its row is written or removed, or when it is found as its row describes it; across a
// reopen all of it stays.
TEST_F(FileEventDBTest, AJudgementsFetchesGoOnlyOnceEachIsPlaced) {
    ASSERT_EQ(db.setEventInfo(record("/m", 5, 1)), 0);
    for (const char* f : {"/m/f", "/m/g", "/m/h"}) {
        ASSERT_EQ(db.setEventInfo(record(f)), 0) << f;
    }
    const auto pending = [](FileEventDB& on) {
        std::set<std::string> whole;
        std::set<std::string> items;
        EXPECT_EQ(on.getFetchesPending(whole, items), 0);
        for (const std::string& w : whole) {
            items.insert(w + " (whole)");
        }
        return items;
    };
    EXPECT_TRUE(pending(db).empty());
    ASSERT_EQ(db.holdJudgement("/m"), 0);
    ASSERT_EQ(db.setMountPoints({}), 0); // kept for the first time: the mark is set
    ASSERT_EQ(db.fetchBackPending(), 1);
    EXPECT_EQ(pending(db), std::set<std::string>{"/m (whole)"});
    ASSERT_EQ(db.setEventInfo(record("/m", 6, 1)), 0);
    EXPECT_EQ(pending(db), std::set<std::string>{"/m (whole)"}) << "a row written does not judge";

    ASSERT_EQ(db.recordFetches({"/m/f", "/m/g", "/m/h", "/m"}, {"/m"}, true), 0);
    EXPECT_EQ(db.fetchBackPending(), 0);
    EXPECT_EQ(pending(db), (std::set<std::string>{"/m", "/m/f", "/m/g", "/m/h"}));
    ASSERT_EQ(db.setEventInfo(record("/m/f", 7)), 0);      // placed
    ASSERT_EQ(db.rmEventInfo("/m/g"), 0);                  // the server no longer had it
    ASSERT_EQ(db.recordFetches({}, {}, false, {"/m"}), 0); // found as its row describes it
    EXPECT_EQ(pending(db), std::set<std::string>{"/m/h"});
    db.destroy();
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    EXPECT_EQ(pending(again), std::set<std::string>{"/m/h"}) << "kept across a restart";
    ASSERT_EQ(again.setEventInfo(record("/m/h", 8)), 0);
    EXPECT_TRUE(pending(again).empty());
    EXPECT_EQ(again.fetchBackPending(), 0);
    again.destroy();
}

// A fetch recorded at a path held as a whole (the download's fetch back of a folder, or a
// comparison stopped before it judged that folder) leaves the folder judged as a whole: only the
// comparison that judged it lets the whole entry go.
TEST_F(FileEventDBTest, AFetchRecordedAtAFolderHeldWholeKeepsItsWholeEntry) {
    ASSERT_EQ(db.holdJudgement("/m"), 0);
    ASSERT_EQ(db.recordFetches({"/m", "/m/f"}, {}, false), 0);
    std::set<std::string> whole;
    std::set<std::string> items;
    ASSERT_EQ(db.getFetchesPending(whole, items), 0);
    EXPECT_EQ(whole, std::set<std::string>{"/m"});
    EXPECT_EQ(items, std::set<std::string>{"/m/f"});
    ASSERT_EQ(db.setEventInfo(record("/m", 5, 1)), 0);
    ASSERT_EQ(db.getFetchesPending(whole, items), 0);
    EXPECT_EQ(whole, std::set<std::string>{"/m"}) << "a row written does not judge the folder";
}

// Folders a file system was mounted on or unmounted from: a note per folder, replaced by a newer
// change, forgotten only while it says what the comparison judged (a change noted meanwhile
// stays), kept across a reopen; a file of an earlier release gains the table on open, and a
// state this build does not know reads as held.
TEST_F(FileEventDBTest, MountChangesAreNotedReplacedAndForgottenOnlyAsJudged) {
    using State = FileEventDB::MountState;
    std::map<std::string, State> notes;
    ASSERT_EQ(db.noteMountChange("/m", State::kMounted), 0);
    ASSERT_EQ(db.noteMountChange("/disk", State::kUnmounted), 0);
    ASSERT_EQ(db.noteMountChange("/disk", State::kHeld), 0);
    ASSERT_EQ(db.getMountChanges(notes), 0);
    EXPECT_EQ(notes, (std::map<std::string, State>{{"/disk", State::kHeld}, {"/m", State::kMounted}}));
    // Judged mounted, unmounted meanwhile: the newer note stays.
    ASSERT_EQ(db.noteMountChange("/m", State::kUnmounted), 0);
    ASSERT_EQ(db.forgetMountChange("/m", State::kMounted), 0);
    ASSERT_EQ(db.getMountChanges(notes), 0);
    EXPECT_EQ(notes.at("/m"), State::kUnmounted);
    ASSERT_EQ(db.forgetMountChange("/m", State::kUnmounted), 0);

    db.destroy();
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    ASSERT_EQ(again.getMountChanges(notes), 0);
    EXPECT_EQ(notes, (std::map<std::string, State>{{"/disk", State::kHeld}}));
    query("INSERT INTO mount_change_table (path, state) VALUES ('/later', 7);");
    ASSERT_EQ(again.getMountChanges(notes), 0);
    EXPECT_EQ(notes.at("/later"), State::kHeld);

    again.destroy();
    query("DROP TABLE mount_change_table;");
    FileEventDB older;
    ASSERT_EQ(older.initialize(path), 0);
    ASSERT_EQ(older.getMountChanges(notes), 0);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(older.noteMountChange("/disk", State::kUnmounted), 0);
    older.destroy();
    EXPECT_EQ(older.getMountChanges(notes), -1);
}

// The daemon's copies being placed: a record per copy until it is forgotten, kept across a
// reopen; a file of an earlier release gains the table on open, and a closed one refuses.
TEST_F(FileEventDBTest, CopiesAreRecordedUntilForgottenAndAnOlderFileGainsTheTable) {
    const ustring copy("/m/.orvanta-part-Ab3dEf9h");
    const ustring other("/m/.orvanta-part-notes123");
    EXPECT_EQ(db.isCopy(copy), 0);
    ASSERT_EQ(db.noteCopy(copy), 0);
    ASSERT_EQ(db.noteCopy(copy), 0) << "noting it again changes nothing";
    EXPECT_EQ(db.isCopy(copy), 1);
    EXPECT_EQ(db.isCopy(other), 0);
    EXPECT_EQ(db.isCopy(ustring("/m/.orvanta-part-AB3DEF9H")), 0);

    db.destroy();
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    EXPECT_EQ(again.isCopy(copy), 1);
    ASSERT_EQ(again.forgetCopy(copy), 0);
    EXPECT_EQ(again.isCopy(copy), 0);
    EXPECT_EQ(again.forgetCopy(copy), 0) << "forgetting nothing is no failure";

    again.destroy();
    query("DROP TABLE copy_flight_table;");
    FileEventDB older;
    ASSERT_EQ(older.initialize(path), 0);
    EXPECT_EQ(older.isCopy(copy), 0);
    EXPECT_EQ(older.noteCopy(copy), 0);
    older.destroy();
    EXPECT_EQ(older.isCopy(copy), -1);
    EXPECT_EQ(older.noteCopy(copy), -1);
}

// The session folder the rows describe: the pulled position stays for the folder recorded (or
// the first one taken), and goes back to the start once when another folder comes.
TEST_F(FileEventDBTest, ThePulledPositionGoesBackOnlyForAnotherFolder) {
    const auto position = [this] {
        uint64_t id = 1;
        EXPECT_EQ(db.getSyncId(id), 0);
        return id;
    };
    ASSERT_EQ(db.setSyncId(500), 0);
    EXPECT_EQ(db.takeSessionFolder("2049:1001"), 0) << "the first identity";
    EXPECT_EQ(position(), 500u);
    EXPECT_EQ(db.takeSessionFolder("2049:1001"), 0) << "the same again";
    EXPECT_EQ(position(), 500u);
    EXPECT_EQ(db.takeSessionFolder("2049:7777"), 1) << "another folder in its place";
    EXPECT_EQ(position(), 0u);
    ASSERT_EQ(db.setSyncId(40), 0); // pulled on from the start
    EXPECT_EQ(db.takeSessionFolder("2049:7777"), 0) << "that one again";
    EXPECT_EQ(position(), 40u);
    EXPECT_EQ(query("SELECT value FROM config_table WHERE key = 'folder_id';"), "2049:7777\n");
}

// The mount points are kept whole and replaced whole; before any were kept, none are known
// (nothing to compare with). What a mount change hid is the content of the synced files below
// the folder, kept per kind of change until the next change of that kind replaces it. A file of
// an earlier release gains both tables on open.
TEST_F(FileEventDBTest, MountPointsAndWhatAMountHidAreKeptAcrossRuns) {
    using State = FileEventDB::MountState;
    std::map<std::string, std::string> points;
    bool kept = true;
    ASSERT_EQ(db.getMountPoints(points, kept), 0);
    EXPECT_FALSE(kept);
    ASSERT_EQ(db.setMountPoints({}), 0);
    ASSERT_EQ(db.getMountPoints(points, kept), 0);
    EXPECT_TRUE(kept) << "none mounted is something kept";
    EXPECT_TRUE(points.empty());
    ASSERT_EQ(db.setMountPoints({{"/m", "0:40 /"}, {"/a/b", "8:1 /data"}}), 0);
    ASSERT_EQ(db.setMountPoints({{"/m", "0:41 /"}}), 0);
    ASSERT_EQ(db.getMountPoints(points, kept), 0);
    EXPECT_EQ(points, (std::map<std::string, std::string>{{"/m", "0:41 /"}}));

    const auto row = [&](const char* path, const char* sum, int type = 0) {
        DBFileInfo info = record(path);
        info.fileCheckSum = sum;
        info.fileType = type;
        ASSERT_EQ(db.setEventInfo(info), 0) << path;
    };
    ASSERT_NO_FATAL_FAILURE(row("/m/f", "v1"));
    ASSERT_NO_FATAL_FAILURE(row("/m/sub", "", 1));
    ASSERT_NO_FATAL_FAILURE(row("/m/sub/g", "g1"));
    ASSERT_NO_FATAL_FAILURE(row("/mx/h", "h1")); // beside /m, not below it
    ASSERT_EQ(db.keepHiddenContent("/m", State::kMounted), 0);
    ASSERT_NO_FATAL_FAILURE(row("/m/f", "v2"));
    ASSERT_EQ(db.keepHiddenContent("/m", State::kUnmounted), 0);
    ASSERT_NO_FATAL_FAILURE(row("/m/f", "v3"));
    ASSERT_EQ(db.keepHiddenContent("/m", State::kMounted), 0); // replaces v1, keeps v2
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/m/f", "v1"}, {"/m/f", "v2"}, {"/m/f", "v3"}, {"/m/sub/g", "g1"}, {"/mx/h", "h1"},
        {"/m/sub", ""}};
    const std::vector<int> want = {0, 1, 1, 1, 0, 0};
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(db.hiddenByMount(cases[i].first, cases[i].second), want[i])
            << cases[i].first << " " << cases[i].second;
    }

    db.destroy();
    query("DROP TABLE mount_point_table; DROP TABLE mount_hidden_table; "
          "DELETE FROM config_table WHERE key = 'mount_points_kept';");
    FileEventDB older;
    ASSERT_EQ(older.initialize(path), 0);
    ASSERT_EQ(older.getMountPoints(points, kept), 0);
    EXPECT_FALSE(kept);
    EXPECT_EQ(older.hiddenByMount("/m/f", "v2"), 0);
    older.destroy();
    EXPECT_EQ(older.getMountPoints(points, kept), -1);
}

} // namespace
