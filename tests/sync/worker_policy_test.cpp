// The worker's error policy and event completion against real peers: the event manager and
// file status database of the fixture, a resume cache with its own clock, the tray
// application's stand-in (testbed ui_listener, a process) and a listener where the file
// manager's extension socket is.
#include "worker_fixture.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "loopback/icon_notifier.h"
#include "daemon/notifier.h"
#include "daemon/object_peer.h"
#include "daemon/settings.h"
#include "sync/lasting_failure.h"

#include "support/peer_process.h"
#include "support/sqlite_shell.h"
#include "support/ui_listener.h"
#include "support/unwritable_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef ORVANTA_UI_LISTENER_PATH
#error "ORVANTA_UI_LISTENER_PATH must name the ui_listener program"
#endif

namespace {

using namespace std::chrono_literals;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

PObject slice(const std::string& path) {
    PObject::binary_type b;
    b.path = path;
    b.length = 4;
    PObject o;
    o = b;
    return o;
}

// The lines the tray application's stand-in prints for the objects the worker sends.
std::string sessionError(uint64_t conn, uint64_t sess, int code) {
    PObject o;
    o["notify"] = "error";
    o["session_id"] = sess;
    o["error_type"] = static_cast<int32_t>(code);
    o["sess_id"] = sess;
    o["conn_id"] = conn;
    return "received: " + o.toString().str();
}

std::string connectionError(uint64_t conn, uint64_t sess, int code) {
    PObject o;
    o["notify"] = "error";
    o["connection_id"] = conn;
    o["error_type"] = static_cast<int32_t>(code);
    o["sess_id"] = sess;
    o["conn_id"] = conn;
    return "received: " + o.toString().str();
}

std::string lockedFile(uint64_t sess, const char* path, int code) {
    PObject o;
    o["notify"] = "locked_file";
    o["session_id"] = sess;
    o["path"] = path;
    o["is_dir"] = static_cast<int32_t>(0);
    o["error"]["reason"] = "file locked";
    o["error"]["code"] = static_cast<int32_t>(code);
    return "received: " + o.toString().str();
}

std::string recentFile(uint64_t sess, const char* path, bool is_dir, Event::Type type) {
    PObject o;
    o["notify"] = "recent_file";
    o["session_id"] = sess;
    o["path"] = path;
    o["is_dir"] = static_cast<int32_t>(is_dir ? 1 : 0);
    o["event_type"] = static_cast<int32_t>(type);
    return "received: " + o.toString().str();
}

class PolicyTest : public WorkerFixture {
protected:
    time_t now = 1700000000;
    ResumeTransMgr cache{ResumeTransMgr::kCapacity, [this] { return now; }};
    std::string working = root + "/.MarvessaWorkingDirectory";
    std::string ext_sock = dir.file("ext.sock");
    std::unique_ptr<LoopbackListener> icons;
    testsupport::UiListener ui;
    std::unique_ptr<Worker> w;

    void SetUp() override {
        WorkerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(::mkdir(working.c_str(), 0700), 0);
        ASSERT_NO_THROW(ui.start(ORVANTA_UI_LISTENER_PATH, dir.file("ui_listener.log")));
        setUiPort(ui.port());
        icons = std::make_unique<LoopbackListener>(ext_sock);
        ASSERT_TRUE(icons->ok());
        IconNotifier::SetSocketPath(ext_sock);
        // As the daemon does at link, for the notices the worker sends through the queue (the
        // queue's own "syncing" notices are tested with the queue).
        mgr.SetIconNotices(nullptr, IconNotifier::UptodateEvent2Module);
        Worker::Services s = services();
        s.resume = &cache;
        w = std::make_unique<Worker>(nullptr, nullptr, s);
    }
    void TearDown() override {
        w.reset();
        IconNotifier::SetSocketPath("");
        setUiPort(0); // later tests in this process send nothing to a stale port
        WorkerFixture::TearDown();
    }

    void setUiPort(int port) { testsupport::UseUiPort(dir.file("client.conf"), port); }

    // Takes the event from the queue and loads its context, as the loop does.
    void hold(const Event& e) {
        push(e);
        ASSERT_EQ(w->GetEvent(), 0);
        ASSERT_EQ(w->UpdateContext(), 0);
    }

    std::string full(const std::string& path) const { return root + path; }

    // The file manager's notices since the last call, as "status path" (the listener takes
    // them in the order they were sent, a marker closes the batch).
    std::vector<std::string> iconNotices() {
        PObject marker;
        marker["command"] = "marker";
        std::vector<std::string> out;
        if (IconNotifier::Send(marker) != 0) {
            out.push_back("marker not sent");
            return out;
        }
        for (;;) {
            PObject got;
            if (!icons->receive(got, 20000)) {
                out.push_back("marker not seen");
                return out;
            }
            if (got["command"].asString() == "marker") {
                return out;
            }
            out.push_back(got["sync_status"].asString().str() + " " +
                          got["refresh_path"].asString().str());
        }
    }

    // The file status rows as "path|type|status" lines.
    std::string statusRows() {
        int status = -1;
        const std::string out = testsupport::sqliteShell(
            dir.file("file-status.sqlite"),
            "SELECT path, fileType, syncStatus FROM fstatinfo ORDER BY path;", &status);
        EXPECT_EQ(status, 0);
        return out;
    }

    void setStatus(const std::string& path, bool is_dir, int status) {
        FileStatusInfo info;
        info.path = path;
        info.fileType = is_dir ? SFT_DIR : SFT_FILE;
        info.syncStatus = status;
        ASSERT_EQ(FileStatusDB::setFileSyncStat(info), 0);
    }
};

enum class Report { NONE, SESSION, CONNECTION, LOCKED };

// Every code the policy knows, and two it does not: what happens to the event, what the tray
// application hears, whether the interrupted transfer is kept, what the counters become.
TEST_F(PolicyTest, PolicyTable) {
    constexpr int U = -1; // unexpected: held, run again
    const int DONE = Worker::ACTION_DONE;
    const int RETRY = Worker::ACTION_RETRY;
    const int RETURN = Worker::ACTION_RETURN_EVENT;
    const struct {
        int code;
        int action;
        Report report;
        bool resume;
    } cases[] = {
        {ERR_OK, DONE, Report::NONE, false},
        {ERR_INT, RETURN, Report::NONE, false},
        {ERR_IO, RETRY, Report::NONE, true},
        {ERR_SYS, RETRY, Report::NONE, false},
        {ERR_INVAL, U, Report::NONE, false},
        {ERR_PROTO, U, Report::NONE, false},
        {ERR_AUTH, RETURN, Report::CONNECTION, false},
        {ERR_SERVER, RETRY, Report::NONE, false},
        {ERR_CONFLICT, U, Report::NONE, false},
        {ERR_TIMEOUT, RETRY, Report::NONE, true},
        {ERR_VERSION, RETURN, Report::CONNECTION, false},
        {ERR_NOENT, U, Report::NONE, false},
        {ERR_USER, U, Report::NONE, false},
        {ERR_PASSWORD, U, Report::NONE, false},
        {ERR_KXMDISABLE, U, Report::NONE, false},
        {ERR_QUOTA, RETURN, Report::SESSION, false},
        {ERR_DISKFULL, RETURN, Report::SESSION, false},
        {ERR_SYNCFOLDER_MISS, RETURN, Report::NONE, false}, // reported by the root check
        {ERR_VIEW, RETURN, Report::SESSION, false},
        {ERR_PERMISS, RETURN, Report::SESSION, false},
        {ERR_VIEW_PATH, RETURN, Report::SESSION, false},
        {ERR_CH_CONNECTION_ABORT, RETRY, Report::NONE, true},
        // A full disk holds the whole session: the tray hears of it at the first failure, as
        // the session's error, and not again while the hold lasts.
        {ERR_LOCAL_DISKFULL, RETURN, Report::SESSION, false},
        {ERR_LOCKED_FILE, RETURN, Report::LOCKED, false},
        {ERR_SSL_VERIFY_FAIL, RETURN, Report::CONNECTION, false},
        {ERR_PERMISS_READ_ONLY, DONE, Report::SESSION, false},
        // Outside the table.
        {7, U, Report::NONE, false},
        {ERR_MAX, U, Report::NONE, false},
    };
    hold(ev(Event::EV_MODIFY, 0, "/a.txt"));
    const std::string user_file = full("/a.txt");
    writeFile(user_file, "mine");
    const ustring token = ResumeTransMgr::GenToken(kSession, full("/a.txt"), "Upload");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        // An interrupted upload: the user's file goes up, the reply lands in the working folder.
        const std::string partial = working + "/part" + std::to_string(++n);
        writeFile(partial, "part");
        w->resume_token = token;
        w->cached_request["_action"] = "upload";
        w->cached_request["file"]["data"] = slice(user_file);
        w->cached_response["file"]["data"] = slice(partial);
        w->sys_err_count = 1;
        w->patch_err_count = 1;
        w->unexpected_count = 0;
        w->notify_event_type = Worker::NOTIFY_NONE;

        EXPECT_EQ(w->HandleError(c.code), c.action);

        std::vector<std::string> expected;
        switch (c.report) {
        case Report::SESSION:
            expected.push_back(sessionError(kConnection, kSession, c.code));
            break;
        case Report::CONNECTION:
            expected.push_back(connectionError(kConnection, kSession, c.code));
            break;
        case Report::LOCKED:
            expected.push_back(lockedFile(kSession, "/a.txt", c.code));
            break;
        case Report::NONE:
            break;
        }
        EXPECT_EQ(ui.drain(), expected);

        ResumeTransMgr::CachedJob job;
        EXPECT_EQ(cache.Take(token, job), c.resume ? 0 : -1);
        if (c.resume) {
            EXPECT_EQ(job.cached_resp["file"]["data"].asBinary().path.str(), partial);
            EXPECT_EQ(job.working_dir.str(), working);
            EXPECT_EQ(job.create_time, static_cast<int32_t>(now));
            // The cache owns the files now: the worker only forgot its copies.
            EXPECT_TRUE(w->resume_token.empty());
            EXPECT_TRUE(w->cached_request.isNull());
            EXPECT_TRUE(exists(partial));
            job.Clear();
        }
        // A failed system call (and a full local disk) leaves nothing to resume from.
        const bool cleared = c.code == ERR_SYS || c.code == ERR_LOCAL_DISKFULL;
        EXPECT_EQ(exists(partial), !cleared && !c.resume);
        EXPECT_TRUE(exists(user_file));
        w->ClearCache();

        if (c.action == U) {
            EXPECT_EQ(w->sys_err_count, 1);
            EXPECT_EQ(w->patch_err_count, 1u);
            EXPECT_EQ(w->unexpected_count, 1);
        } else {
            EXPECT_EQ(w->sys_err_count, c.code == ERR_SYS ? 2 : 0);
            EXPECT_EQ(w->patch_err_count, c.code == ERR_SYS ? 1u : 0u);
            EXPECT_EQ(w->unexpected_count, 0);
        }
        EXPECT_EQ(w->notify_event_type,
                  c.code == ERR_PERMISS_READ_ONLY ? Worker::NOTIFY_READ_ONLY : Worker::NOTIFY_NONE);
        // The policy never lets go of the event itself: completion does that.
        EXPECT_EQ(w->currentEvent().m_path.str(), "/a.txt");
    }
}

// A transfer is kept only when a later attempt could take it back: with a token and a request.
// Otherwise its partial download is deleted at once; the user's own file is never touched.
TEST_F(PolicyTest, OnlyResumableTransfersAreCached) {
    hold(ev(Event::EV_MODIFY, Event::F_SERVER, "/a.txt"));
    const std::string user_file = full("/a.txt");
    writeFile(user_file, "mine");
    const struct {
        const char* name;
        const char* token;
        bool request;
    } cases[] = {
        {"no token", "", true},
        {"no request", "1|Download|x", false},
        {"neither", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string partial = working + "/download.part";
        const std::string sign = dir.file("upload.sig");
        writeFile(partial, "part");
        writeFile(sign, "sig");
        w->resume_token = c.token;
        w->cached_request = PObject();
        if (c.request) {
            w->cached_request["_action"] = "resume_download";
            w->cached_request["file"]["data"] = slice(user_file);
        }
        w->cached_response["file"]["data"] = slice(partial);
        w->upload_sign_file = sign;
        EXPECT_EQ(w->HandleError(ERR_IO), Worker::ACTION_RETRY);
        EXPECT_TRUE(cache.IsEmpty());
        EXPECT_FALSE(exists(partial));
        EXPECT_FALSE(exists(sign));
        EXPECT_TRUE(exists(user_file));
    }
    // Two failures of the same transfer in a row: the second push collides, and the files the
    // first job still needs survive it.
    const std::string partial = working + "/download.part";
    const ustring token = ResumeTransMgr::GenToken(kSession, full("/a.txt"), "Download");
    for (int i = 0; i < 2; ++i) {
        writeFile(partial, "part");
        w->resume_token = token;
        w->cached_request["_action"] = "resume_download";
        w->cached_response["file"]["data"] = slice(partial);
        EXPECT_EQ(w->HandleError(ERR_TIMEOUT), Worker::ACTION_RETRY);
        w->ClearCache(); // what a later completion would run: must not reach the cache's files
    }
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_TRUE(exists(partial));
}

// Results in a row on one event: nothing is retried or held for ever, and a failed patch never
// finishes the event as done.
TEST_F(PolicyTest, RepeatedResults) {
    constexpr int U = -1;
    const int DONE = Worker::ACTION_DONE;
    const int RETRY = Worker::ACTION_RETRY;
    const int RETURN = Worker::ACTION_RETURN_EVENT;
    const int ASIDE = Worker::ACTION_SET_ASIDE;
    struct Step {
        int code;
        int action;
        bool patch_failed = false; // the download raised the patch count before it answered
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        int reported_code; // 0: nothing reported
    } cases[] = {
        {"four ERR_SYS: the fourth sets the event aside, the count starts again",
         {{ERR_SYS, RETRY},
          {ERR_SYS, RETRY},
          {ERR_SYS, RETRY},
          {ERR_SYS, ASIDE},
          {ERR_SYS, RETRY}},
         0},
        {"another result breaks the ERR_SYS run",
         {{ERR_SYS, RETRY},
          {ERR_SYS, RETRY},
          {ERR_SYS, RETRY},
          {ERR_SERVER, RETRY},
          {ERR_SYS, RETRY}},
         0},
        {"three failed patches hand back, never done",
         {{ERR_SYS, RETRY, true}, {ERR_SYS, RETRY, true}, {ERR_SYS, RETURN, true}},
         0},
        {"five unexpected results set the event aside (its report is the set-aside one)",
         {{ERR_PROTO, U}, {ERR_PROTO, U}, {ERR_PROTO, U}, {ERR_PROTO, U}, {ERR_PROTO, ASIDE}},
         0},
        {"unknown codes count as unexpected",
         {{7, U}, {ERR_MAX, U}, {7, U}, {7, U}, {7, ASIDE}},
         0},
        {"five of a code that cannot last locally hand back with a session report",
         {{ERR_USER, U}, {ERR_USER, U}, {ERR_USER, U}, {ERR_USER, U}, {ERR_USER, RETURN}},
         ERR_USER},
        {"a success breaks the unexpected run",
         {{ERR_NOENT, U},
          {ERR_NOENT, U},
          {ERR_NOENT, U},
          {ERR_NOENT, U},
          {ERR_OK, DONE},
          {ERR_NOENT, U},
          {ERR_NOENT, U},
          {ERR_NOENT, U},
          {ERR_NOENT, U}},
         0},
    };
    hold(ev(Event::EV_MODIFY, Event::F_SERVER, "/a.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->sys_err_count = 0;
        w->patch_err_count = 0;
        w->unexpected_count = 0;
        int i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << ++i);
            if (s.patch_failed) {
                ++w->patch_err_count;
            }
            EXPECT_EQ(w->HandleError(s.code), s.action);
        }
        std::vector<std::string> expected;
        if (c.reported_code != 0) {
            expected.push_back(sessionError(kConnection, kSession, c.reported_code));
        }
        EXPECT_EQ(ui.drain(), expected);
    }
    EXPECT_EQ(w->patch_err_count, 0u);
}

// A failure for the connection (it broke, or the peer did not answer in time) is tried again
// after a pause that doubles with each such failure in a row, up to the most, and the log says
// when; any other result, and another event, start it again from the first. Other retries wait
// the first pause, as before.
TEST_F(PolicyTest, FailuresForTheConnectionWaitAGrowingPause) {
    Worker::Services s = services();
    s.resume = &cache;
    s.retry_wait = 3;
    s.most_retry_wait = 20;
    w = std::make_unique<Worker>(nullptr, nullptr, s);
    const std::string log_path = dir.file("policy.log");
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log_path, ustring(), 50), 0);
    struct Closer {
        ~Closer() { Logger::ResetForTesting(); }
    } closer;
    struct Step {
        int code;
        long long pause; // seconds
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the connection keeps failing: 3 s, doubling up to the most",
         {{ERR_IO, 3}, {ERR_TIMEOUT, 6}, {ERR_IO, 12}, {ERR_IO, 20}, {ERR_IO, 20}}},
        {"another result in between starts again",
         {{ERR_IO, 3}, {ERR_IO, 6}, {ERR_SERVER, 3}, {ERR_IO, 3}, {ERR_SYS, 3}, {ERR_IO, 3}}},
        {"an interrupted transfer is no failure of the connection",
         {{ERR_IO, 3}, {ERR_CH_CONNECTION_ABORT, 3}, {ERR_IO, 3}}},
    };
    const char* paths[] = {"/a.txt", "/b.txt", "/c.txt"};
    size_t i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on an event of its own: what the last one counted never counts here.
        hold(ev(Event::EV_MODIFY, Event::F_SERVER, paths[i++]));
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << ++n);
            ASSERT_EQ(w->HandleError(step.code), Worker::ACTION_RETRY);
            EXPECT_EQ(w->retry_pause.count(), step.pause);
        }
        ASSERT_EQ(w->DoneEvent(), 0);
    }
    std::ifstream in(log_path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("'/a.txt' failed for the connection (I/O error), 3 time(s) in a row; next "
                       "try in 12 s"),
              std::string::npos)
        << log;
}

// Failures in a row are one event's: a batch finishes its events one after another, and what
// one event failed never counts for the next. Three ERR_SYS on /a.txt, then /b.txt fails: it is
// retried, and set aside only at its own fourth.
TEST_F(PolicyTest, OneEventsFailuresInARowNeverCountForTheNext) {
    hold(ev(Event::EV_MODIFY, Event::F_SERVER, "/a.txt"));
    for (int i = 0; i < Worker::kSysErrorLimit; ++i) {
        ASSERT_EQ(w->HandleError(ERR_SYS), Worker::ACTION_RETRY);
    }
    ASSERT_EQ(w->DoneEvent(), 0);
    hold(ev(Event::EV_MODIFY, Event::F_SERVER, "/b.txt"));
    for (int i = 1; i <= Worker::kSysErrorLimit; ++i) {
        EXPECT_EQ(w->HandleError(ERR_SYS), Worker::ACTION_RETRY) << "try " << i << " of /b.txt";
    }
    EXPECT_EQ(w->HandleError(ERR_SYS), Worker::ACTION_SET_ASIDE);
}

// A handed-back event waits in its queue again: the worker holds nothing and the next pull
// gives the same event; the files of its transfer are gone.
TEST_F(PolicyTest, HandedBackEventReturnsToItsQueue) {
    hold(ev(Event::EV_MODIFY, 0, "/x.doc"));
    const std::string partial = working + "/x.part";
    writeFile(partial, "part");
    w->cached_response["file"]["data"] = slice(partial);
    ASSERT_EQ(w->HandleError(ERR_LOCKED_FILE), Worker::ACTION_RETURN_EVENT);
    EXPECT_EQ(ui.drain(),
              std::vector<std::string>{lockedFile(kSession, "/x.doc", ERR_LOCKED_FILE)});
    w->RedoEvent();
    EXPECT_FALSE(w->currentEvent().isValid());
    EXPECT_FALSE(exists(partial));
    ASSERT_EQ(w->GetEvent(), 0);
    EXPECT_EQ(w->currentEvent().m_path.str(), "/x.doc");
}

// What a finished event leaves behind: its status row, the file manager's icon, the tray
// application's reports, and an event manager that no longer holds it.
TEST_F(PolicyTest, Completion) {
    const struct {
        const char* name;
        Event event;
        std::optional<int> code; // the action's result; none: finished without an action
        Worker::NotifyEventType notify;
        bool load; // false: refused before the context was loaded (no paths)
        std::string rows;
        std::vector<std::string> icons;
        std::vector<std::string> reports;
    } cases[] = {
        {"download finished",
         ev(Event::EV_MODIFY, Event::F_SERVER, "/a.txt"),
         ERR_OK,
         Worker::NOTIFY_SERVER_MODIFY,
         true,
         "",
         {"uptodate " + full("/a.txt")},
         {recentFile(kSession, "/a.txt", false, Event::EV_MODIFY)}},
        {"folder removal sent",
         ev(Event::EV_REMOVE, Event::F_DIR, "/d"),
         ERR_OK,
         Worker::NOTIFY_CLIENT_REMOVE,
         true,
         "",
         {"uptodate " + full("/d")},
         {recentFile(kSession, "/d", true, Event::EV_REMOVE)}},
        {"upload to a read-only share",
         ev(Event::EV_MODIFY, 0, "/a.txt"),
         ERR_PERMISS_READ_ONLY,
         Worker::NOTIFY_NONE,
         true,
         full("/a.txt") + "|0|4\n",
         {"read-only " + full("/a.txt")},
         {sessionError(kConnection, kSession, ERR_PERMISS_READ_ONLY)}},
        {"filtered",
         ev(Event::EV_MODIFY, 0, "/b.tmp"),
         ERR_OK,
         Worker::NOTIFY_FILTERED,
         true,
         full("/b.tmp") + "|0|3\n",
         {},
         {}},
        {"rescan",
         ev(Event::EV_MODIFY, Event::F_DIR | Event::F_EXPAND | Event::F_RESCAN, "/d"),
         std::nullopt,
         Worker::NOTIFY_NONE,
         true,
         full("/d") + "|1|2\n",
         {},
         {}},
        {"refused before its paths were set",
         ev(Event::EV_MODIFY, 0, "/a.txt"),
         std::nullopt,
         Worker::NOTIFY_NONE,
         false,
         full("/a.txt") + "|0|2\n",
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        push(c.event);
        ASSERT_EQ(w->GetEvent(), 0);
        if (c.load) {
            ASSERT_EQ(w->UpdateContext(), 0);
        }
        setStatus(full(c.event.m_path.str()), c.event.isDir(), FSTAT_SYNCING);
        (void)iconNotices(); // only what completion sends counts
        w->sys_err_count = 2;
        w->patch_err_count = 1;
        w->notify_event_type = c.notify;
        if (c.code) {
            ASSERT_EQ(w->HandleError(*c.code), Worker::ACTION_DONE);
            EXPECT_EQ(w->sys_err_count, 0);
            EXPECT_EQ(w->patch_err_count, 0u);
        }
        EXPECT_EQ(w->DoneEvent(), 0);

        EXPECT_EQ(statusRows(), c.rows);
        EXPECT_EQ(iconNotices(), c.icons);
        EXPECT_EQ(ui.drain(), c.reports);
        EXPECT_FALSE(w->currentEvent().isValid());
        EXPECT_EQ(w->notify_file_status, -1);
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
        Event next;
        EXPECT_EQ(mgr.PullEvent(w.get(), next), -1);
        ASSERT_EQ(FileStatusDB::removeAllEntry(), 0);
    }
}

// A newer change of the path arrived while the worker was busy: completion hands it over
// instead of finishing, and the path's mark stays until the newer one is done.
TEST_F(PolicyTest, CompletionHandsOverANewerEventOfThePath) {
    Event first = ev(Event::EV_MODIFY, 0, "/a.txt");
    first.m_data_size = 1;
    hold(first);
    Event second = first;
    second.m_data_size = 2;
    push(second);
    setStatus(full("/a.txt"), false, FSTAT_SYNCING);

    w->notify_event_type = Worker::NOTIFY_CLIENT_MODIFY;
    ASSERT_EQ(w->HandleError(ERR_OK), Worker::ACTION_DONE);
    EXPECT_EQ(w->DoneEvent(), -1);
    EXPECT_EQ(w->currentEvent().m_data_size, 2u);
    EXPECT_EQ(statusRows(), full("/a.txt") + "|0|2\n");
    EXPECT_EQ(iconNotices(), std::vector<std::string>{});
    // The first upload did reach the server.
    EXPECT_EQ(ui.drain(),
              std::vector<std::string>{recentFile(kSession, "/a.txt", false, Event::EV_MODIFY)});

    ASSERT_EQ(w->GetEvent(), 0); // the held one: no pull
    ASSERT_EQ(w->UpdateContext(), 0);
    w->notify_event_type = Worker::NOTIFY_CLIENT_MODIFY;
    ASSERT_EQ(w->HandleError(ERR_OK), Worker::ACTION_DONE);
    EXPECT_EQ(w->DoneEvent(), 0);
    EXPECT_EQ(statusRows(), "");
    EXPECT_EQ(iconNotices(), std::vector<std::string>{"uptodate " + full("/a.txt")});
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
}

} // namespace

namespace {

std::string setAsideReport(uint64_t conn, uint64_t sess, int code, const char* path,
                           const char* reason) {
    PObject o;
    o["notify"] = "error";
    o["session_id"] = sess;
    o["error_type"] = static_cast<int32_t>(code);
    o["sess_id"] = sess;
    o["conn_id"] = conn;
    o["path"] = path;
    o["reason"] = reason;
    return "received: " + o.toString().str();
}

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// A server file below a local link to a folder outside: the download fails the same way every
// time. The loop runs with an injected clock and the daemon's default log levels.
class SetAsideLoopTest : public PolicyTest {
protected:
    std::chrono::steady_clock::time_point clock{};
    std::string outside = dir.file("outside");
    std::string log_path = dir.file("worker.log");

    void SetUp() override {
        PolicyTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        mgr.SetSetAsideClock([this] { return clock; });
        mgr.SetSetAsidePauses(std::chrono::milliseconds(3000), std::chrono::milliseconds(12000));
        ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
        ASSERT_EQ(::symlink(outside.c_str(), full("/lnk").c_str()), 0);
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log_path, ustring(), 50), 0);
        actions.results["DownloadRemote"] = ERR_SYS;
        actions.during = [this](Worker&, const std::string&) {
            // What a refused placement logs on every try.
            ORV_LOG(Logger::L_ERR, "worker_debug",
                    "[ERROR] worker(%d): cannot place '/lnk/x': a link on the way\n");
        };
    }
    void TearDown() override {
        Logger::ResetForTesting();
        PolicyTest::TearDown();
    }

    Event serverFile() {
        Event e = ev(Event::EV_CREATE, Event::F_SERVER, "/lnk/x");
        e.m_sync_id = 8;
        return e;
    }
    std::string log() {
        std::ifstream in(log_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(SetAsideLoopTest, ALinkOnTheWaySetsTheEventAsideAfterThreeTriesAndTheTrayHearsOnce) {
    push(serverFile());
    // Tries one and two are retried as ERR_SYS always was, with no report of their own.
    ASSERT_TRUE(w->RunOnce());
    ASSERT_TRUE(w->RunOnce());
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 1u);
    EXPECT_TRUE(ui.drain().empty());
    ASSERT_TRUE(w->RunOnce());
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u) << "set aside: not unfinished work";
    ASSERT_EQ(mgr.GetSetAsideEvents(kSession).size(), 1u);
    EXPECT_EQ(ui.drain(), std::vector<std::string>{setAsideReport(
                              kConnection, kSession, ERR_SYS, "/lnk/x", kLastingLinkOnTheWay)});
    EXPECT_FALSE(w->context.current_event.isValid());
    EXPECT_FALSE(w->RunOnce()) << "nothing to do before the pause ends";

    // Each pause step: one try, one line naming the path, no report.
    const std::string before = log();
    for (int step = 0; step < 4; ++step) {
        clock += std::chrono::milliseconds(12000);
        ASSERT_TRUE(w->RunOnce());
        EXPECT_FALSE(w->RunOnce());
    }
    const std::string steps = log().substr(before.size());
    EXPECT_EQ(countOf(steps, "/lnk/x"), 4u) << steps;
    EXPECT_EQ(countOf(steps, "still set aside"), 4u) << steps;
    EXPECT_TRUE(ui.drain().empty());
    EXPECT_EQ(actions.count(), 7u);

    // The link goes: a change at the path (a rescan of the session, here) and the next try
    // places it, at once, without waiting for the pause.
    ASSERT_EQ(::unlink(full("/lnk").c_str()), 0);
    actions.results["DownloadRemote"] = ERR_OK;
    mgr.IssueRescan(kSession, ustring("/"), false);
    for (int i = 0; i < 4 && w->RunOnce(); ++i) {
    }
    EXPECT_TRUE(mgr.GetSetAsideEvents(kSession).empty());
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_EQ(mgr.GetStrikes(kSession, ustring("/lnk/x")).steps, 0u) << "forgotten once done";
}

// An item that refuses reading to us (a root file 0600, a folder 0700 of another user): its
// upload fails the same way every time. It is set aside on its third try with one locked_file
// notice (the kind the tray application lists), not one per try, and is tried again at once when
// the item or a folder above it changes its attributes.
TEST_F(SetAsideLoopTest, AnUploadThatCannotReadIsSetAsideWithOneLockedNoticeUntilAChmod) {
    const struct {
        const char* name;
        const char* path;
        const char* changed; // the folder whose attributes change; nullptr: the item's own
    } cases[] = {
        {"the item's mode changes", "/secret.txt", nullptr},
        {"its folder's mode changes", "/d/secret.txt", "/d"},
    };
    ASSERT_EQ(::mkdir(full("/d").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.Clear();
        (void)ui.drain();
        writeFile(full(c.path), "secret");
        actions.results["UploadLocal"] = ERR_LOCKED_FILE;
        actions.during = [](Worker& wk, const std::string& action) {
            if (action == "UploadLocal") {
                wk.lasting_hint = LastingHint::kUnreadableItem; // what the upload finds
            }
        };
        push(ev(Event::EV_MODIFY, 0, c.path));
        ASSERT_TRUE(w->RunOnce());
        ASSERT_TRUE(w->RunOnce());
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 1u);
        EXPECT_TRUE(ui.drain().empty()) << "no notice per try";
        ASSERT_TRUE(w->RunOnce());
        ASSERT_EQ(mgr.GetSetAsideEvents(kSession).size(), 1u);
        EXPECT_EQ(mgr.GetSetAsideEvents(kSession)[0].reason.str(), kLastingUnreadable);
        EXPECT_EQ(ui.drain(), std::vector<std::string>{
                                  lockedFile(kSession, c.path, ERR_LOCKED_FILE)});
        for (int step = 0; step < 3; ++step) {
            clock += std::chrono::milliseconds(12000);
            ASSERT_TRUE(w->RunOnce());
        }
        EXPECT_EQ(mgr.GetSetAsideEvents(kSession).size(), 1u);
        EXPECT_TRUE(ui.drain().empty()) << "told once";

        // The chmod, as the detector reports it: a change of the file, or of the folder.
        actions.results["UploadLocal"] = ERR_OK;
        actions.clear();
        if (c.changed == nullptr) {
            push(ev(Event::EV_MODIFY, 0, c.path));
        } else {
            mgr.WakeSetAsideBelow(kSession, ustring(c.changed));
        }
        ASSERT_TRUE(w->RunOnce()) << "tried at once, not after the pause";
        EXPECT_EQ(actions.log(), std::vector<std::string>{std::string("UploadLocal ") + c.path});
        EXPECT_TRUE(mgr.GetSetAsideEvents(kSession).empty());
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    }
}

TEST_F(SetAsideLoopTest, PassingFailuresAndOtherPathsAreRetriedAsBefore) {
    const struct {
        const char* name;
        const char* path;
        int code;
        int tries; // ERR_SYS: up to its limit, where one that keeps failing is set aside
    } cases[] = {
        {"nothing on the way", "/plain", ERR_SYS, Worker::kSysErrorLimit},
        {"the connection broke", "/lnk/x", ERR_IO, 5},
        {"the server refused", "/lnk/x", ERR_PERMISS, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.Clear();
        actions.results["DownloadRemote"] = c.code;
        Event e = ev(Event::EV_CREATE, Event::F_SERVER, c.path);
        e.m_sync_id = 3;
        push(e);
        for (int i = 0; i < c.tries; ++i) {
            ASSERT_TRUE(w->RunOnce());
        }
        EXPECT_TRUE(mgr.GetSetAsideEvents(kSession).empty());
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 1u);
        w->context.clear();
        (void)ui.drain();
    }
}

// An event whose action fails every try with a result the worker has no rule for: after its
// tries it is set aside with one report, the session's other events are carried out meanwhile,
// and each try after a pause is a single one.
TEST_F(SetAsideLoopTest, AnEventThatFailsEveryTryIsSetAsideAndTheRestArrives) {
    const struct {
        const char* name;
        int code;
        size_t tries; // before it is set aside
    } cases[] = {
        {"a code outside the table", 7, Worker::kUnexpectedLimit},
        {"a result without an action", ERR_CONFLICT, Worker::kUnexpectedLimit},
        {"a local failure on no lasting cause", ERR_SYS, Worker::kSysErrorLimit + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.Clear();
        actions.clear();
        actions.during = nullptr;
        (void)ui.drain();
        actions.results["DownloadRemote"] = c.code;
        actions.results["UploadLocal"] = ERR_OK;
        Event stuck = ev(Event::EV_CREATE, Event::F_SERVER, "/stuck.bin");
        stuck.m_sync_id = 5;
        push(stuck);
        push(ev(Event::EV_CREATE, 0, "/later.txt"));
        for (size_t i = 0; i < c.tries + 1; ++i) {
            ASSERT_TRUE(w->RunOnce());
        }
        std::vector<std::string> expected(c.tries, "DownloadRemote /stuck.bin");
        expected.push_back("UploadLocal /later.txt");
        EXPECT_EQ(actions.log(), expected);
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u) << "nothing holds the session";
        const std::vector<EventManager::SetAsideEvent> aside = mgr.GetSetAsideEvents(kSession);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].reason, KeepsFailingReason(c.code));
        EXPECT_EQ(ui.drain(), std::vector<std::string>{setAsideReport(
                                  kConnection, kSession, c.code, "/stuck.bin",
                                  KeepsFailingReason(c.code).c_str())});
        EXPECT_EQ(mgr.LowestSetAsideSyncId(kSession), 5u) << "the syncer keeps its place";

        // After the pause: one try, set aside again, no second report.
        actions.clear();
        clock += std::chrono::milliseconds(12000);
        ASSERT_TRUE(w->RunOnce());
        EXPECT_FALSE(w->RunOnce());
        EXPECT_EQ(actions.count(), 1u);
        EXPECT_EQ(mgr.GetSetAsideEvents(kSession).size(), 1u);
        EXPECT_TRUE(ui.drain().empty());

        // It succeeds at last: done, and nothing is set aside.
        actions.results["DownloadRemote"] = ERR_OK;
        clock += std::chrono::milliseconds(12000);
        ASSERT_TRUE(w->RunOnce());
        EXPECT_TRUE(mgr.GetSetAsideEvents(kSession).empty());
        EXPECT_EQ(mgr.GetStrikes(kSession, ustring("/stuck.bin")).steps, 0u);
    }
}

TEST(LastingReasonTest, TheLocalSideOfThePath) {
    TempDir dir;
    const std::string root = dir.file("root");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/d").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/d/ro").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/d/ro/in").c_str(), 0755), 0);
    const UnwritableFolder locked(root + "/d/ro");
    writeFile(root + "/f", "file");
    ASSERT_EQ(::symlink(dir.path().c_str(), (root + "/lnk").c_str()), 0);
    const std::string long_name(256, 'n');
    const struct {
        const char* name;
        std::string path;
        int code;
        LastingHint hint;
        std::string reason;
    } cases[] = {
        // Lasting.
        {"a 256-byte name", "/d/" + long_name, ERR_SYS, LastingHint::kNone, kLastingNameTooLong},
        {"a link on the way", "/lnk/x", ERR_PROTO, LastingHint::kNone, kLastingLinkOnTheWay},
        {"a file on the way", "/f/c", ERR_SYS, LastingHint::kNone, kLastingFileOnTheWay},
        {"deep below a file", "/f/c/d", -100, LastingHint::kNone, kLastingFileOnTheWay},
        {"the disk is full", "/d/x", ERR_LOCAL_DISKFULL, LastingHint::kNone, kLastingDiskFull},
        {"the content lied", "/d/x", ERR_INT, LastingHint::kContentMismatch,
         kLastingContentMismatch},
        // A placing refused by a folder names the folder it would have written into: the
        // item's own, or the one a missing folder on the way would have been made in.
        {"into a folder that refuses", "/d/ro/x", ERR_SYS, LastingHint::kUnwritableFolder,
         UnwritableFolderReason(ustring("/d/ro")).str()},
        {"a folder to make in it", "/d/ro/new/x", ERR_SYS, LastingHint::kUnwritableFolder,
         UnwritableFolderReason(ustring("/d/ro")).str()},
        // An item locked to us for permission: only a change of attributes ends it.
        {"an upload that cannot read", "/d/x", ERR_LOCKED_FILE, LastingHint::kUnreadableItem,
         kLastingUnreadable},
        {"a removal its folder refuses", "/d/ro/x", ERR_LOCKED_FILE,
         LastingHint::kUnwritableFolder, UnwritableFolderReason(ustring("/d/ro")).str()},
        // Passing, or not ours to judge.
        {"nothing in the way", "/d/x/y", ERR_SYS, LastingHint::kNone, ""},
        {"a link as the item itself", "/lnk", ERR_SYS, LastingHint::kNone, ""},
        {"the connection", "/lnk/x", ERR_IO, LastingHint::kNone, ""},
        {"a timeout with a lie", "/d/x", ERR_TIMEOUT, LastingHint::kContentMismatch, ""},
        {"the server's disk", "/d/x", ERR_DISKFULL, LastingHint::kNone, ""},
        {"success", "/lnk/x", ERR_OK, LastingHint::kNone, ""},
        // A refused placing whose folder takes writes by now passes; one below it is writable.
        {"refused, since made writable", "/d/x", ERR_SYS, LastingHint::kUnwritableFolder, ""},
        {"refused below it", "/d/ro/in/x", ERR_SYS, LastingHint::kUnwritableFolder, ""},
        {"no refusal seen", "/d/ro/x", ERR_SYS, LastingHint::kNone, ""},
        // A lock with no permission found (another program's moment) passes, as does a locked
        // removal whose folder takes writes; an unreadable item speaks only for a lock.
        {"locked, nothing found", "/d/ro/x", ERR_LOCKED_FILE, LastingHint::kNone, ""},
        {"locked, its folder writable", "/d/x", ERR_LOCKED_FILE, LastingHint::kUnwritableFolder,
         ""},
        {"unreadable but another fault", "/d/x", ERR_SYS, LastingHint::kUnreadableItem, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LastingReason(ustring(root), ustring(c.path), c.code, c.hint).str(), c.reason);
    }
}

} // namespace
