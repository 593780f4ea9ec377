// PullerFixture: the storage-server stand-in run as a process (user alice, shares by view id,
// a request trace and the pull_event control file), a registry, a connection table, an event
// manager and a progress cache of the test's own, sessions with real event databases, and
// EventDrain, a stand-in for the workers that takes the queued events and finishes them (or
// holds them while told to).
// Owned by one test; syncers built from the fixture must be destroyed before it.
// The fixture's helpers run on the test's thread; EventDrain runs its own thread, its record
// and the reports are under their own mutexes.
#pragma once

#include "core/error_codes.h"
#include "daemon/connection_manager.h"
#include "daemon/registry.h"
#include "daemon/task.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "support/kexhold_lite.h"
#include "support/stand_in_client.h"
#include "support/temp_dir.h"
#include "sync/event_puller.h"
#include "sync/progress_cache.h"
#include "wire/channel.h"
#include "wire/requests/request_client.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Takes every event the manager hands out and finishes it, as idle workers would; holds them
// (takes none) while hold is set.
class EventDrain {
public:
    explicit EventDrain(EventManager& mgr) : m_mgr(mgr), m_thread([this] { run(); }) {}
    ~EventDrain() {
        m_stop = true;
        m_thread.join();
    }
    EventDrain(const EventDrain&) = delete;
    EventDrain& operator=(const EventDrain&) = delete;

    std::atomic<bool> hold{false};

    // Events of this path are set aside (as a worker does with one that cannot be placed)
    // instead of finished; "" for none.
    void setAside(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_set_aside = path;
    }

    std::vector<Event> taken() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_taken;
    }
    // "<session> <path>" of the server events taken, in order.
    std::vector<std::string> serverPaths(uint64_t sess_id) const {
        std::vector<std::string> out;
        for (const Event& e : taken()) {
            if (e.m_sess_id == sess_id && (e.m_mode & Event::F_SERVER) != 0) {
                out.push_back(e.m_path.str());
            }
        }
        return out;
    }

private:
    void run() {
        while (!m_stop) {
            Event e;
            if (hold || m_mgr.PullEvent(&m_task, e) != 0) {
                std::this_thread::yield();
                continue;
            }
            for (;;) {
                bool aside = false;
                {
                    std::lock_guard<std::mutex> guard(m_mutex);
                    m_taken.push_back(e);
                    aside = !m_set_aside.empty() && e.m_path.str() == m_set_aside;
                }
                Event next;
                EventManager::Millis pause{0};
                bool first = false;
                if (aside ? m_mgr.SetAside(&m_task, -3, ustring("a file on the way"), next, pause,
                                           first) == 0
                          : m_mgr.DoneEvent(&m_task, next) == 0) {
                    break;
                }
                e = next;
            }
        }
    }

    EventManager& m_mgr;
    Task m_task{nullptr, nullptr};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Event> m_taken; // guarded by m_mutex
    std::string m_set_aside;    // guarded by m_mutex
    std::thread m_thread;
};

class PullerFixture : public testing::Test {
protected:
    static constexpr uint64_t kConnection = 5;

    // What a test sees of a visit's wait: each wait has its own value.
    static constexpr EventPuller::Millis kNotReady{11};
    static constexpr EventPuller::Millis kRetry{13};
    static constexpr EventPuller::Millis kLong{17};
    static constexpr EventPuller::Millis kIdle{19};

    struct Report {
        EventPuller::ErrorType kind;
        uint64_t conn_id;
        uint64_t sess_id;
        int code;
    };

    TempDir dir;
    std::string root = dir.file("server");
    std::unique_ptr<testsupport::KexholdLite> server;
    std::vector<std::string> server_args; // the options start() gave it
    ustring session;
    Registry reg;
    EventManager mgr{reg};
    ConnectionManager conns;
    ProgressCache cache;
    FilterDB filter_db;
    std::map<uint64_t, shared_pointer<FileEventDB>> dbs;

    void SetUp() override {
        mgr.SetFileStatusEnabled(false);
        ASSERT_EQ(filter_db.initialize(dir.file("filter.sqlite")), 0);
    }
    void TearDown() override {
        mgr.Clear();
        filter_db.destroy();
        for (auto& [id, db] : dbs) {
            db->destroy();
        }
    }

    // Starts the stand-in with shares 1 "docs" and 2 "pics" for alice (their content written
    // by the test beforehand) and logs alice in.
    void start(const std::vector<std::string>& options = {}) {
        testsupport::MakeShareFolder(root, "docs", "");
        testsupport::MakeShareFolder(root, "pics", "");
        std::vector<std::string> args = {"--account", "alice:pw-a",
                                         "--share",   "1:docs",
                                         "--share",   "2:pics",
                                         "--grant",   "1:alice:read-write",
                                         "--grant",   "2:alice:read-only",
                                         "--trace",   dir.file("trace")};
        args.insert(args.end(), options.begin(), options.end());
        server = std::make_unique<testsupport::KexholdLite>(root, args);
        server_args = args;
        PObject reply;
        ASSERT_EQ(testsupport::StandInLogIn(server->port(), "alice", "pw-a", 1, session, reply), 0);
        ASSERT_FALSE(session.empty());
    }

    // Stops the stand-in (its state written, its connections ended as the process goes) and
    // starts it again on the same port with the same options; the logged-in session stays.
    void restartServer() {
        const int port = server->port();
        server.reset();
        std::vector<std::string> args = server_args;
        args.insert(args.end(), {"--port", std::to_string(port)});
        server = std::make_unique<testsupport::KexholdLite>(root, args);
        ASSERT_EQ(server->port(), port);
    }

    // The pull_event control file, replaced in one step.
    void control(const std::string& text) {
        const std::string tmp = root + "/pull_event.conf.new";
        testsupport::WriteBytes(tmp, text);
        std::filesystem::rename(tmp, root + "/pull_event.conf");
    }

    void addConnection(uint64_t conn_id, bool use_ssl = false, bool allow_untrust = false) {
        ConnectionInfo info;
        info.conn_id = conn_id;
        info.server_ip = "127.0.0.1";
        info.server_port = server->port();
        info.server_name = "127.0.0.1";
        info.session = session;
        info.use_ssl = use_ssl;
        info.ssl_allow_untrust = allow_untrust;
        ASSERT_EQ(conns.add(info, nullptr, nullptr), 0);
    }

    // A session with its folder and event database.
    void addSession(uint64_t sess_id, uint64_t view_id, uint64_t conn_id = kConnection,
                    bool paused = false) {
        const std::string base = dir.file("s" + std::to_string(sess_id));
        std::filesystem::create_directories(base + "/local");
        std::filesystem::create_directories(base + "/conf/db");
        if (dbs.count(sess_id) == 0) {
            dbs[sess_id] = shared_pointer<FileEventDB>(new FileEventDB());
            ASSERT_EQ(dbs[sess_id]->initialize(base + "/conf/db/event-db.sqlite"), 0);
        }
        Registry::Entry e;
        e.sess_id = sess_id;
        e.conn_id = conn_id;
        e.view_id = view_id;
        e.recursive = true;
        e.local_path = base + "/local";
        e.remote_path = "/";
        e.config_path = base + "/conf";
        e.pause = paused;
        e.event_db = dbs[sess_id];
        reg.Set(e);
    }

    uint64_t storedSyncId(uint64_t sess_id) {
        uint64_t id = 0;
        EXPECT_EQ(dbs[sess_id]->getSyncId(id), 0);
        return id;
    }

    EventPuller::Services services() {
        EventPuller::Services s;
        s.registry = &reg;
        s.connections = &conns;
        s.events = &mgr;
        s.progress = &cache;
        s.filter_db = &filter_db;
        s.report = [this](EventPuller::ErrorType kind, uint64_t conn_id, uint64_t sess_id,
                          int code) {
            std::lock_guard<std::mutex> guard(m_report_mutex);
            m_reports.push_back({kind, conn_id, sess_id, code});
        };
        s.not_ready_wait = kNotReady;
        s.retry_wait = kRetry;
        s.long_wait = kLong;
        s.idle_wait = kIdle;
        s.poll_wait = EventPuller::Millis(1);
        s.pause_wait = EventPuller::Millis(1);
        return s;
    }

    std::vector<Report> reports() {
        std::lock_guard<std::mutex> guard(m_report_mutex);
        return m_reports;
    }
    void clearReports() {
        std::lock_guard<std::mutex> guard(m_report_mutex);
        m_reports.clear();
    }

    // Every trace line as "<action> <command> <tls|clear>".
    std::vector<std::string> traceLines() const {
        std::vector<std::string> out;
        std::istringstream in(testsupport::ReadBytes(dir.file("trace")));
        std::string action, cmd, mode, rest;
        while (in >> action >> cmd >> mode) {
            std::getline(in, rest);
            out.push_back(action + " " + cmd + " " + mode);
        }
        return out;
    }
    size_t count(const std::string& line) const {
        size_t n = 0;
        for (const std::string& l : traceLines()) {
            n += l == line ? 1 : 0;
        }
        return n;
    }

    // The count once the stand-in's trace has stopped growing: it writes a request's line after
    // the reply has gone, so a line may trail the call that was answered.
    size_t settledCount(const std::string& line) const {
        size_t n = count(line);
        for (int i = 0; i < 400; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const size_t again = count(line);
            if (again == n) {
                break;
            }
            n = again;
        }
        return n;
    }

    // Waits (without sleeping on a clock) until cond holds or 20 s pass.
    static bool waitUntil(const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

private:
    std::mutex m_report_mutex;
    std::vector<Report> m_reports; // guarded by m_report_mutex
};
