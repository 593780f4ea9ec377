// The server-side removal against the storage-server stand-in run as a process (its trace shows
// what was sent, its share folder what it did), with real records in the event database read
// back with the sqlite3 shell: the server path below the session's server folder, the reply
// codes, the stand-in's own judgement of newer server versions, removals that must send
// nothing, and a session folder that is gone or unreadable (steps as user 65534), whose error
// reaches the tray application's stand-in.
#include "stand_in_fixture.h"

#include "core/black_list.h"
#include "core/error_codes.h"
#include "core/folder_state.h"
#include "daemon/connection_manager.h"
#include "daemon/settings.h"
#include "detect/extension_lists.h"
#include "detect/filter_db.h"
#include "wire/channel.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include "support/kexhold_lite.h"
#include "support/peer_process.h"
#include "support/sqlite_shell.h"
#include "support/stand_in_client.h"
#include "support/ui_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifndef ORVANTA_UI_LISTENER_PATH
#error "ORVANTA_UI_LISTENER_PATH must name the ui_listener program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// A version number above every one the stand-in holds: the client knows the newest state.
constexpr uint64_t kKnown = 1000;
// What one removal leaves in the stand-in's trace: its channel's "connect", then "remove".
const Strings kOneRemoval = {"connect 14", "remove 15"};

class RemoveRemoteTest : public StandInFixture {
protected:
    // The worker holds a local removal of path with its context loaded as the loop loads it,
    // connected to the stand-in.
    void holdRemoval(const std::string& path, bool is_dir) {
        holdConnected(ev(Event::EV_REMOVE, is_dir ? Event::F_DIR : 0u, path));
    }

    // A record with its own version (sync_id) and the newest version at or below it (max_id).
    void recordIds(const std::string& path, bool is_dir, uint64_t sync_id, uint64_t max_id) {
        DBFileInfo r;
        r.path = path;
        r.fileType = is_dir ? 1 : 0;
        r.fileModTime = kTime;
        r.syncID = sync_id;
        r.maxSyncID = max_id;
        r.fileCheckSum = is_dir ? "" : "0123456789abcdef0123456789abcdef";
        ASSERT_EQ(event_db->setEventInfo(r), 0) << path;
    }

    // The recorded paths below the session folder, read from the database file by the sqlite3
    // shell.
    Strings records() const {
        int status = -1;
        const std::string out = testsupport::sqliteShell(
            config + "/db/event.sqlite",
            "SELECT path FROM event_table WHERE path != '/' ORDER BY path;", &status);
        EXPECT_EQ(status, 0);
        Strings paths;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            paths.push_back(line);
        }
        return paths;
    }
};

// ---- The server path -------------------------------------------------------------------------

struct PathCase {
    const char* name;
    const char* remote;
    const char* removed; // below the share
    const char* kept;
};
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveRemotePathTest : public RemoveRemoteTest,
                             public testing::WithParamInterface<PathCase> {};

// The local /a.txt is removed at the same place below the session's server folder, and only
// there; its records go and the removal is reported.
TEST_P(RemoveRemotePathTest, RemovesTheItemBelowTheSessionsServerFolder) {
    const PathCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        startServer({{"a.txt", "top"}, {"team/docs/a.txt", "inner"}, {"team/docs/b.txt", "b"}}));
    setSession(c.remote);
    recordIds("/a.txt", false, kKnown, kKnown);
    recordIds("/b.txt", false, kKnown, kKnown);
    holdRemoval("/a.txt", false);

    EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    EXPECT_EQ(newLines(2), kOneRemoval);
    EXPECT_FALSE(onServer(c.removed));
    EXPECT_TRUE(onServer(c.kept));
    EXPECT_TRUE(onServer("team/docs/b.txt"));
    EXPECT_EQ(records(), Strings{"/b.txt"});
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_CLIENT_REMOVE);
    EXPECT_EQ(drain(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RemoveRemotePathTest,
    testing::Values(PathCase{"ShareTop", "/", "a.txt", "team/docs/a.txt"},
                    PathCase{"Subfolder", "/team/docs", "team/docs/a.txt", "a.txt"},
                    PathCase{"SubfolderWithSlash", "/team/docs/", "team/docs/a.txt", "a.txt"}),
    [](const testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

// ---- Reply codes -------------------------------------------------------------------------------

struct CodeCase {
    const char* name;
    uint32_t code;
    bool is_dir; // the removal of the folder /d, else of the file /a.txt
    int result;
    Strings records_left;
    Strings queued;
    // The uploads in flight (of /a.txt and of /d/x.txt) that stay: a refused removal, or one
    // refused because the server's version is newer, keeps them (that version may be such an
    // upload); only an item gone from the server settles them.
    Strings flights_left;
    // The requests it takes: one removal, or for a folder settled from its records one per
    // recorded item (its child, then itself again).
    Strings traced = kOneRemoval;
};
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveRemoteCodeTest : public RemoveRemoteTest,
                             public testing::WithParamInterface<CodeCase> {};

// The stand-in answers every removal with the code and changes nothing: the code alone decides
// what happens to the records.
TEST_P(RemoveRemoteCodeTest, ReplyCodeDecidesTheRecords) {
    const CodeCase& c = GetParam();
    char fault[32];
    std::snprintf(fault, sizeof(fault), "remove:0x%X", c.code);
    ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "a"}, {"d/x.txt", "x"}}, {"--fail", fault}));
    setSession("/");
    recordIds("/a.txt", false, kKnown, kKnown);
    recordIds("/d", true, kKnown, kKnown);
    recordIds("/d/x.txt", false, kKnown, kKnown);
    for (const char* path : {"/a.txt", "/d/x.txt"}) {
        DBFileInfo sent;
        sent.path = path;
        sent.fileSize = 1;
        sent.fileModTime = 1000;
        ASSERT_EQ(event_db->addUploadInFlight(sent), 0);
    }
    holdRemoval(c.is_dir ? "/d" : "/a.txt", c.is_dir);

    EXPECT_EQ(w->RemoveRemote(), c.result);
    EXPECT_EQ(newLines(c.traced.size()), c.traced);
    EXPECT_EQ(records(), c.records_left);
    Strings flights;
    for (const char* path : {"/a.txt", "/d/x.txt"}) {
        if (event_db->hasUploadInFlight(ustring(path)) == 1) {
            flights.push_back(path);
        }
    }
    EXPECT_EQ(flights, c.flights_left);
    EXPECT_EQ(asSet(drain()), asSet(c.queued));
    const bool forgotten = c.records_left.size() < 3 && c.queued.empty();
    EXPECT_EQ(w->notify_event_type, forgotten ? Worker::NOTIFY_CLIENT_REMOVE : Worker::NOTIFY_NONE);
    EXPECT_EQ(serverContent("a.txt"), "a");
    EXPECT_EQ(serverContent("d/x.txt"), "x");
}

const Strings kAll = {"/a.txt", "/d", "/d/x.txt"};
const Strings kFlights = {"/a.txt", "/d/x.txt"};
const Strings kThreeRemovals = {"connect 14", "remove 15", "remove 15", "remove 15"};

INSTANTIATE_TEST_SUITE_P(
    Codes, RemoveRemoteCodeTest,
    testing::Values(
        // Already gone on the server: forgotten here as after a removal.
        CodeCase{"NoFileOnAFile", 0xA001, false, ERR_OK, {"/d", "/d/x.txt"}, {}, {"/d/x.txt"}},
        CodeCase{"NoFileOnAFolder", 0xA001, true, ERR_OK, {"/a.txt"}, {}, {"/a.txt"}},
        // Newer on the server: a file is forgotten (its newer version comes down with the next
        // pull), a folder keeps its records and is rescanned.
        CodeCase{"ModifiedFile", 0xA002, false, ERR_OK, {"/d", "/d/x.txt"}, {}, kFlights},
        CodeCase{"ModifiedFolder", 0xA002, true, ERR_OK, {"/a.txt", "/d"},
                 {"download /d/x.txt", "download /d dir"}, kFlights, kThreeRemovals},
        // Refusals: the records stay for the error policy's next try.
        CodeCase{"OtherRemovalCode", 0xA000, true, ERR_INT, kAll, {}, kFlights},
        CodeCase{"ReadOnlyShare", 0x3004, false, ERR_PERMISS_READ_ONLY, kAll, {}, kFlights},
        CodeCase{"SessionGone", 0x2001, false, ERR_AUTH, kAll, {}, kFlights},
        CodeCase{"Internal", 0x7000, false, ERR_SERVER, kAll, {}, kFlights},
        CodeCase{"Conflict", 0x6000, true, ERR_SERVER, kAll, {}, kFlights},
        // "ok" inside an error member: finished, but nothing is taken as removed.
        CodeCase{"OkInAnErrorMember", 0x1, false, ERR_OK, kAll, {}, kFlights}),
    [](const testing::TestParamInfo<CodeCase>& i) { return std::string(i.param.name); });

// ---- The stand-in's own judgement of what the client knows ------------------------------------

struct KnownCase {
    const char* name;
    const char* path;
    bool is_dir;
    uint64_t sync_id;
    uint64_t max_id;
    bool removed_on_server;
    Strings records_left;
    Strings queued;
    Strings traced = kOneRemoval;
};
void PrintTo(const KnownCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveRemoteKnownTest : public RemoveRemoteTest,
                              public testing::WithParamInterface<KnownCase> {};

// The share holds an earlier and the current version of a.txt, and d with x.txt: version 1 is
// older than everything at or below both. The record's ids travel as they are, so the stand-in
// removes only what the client had seen whole; a folder whose own version is old but whose
// newest content is known goes.
TEST_P(RemoveRemoteKnownTest, ServerRemovesOnlyWhatTheClientKnew) {
    const KnownCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        startServer({{"a.txt", "current"}, {"d/x.txt", "x"}}, {}, {{"a.txt", "earlier"}}));
    setSession("/");
    recordIds("/a.txt", false, c.is_dir ? kKnown : c.sync_id, c.is_dir ? kKnown : c.max_id);
    // The child first: storing it raises its folder's newest version.
    const uint64_t child = c.is_dir ? c.max_id : kKnown;
    recordIds("/d/x.txt", false, child, child);
    recordIds("/d", true, c.is_dir ? c.sync_id : kKnown, c.is_dir ? c.max_id : kKnown);
    holdRemoval(c.path, c.is_dir);

    EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    EXPECT_EQ(newLines(c.traced.size()), c.traced);
    EXPECT_EQ(onServer(c.path + 1), !c.removed_on_server);
    if (!c.removed_on_server && !c.is_dir) {
        EXPECT_EQ(serverContent("a.txt"), "current");
    }
    EXPECT_EQ(records(), c.records_left);
    EXPECT_EQ(asSet(drain()), asSet(c.queued));
}

INSTANTIATE_TEST_SUITE_P(
    Known, RemoveRemoteKnownTest,
    testing::Values(
        KnownCase{"CurrentFile", "/a.txt", false, kKnown, kKnown, true, {"/d", "/d/x.txt"}, {}},
        KnownCase{"StaleFile", "/a.txt", false, 1, 1, false, {"/d", "/d/x.txt"}, {}},
        KnownCase{"FolderWithKnownContent", "/d", true, 1, kKnown, true, {"/a.txt"}, {}},
        KnownCase{"StaleFolder", "/d", true, 1, 1, false, {"/a.txt", "/d"},
                  {"download /d/x.txt", "download /d dir"}, kThreeRemovals}),
    [](const testing::TestParamInfo<KnownCase>& i) { return std::string(i.param.name); });

// ---- Removals that send nothing ----------------------------------------------------------------

class RemoveRemoteQuietTest;

struct QuietCase {
    const char* name;
    const char* path;
    bool is_dir;
    std::function<void(RemoveRemoteQuietTest&)> setup;
    Strings queued;
    Worker::NotifyEventType notify;
};
void PrintTo(const QuietCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveRemoteQuietTest : public RemoveRemoteTest,
                              public testing::WithParamInterface<QuietCase> {
public:
    // Reachable from the table's set-up steps.
    using RemoveRemoteTest::disk;
    using RemoveRemoteTest::filter_db;
    using RemoveRemoteTest::kSession;
    using RemoveRemoteTest::setSession;
};

// Nothing reaches the server, the share and the records stay as they were, and only a folder
// that is back gets its children compared with the records.
TEST_P(RemoveRemoteQuietTest, NothingIsSent) {
    const QuietCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "a"}, {"d/x.txt", "x"}, {"d/y.txt", "y"}}));
    setSession("/");
    recordIds("/a.txt", false, kKnown, kKnown);
    recordIds("/d", true, kKnown, kKnown);
    recordIds("/d/x.txt", false, kKnown, kKnown);
    recordIds("/d/y.txt", false, kKnown, kKnown);
    c.setup(*this);
    const Strings before = records();
    holdRemoval(c.path, c.is_dir);

    EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    expectNothingSent();
    EXPECT_EQ(records(), before);
    EXPECT_EQ(asSet(drain()), asSet(c.queued));
    EXPECT_EQ(w->notify_event_type, c.notify);
    EXPECT_TRUE(onServer("a.txt"));
    EXPECT_TRUE(onServer("d/x.txt"));
    EXPECT_TRUE(onServer("d/y.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Quiet, RemoveRemoteQuietTest,
    testing::Values(QuietCase{"ReadOnlySession",
                              "/a.txt",
                              false,
                              [](RemoveRemoteQuietTest& t) { t.setSession("/", true); },
                              {},
                              Worker::NOTIFY_NONE},
                    QuietCase{"NeverSynced",
                              "/new.txt",
                              false,
                              [](RemoveRemoteQuietTest&) {},
                              {},
                              Worker::NOTIFY_NONE},
                    QuietCase{"FileCreatedAgain",
                              "/a.txt",
                              false,
                              [](RemoveRemoteQuietTest& t) { t.disk.put("/a.txt", "again"); },
                              {},
                              Worker::NOTIFY_NONE},
                    // x.txt is back as recorded, y.txt is not, z.txt is new.
                    QuietCase{"FolderCreatedAgain",
                              "/d",
                              true,
                              [](RemoveRemoteQuietTest& t) {
                                  t.disk.put("/d/x.txt", "");
                                  t.disk.put("/d/z.txt", "new");
                              },
                              {"remove /d/y.txt", "upload /d/z.txt"},
                              Worker::NOTIFY_NONE},
                    // A synced file the selective-sync rules hold back here: the removal is
                    // recorded in the filtered-local rows instead.
                    QuietCase{"HeldBackByTheRules",
                              "/a.txt",
                              false,
                              [](RemoveRemoteQuietTest& t) {
                                  FilterLocalEvent held;
                                  held.sess_id = RemoveRemoteQuietTest::kSession;
                                  held.path = "/a.txt";
                                  held.filtered_type = -12;
                                  held.is_exist = 1;
                                  ASSERT_GE(t.filter_db.setLocalFilteredEvent(held), 0);
                              },
                              {},
                              Worker::NOTIFY_FILTERED}),
    [](const testing::TestParamInfo<QuietCase>& i) { return std::string(i.param.name); });

// ---- The synced kind replaced by the other one -------------------------------------------------

// A folder where the synced file was, or a file where the synced folder was: the synced item is
// gone, so it goes from the server (the new one is uploaded by its own event afterwards).
TEST_F(RemoveRemoteTest, OtherKindInThePlaceOfTheSyncedItemRemovesTheSyncedOne) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "a"}, {"d/x.txt", "x"}, {"keep.txt", "k"}}));
    setSession("/");
    recordIds("/a.txt", false, kKnown, kKnown);
    recordIds("/d", true, kKnown, kKnown);
    recordIds("/d/x.txt", false, kKnown, kKnown);
    recordIds("/keep.txt", false, kKnown, kKnown);
    disk.put("/a.txt/inner.txt", "now a folder");
    disk.put("/d", "now a file");

    holdRemoval("/a.txt", false);
    EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    EXPECT_EQ(newLines(2), kOneRemoval);
    EXPECT_FALSE(onServer("a.txt"));
    EXPECT_EQ(records(), (Strings{"/d", "/d/x.txt", "/keep.txt"}));

    // A child of the folder that is a file now: nothing can be there any more.
    holdRemoval("/d/x.txt", false);
    EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    EXPECT_EQ(newLines(2), kOneRemoval);
    EXPECT_FALSE(onServer("d/x.txt"));
    EXPECT_EQ(records(), (Strings{"/d", "/keep.txt"}));

    holdRemoval("/d", true);
    EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    EXPECT_EQ(newLines(2), kOneRemoval);
    EXPECT_FALSE(onServer("d"));
    EXPECT_TRUE(onServer("keep.txt"));
    EXPECT_EQ(records(), Strings{"/keep.txt"});

    // What was made locally is untouched.
    EXPECT_EQ(testsupport::ReadBytes(disk.at("/a.txt/inner.txt")), "now a folder");
    EXPECT_EQ(testsupport::ReadBytes(disk.at("/d")), "now a file");
    EXPECT_EQ(drain(), Strings{});
}

// A server that cannot be reached: the runner's error, and the records stay.
TEST_F(RemoveRemoteTest, UnreachableServerKeepsTheRecords) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "a"}}));
    setSession("/");
    recordIds("/a.txt", false, kKnown, kKnown);
    holdRemoval("/a.txt", false);
    server.reset();
    EXPECT_LT(w->RemoveRemote(), 0);
    EXPECT_EQ(records(), Strings{"/a.txt"});
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_NONE);
}

// The server carries the removal out and its answer never comes (the connection closes before
// a byte of it, as a kill of the daemon leaves it): the removal was recorded with the version
// it named before it went, so the server's removal that a later pull brings is known for ours.
TEST_F(RemoveRemoteTest, ARemovalIsRecordedWithItsVersionBeforeItIsSent) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "a"}, {"b.txt", "b"}}, {"--cut", "remove:0"}));
    setSession("/");
    recordIds("/a.txt", false, kKnown, kKnown);
    recordIds("/b.txt", false, kKnown - 1, kKnown - 1);
    holdRemoval("/a.txt", false);

    EXPECT_LT(w->RemoveRemote(), 0) << "the answer never came";
    EXPECT_EQ(newLines(2), kOneRemoval);
    EXPECT_FALSE(onServer("a.txt")) << "the server took the removal";
    EXPECT_EQ(records(), (Strings{"/a.txt", "/b.txt"})) << "the row waits for the answer";
    int status = -1;
    EXPECT_EQ(testsupport::sqliteShell(config + "/db/event.sqlite",
                                       "SELECT path, syncID FROM removal_flight_table;", &status),
              "/a.txt|" + std::to_string(kKnown) + "\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(event_db->findRemovalInFlight(ustring("/a.txt"), kKnown), 1);
    EXPECT_EQ(event_db->findRemovalInFlight(ustring("/b.txt"), kKnown - 1), 0);
}

// ---- A refused folder removal settled from the records -----------------------------------------

// How the removal of /d reaches the worker: as a plain local removal, or as the subfolder rescan
// the queue makes of a folder removal with other events still below it (its follow-up included).
enum class Route { kRemoval, kSubfolderRescan };

struct ByRecordsCase {
    const char* name;
    Route route;
    bool edited_elsewhere;  // /d/edited.txt changed on the server after its record
    bool folder_is_a_file;  // a file now stands where /d was
    bool gone_on_server;    // the share keeps no /d at all afterwards
    Strings records_left;
    Strings queued;
    bool folder_is_a_link = false; // a link to a folder outside stands where /d was
};
void PrintTo(const ByRecordsCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveByRecordsTest : public RemoveRemoteTest,
                            public testing::WithParamInterface<ByRecordsCase> {};

// /d (with same.txt, edited.txt and sub/s.txt) is gone here. What the server still holds as
// recorded goes from it; a file changed there after the record stays on the server, loses its
// record and comes down, and /d stays recorded and comes down with it. Nothing outside /d is
// touched.
TEST_P(RemoveByRecordsTest, UnchangedItemsGoAndNewerOnesComeDown) {
    const ByRecordsCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer({{"d/same.txt", "same"},
                                         {"d/edited.txt", "edited on the server"},
                                         {"d/sub/s.txt", "s"},
                                         {"keep.txt", "k"}},
                                        {}, {{"d/edited.txt", "before"}}));
    setSession("/");
    recordIds("/keep.txt", false, kKnown, kKnown);
    recordIds("/d/same.txt", false, kKnown, kKnown);
    recordIds("/d/sub/s.txt", false, kKnown, kKnown);
    recordIds("/d/sub", true, kKnown, kKnown);
    const uint64_t edited = c.edited_elsewhere ? 1 : kKnown;
    recordIds("/d/edited.txt", false, edited, edited);
    // The folder's own newest known version: older than the edit, when there is one.
    recordIds("/d", true, 1, edited);
    if (c.folder_is_a_file) {
        disk.put("/d", "a file now");
    }
    const std::string outside = dir.file("outside");
    if (c.folder_is_a_link) {
        testsupport::WriteBytes(outside + "/same.txt", "outside");
        ASSERT_EQ(::symlink(outside.c_str(), at("/d").c_str()), 0);
    }

    if (c.route == Route::kRemoval) {
        holdRemoval("/d", true);
        EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    } else {
        holdConnected(ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN_STAT, "/d"));
        EXPECT_EQ(w->ExpandDeleteEvent(), ERR_OK);
        w->CreateDirSelfEvent();
    }

    EXPECT_FALSE(onServer("d/same.txt"));
    EXPECT_FALSE(onServer("d/sub"));
    EXPECT_EQ(onServer("d"), !c.gone_on_server);
    if (c.edited_elsewhere) {
        EXPECT_EQ(serverContent("d/edited.txt"), "edited on the server");
    }
    EXPECT_EQ(serverContent("keep.txt"), "k");
    EXPECT_EQ(records(), c.records_left);
    EXPECT_EQ(asSet(drain()), asSet(c.queued));
    if (c.folder_is_a_file) {
        EXPECT_EQ(testsupport::ReadBytes(disk.at("/d")), "a file now");
    }
    if (c.folder_is_a_link) {
        EXPECT_EQ(fs::read_symlink(at("/d")).string(), outside);
        EXPECT_EQ(folderNames(outside), Strings{"same.txt"});
        EXPECT_EQ(testsupport::ReadBytes(outside + "/same.txt"), "outside");
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByRecords, RemoveByRecordsTest,
    testing::Values(
        ByRecordsCase{"EditedFileKeptAndDownloaded", Route::kRemoval, true, false, false,
                      {"/d", "/keep.txt"}, {"download /d/edited.txt", "download /d dir"}},
        ByRecordsCase{"NothingNewerGoesWhole", Route::kRemoval, false, false, true,
                      {"/keep.txt"}, {}},
        ByRecordsCase{"FileInThePlaceOfTheFolder", Route::kRemoval, true, true, false,
                      {"/d", "/keep.txt"}, {"download /d/edited.txt", "download /d dir"}},
        // A link is not the folder: what was below the folder is gone, never looked for
        // through the link.
        ByRecordsCase{"LinkInThePlaceOfTheFolder", Route::kRemoval, true, false, false,
                      {"/d", "/keep.txt"}, {"download /d/edited.txt", "download /d dir"}, true},
        ByRecordsCase{"LinkInThePlaceOfTheFolderBySubfolderRescan", Route::kSubfolderRescan,
                      true, false, false, {"/d", "/keep.txt"},
                      {"download /d/edited.txt", "download /d dir"}, true},
        // Removed by the user while events of the server's waited below it: resolved from the
        // records, not from a listing of the missing folder; the folder comes back only while
        // the server keeps it.
        ByRecordsCase{"MissingFolderOfASubfolderRescan", Route::kSubfolderRescan, true, false,
                      false, {"/d", "/keep.txt"},
                      {"download /d/edited.txt", "download /d dir"}},
        ByRecordsCase{"MissingFolderOfASubfolderRescanGoesWhole", Route::kSubfolderRescan, false,
                      false, true, {"/keep.txt"}, {}}),
    [](const testing::TestParamInfo<ByRecordsCase>& i) { return std::string(i.param.name); });

// /d is gone here; the server refuses its removal for a file below it that no row records (added
// there after the records: another client's, or an upload of ours whose reply a kill lost). The
// recorded file goes; the folder keeps its row and is not fetched back, which would make it here
// again, empty, for an item the pull brings anyway.
TEST_F(RemoveRemoteTest, ARefusedFolderHoldingOnlyWhatNoRowRecordsIsNotFetchedBack) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"d/same.txt", "same"}, {"keep.txt", "k"}}));
    setSession("/");
    testsupport::WriteShareFile(state, "docs", "d/new.txt", "new on the server");
    PObject reply;
    ASSERT_EQ(testsupport::AskStandIn(server->port(), login, kView, "reindex", PObject(), reply),
              0);
    const uint64_t known = reply["before"].asUInt64(); // older than d/new.txt
    ASSERT_GT(known, 0u) << reply.toString().c_str();
    recordIds("/keep.txt", false, known, known);
    recordIds("/d/same.txt", false, known, known);
    recordIds("/d", true, known, known);
    holdRemoval("/d", true);

    EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    EXPECT_FALSE(onServer("d/same.txt"));
    EXPECT_EQ(serverContent("d/new.txt"), "new on the server");
    EXPECT_EQ(records(), (Strings{"/d", "/keep.txt"}));
    EXPECT_EQ(drain(), Strings{}) << "nothing fetched back";
    EXPECT_FALSE(fs::exists(at("/d")));
}

// /d is gone here and nothing below it is recorded, but the server holds /d/new.txt, which no
// row records (an upload of ours whose reply a kill lost): the removal is refused and /d is left
// to the pull, whose /d/new.txt then takes the folder's removal with it. Fetched by the folder's
// follow-up, /d would stand here again, empty, and the person's removal be undone.
TEST_F(RemoveRemoteTest, FolderKeptOnlyForWhatNoRowRecordsIsNotFetchedBack) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"d/new.txt", "ours, its reply lost"}, {"keep.txt", "k"}}));
    setSession("/");
    recordIds("/keep.txt", false, kKnown, kKnown);
    recordIds("/d", true, 1, 1);

    holdConnected(ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN_STAT, "/d"));
    EXPECT_EQ(w->ExpandDeleteEvent(), ERR_OK);
    w->CreateDirSelfEvent();

    EXPECT_EQ(serverContent("d/new.txt"), "ours, its reply lost");
    EXPECT_EQ(records(), (Strings{"/d", "/keep.txt"})) << "the row waits for the pull";
    EXPECT_EQ(drain(), Strings{});
    EXPECT_FALSE(fs::exists(at("/d")));
}

// Being left to the pull is the held folder's own fate: a folder below it refused for what no
// row records leaves the held folder to be made again where the server keeps it for a newer
// recorded file, and the next event the worker holds starts without the mark (its folder, gone
// here, is fetched back as usual).
TEST_F(RemoveRemoteTest, OnlyTheHeldFolderIsLeftToThePullAndOnlyForItsOwnEvent) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"d/sub/new.txt", "ours, its reply lost"},
                                         {"d/edited.txt", "edited on the server"},
                                         {"f/new.txt", "ours, its reply lost"},
                                         {"keep.txt", "k"}},
                                        {}, {{"d/edited.txt", "before"}}));
    setSession("/");
    recordIds("/keep.txt", false, kKnown, kKnown);
    recordIds("/d", true, 1, 1);
    recordIds("/d/sub", true, 1, 1);
    recordIds("/d/edited.txt", false, 1, 1);
    recordIds("/f", true, 1, 1);
    recordIds("/e", true, kKnown, kKnown);

    holdConnected(ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN_STAT, "/d"));
    EXPECT_EQ(w->ExpandDeleteEvent(), ERR_OK);
    EXPECT_FALSE(w->context.folder_left_to_pull) << "only /d/sub was kept for what no row records";
    w->CreateDirSelfEvent();
    EXPECT_EQ(asSet(drain()), asSet({"download /d/edited.txt", "download /d dir"}));

    // A folder kept on the server only for what no row records is left to the pull...
    holdConnected(ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN_STAT, "/f"));
    EXPECT_EQ(w->ExpandDeleteEvent(), ERR_OK);
    EXPECT_TRUE(w->context.folder_left_to_pull);
    w->CreateDirSelfEvent();
    EXPECT_EQ(drain(), Strings{});
    // ...and the next event, a folder gone here whose rescan was asked for (no removal of it
    // was seen), is fetched back as usual.
    holdConnected(ev(Event::EV_MODIFY, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN_STAT, "/e"));
    w->CreateDirSelfEvent();
    EXPECT_EQ(drain(), Strings{"download /e dir"});
}

// The interleaving of a session resumed after its folder /d was deleted while /d/edited.txt was
// edited elsewhere: the removal of /d is handed out, and the syncer, free to pull once no server
// event waits, queues the server's change of /d/edited.txt below it before the removal is
// refused. That change is the only thing that can bring the edit down (the refusal drops the
// file's record, so a forced download of it has nothing to fetch, and the pull has moved on):
// it must outlast the refusal and be handed out once the folder is back, by either route.
TEST_F(RemoveRemoteTest, ServerChangePulledDuringARefusedFolderRemovalIsStillHandedOut) {
    for (const Route route : {Route::kRemoval, Route::kSubfolderRescan}) {
        SCOPED_TRACE(route == Route::kRemoval ? "removal" : "subfolder rescan");
        ASSERT_NO_FATAL_FAILURE(startServer({{"d/same.txt", "same"},
                                             {"d/edited.txt", "edited on the server"}},
                                            {}, {{"d/edited.txt", "before"}}));
        setSession("/");
        recordIds("/d/same.txt", false, kKnown, kKnown);
        recordIds("/d/edited.txt", false, 1, 1);
        recordIds("/d", true, 1, 1);

        const uint32_t rescan = route == Route::kRemoval ? 0u : Event::F_LOCAL_SUBDIR_RESCAN_STAT;
        push(ev(Event::EV_REMOVE, Event::F_DIR | rescan, "/d"));
        Event removal;
        ASSERT_EQ(mgr.PullEvent(w.get(), removal), 0);
        ASSERT_EQ(removal.m_path.str(), "/d");
        holdConnected(removal);
        Event change = ev(Event::EV_MODIFY, Event::F_SERVER, "/d/edited.txt");
        change.m_sync_id = change.m_max_id = 7;
        change.m_data_size = 20;
        push(change);

        EXPECT_EQ(route == Route::kRemoval ? w->RemoveRemote() : w->ExpandDeleteEvent(), ERR_OK);
        EXPECT_FALSE(onServer("d/same.txt"));
        EXPECT_EQ(serverContent("d/edited.txt"), "edited on the server");
        EXPECT_EQ(records(), Strings{"/d"});

        // The folder comes back first (the worker keeps the path), then the file's change.
        Event newer;
        ASSERT_EQ(mgr.DoneEvent(w.get(), newer), -1);
        EXPECT_EQ(describe(newer).rfind("download /d dir", 0), 0u) << describe(newer);
        ASSERT_EQ(mgr.DoneEvent(w.get(), newer), 0);
        EXPECT_EQ(drain(), Strings{"server-modify /d/edited.txt"});
    }
}

// A server out of reach: the runner's error, every record kept, nothing queued; the next try,
// with the server back, settles the folder item by item.
TEST_F(RemoveRemoteTest, RefusedFolderUnsettledWhileTheServerIsAwaySettlesAtTheNextTry) {
    ASSERT_NO_FATAL_FAILURE(startServer(
        {{"d/a.txt", "a"}, {"d/b.txt", "b"}, {"d/edited.txt", "new"}}, {}, {{"d/edited.txt", "old"}}));
    setSession("/");
    recordIds("/d/a.txt", false, kKnown, kKnown);
    recordIds("/d/b.txt", false, kKnown, kKnown);
    recordIds("/d/edited.txt", false, 1, 1);
    recordIds("/d", true, 1, 1);
    holdRemoval("/d", true);
    server.reset(); // the first try cannot reach it
    EXPECT_LT(w->RemoveRemote(), 0);
    EXPECT_EQ(records(), (Strings{"/d", "/d/a.txt", "/d/b.txt", "/d/edited.txt"}));
    EXPECT_EQ(drain(), Strings{});

    ASSERT_NO_FATAL_FAILURE(startServer(
        {{"d/a.txt", "a"}, {"d/b.txt", "b"}, {"d/edited.txt", "new"}}, {}, {{"d/edited.txt", "old"}}));
    holdRemoval("/d", true);
    EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    EXPECT_FALSE(onServer("d/a.txt"));
    EXPECT_FALSE(onServer("d/b.txt"));
    EXPECT_EQ(serverContent("d/edited.txt"), "new");
    EXPECT_EQ(records(), Strings{"/d"});
    EXPECT_EQ(asSet(drain()), asSet({"download /d/edited.txt", "download /d dir"}));
}

// A folder below the session folder that cannot be read (run as user 65534): its subfolder
// rescan neither lists it nor takes it for removed; nothing reaches the server.
TEST_F(RemoveRemoteTest, UnreadableFolderOfASubfolderRescanIsNotTakenForRemoved) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"p/d/x.txt", "x"}, {"d/y.txt", "y"}}));
    setSession("/");
    recordIds("/p/d/x.txt", false, kKnown, kKnown);
    recordIds("/p/d", true, kKnown, kKnown);
    recordIds("/p", true, kKnown, kKnown);
    recordIds("/d/y.txt", false, kKnown, kKnown);
    recordIds("/d", true, kKnown, kKnown);
    put("/p/d/x.txt", "");
    put("/d/y.txt", "");
    // /p/d behind a folder it cannot enter; /d itself unreadable (0700) or listable by name only.
    for (const auto& [locked, path, mode] :
         {std::tuple{"/p", "/p/d", mode_t{0700}}, std::tuple{"/d", "/d", mode_t{0700}},
          std::tuple{"/d", "/d", mode_t{0744}}}) {
        SCOPED_TRACE(std::string(path) + " " + std::to_string(mode));
        holdConnected(ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN_STAT, path));
        const Unprivileged got = runAsNobody(
            {locked}, [](Worker& wk) { return wk.ExpandDeleteEvent(); }, mode);
        EXPECT_EQ(got.result, ERR_OK);
        EXPECT_EQ(got.events, Strings{});
    }
    expectNothingSent();
    EXPECT_TRUE(onServer("p/d/x.txt"));
    EXPECT_TRUE(onServer("d/y.txt"));
    EXPECT_EQ(records(), (Strings{"/d", "/d/y.txt", "/p", "/p/d", "/p/d/x.txt"}));
}

// ---- A link where the synced folder was --------------------------------------------------------

// Where a link in place of the synced folder /d points.
enum class LinkTo { kFolderOutside, kFileOutside, kFolderInside };

struct LinkCase {
    const char* name;
    LinkTo to;
    Route route;
};
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveRemoteLinkTest : public RemoveRemoteTest,
                             public testing::WithParamInterface<LinkCase> {};

// /d (with x.txt and sub/y.txt) moved out of the session and a link made at its name. A link is
// never synced nor followed (listings skip it, uploads drop it), so the folder counts as gone,
// whichever route its removal takes: a recorded child below the link goes from the server by its
// own removal, then the folder with the rest. The link, what it leads to and /keep stay as they
// are, and nothing is queued for the link.
TEST_P(RemoveRemoteLinkTest, FolderSwappedForALinkGoesFromTheServer) {
    const LinkCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        startServer({{"d/x.txt", "x"}, {"d/sub/y.txt", "y"}, {"keep/k.txt", "k"}}));
    setSession("/");
    recordIds("/keep/k.txt", false, kKnown, kKnown);
    recordIds("/keep", true, kKnown, kKnown);
    recordIds("/d/x.txt", false, kKnown, kKnown);
    recordIds("/d/sub/y.txt", false, kKnown, kKnown);
    recordIds("/d/sub", true, kKnown, kKnown);
    recordIds("/d", true, kKnown, kKnown);
    put("/keep/k.txt", "k");
    const std::string outside = dir.file("outside");
    testsupport::WriteBytes(outside + "/s.txt", "outside");
    const std::string target = c.to == LinkTo::kFolderOutside ? outside
                               : c.to == LinkTo::kFileOutside ? outside + "/s.txt"
                                                              : at("/keep");
    ASSERT_EQ(::symlink(target.c_str(), at("/d").c_str()), 0);

    holdRemoval("/d/sub/y.txt", false);
    EXPECT_EQ(w->RemoveRemote(), ERR_OK);
    EXPECT_EQ(newLines(2), kOneRemoval);
    EXPECT_FALSE(onServer("d/sub/y.txt"));

    if (c.route == Route::kRemoval) {
        holdRemoval("/d", true);
        EXPECT_EQ(w->RemoveRemote(), ERR_OK);
        EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_CLIENT_REMOVE);
    } else {
        holdConnected(ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN_STAT, "/d"));
        EXPECT_EQ(w->ExpandDeleteEvent(), ERR_OK);
        w->CreateDirSelfEvent();
    }
    EXPECT_EQ(newLines(2), kOneRemoval);
    EXPECT_FALSE(onServer("d"));
    EXPECT_EQ(serverContent("keep/k.txt"), "k");
    EXPECT_EQ(records(), (Strings{"/keep", "/keep/k.txt"}));
    EXPECT_EQ(drain(), Strings{});

    EXPECT_EQ(fs::read_symlink(at("/d")).string(), target);
    EXPECT_EQ(testsupport::ReadBytes(outside + "/s.txt"), "outside");
    EXPECT_EQ(folderNames(outside), Strings{"s.txt"});
    EXPECT_EQ(testsupport::ReadBytes(at("/keep/k.txt")), "k");
    EXPECT_EQ(folderNames(at("/keep")), Strings{"k.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Links, RemoveRemoteLinkTest,
    testing::Values(LinkCase{"FolderOutside", LinkTo::kFolderOutside, Route::kRemoval},
                    LinkCase{"FileOutside", LinkTo::kFileOutside, Route::kRemoval},
                    LinkCase{"FolderInside", LinkTo::kFolderInside, Route::kRemoval},
                    LinkCase{"FolderOutsideBySubfolderRescan", LinkTo::kFolderOutside,
                             Route::kSubfolderRescan},
                    LinkCase{"FileOutsideBySubfolderRescan", LinkTo::kFileOutside,
                             Route::kSubfolderRescan},
                    LinkCase{"FolderInsideBySubfolderRescan", LinkTo::kFolderInside,
                             Route::kSubfolderRescan}),
    [](const testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.name); });

// Run as user 65534 with /d swapped for a link to a folder that user may not even look into:
// the link is judged as itself, never by what it leads to, so the folder's removal goes to the
// server instead of waiting as a locked item.
TEST_F(RemoveRemoteTest, LinkToWhatTheUserCannotReadIsNoLockedItem) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"d/x.txt", "x"}, {"keep.txt", "k"}}));
    setSession("/");
    recordIds("/keep.txt", false, kKnown, kKnown);
    recordIds("/d/x.txt", false, kKnown, kKnown);
    recordIds("/d", true, kKnown, kKnown);
    put("/keep.txt", "k");
    TempDir elsewhere; // root's own, out of that user's reach
    const std::string target = elsewhere.file("secret");
    fs::create_directories(target);
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0700), 0);
    ASSERT_EQ(::symlink(target.c_str(), at("/d").c_str()), 0);
    holdRemoval("/d", true);

    const Unprivileged got = runAsNobody({}, [](Worker& wk) { return wk.RemoveRemote(); });
    EXPECT_EQ(got.result, ERR_OK);
    EXPECT_EQ(got.events, Strings{});
    EXPECT_EQ(newLines(2), kOneRemoval);
    EXPECT_FALSE(onServer("d"));
    EXPECT_EQ(records(), Strings{"/keep.txt"});
    EXPECT_EQ(fs::read_symlink(at("/d")).string(), target);
}

// ---- Two steps that hand the removal to each other ---------------------------------------------

// /d keeps changing between the looks of the removal and of the folder comparison: a folder
// when the removal looks, a link when the comparison lists it, and back, each time one hands the
// event to the other. The second hand-over is refused: the event is settled as it is, nothing is
// sent and every record stays (the next change of /d brings it again). By either route.
TEST_F(RemoveRemoteTest, AnItemThatKeepsChangingIsHandedOverOnce) {
    static std::string s_folder;
    static std::string s_aside;
    static std::string s_outside;
    static std::vector<std::string> s_handed;
    for (const Route route : {Route::kRemoval, Route::kSubfolderRescan}) {
        SCOPED_TRACE(route == Route::kRemoval ? "removal" : "subfolder rescan");
        ASSERT_NO_FATAL_FAILURE(startServer({{"d/x.txt", "x"}}));
        setSession("/");
        recordIds("/d/x.txt", false, kKnown, kKnown);
        recordIds("/d", true, kKnown, kKnown);
        s_folder = at("/d");
        s_aside = dir.file("d-aside");
        s_outside = dir.file("outside");
        s_handed.clear();
        fs::create_directories(s_outside);
        fs::create_directories(s_aside);
        put("/d/x.txt", "x");
        if (route == Route::kSubfolderRescan) {
            fs::rename(s_folder, s_aside + "/d");
            fs::create_directory_symlink(s_outside, s_folder);
        }
        // Flips /d at every hand-over (a link for the comparison, the folder for the removal);
        // after 20 it stops, so that a worker without a bound ends all the same.
        Worker::s_onHandOver = [](Worker&, const char* to) {
            s_handed.emplace_back(to);
            if (s_handed.size() > 20) {
                return;
            }
            if (fs::is_symlink(s_folder)) {
                fs::remove(s_folder);
                fs::rename(s_aside + "/d", s_folder);
            } else {
                fs::rename(s_folder, s_aside + "/d");
                fs::create_directory_symlink(s_outside, s_folder);
            }
        };
        int rc = -1;
        if (route == Route::kRemoval) {
            holdRemoval("/d", true);
            rc = w->RemoveRemote();
        } else {
            holdConnected(
                ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN_STAT, "/d"));
            rc = w->ExpandDeleteEvent();
        }
        Worker::s_onHandOver = nullptr;
        EXPECT_EQ(rc, ERR_OK);
        EXPECT_EQ(s_handed.size(), 1u);
        expectNothingSent();
        EXPECT_TRUE(onServer("d/x.txt"));
        EXPECT_EQ(records(), (Strings{"/d", "/d/x.txt"}));
        EXPECT_EQ(drain(), Strings{});
        if (fs::is_symlink(s_folder)) {
            fs::remove(s_folder);
            fs::rename(s_aside + "/d", s_folder);
        }
        EXPECT_EQ(testsupport::ReadBytes(at("/d/x.txt")), "x");
        fs::remove_all(s_folder);
        fs::remove_all(s_aside);
    }
}

// ---- A session folder that is gone or cannot be read -------------------------------------------

class RemoveRemoteRootTest : public RemoveRemoteTest {
protected:
    testsupport::UiListener ui;

    void SetUp() override {
        RemoveRemoteTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_THROW(ui.start(ORVANTA_UI_LISTENER_PATH, dir.file("ui_listener.log")));
        setUiPort(ui.port());
        ASSERT_NO_FATAL_FAILURE(
            startServer({{"a.txt", "a"}, {"d/x.txt", "x"}, {"locked/l.txt", "l"}}));
        setSession("/");
        recordIds("/a.txt", false, kKnown, kKnown);
        recordIds("/d", true, kKnown, kKnown);
        recordIds("/d/x.txt", false, kKnown, kKnown);
        recordIds("/locked", true, kKnown, kKnown);
        recordIds("/locked/l.txt", false, kKnown, kKnown);
    }
    void TearDown() override {
        setUiPort(0); // later tests in this process send nothing to a stale port
        RemoveRemoteTest::TearDown();
    }

    void setUiPort(int port) { testsupport::UseUiPort(dir.file("client.conf"), port); }

    void expectSessionError() {
        PObject o;
        o["notify"] = "error";
        o["session_id"] = kSession;
        o["error_type"] = static_cast<int32_t>(ERR_SYNCFOLDER_MISS);
        o["sess_id"] = kSession;
        o["conn_id"] = kConnection;
        // Why the folder is held, for the tray application to name.
        o[kFolderStateKey] = kFolderGone;
        o["reason"] = "the local folder is missing or cannot be read";
        EXPECT_EQ(ui.readLine(), "received: " + o.toString().str());
    }

    void expectShareWhole() {
        EXPECT_TRUE(onServer("a.txt"));
        EXPECT_TRUE(onServer("d/x.txt"));
        EXPECT_TRUE(onServer("locked/l.txt"));
    }
};

// The session folder moved away while removals of everything in it wait: the session stops,
// its queued local changes go, nothing is removed on the server and the records stay.
TEST_F(RemoveRemoteRootTest, RootMovedAwaySendsNothing) {
    for (const char* path : {"/d/x.txt", "/locked/l.txt"}) {
        push(ev(Event::EV_REMOVE, 0, path));
    }
    fs::rename(root, dir.file("moved-away"));
    for (const auto& [path, is_dir] : {std::pair{"/a.txt", false}, std::pair{"/d", true}}) {
        SCOPED_TRACE(path);
        holdRemoval(path, is_dir);
        EXPECT_EQ(w->RemoveRemote(), ERR_SYNCFOLDER_MISS);
        expectSessionError();
        EXPECT_EQ(drain(), Strings{});
    }
    expectNothingSent();
    expectShareWhole();
    EXPECT_EQ(records(), (Strings{"/a.txt", "/d", "/d/x.txt", "/locked", "/locked/l.txt"}));
}

struct NobodyCase {
    const char* name;
    const char* locked; // stays root's own with `mode`
    mode_t mode;        // 0700: not even listed; 0744: listed by name, nothing in it examined
    const char* path;
    bool is_dir;
    int result;
    bool session_error;
};
void PrintTo(const NobodyCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveRemoteNobodyTest : public RemoveRemoteRootTest,
                               public testing::WithParamInterface<NobodyCase> {};

// Run as user 65534 with part of the session folder out of reach: an item below an unreadable
// folder is a locked file, an unreadable folder that is still there is compared with nothing,
// and an unreadable session folder stops the session. Nothing is removed on the server.
TEST_P(RemoveRemoteNobodyTest, UnreadableFolderSendsNothing) {
    const NobodyCase& c = GetParam();
    mkdirs("/d");
    put("/d/x.txt", "");
    mkdirs("/locked");
    put("/locked/l.txt", "");
    holdRemoval(c.path, c.is_dir);
    const Unprivileged got = runAsNobody(
        {c.locked}, [](Worker& wk) { return wk.RemoveRemote(); }, c.mode);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.events, Strings{});
    if (c.session_error) {
        expectSessionError();
    }
    expectNothingSent();
    expectShareWhole();
    EXPECT_EQ(records(), (Strings{"/a.txt", "/d", "/d/x.txt", "/locked", "/locked/l.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Nobody, RemoveRemoteNobodyTest,
                         testing::Values(NobodyCase{"FileBelowAnUnreadableFolder", "/locked", 0700,
                                                    "/locked/l.txt", false, ERR_LOCKED_FILE, false},
                                         NobodyCase{"UnreadableFolderStillThere", "/locked", 0744,
                                                    "/locked", true, ERR_OK, false},
                                         NobodyCase{"UnreadableSessionFolder", "/", 0700, "/a.txt",
                                                    false, ERR_SYNCFOLDER_MISS, true}),
                         [](const testing::TestParamInfo<NobodyCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
