// The local removal of a server removal and the recycle folder, on real folders with the real
// event database (read back with the sqlite3 shell) and event manager: what goes to the recycle
// folder and its rows, what is renamed aside, what is kept and queued, and that nothing outside
// the session folder is touched.
#include "walk_fixture.h"

#include "core/black_list.h"
#include "core/error_codes.h"
#include "core/file_op_syscalls.h"
#include "core/own_moves.h"
#include "detect/extension_lists.h"
#include "sync/lasting_failure.h"

#include "support/sqlite_shell.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

const char kHash[] = "0123456789abcdef0123456789abcdef"; // what WalkFixture::record stores

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RemoveLocalTest : public WalkFixture {
protected:
    std::string recycle = root + "/.MarvessaWorkingDirectory/#MarvRecycle";
    std::string outside = dir.file("outside");

    void SetUp() override {
        WalkFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // A session as set-up leaves it: lists admitting everything, an empty recycle folder.
        ASSERT_NO_FATAL_FAILURE(admitEveryFile());
        fs::create_directories(recycle);
        fs::create_directories(outside);
    }

    void setSessionRules(const std::string& common) {
        Registry::Entry e;
        ASSERT_EQ(reg.Find(kSession, e), 1);
        const std::string f = dir.file("session.filter");
        writeFile(f, "[Version]\nmajor = 1\nminor = 0\n[Common]\n" + common + "\n");
        ASSERT_EQ(e.black_list->Load(f), 0);
    }

    // The worker holds the server's removal of path as the loop leaves it: record loaded.
    void removal(const std::string& path, bool is_dir, uint64_t sync_id = 100,
                 uint64_t max_id = 100) {
        Event e = ev(Event::EV_REMOVE, Event::F_SERVER | (is_dir ? Event::F_DIR : 0u), path);
        e.m_sync_id = sync_id;
        e.m_max_id = max_id;
        hold(e);
        DBFileInfo row;
        if (event_db->getEventInfo(path, row) == 1) {
            w->context.database_record = row;
        }
    }

    std::string sql(const std::string& query) {
        int status = -1;
        const std::string out =
            testsupport::sqliteShell(config + "/db/event.sqlite", query, &status);
        EXPECT_EQ(status, 0) << query;
        return out;
    }
    // path|fileSize|fileCheckSum of every recycle row, ordered by path.
    std::string recycleRows() {
        return sql("SELECT path, fileSize, fileCheckSum FROM recycle_bin_table ORDER BY path;");
    }
    std::string eventPaths() {
        return sql("SELECT path FROM event_table WHERE path <> '/' ORDER BY path;");
    }
    // The names directly inside a folder.
    static Strings names(const std::string& folder) {
        Strings out;
        for (const auto& e : fs::directory_iterator(folder)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static bool isRecycleName(const std::string& name) {
        return name.size() == 8 && std::all_of(name.begin(), name.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
               });
    }
    // "f_<computer>_<time>_Conflict.txt" and its numbered forms.
    static bool isConflictNameOfF(const std::string& name) {
        const std::string head = "f_";
        return name.compare(0, head.size(), head) == 0 &&
               name.find("_Conflict") != std::string::npos && name.size() > 4 &&
               name.compare(name.size() - 4, 4, ".txt") == 0;
    }
    uint32_t recycleTime() {
        Registry::Entry e;
        EXPECT_EQ(reg.Find(kSession, e), 1);
        return e.recycle_time;
    }
};

// ---- Synced, unchanged items go to the recycle folder -------------------------------------

TEST_F(RemoveLocalTest, FileGoesToTheRecycleFolderWithItsSizeAndHash) {
    synced("/docs/report.txt", "hello");
    removal("/docs/report.txt", false);
    ASSERT_EQ(w->RemoveLocal(), 0);

    EXPECT_FALSE(pathExists(at("/docs/report.txt")));
    EXPECT_TRUE(fs::is_directory(at("/docs"))); // only the item goes
    const Strings entries = names(recycle);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(isRecycleName(entries[0])) << entries[0];
    EXPECT_EQ(readFile(recycle + "/" + entries[0]), "hello");
    EXPECT_EQ(recycleRows(), "/" + entries[0] + "|5|" + kHash + "\n");
    EXPECT_EQ(eventPaths(), "/docs\n");
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_SERVER_REMOVE);
    EXPECT_NE(recycleTime(), 0u);
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(ownmoves::Take(root, "/docs/report.txt"))
        << "the move is the daemon's own, expected until the detector reads it";
}

TEST_F(RemoveLocalTest, RecycleTimeKeepsTheOldestValue) {
    Registry::Entry e;
    ASSERT_EQ(reg.Find(kSession, e), 1);
    reg.InitRecycleTime(e, 1000);
    synced("/a.txt", "a");
    removal("/a.txt", false);
    ASSERT_EQ(w->RemoveLocal(), 0);
    EXPECT_EQ(recycleTime(), 1000u);
}

TEST_F(RemoveLocalTest, FolderWithTwoSyncedFilesGoesWholeWithThreeRows) {
    syncedDir("/d");
    synced("/d/a", "aa");
    syncedDir("/d/sub");
    synced("/d/sub/b", "bbb");
    removal("/d", true);
    ASSERT_EQ(w->RemoveLocal(), 0);

    EXPECT_FALSE(pathExists(at("/d")));
    const Strings entries = names(recycle);
    ASSERT_EQ(entries.size(), 1u);
    const std::string n = entries[0];
    EXPECT_TRUE(isRecycleName(n)) << n;
    EXPECT_EQ(readFile(recycle + "/" + n + "/a"), "aa");
    EXPECT_EQ(readFile(recycle + "/" + n + "/sub/b"), "bbb");
    EXPECT_EQ(recycleRows(),
              "/" + n + "|0|\n/" + n + "/a|2|" + kHash + "\n/" + n + "/sub/b|3|" + kHash + "\n");
    EXPECT_EQ(eventPaths(), "");
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_SERVER_REMOVE);
    EXPECT_TRUE(drain().empty());
}

// ---- Content the server never had stays ---------------------------------------------------

TEST_F(RemoveLocalTest, EditedOrNeverSyncedItemIsRenamedToAConflictName) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* content; // of the renamed file
    };
    const Case cases[] = {
        {"edited: other size",
         [this]() {
             synced("/f.txt", "old");
             put("/f.txt", "changed!");
         },
         "changed!"},
        {"edited: same size, other time",
         [this]() {
             synced("/f.txt", "old");
             setTime("/f.txt", kTime + 7);
         },
         "old"},
        // Size and time alike, but the row was written in the file's second: its content
        // decides.
        {"edited: same size and time, in the second its row was written",
         [this]() {
             signed_at = kTime;
             synced("/f.txt", "old");
             put("/f.txt", "new");
         },
         "new"},
        {"never synced", [this]() { put("/f.txt", "mine"); }, "mine"},
        {"recorded but never synced (sync id 0)",
         [this]() {
             put("/f.txt", "abc");
             record("/f.txt", false, 3, kTime, 0);
         },
         "abc"},
        {"a folder where a file was recorded",
         [this]() {
             record("/f.txt", false, 3);
             put("/f.txt/inner", "deep");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(recycle);
        ASSERT_EQ(event_db->clear(), 0);
        signed_at = static_cast<uint32_t>(::time(nullptr));
        c.make();
        removal("/f.txt", false);
        ASSERT_EQ(w->RemoveLocal(), 0);

        EXPECT_FALSE(pathExists(at("/f.txt")));
        Strings renamed;
        for (const std::string& n : names(root)) {
            if (isConflictNameOfF(n)) {
                renamed.push_back(n);
            }
        }
        ASSERT_EQ(renamed.size(), 1u) << testing::PrintToString(names(root));
        if (c.content != nullptr) {
            EXPECT_EQ(readFile(at("/" + renamed[0])), c.content);
        } else {
            EXPECT_EQ(readFile(at("/" + renamed[0] + "/inner")), "deep");
        }
        EXPECT_TRUE(names(recycle).empty());
        EXPECT_EQ(recycleRows(), "");
        EXPECT_EQ(eventPaths(), "");
        EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_SERVER_REMOVE);
    }
}

// The server's removal of the very version this daemon's own removal named, its answer lost to
// a kill: what stands at the path now came after it, so it keeps its name and goes up as new;
// only the records go. A removal sent for another version leaves the rule above as it is.
TEST_F(RemoveLocalTest, OurOwnRemovalComingBackKeepsWhatStandsThereNow) {
    struct Case {
        const char* name;
        bool folder;   // a folder at the path now, else a new file
        uint64_t sent; // the version the removal in flight named
        bool kept;     // at its own name, no conflict copy
    };
    const Case cases[] = {
        {"a folder where the removed file was", true, 10, true},
        {"a new file where the removed one was", false, 10, true},
        {"a removal sent for another version", true, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(recycle);
        ASSERT_EQ(event_db->clear(), 0);
        record("/f.txt", false, 3); // at sync id 10
        if (c.folder) {
            put("/f.txt/inner", "deep");
        } else {
            put("/f.txt", "a new one");
        }
        ASSERT_EQ(event_db->addRemovalInFlight(ustring("/f.txt"), c.sent), 0);
        removal("/f.txt", false);
        w->pushes_after_done.clear();
        ASSERT_EQ(w->RemoveLocal(), 0);

        EXPECT_EQ(pathExists(at("/f.txt")), c.kept);
        size_t conflicts = 0;
        for (const std::string& n : names(root)) {
            conflicts += isConflictNameOfF(n) ? 1 : 0;
        }
        EXPECT_EQ(conflicts, c.kept ? 0u : 1u) << testing::PrintToString(names(root));
        EXPECT_EQ(eventPaths(), "");
        EXPECT_EQ(sql("SELECT count(*) FROM removal_flight_table;"), "0\n")
            << "the record goes with the row";
        if (c.kept) {
            ASSERT_EQ(w->pushes_after_done.size(), 1u);
            EXPECT_EQ(w->pushes_after_done[0].path.str(), "/f.txt");
            EXPECT_EQ(w->pushes_after_done[0].is_dir, c.folder);
            EXPECT_FALSE(w->pushes_after_done[0].removal) << "it goes up";
        }
        EXPECT_TRUE(names(recycle).empty());
        EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_SERVER_REMOVE);
    }
}

TEST_F(RemoveLocalTest, RemovedFolderKeepsWhatTheServerNeverHad) {
    syncedDir("/d");
    synced("/d/a");
    syncedDir("/d/sub");
    synced("/d/sub/b");
    put("/d/new.txt", "mine"); // never synced
    synced("/d/edit.txt", "v1");
    put("/d/edit.txt", "v2, longer"); // edited since
    syncedDir("/d/keep");
    put("/d/keep/unsynced", "u"); // inside a synced folder
    mkdirs("/d/empty-new");       // a folder the user made
    synced("/d/auto/x");          // its folder has only the row made for the folders above a record
    removal("/d", true);
    ASSERT_EQ(w->RemoveLocal(), 0);

    // The synced, unchanged files are recycled one by one; a synced folder left empty goes.
    EXPECT_FALSE(pathExists(at("/d/a")));
    EXPECT_FALSE(pathExists(at("/d/sub")));
    EXPECT_FALSE(pathExists(at("/d/auto")));
    const Strings entries = names(recycle);
    ASSERT_EQ(entries.size(), 3u);
    for (const std::string& n : entries) {
        EXPECT_TRUE(isRecycleName(n)) << n;
        EXPECT_EQ(readFile(recycle + "/" + n), "abc");
    }
    std::string rows;
    for (const std::string& n : entries) {
        rows += "/" + n + "|3|" + kHash + "\n";
    }
    EXPECT_EQ(recycleRows(), rows);
    // Everything else stays, without records, and is queued to be uploaded as new.
    EXPECT_EQ(readFile(at("/d/new.txt")), "mine");
    EXPECT_EQ(readFile(at("/d/edit.txt")), "v2, longer");
    EXPECT_EQ(readFile(at("/d/keep/unsynced")), "u");
    EXPECT_TRUE(fs::is_directory(at("/d/empty-new")));
    EXPECT_EQ(eventPaths(), "");
    EXPECT_EQ(asSet(drain()),
              asSet({"upload /d dir", "upload /d/new.txt", "upload /d/edit.txt",
                     "upload /d/keep dir", "upload /d/keep/unsynced", "upload /d/empty-new dir"}));
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_SERVER_REMOVE);
}

// A file without a row that a download placed before a kill lost its row: the server's removal
// of it, or of its folder, recycles it (recorded there with the placed content, its placing
// record gone) while it holds what was placed; one the person changed since stays, as any
// content the server never had.
TEST_F(RemoveLocalTest, AFilePlacedBeforeAKillGoesWithTheServersRemoval) {
    struct Case {
        const char* name;
        bool folder;  // the removal names the folder, else the file itself
        bool changed; // the person rewrote the file since it was placed
    };
    const Case cases[] = {
        {"the folder's removal, as placed", true, false},
        {"the folder's removal, changed since", true, true},
        {"the file's removal, as placed", false, false},
        {"the file's removal, changed since", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(recycle);
        ASSERT_EQ(event_db->clear(), 0);
        ASSERT_EQ(event_db->resetRecycleBin(), 0);
        syncedDir("/g");
        synced("/g/other");
        put("/g/placed.bin", "the server's bytes");
        removal(c.folder ? "/g" : "/g/placed.bin", c.folder);
        ustring hash;
        ASSERT_EQ(w->CalculateMD4(ustring(at("/g/placed.bin")), hash), 0);
        FileEventDB::Placing placing;
        placing.path = "/g/placed.bin";
        placing.fileSize = 18;
        placing.fileCheckSum = hash;
        placing.syncID = 40;
        placing.maxSyncID = 40;
        ASSERT_EQ(event_db->notePlacing(placing), 0);
        if (c.changed) {
            put("/g/placed.bin", "the person's bytes");
        }
        w->pushes_after_done.clear();
        ASSERT_EQ(w->RemoveLocal(), 0);

        std::map<std::string, FileEventDB::Placing> left;
        ASSERT_EQ(event_db->getPlacings(left), 0);
        if (c.changed) {
            // Kept (under its name, or aside when the removal named it).
            size_t kept = 0;
            for (const std::string& n : names(at("/g"))) {
                kept += readFile(at("/g/" + n)) == "the person's bytes" ? 1 : 0;
            }
            EXPECT_EQ(kept, 1u) << testing::PrintToString(names(at("/g")));
            EXPECT_TRUE(recycleRows().find(hash.str()) == std::string::npos);
            continue;
        }
        EXPECT_FALSE(pathExists(at("/g/placed.bin")));
        EXPECT_TRUE(left.empty());
        // In the recycle folder, recorded there with what was placed.
        const std::string rows = recycleRows();
        EXPECT_NE(rows.find("|18|" + hash.str() + "\n"), std::string::npos) << rows;
        const std::string name = rows.substr(0, rows.find('|'));
        EXPECT_EQ(readFile(recycle + name + (c.folder ? "/placed.bin" : "")), "the server's bytes");
        EXPECT_EQ(pathExists(at("/g")), !c.folder);
        EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_SERVER_REMOVE);
    }
}

// Folders a download made before a kill lost their rows (nothing of theirs placed): the
// server's removal of the outer one takes both, as the server's, where without their records
// they would be kept as folders the server never had and sent up again.
TEST_F(RemoveLocalTest, AFolderADownloadMadeBeforeAKillGoesWithTheServersRemoval) {
    fs::create_directories(at("/h/i"));
    removal("/h", true);
    std::vector<FileEventDB::Placing> made;
    for (const char* folder : {"/h", "/h/i"}) {
        FileEventDB::Placing placing;
        placing.path = folder;
        placing.syncID = 40;
        placing.maxSyncID = 40;
        made.push_back(placing);
    }
    ASSERT_EQ(event_db->notePlacings(made), 0);
    w->pushes_after_done.clear();
    ASSERT_EQ(w->RemoveLocal(), 0);
    EXPECT_EQ(names(root), Strings{".MarvessaWorkingDirectory"}) << "not recycled";
    EXPECT_EQ(names(recycle).size(), 1u) << "not recycled";
    EXPECT_TRUE(drain().empty()) << "nothing is sent up";
    std::map<std::string, FileEventDB::Placing> left;
    ASSERT_EQ(event_db->getPlacings(left), 0);
    EXPECT_TRUE(left.empty()) << left.size() << " records outlive the folders";
}

// A file inside the removed folder whose row was written in its second is judged by its
// content: an edit at the same size in that second stays, the unchanged file is recycled.
TEST_F(RemoveLocalTest, RemovedFolderKeepsAFileEditedInItsRowsSecond) {
    syncedDir("/d");
    synced("/d/a");
    signed_at = kTime;
    synced("/d/same", "abc");
    put("/d/same", "xyz");
    removal("/d", true);
    ASSERT_EQ(w->RemoveLocal(), 0);

    EXPECT_FALSE(pathExists(at("/d/a")));
    EXPECT_EQ(names(recycle).size(), 1u);
    EXPECT_EQ(readFile(at("/d/same")), "xyz");
    const Strings queued = drain();
    EXPECT_NE(std::find(queued.begin(), queued.end(), "upload /d/same"), queued.end())
        << testing::PrintToString(queued);
}

TEST_F(RemoveLocalTest, LinkInsideARemovedFolderKeepsTheFolder) {
    syncedDir("/d");
    synced("/d/a");
    writeFile(outside + "/target", "t");
    fs::create_symlink(outside + "/target", at("/d/link"));
    removal("/d", true);
    ASSERT_EQ(w->RemoveLocal(), 0);

    EXPECT_FALSE(pathExists(at("/d/a")));
    EXPECT_TRUE(isLink(at("/d/link")));
    EXPECT_EQ(readFile(outside + "/target"), "t");
    EXPECT_EQ(names(recycle).size(), 1u);
    EXPECT_EQ(eventPaths(), "");
    EXPECT_EQ(asSet(drain()), asSet({"upload /d dir"}));
}

TEST_F(RemoveLocalTest, LinkOrPipeWhereAFileWasRecordedStaysAndLosesItsRecord) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"link", [this]() { fs::create_symlink(outside, at("/f")); }},
        {"pipe", [this]() { ASSERT_EQ(::mkfifo(at("/f").c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(at("/f"));
        record("/f", false, 3);
        c.make();
        removal("/f", false);
        ASSERT_EQ(w->RemoveLocal(), 0);
        EXPECT_TRUE(pathExists(at("/f")));
        EXPECT_TRUE(fs::is_directory(outside));
        EXPECT_TRUE(names(recycle).empty());
        EXPECT_EQ(eventPaths(), "");
    }
}

TEST_F(RemoveLocalTest, ForceHashNamesInsideAFolderAreJudgedByContent) {
    // Same size and time as recorded: only the content tells the edited file apart.
    auto force = std::make_shared<ForceHashCheckListCpp>();
    const std::string f = dir.file("force.filter");
    writeFile(f, "[Version]\nmajor = 1\nminor = 0\n[File]\nforce_hash_ext = \"doc\"\n");
    ASSERT_EQ(force->Load(f), 0);
    Registry::Entry e;
    ASSERT_EQ(reg.Find(kSession, e), 1);
    e.force_hash_check_list = force;
    reg.Set(e);
    syncedDir("/d");
    for (const char* name : {"/d/same.doc", "/d/edited.doc"}) {
        put(name, "content-1");
        removal(name, false);
        ustring hash;
        ASSERT_EQ(w->CalculateMD4(ustring(at(name)), hash), 0);
        DBFileInfo r;
        r.path = name;
        r.fileSize = 9;
        r.fileModTime = kTime;
        r.syncID = r.maxSyncID = 10;
        r.fileCheckSum = hash;
        ASSERT_EQ(event_db->setEventInfo(r), 0);
    }
    put("/d/edited.doc", "content-2"); // same size, same time
    removal("/d", true);
    ASSERT_EQ(w->RemoveLocal(), 0);
    EXPECT_FALSE(pathExists(at("/d/same.doc")));
    EXPECT_EQ(readFile(at("/d/edited.doc")), "content-2");
    ASSERT_EQ(names(recycle).size(), 1u);
    EXPECT_EQ(readFile(recycle + "/" + names(recycle)[0]), "content-1");
    EXPECT_EQ(asSet(drain()), asSet({"upload /d dir", "upload /d/edited.doc"}));
}

TEST_F(RemoveLocalTest, MissingRecycleFolderIsMadeAgainPrivate) {
    fs::remove_all(root + "/.MarvessaWorkingDirectory");
    synced("/a.txt", "a");
    removal("/a.txt", false);
    ASSERT_EQ(w->RemoveLocal(), 0);
    ASSERT_EQ(names(recycle).size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(recycle.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// ---- A newer server state keeps the item ---------------------------------------------------

TEST_F(RemoveLocalTest, OlderMaxIdKeepsTheItemAndQueuesOnlyOlderChildren) {
    record("/d", true, 0, kTime, 10);
    mkdirs("/d");
    put("/d/old", "o");
    record("/d/old", false, 1, kTime, 20);
    put("/d/new", "n");
    record("/d/new", false, 1, kTime, 45); // raises the folder's max sync id to 45
    put("/g", "g");
    record("/g", false, 1, kTime, 40);
    const std::string before = eventPaths();

    removal("/d", true, 30, 30);
    ASSERT_EQ(w->RemoveLocal(), 0);
    EXPECT_EQ(asSet(drain()), asSet({"server-remove /d/old sync=30 max=30"}));

    removal("/g", false, 30, 30);
    ASSERT_EQ(w->RemoveLocal(), 0);
    EXPECT_TRUE(drain().empty());

    EXPECT_EQ(readFile(at("/d/old")), "o");
    EXPECT_EQ(readFile(at("/d/new")), "n");
    EXPECT_EQ(readFile(at("/g")), "g");
    EXPECT_EQ(eventPaths(), before);
    EXPECT_TRUE(names(recycle).empty());
}

// A removal whose max id equals the record's is the removal of exactly what was synced: the
// item goes to the recycle folder and its records go, a file as a folder with its child.
TEST_F(RemoveLocalTest, MaxIdEqualToTheRecordsRecyclesTheItem) {
    const struct {
        const char* name;
        const char* path;
        bool is_dir;
    } cases[] = {{"file", "/equal.txt", false}, {"folder", "/equal", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.is_dir) {
            syncedDir(c.path);
            synced(std::string(c.path) + "/inner.txt", "inner");
        } else {
            synced(c.path, "equal");
        }
        DBFileInfo row;
        ASSERT_EQ(event_db->getEventInfo(c.path, row), 1);
        ASSERT_EQ(row.maxSyncID, 10u);
        removal(c.path, c.is_dir, row.maxSyncID, row.maxSyncID);
        ASSERT_EQ(w->RemoveLocal(), 0);
        EXPECT_FALSE(pathExists(at(c.path)));
        EXPECT_EQ(event_db->getEventInfo(c.path, row), 0) << "the record outlived its item";
        EXPECT_EQ(eventPaths(), "");
        const Strings entries = names(recycle);
        EXPECT_EQ(entries.size(), 1u);
        if (entries.size() == 1) {
            const std::string kept = recycle + "/" + entries[0];
            EXPECT_EQ(c.is_dir ? readFile(kept + "/inner.txt") : readFile(kept),
                      c.is_dir ? "inner" : "equal");
        }
        EXPECT_TRUE(drain().empty());
        // The next case starts from an empty folder, whatever this one left.
        for (const std::string& name : names(root)) {
            if (name != ".MarvessaWorkingDirectory") {
                fs::remove_all(root + "/" + name);
            }
        }
        fs::remove_all(recycle);
        fs::create_directories(recycle);
        ASSERT_GE(event_db->rmEventInfo(c.path), 0);
    }
}

// ---- Nothing is derived from what cannot be seen --------------------------------------------

TEST_F(RemoveLocalTest, AlreadyRemovedItemDropsItsRecords) {
    record("/gone", true);
    record("/gone/x", false, 3);
    record("/stay", false, 3);
    removal("/gone", true);
    ASSERT_EQ(w->RemoveLocal(), 0);
    EXPECT_EQ(eventPaths(), "/stay\n");
    EXPECT_TRUE(names(recycle).empty());
}

// The removal of an older item than the one recorded at the path, or of the other kind than a
// row with no version (the echo of our own removal of a file the person replaced by a folder, a
// history pulled again): the recorded item, there or gone, keeps itself and its records, and
// nothing is moved aside. A removal of the other kind newer than a versioned row is the share's
// history passing the recorded item (its own removal folded into the newer one in the queue): it
// applies as the recorded item's removal.
TEST_F(RemoveLocalTest, ARemovalOfAnOlderOrOtherKindItemLeavesTheRecordedItemAlone) {
    enum class Then { Kept, RowsGo, Recycled };
    const struct {
        const char* name;
        bool recorded_dir;
        uint64_t recorded_id; // 0: a row that carries no version (a folder made for a file)
        bool removal_dir;
        uint64_t removal_id;
        bool stands;
        Then then;
    } cases[] = {
        {"a file's removal, older, at a folder gone", true, 40, false, 30, false, Then::Kept},
        {"a file's removal at an unversioned folder gone", true, 0, false, 50, false, Then::Kept},
        {"a folder's removal, older, at a file gone", false, 40, true, 30, false, Then::Kept},
        {"an older removal of the same kind, gone", false, 40, false, 30, false, Then::Kept},
        {"a file's removal, older, at the folder standing", true, 40, false, 30, true, Then::Kept},
        {"a file's removal at an unversioned folder standing", true, 0, false, 50, true,
         Then::Kept},
        {"an older removal of the same kind, standing", false, 40, false, 30, true, Then::Kept},
        {"a file's removal, newer, at a versioned folder gone", true, 40, false, 50, false,
         Then::RowsGo},
        {"a folder's removal, newer, at the versioned file standing", false, 40, true, 50, true,
         Then::Recycled},
        {"the recorded file's own removal, gone", false, 40, false, 50, false, Then::RowsGo},
        {"the recorded folder's own removal, gone", true, 40, true, 50, false, Then::RowsGo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/x";
        if (c.recorded_dir) {
            record(path, true, 0, kTime, c.recorded_id);
            record(path + "/k.txt", false, 1, kTime, 40);
            if (c.stands) {
                mkdirs(path);
                put(path + "/k.txt", "k");
            }
        } else {
            record(path, false, 1, kTime, c.recorded_id);
            if (c.stands) {
                put(path, "x");
            }
        }
        const std::string rows = eventPaths();
        removal(path, c.removal_dir, c.removal_id, c.removal_id);
        ASSERT_EQ(w->RemoveLocal(), 0);
        switch (c.then) {
        case Then::Kept:
            EXPECT_EQ(eventPaths(), rows) << "the recorded item's rows went";
            EXPECT_EQ(pathExists(at(path)), c.stands);
            EXPECT_EQ(names(root), c.stands ? Strings({".MarvessaWorkingDirectory", "x"})
                                            : Strings({".MarvessaWorkingDirectory"}))
                << "something was moved aside";
            EXPECT_TRUE(names(recycle).empty());
            break;
        case Then::RowsGo:
            EXPECT_EQ(eventPaths(), "");
            EXPECT_TRUE(names(recycle).empty());
            break;
        case Then::Recycled:
            EXPECT_EQ(eventPaths(), "");
            EXPECT_FALSE(pathExists(at(path)));
            EXPECT_EQ(names(recycle).size(), 1u) << "the unchanged file is recycled";
            break;
        }
        EXPECT_TRUE(drain().empty());
        fs::remove_all(at(path));
        fs::remove_all(recycle);
        fs::create_directories(recycle);
        ASSERT_GE(event_db->rmEventInfo(path), 0);
        ASSERT_EQ(sql("DELETE FROM recycle_bin_table"), "");
    }
}

TEST_F(RemoveLocalTest, MissingSessionFolderChangesNothingAndStopsTheSession) {
    synced("/d/f", "abc");
    record("/d", true);
    const std::string before = eventPaths();
    const std::string moved = dir.file("root-away");
    fs::rename(root, moved);
    removal("/d/f", false);
    EXPECT_EQ(w->RemoveLocal(), ERR_SYNCFOLDER_MISS);
    removal("/d", true);
    EXPECT_EQ(w->RemoveLocal(), ERR_SYNCFOLDER_MISS);
    EXPECT_EQ(eventPaths(), before);
    EXPECT_EQ(recycleRows(), "");
    fs::rename(moved, root);
    EXPECT_EQ(readFile(at("/d/f")), "abc");
}

TEST_F(RemoveLocalTest, UnreadableSessionFolderChangesNothingAndStopsTheSession) {
    synced("/d/f", "abc");
    const std::string before = eventPaths();
    removal("/d/f", false);
    const Unprivileged got = runAsNobody({""}, [](Worker& w) { return w.RemoveLocal(); });
    EXPECT_EQ(got.result, ERR_SYNCFOLDER_MISS);
    EXPECT_EQ(eventPaths(), before);
    EXPECT_EQ(readFile(at("/d/f")), "abc");
    EXPECT_EQ(recycleRows(), "");
}

TEST_F(RemoveLocalTest, FileWithoutWriteAccessIsReportedLockedAndKept) {
    synced("/f.txt", "abc");
    const std::string before = eventPaths();
    removal("/f.txt", false);
    const Unprivileged got = runAsNobody(
        {"/f.txt"}, [](Worker& w) { return w.RemoveLocal(); }, 0644);
    EXPECT_EQ(got.result, ERR_LOCKED_FILE);
    EXPECT_EQ(readFile(at("/f.txt")), "abc");
    EXPECT_EQ(eventPaths(), before);
    EXPECT_TRUE(names(recycle).empty());
}

// A removal that the folder holding the item refuses (root's, 0755, the daemon being user
// 65534): nothing moves, and the action says what refused it, so that the failure is judged
// lasting, naming that folder (the worker then sets it aside instead of retrying it every few
// seconds). Whether the item itself is root's too only changes the code.
TEST_F(RemoveLocalTest, ARemovalItsFolderRefusesIsJudgedLastingByThatFolder) {
    const struct {
        const char* name;
        std::string path;
        bool is_dir;
        Strings locked;
        int code;
    } cases[] = {
        {"a file of ours", "/d1/f", false, {"/d1"}, ERR_SYS},
        {"a file of root's", "/d2/f", false, {"/d2", "/d2/f"}, ERR_LOCKED_FILE},
        {"a folder of ours", "/d3/sub", true, {"/d3"}, ERR_SYS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.path.substr(0, c.path.rfind('/'));
        syncedDir(folder);
        const std::string file = c.is_dir ? c.path + "/g" : c.path;
        if (c.is_dir) {
            syncedDir(c.path);
        }
        synced(file, "abc");
        removal(c.path, c.is_dir);
        const Unprivileged got = runAsNobody(
            c.locked,
            [&](Worker& wk) {
                const int rc = wk.RemoveLocal();
                if (ownmoves::Expected(root, c.path)) {
                    return 2; // a move that failed is no longer expected
                }
                const ustring reason =
                    LastingReason(ustring(root), ustring(c.path), rc, wk.lasting_hint);
                return reason == UnwritableFolderReason(ustring(folder)) ? rc : 1;
            },
            0755);
        EXPECT_EQ(got.result, c.code) << "1: not judged lasting for its folder; 2: still expected";
        EXPECT_EQ(readFile(at(file)), "abc");
        EXPECT_TRUE(names(recycle).empty());
    }
}

TEST_F(RemoveLocalTest, MiddleLinkOutOfTheFolderTouchesNothingOutside) {
    fs::create_directories(outside + "/b");
    writeFile(outside + "/b/f", "secret");
    fs::create_directory_symlink(outside, at("/a"));
    record("/a", true);
    record("/a/b", true);
    record("/a/b/f", false, 6);
    const std::string before = eventPaths();
    for (const auto& [path, is_dir] : {std::pair<const char*, bool>{"/a/b/f", false},
                                       std::pair<const char*, bool>{"/a/b", true}}) {
        SCOPED_TRACE(path);
        removal(path, is_dir);
        EXPECT_EQ(w->RemoveLocal(), ERR_SYS);
    }
    EXPECT_EQ(readFile(outside + "/b/f"), "secret");
    EXPECT_TRUE(isLink(at("/a")));
    EXPECT_TRUE(names(recycle).empty());
    EXPECT_EQ(eventPaths(), before);
}

TEST_F(RemoveLocalTest, FilteredRemovalLeavesEverything) {
    setSessionRules("black_name = \"keep.me\"");
    synced("/keep.me", "k");
    removal("/keep.me", false);
    EXPECT_EQ(w->RemoveLocal(), 0);
    EXPECT_EQ(readFile(at("/keep.me")), "k");
    EXPECT_EQ(eventPaths(), "/keep.me\n");
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_FILTERED);
}

// ---- The helpers other actions use -----------------------------------------------------------

TEST_F(RemoveLocalTest, DownloadedFileGoesToTheRecycleFolderWithTheServersValues) {
    const std::string work = root + "/.MarvessaWorkingDirectory";
    writeFile(work + "/download", "payload");
    removal("/x", false);
    ASSERT_EQ(
        w->moveFileToRecycleBin(work + "/download", 7, "fedcba9876543210fedcba9876543210", "mac1"),
        0);
    EXPECT_FALSE(pathExists(work + "/download"));
    const Strings entries = names(recycle);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(readFile(recycle + "/" + entries[0]), "payload");
    EXPECT_EQ(sql("SELECT path, fileSize, fileCheckSum, macHash FROM recycle_bin_table;"),
              "/" + entries[0] + "|7|fedcba9876543210fedcba9876543210|mac1\n");
}

TEST_F(RemoveLocalTest, HelpersRefusePathsOutsideTheSessionFolder) {
    fs::create_directories(outside + "/b");
    writeFile(outside + "/b/f", "secret");
    writeFile(outside + "/loose", "loose");
    fs::create_directory_symlink(outside, at("/a"));
    removal("/x", false);
    EXPECT_EQ(w->moveFileToRecycleBin(outside + "/loose", 5, kHash, ""), -1);
    EXPECT_EQ(w->moveFileToRecycleBin(at("/a/b/f"), 6, kHash, ""), -1);
    EXPECT_EQ(w->RemoveDirectory(outside + "/b"), -1);
    EXPECT_EQ(w->RemoveDirectory(at("/a/b")), -1);
    EXPECT_EQ(w->RemoveDirectory(root), -1);
    EXPECT_EQ(readFile(outside + "/loose"), "loose");
    EXPECT_EQ(readFile(outside + "/b/f"), "secret");
    EXPECT_TRUE(isLink(at("/a")));
    EXPECT_TRUE(names(recycle).empty());
    EXPECT_EQ(recycleRows(), "");
}

TEST_F(RemoveLocalTest, RemoveDirectoryDeletesTheTreeButNotWhatALinkInItPointsTo) {
    put("/t/a", "a");
    put("/t/sub/b", "b");
    writeFile(outside + "/kept", "k");
    fs::create_directory_symlink(outside, at("/t/sub/link"));
    removal("/t", true);
    ASSERT_EQ(w->RemoveDirectory(at("/t")), 0);
    EXPECT_FALSE(pathExists(at("/t")));
    EXPECT_EQ(names(root + "/.MarvessaWorkingDirectory"), Strings{"#MarvRecycle"});
    EXPECT_EQ(readFile(outside + "/kept"), "k");
}

// ---- Across file systems ------------------------------------------------------------------

// What each fsync of the removal found: whether the file removed was still in its place.
std::vector<std::string> g_syncs;
std::string g_source;
std::function<void()> g_at_sync; // run at fsync number g_at_sync_number (1 the first)
size_t g_at_sync_number = 1;

int recordingFsync(int fd) {
    g_syncs.push_back(pathExists(g_source) ? "source there" : "source gone");
    if (g_syncs.size() == g_at_sync_number && g_at_sync) {
        g_at_sync();
    }
    return fileOpRealSyscalls().fsync(fd);
}

// A tmpfs mounted on a folder of the session: a rename cannot carry its files into the recycle
// folder (EXDEV), so a removal copies them there.
class RemoveAcrossMountTest : public RemoveLocalTest {
protected:
    void SetUp() override {
        RemoveLocalTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        mkdirs("/mnt");
        if (::geteuid() != 0 ||
            ::mount("tmpfs", at("/mnt").c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here";
        }
        m_mounted = true;
        g_syncs.clear();
        g_at_sync = nullptr;
        g_at_sync_number = 1;
        g_fileOpSyscalls.fsync = recordingFsync;
    }
    void TearDown() override {
        g_fileOpSyscalls = fileOpRealSyscalls();
        g_at_sync = nullptr;
        if (m_mounted) {
            (void)::umount2(at("/mnt").c_str(), MNT_DETACH);
        }
        RemoveLocalTest::TearDown();
    }
    bool m_mounted = false;
};

// The copy synced and its name in the recycle folder synced while the file is still in its
// place; only then is the file removed (and its folder synced): a crash at any point leaves the
// content durable in one place at least.
TEST_F(RemoveAcrossMountTest, AFileIsCopiedSyncedThenRemovedFromItsPlace) {
    synced("/mnt/a.txt", "on the disk");
    g_source = at("/mnt/a.txt");
    removal("/mnt/a.txt", false);
    ASSERT_EQ(w->RemoveLocal(), 0);

    EXPECT_FALSE(pathExists(at("/mnt/a.txt")));
    const Strings entries = names(recycle);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(isRecycleName(entries[0])) << entries[0];
    EXPECT_EQ(readFile(recycle + "/" + entries[0]), "on the disk");
    EXPECT_EQ(recycleRows(), "/" + entries[0] + "|11|" + kHash + "\n");
    EXPECT_EQ(eventPaths(), "/mnt\n");
    EXPECT_EQ(g_syncs, (Strings{"source there", "source there", "source gone"}));
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_SERVER_REMOVE);
}

// Written while its copy was made, or after the copy was placed under its recycle name and
// before the file's removal: the person's bytes stay in place, no copy is left in the recycle
// folder, and the removal fails for now (its next try finds the file changed).
TEST_F(RemoveAcrossMountTest, AFileWrittenBeforeItsRemovalStaysAndNoCopyIsKept) {
    const struct {
        const char* name;
        const char* file;
        size_t at_sync; // the copy's own fsync, then its folder's in the recycle folder
    } cases[] = {
        {"during its copy", "/mnt/a.txt", 1},
        {"after its copy was placed", "/mnt/b.txt", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synced(c.file, "on the disk");
        g_source = at(c.file);
        g_syncs.clear();
        g_at_sync_number = c.at_sync;
        g_at_sync = [&] { writeFile(at(c.file), "the person's newer words"); };
        removal(c.file, false);
        EXPECT_EQ(w->RemoveLocal(), ERR_SYS);
        EXPECT_EQ(readFile(at(c.file)), "the person's newer words");
        EXPECT_TRUE(names(recycle).empty());
        EXPECT_EQ(recycleRows(), "");
        EXPECT_GE(g_syncs.size(), c.at_sync) << "the write came too late to show anything";
    }
}

// A folder on the mount cannot move whole: its synced files are copied one by one and the
// folder, left empty, goes.
TEST_F(RemoveAcrossMountTest, AFolderGoesFileByFile) {
    syncedDir("/mnt/d");
    synced("/mnt/d/x", "xx");
    synced("/mnt/d/y", "yyy");
    removal("/mnt/d", true);
    ASSERT_EQ(w->RemoveLocal(), 0);
    EXPECT_FALSE(pathExists(at("/mnt/d")));
    Strings contents;
    for (const std::string& name : names(recycle)) {
        contents.push_back(readFile(recycle + "/" + name));
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (Strings{"xx", "yyy"}));
    EXPECT_EQ(eventPaths(), "/mnt\n");
}

} // namespace
