// The worker's loop with scripted actions and the real event manager, registry and databases:
// which action an event reaches, which events are finished or handed back without one, and what
// an event path may never do.
#include "worker_fixture.h"

#include "core/error_codes.h"

#include "support/file_checks.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using W = Worker;

class WorkerLoopTest : public WorkerFixture {};

struct DispatchCase {
    const char* name;
    bool recursive;
    Event::Type type;
    uint32_t mode;
    const char* path;
    const char* action; // "" when the event is finished without an action
    // A subfolder rescan, once done, asks for the event its folder itself still needs.
    bool self_event = false;
};

// Mode bits and type → action; the non-recursive rows keep only the folder's top level.
const DispatchCase kDispatch[] = {
    {"LocalChangeUploads", true, Event::EV_MODIFY, 0, "/a.txt", "UploadLocal"},
    {"LocalNewFolderUploads", true, Event::EV_CREATE, Event::F_DIR, "/d", "UploadLocal"},
    {"LocalRemovalRemovesRemote", true, Event::EV_REMOVE, 0, "/a.txt", "RemoveRemote"},
    {"ServerChangeDownloads", true, Event::EV_MODIFY, Event::F_SERVER, "/a.txt", "DownloadRemote"},
    {"ServerRemovalRemovesLocal", true, Event::EV_REMOVE, Event::F_SERVER, "/a.txt", "RemoveLocal"},
    {"SubfolderRescanExpandsDeletes", true, Event::EV_MODIFY,
     Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN, "/d", "ExpandDeleteEvent", true},
    {"ServerSubfolderRescanExpandsDeletes", true, Event::EV_MODIFY,
     Event::F_DIR | Event::F_SERVER | Event::F_SERVER_SUBDIR_RESCAN_STAT, "/d",
     "ExpandDeleteEvent", true},
    {"RootFolderEventIsFinished", true, Event::EV_MODIFY, Event::F_DIR, "/", ""},
    {"NonRecursiveTopFileRuns", false, Event::EV_MODIFY, 0, "/a.txt", "UploadLocal"},
    {"NonRecursiveDeepFileIsDropped", false, Event::EV_MODIFY, 0, "/d/a.txt", ""},
    {"NonRecursiveFolderIsDropped", false, Event::EV_CREATE, Event::F_DIR, "/d", ""},
    {"NonRecursiveServerDeepFileIsDropped", false, Event::EV_MODIFY, Event::F_SERVER,
     "/d/a.txt", ""},
    // The working folder at the root is the client's own: refused whatever the event asks.
    {"ServerFileOverWorkingFolderIsRefused", true, Event::EV_CREATE, Event::F_SERVER,
     "/.MarvessaWorkingDirectory", ""},
    {"ServerFolderOverWorkingFolderIsRefused", true, Event::EV_CREATE,
     Event::F_SERVER | Event::F_DIR, "/.MarvessaWorkingDirectory", ""},
    {"ServerRemovalInRecycleFolderIsRefused", true, Event::EV_REMOVE, Event::F_SERVER,
     "/.MarvessaWorkingDirectory/#MarvRecycle/y", ""},
    {"LocalChangeInWorkingFolderIsRefused", true, Event::EV_MODIFY, 0,
     "/.MarvessaWorkingDirectory/x", ""},
    {"LocalRemovalOfWorkingFolderIsRefused", true, Event::EV_REMOVE, Event::F_DIR,
     "/.MarvessaWorkingDirectory", ""},
    {"WorkingFolderNameDeeperDownIsAUserFolder", true, Event::EV_MODIFY, Event::F_SERVER,
     "/d/.MarvessaWorkingDirectory/z", "DownloadRemote"},
    {"WorkingFolderNameWithASuffixIsAUserFile", true, Event::EV_MODIFY, 0,
     "/.MarvessaWorkingDirectoryX", "UploadLocal"},
};

class DispatchTest : public WorkerLoopTest, public testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, EventReachesItsActionOrIsFinished) {
    const DispatchCase& c = GetParam();
    setSession(c.recursive, false);
    Worker w(nullptr, nullptr, services());
    push(ev(c.type, c.mode, c.path));
    ASSERT_EQ(mgr.GetAllPendingEventCount(kSession), 1u);

    ASSERT_TRUE(w.RunOnce());

    std::vector<std::string> expected;
    if (*c.action)
        expected.push_back(std::string(c.action) + " " + c.path);
    if (c.self_event)
        expected.push_back(std::string("CreateDirSelfEvent ") + c.path);
    EXPECT_EQ(actions.log(), expected);
    // Done either way: nothing is held and nothing waits in the queue.
    EXPECT_FALSE(w.context.current_event.isValid());
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_FALSE(w.RunOnce());
}

INSTANTIATE_TEST_SUITE_P(Table, DispatchTest, testing::ValuesIn(kDispatch),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerLoopTest, ExpansionAndRescanOfTheRootRunEvenInANonRecursiveSession) {
    setSession(false, false);
    Worker w(nullptr, nullptr, services());
    mgr.IssueExpand(kSession, "/");
    ASSERT_TRUE(w.RunOnce());
    // A rescan of "/" comes with an event for the root folder itself, finished without action.
    mgr.IssueRescan(kSession, "/", false);
    int turns = 0;
    while (w.RunOnce() && ++turns < 5) {
    }
    EXPECT_EQ(actions.log(), (std::vector<std::string>{"Expand /", "Rescan /"}));
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
}

TEST_F(WorkerLoopTest, PausedSessionHandsLocalChangesBackWhileItsRescanRuns) {
    setSession(true, true);
    Worker w(nullptr, nullptr, services());
    // The rescan of a paused session runs; the change it finds is queued meanwhile.
    actions.during = [&](Worker&, const std::string& action) {
        if (action == "Rescan")
            push(ev(Event::EV_MODIFY, 0, "/a.txt"));
    };
    mgr.IssueRescan(kSession, "/", false);
    int turns = 0;
    while (actions.count() == 0 && w.RunOnce() && ++turns < 5) {
    }
    ASSERT_EQ(actions.log(), (std::vector<std::string>{"Rescan /"}));
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_TRUE(w.RunOnce());
        EXPECT_EQ(actions.count(), 1u) << "turn " << turn;
        EXPECT_FALSE(w.context.current_event.isValid()); // handed back, not held
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 1u);
    }
    setSession(true, false);
    ASSERT_TRUE(w.RunOnce());
    EXPECT_EQ(actions.log().back(), "UploadLocal /a.txt");
}

TEST_F(WorkerLoopTest, EventOfARemovedSessionOrConnectionIsFinishedWithoutAnAction) {
    Worker w(nullptr, nullptr, services());
    push(ev(Event::EV_MODIFY, 0, "/a.txt"));
    reg.Remove(kSession);
    ASSERT_TRUE(w.RunOnce());
    EXPECT_EQ(actions.count(), 0u);
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);

    setSession(true, false);
    push(ev(Event::EV_MODIFY, 0, "/b.txt"));
    conns.remove(kConnection);
    ASSERT_TRUE(w.RunOnce());
    EXPECT_EQ(actions.count(), 0u);
    EXPECT_FALSE(w.context.current_event.isValid());
}

TEST_F(WorkerLoopTest, ContextHoldsTheSessionPathsRecordAndConnection) {
    DBFileInfo rec;
    rec.path = "/d/a.txt";
    rec.syncID = 42;
    rec.fileSize = 3;
    rec.fileCheckSum = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(event_db->setEventInfo(rec), 0);
    ASSERT_EQ(::mkdir((root + "/d").c_str(), 0755), 0);
    writeFile(root + "/d/a.txt", "abc");

    Worker w(nullptr, nullptr, services());
    Worker::ProcessEvent_T seen;
    FILE_INFO info;
    int stat_rc = -9;
    actions.during = [&](Worker& worker, const std::string&) {
        worker.GetCurrentProcessEventInfo(seen);
        stat_rc = worker.GetFilesystemInfo(info);
        EXPECT_EQ(worker.GetFullPath(), root + "/d/a.txt");
        EXPECT_EQ(worker.GetWorkingDirectory(), root + "/.MarvessaWorkingDirectory");
        EXPECT_EQ(worker.GetRecycleBinDir(), root + "/.MarvessaWorkingDirectory/#MarvRecycle");
        EXPECT_EQ(worker.GetSignDirectory(), config + "/db/sign");
        EXPECT_EQ(worker.context.database_record.syncID, 42u);
        EXPECT_EQ(worker.GetConnectionInfo().conn_id, kConnection);
    };
    push(ev(Event::EV_MODIFY, 0, "/d/a.txt"));
    ASSERT_TRUE(w.RunOnce());
    ASSERT_EQ(actions.count(), 1u);
    // The connection id is known from the moment the entry is loaded.
    EXPECT_EQ(seen.conn_id, kConnection);
    EXPECT_EQ(seen.sess_id, kSession);
    EXPECT_EQ(seen.path, ustring("/d/a.txt"));
    ASSERT_EQ(stat_rc, 0);
    EXPECT_TRUE(info.isExist);
    EXPECT_EQ(info.size, 3u);
    // After the action the info is cleared: no interruption waits for an idle worker.
    w.GetCurrentProcessEventInfo(seen);
    EXPECT_EQ(seen.sess_id, 0u);
}

TEST_F(WorkerLoopTest, PathWithoutARecordGivesAnEmptyRecord) {
    Worker w(nullptr, nullptr, services());
    uint64_t seen_sync_id = 99;
    std::string seen_hash = "x";
    actions.during = [&](Worker& worker, const std::string&) {
        seen_sync_id = worker.context.database_record.syncID;
        seen_hash = worker.context.database_record.fileCheckSum.str();
    };
    push(ev(Event::EV_MODIFY, 0, "/new.txt"));
    ASSERT_TRUE(w.RunOnce());
    EXPECT_EQ(seen_sync_id, 0u);
    EXPECT_EQ(seen_hash, "");
}

TEST_F(WorkerLoopTest, FatSessionReadsModificationTimesAtTwoSecondGrain) {
    Registry::Entry e;
    ASSERT_EQ(reg.Find(kSession, e), 1);
    e.isMSDOS = true;
    reg.Set(e);
    writeFile(root + "/a.txt", "x");
    struct timespec times[2] = {{1001, 0}, {1001, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/a.txt").c_str(), times, 0), 0);
    Worker w(nullptr, nullptr, services());
    uint32_t mtime = 0;
    actions.during = [&](Worker& worker, const std::string&) {
        FILE_INFO info;
        ASSERT_EQ(worker.GetFilesystemInfo(info), 0);
        mtime = info.mtime;
    };
    push(ev(Event::EV_MODIFY, 0, "/a.txt"));
    ASSERT_TRUE(w.RunOnce());
    EXPECT_EQ(mtime, 1000u);
}

// An interruption that comes between taking the event and running its action is not lost: the
// flag is cleared when the event is taken, never again before the action.
TEST_F(WorkerLoopTest, AbortRaisedWhileTheContextLoadsReachesTheAction) {
    Worker w(nullptr, nullptr, services());
    bool aborted = false;
    actions.during = [&](Worker& worker, const std::string&) { aborted = worker.isAborted(); };
    push(ev(Event::EV_MODIFY, 0, "/a.txt"));
    ASSERT_EQ(w.GetEvent(), 0);
    EXPECT_FALSE(w.isAborted());
    // A connection-wide interruption already matches the event just taken.
    Worker::AbortFilter filter;
    filter.conn_id = kConnection;
    filter.conn_id_set = true;
    w.SetAbort(filter, nullptr);
    ASSERT_EQ(w.UpdateContext(), 0);
    (void)w.ProcessEvent();
    EXPECT_TRUE(aborted);
}

TEST_F(WorkerLoopTest, RetriedEventIsTakenAgainWithAFreshContext) {
    actions.results["UploadLocal"] = ERR_SERVER; // retried
    Worker w(nullptr, nullptr, services());
    push(ev(Event::EV_MODIFY, 0, "/a.txt"));
    ASSERT_TRUE(w.RunOnce());
    EXPECT_TRUE(w.context.current_event.isValid()); // still held
    DBFileInfo rec;
    rec.path = "/a.txt";
    rec.syncID = 7;
    ASSERT_EQ(event_db->setEventInfo(rec), 0);
    uint64_t seen = 0;
    actions.results.clear();
    actions.during = [&](Worker& worker, const std::string&) {
        seen = worker.context.database_record.syncID;
    };
    ASSERT_TRUE(w.RunOnce());
    EXPECT_EQ(actions.log(), (std::vector<std::string>{"UploadLocal /a.txt", "UploadLocal /a.txt"}));
    EXPECT_EQ(seen, 7u);
    EXPECT_FALSE(w.context.current_event.isValid());
}

// The loop waits the pause the policy chose for each retry: the first, then longer while the
// connection keeps failing, and the first again after another result.
std::vector<long long> g_retry_waits;
void recordRetryWait(Worker&, std::chrono::seconds pause) {
    g_retry_waits.push_back(static_cast<long long>(pause.count()));
}

TEST_F(WorkerLoopTest, ARetryWaitsThePauseThePolicyChose) {
    Worker::Services s = services();
    s.retry_wait = 3;
    s.most_retry_wait = 10;
    Worker w(nullptr, nullptr, s);
    g_retry_waits.clear();
    Worker::s_retryWait = recordRetryWait;
    struct Unhook {
        ~Unhook() { Worker::s_retryWait = nullptr; }
    } unhook;
    push(ev(Event::EV_MODIFY, 0, "/a.txt"));
    for (const int code : {ERR_IO, ERR_TIMEOUT, ERR_IO, ERR_IO, ERR_SERVER, ERR_IO}) {
        actions.results["UploadLocal"] = code;
        ASSERT_TRUE(w.RunOnce());
        ASSERT_TRUE(w.context.current_event.isValid()) << "held for its retry";
    }
    EXPECT_EQ(g_retry_waits, (std::vector<long long>{3, 6, 10, 10, 3, 3}));
}

// Event paths that could name something outside the session folder are finished with an error
// before anything is built from them. The queue refuses most of them already; the worker's own
// check holds for an event that reaches it by another way (a handed-back or newer event).
TEST_F(WorkerLoopTest, HostileEventPathsNeverReachAnActionOrTheDisk) {
    const std::string outside = dir.file("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    writeFile(outside + "/x", "keep");
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/link").c_str()), 0);
    const std::vector<std::string> paths = {"/../x", "/a/../../b", "/a//b", "a", "/./a",
                                            "/a/", std::string("/a\0b", 4), ""};
    Worker w(nullptr, nullptr, services());
    for (const std::string& p : paths) {
        SCOPED_TRACE(testing::PrintToString(p));
        w.context.current_event = ev(Event::EV_REMOVE, Event::F_SERVER, "/");
        w.context.current_event.m_path = ustring(p);
        ASSERT_TRUE(w.RunOnce());
        EXPECT_EQ(actions.count(), 0u);
        EXPECT_FALSE(w.context.current_event.isValid());
    }
    // A middle component that is a link out of the folder is the actions' concern, but the
    // worker's own status read never follows it.
    w.context.current_event = ev(Event::EV_MODIFY, 0, "/link/x");
    ASSERT_EQ(w.UpdateContext(), 0);
    FILE_INFO info;
    EXPECT_EQ(w.GetFilesystemInfo(info), -1);
    EXPECT_EQ(readText(outside + "/x"), "keep");
}

// Whether the item a record names is here, for each kind of entry at its path: only a file for a
// file's record and a folder for a folder's; a link (to either kind), a FIFO, a missing entry or
// something other than a folder on the way is nothing synced, and nothing is followed to tell.
TEST_F(WorkerLoopTest, ARecordedItemIsHereOnlyAsItsOwnKind) {
    const std::string outside = dir.file("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    writeFile(outside + "/x", "outside");
    writeFile(root + "/file", "f");
    ASSERT_EQ(::mkdir((root + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((root + "/file").c_str(), (root + "/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/folder").c_str(), (root + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/link-out").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
    const struct {
        const char* path;
        int as_file;
        int as_folder;
    } cases[] = {
        {"/file", 1, 0},
        {"/folder", 0, 1},
        {"/link-to-file", 0, 0},
        {"/link-to-folder", 0, 0},
        {"/fifo", 0, 0},
        {"/missing", 0, 0},
        {"/link-out/x", 0, 0}, // a file beyond a link on the way
        {"/file/x", 0, 0},     // a file on the way
    };
    Worker w(nullptr, nullptr, services());
    w.context.current_event = ev(Event::EV_REMOVE, 0, "/file");
    ASSERT_EQ(w.UpdateContext(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(w.RecordedItemHere(ustring(c.path), false), c.as_file);
        EXPECT_EQ(w.RecordedItemHere(ustring(c.path), true), c.as_folder);
    }
}

} // namespace

namespace {

TEST_F(WorkerLoopTest, MissingSessionFolderStopsTheSessionBeforeAnythingIsDerived) {
    SessionHealth::getInstance().Added(kSession);
    Worker w(nullptr, nullptr, services());
    push(ev(Event::EV_REMOVE, 0, "/a.txt"));
    push(ev(Event::EV_REMOVE, 0, "/b.txt"));
    ASSERT_EQ(w.GetEvent(), 0);
    ASSERT_EQ(w.UpdateContext(), 0);
    EXPECT_EQ(w.CheckSessionRoot("checked"), 0);

    ASSERT_EQ(::rename(root.c_str(), (root + ".away").c_str()), 0);
    EXPECT_EQ(w.CheckSessionRoot("checked"), ERR_SYNCFOLDER_MISS);
    // The status report names the loss from now on (the one report to the tray may be lost).
    EXPECT_TRUE(SessionHealth::getInstance().Get(kSession).folder_lost);
    // The queued local change that nobody holds is dropped (the held one is the worker's to
    // hand back): no removal comes from the loss.
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 1u);
    w.RedoEvent();
    Worker other(nullptr, nullptr, services());
    ASSERT_EQ(other.GetEvent(), 0);
    EXPECT_EQ(other.currentEvent().m_path, ustring("/a.txt"));
    other.RedoEvent();
    // A file where the folder was is no folder either.
    writeFile(root, "not a folder");
    EXPECT_EQ(w.CheckSessionRoot("checked"), ERR_SYNCFOLDER_MISS);
}

} // namespace

namespace {

// A folder made again is filled once the last event of its session is done, whether or not
// anyone asks for the session's status: the worker's turn that empties the queue ends it.
TEST_F(WorkerLoopTest, TheLastEventOfARefillEndsIt) {
    SessionHealth& health = SessionHealth::getInstance();
    health.Added(kSession);
    health.NotePulled(kSession);
    health.NoteMadeAgain(kSession);
    Worker w(nullptr, nullptr, services());
    push(ev(Event::EV_MODIFY, Event::F_SERVER, "/a.txt"));
    push(ev(Event::EV_MODIFY, Event::F_SERVER, "/b.txt"));
    ASSERT_TRUE(w.RunOnce());
    EXPECT_TRUE(health.Get(kSession).made_again) << "ended with an event of it still queued";
    ASSERT_TRUE(w.RunOnce());
    EXPECT_EQ(actions.count(), 2u);
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_FALSE(health.Get(kSession).made_again);
    health.Removed(kSession);
}

} // namespace
