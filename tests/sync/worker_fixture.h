// WorkerFixture: one session (id 1, connection 5; a second one on request) in a temporary
// folder with a real event database, a registry, a connection table, an event manager and a
// real file status database;
// ScriptedActions: a WorkerActions that records which action ran for which path and answers
// what the test scripted.
// Owned by one test; workers built from the fixture must be destroyed before it.
// The fixture's helpers run on the test's thread; ScriptedActions may be called from worker
// threads (its log is under its own mutex).
#pragma once

#include "daemon/connection_manager.h"
#include "daemon/registry.h"
#include "daemon/session_health.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/file_status_db.h"
#include "detect/filter_db.h"
#include "sync/resume_trans_mgr.h"
#include "sync/worker.h"
#include "sync/worker_actions.h"

#include "support/session_lists.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScriptedActions : public WorkerActions {
public:
    // What an action answers; the default is 0. `during`, when set, runs inside the action.
    std::map<std::string, int> results;
    std::function<void(Worker&, const std::string& action)> during;

    int Rescan(Worker& w) override { return run(w, "Rescan"); }
    int Expand(Worker& w) override { return run(w, "Expand"); }
    int ExpandDeleteEvent(Worker& w) override { return run(w, "ExpandDeleteEvent"); }
    int RemoveLocal(Worker& w) override { return run(w, "RemoveLocal"); }
    int DownloadRemote(Worker& w) override { return run(w, "DownloadRemote"); }
    int RemoveRemote(Worker& w) override { return run(w, "RemoveRemote"); }
    int UploadLocal(Worker& w) override { return run(w, "UploadLocal"); }
    void CreateDirSelfEvent(Worker& w) override { (void)run(w, "CreateDirSelfEvent"); }

    // "Action path" lines in the order they ran.
    std::vector<std::string> log() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_log;
    }
    size_t count() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_log.size();
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_log.clear();
    }

private:
    int run(Worker& w, const std::string& action) {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_log.push_back(action + " " + w.GetPath().str());
        }
        if (during) {
            during(w, action);
        }
        auto it = results.find(action);
        return it == results.end() ? 0 : it->second;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_log; // guarded by m_mutex
};

class WorkerFixture : public testing::Test {
protected:
    static constexpr uint64_t kSession = 1;
    static constexpr uint64_t kConnection = 5;

    TempDir dir;
    std::string root = dir.file("root");
    std::string config = dir.file("config");
    Registry reg;
    EventManager mgr{reg};
    ConnectionManager conns;
    ResumeTransMgr resume;
    FilterDB filter_db;
    ScriptedActions actions;
    shared_pointer<FileEventDB> event_db{new FileEventDB()};

    void SetUp() override {
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((config + "/db").c_str(), 0700), 0);
        ASSERT_EQ(FileStatusDB::initialize(dir.file("file-status.sqlite")), 0);
        ASSERT_EQ(event_db->initialize(config + "/db/event.sqlite"), 0);
        ASSERT_EQ(filter_db.initialize(dir.file("filter.sqlite")), 0);
        ConnectionInfo info;
        info.conn_id = kConnection;
        ASSERT_EQ(conns.add(info, nullptr, nullptr), 0);
        setSession(true, false);
    }
    void TearDown() override {
        mgr.Clear();
        // A session a test held (its folder could not take files) is no later test's.
        SessionHealth::getInstance().Clear();
        filter_db.destroy();
        event_db->destroy();
        event_db2->destroy();
        FileStatusDB::destroy();
    }

    // A second session (addSecondSession): its folder and its own event database.
    static constexpr uint64_t kSession2 = 2;
    std::string root2 = dir.file("root2");
    shared_pointer<FileEventDB> event_db2{new FileEventDB()};

    // The second session, of the same connection, view, server folder and lists as the first,
    // in a folder of its own (with its working folder) and with an event database of its own.
    void addSecondSession() {
        const std::string config2 = dir.file("config2");
        std::filesystem::create_directories(root2 + "/.MarvessaWorkingDirectory/#MarvRecycle");
        std::filesystem::create_directories(config2 + "/db/sign");
        ASSERT_EQ(event_db2->initialize(config2 + "/db/event.sqlite"), 0);
        Registry::Entry e;
        ASSERT_EQ(reg.Find(kSession, e), 1);
        e.sess_id = kSession2;
        e.local_path = root2;
        e.config_path = config2;
        e.event_db = event_db2;
        reg.Set(e);
    }

    void setSession(bool recursive, bool paused) {
        Registry::Entry e;
        e.sess_id = kSession;
        e.conn_id = kConnection;
        e.local_path = root;
        e.config_path = config;
        e.recursive = recursive;
        e.pause = paused;
        e.event_db = event_db;
        reg.Set(e);
    }

    Worker::Services services() {
        Worker::Services s;
        s.events = &mgr;
        s.registry = &reg;
        s.connections = &conns;
        s.resume = &resume;
        s.actions = &actions;
        s.filter_db = &filter_db;
        s.idle_wait = 0;
        s.retry_wait = 0;
        s.redo_wait = 0;
        return s;
    }

    // The session's lists as a fresh set-up leaves them: every file admitted, nothing barred.
    void admitEveryFile() {
        Registry::Entry e;
        ASSERT_EQ(reg.Find(kSession, e), 1);
        ASSERT_EQ(testsupport::AdmitEveryFile(e, dir.file("white.filter")), 0);
        reg.Set(e);
    }

    // Records rel as a synced folder (sync ids 5) with modification time mtime.
    void recordSyncedFolder(const std::string& rel, uint32_t mtime) {
        DBFileInfo r;
        r.isExist = 1;
        r.syncID = 5;
        r.maxSyncID = 5;
        r.fileType = 1;
        r.fileModTime = mtime;
        r.path = rel;
        ASSERT_EQ(event_db->setEventInfo(r), 0);
    }

    static Event ev(Event::Type type, uint32_t mode, const std::string& path) {
        Event e;
        e.m_type = type;
        e.m_mode = mode;
        e.m_path = path;
        e.m_sess_id = kSession;
        return e;
    }

    void push(const Event& e) {
        if (e.isServerEvent())
            mgr.PushServerEvent(e);
        else
            mgr.PushLocalEvent(e);
    }
};
