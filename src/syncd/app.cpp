// Control dispatch, link and unlink, the task array and the worker protocol. Every action runs
// on the message thread (see message_thread.h for why requests never overlap); the reply always
// gets "ack" = "ok" after the action, also when the action set "error", and "stop" is never
// answered on the wire.
#include "syncd/app.h"

#include "core/black_list.h"
#include "core/crash_point.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "daemon/connection_manager.h"
#include "daemon/session_health.h"
#include "loopback/icon_notifier.h"
#include "detect/detector.h"
#include "detect/event_manager.h"
#include "detect/file_status_db.h"
#include "detect/filter_db.h"
#include "sync/progress_cache.h"
#include "sync/progress_syncer.h"
#include "sync/recycle_cleaner.h"
#include "sync/syncer.h"
#include "sync/event_puller.h"
#include "sync/worker.h"
#include "wire/channel.h"

#include <utility>

namespace {

constexpr const char* kTag = "client_debug";

} // namespace

const OrvantaApp::ActionEntry OrvantaApp::kActions[] = {
    {"link", &OrvantaApp::link_action, false},
    {"unlink", &OrvantaApp::unlink_action, false},
    {"pause", &OrvantaApp::pause_session, false},
    {"resume", &OrvantaApp::resume_session, true},
    {"link_connection", &OrvantaApp::add_connection, true},
    {"reload_connection", &OrvantaApp::reload_connection, true},
    {"unlink_connection", &OrvantaApp::remove_connection, false},
    {"reload_session", &OrvantaApp::reload_session, true},
    {"add_session", &OrvantaApp::add_session, true},
    {"remove_session", &OrvantaApp::remove_session, false},
    {"get_status", &OrvantaApp::get_status, false},
    {"add_event", &OrvantaApp::add_event, false},
};

OrvantaApp::OrvantaApp(Settings& settings)
    : m_settings(settings),
      m_thread(
          [this](const PObject& request, PObject* reply) { return handle_control(request, reply); },
          [](PObject& reply) { reply["ack"] = "ok"; }) {}

OrvantaApp::~OrvantaApp() {
    kill();
}

int OrvantaApp::run() {
    return m_thread.run();
}

int OrvantaApp::send_message(const PObject& request, PObject& reply) {
    return m_thread.send_message(request, reply);
}

int OrvantaApp::send_message(const PObject& request) {
    PObject reply;
    return m_thread.send_message(request, reply);
}

void OrvantaApp::kill() {
    PObject stop;
    stop["action"] = "stop";
    m_thread.kill(stop);
}

bool OrvantaApp::handle_control(const PObject& request, PObject* reply) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): >>> %s\n", request.toString().c_str());
    if (!request.hasMember("action")) {
        return true;
    }
    PObject scratch; // the reply of a request nobody waits for
    PObject& out = reply != nullptr ? *reply : scratch;
    const ustring action = request["action"].asString();

    if (action == "stop") {
        do_unlink();
        return false;
    }
    bool known = false;
    for (const ActionEntry& entry : kActions) {
        if (action == entry.name) {
            (this->*entry.action)(request, out);
            if (entry.wakes_pullers) {
                EventPuller::WakeAll();
            }
            known = true;
            break;
        }
    }
    if (!known) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): <<< Unknown IPC action: %s\n",
                EscapeForLog(action).c_str());
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): <<< %s\n", out.toString().c_str());
    return true;
}

// ---- link and unlink ---------------------------------------------------------------------

void OrvantaApp::link_action(const PObject& request, PObject& reply) {
    CrashPoint("link"); // a daemon that dies while it answers link, for the tray's tests
    (void)do_link(request, reply);
}

void OrvantaApp::unlink_action(const PObject&, PObject&) {
    (void)do_unlink();
}

int OrvantaApp::do_link(const PObject&, PObject& reply) {
    // A second link would build a second task array over the running one and lose its threads.
    if (isLinked()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): already linked; unlink first\n");
        reply["error"] = "Already linked";
        return -1;
    }
    if (init_env() != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): failed to initialize environment\n");
        reply["error"] = "Failed to initialize environment";
        undo_env();
        return -1;
    }
    if (init_members() != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): failed to initialize members\n");
        reply["error"] = "Failed to initialize members";
        destroy_tasks();
        undo_env();
        return -1;
    }
    start_all();
    return 0;
}

int OrvantaApp::do_unlink() {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app(%d): unlink daemon\n");
    stop_all();
    destroy_tasks();
    destroy_env();
    return 0;
}

int OrvantaApp::init_env() {
    print_settings();
    // Files and folders keep the modes their creators ask for under the process's own umask:
    // the creators ask for private modes (0600 files, 0700 folders).
    Channel::SetVerifyCAPath(m_settings.getCertPath());

    const ustring filter_db_path = m_settings.getFilterDbPath();
    if (FilterDB::getInstance().initialize(filter_db_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): Failed to init filter DB at [%s]\n",
                EscapeForLog(filter_db_path).c_str());
        return -1;
    }
    // The file status database starts empty at every link, and the file manager drops every
    // state it shows.
    const ustring fstat_db_path = m_settings.getFStatDbPath();
    if (FileStatusDB::initialize(fstat_db_path) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] app(%d): file status database at [%s] cannot be opened; file states "
                "are not shown\n",
                EscapeForLog(fstat_db_path).c_str());
    } else if (FileStatusDB::removeAllEntry() != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] app(%d): file status database at [%s] cannot be emptied\n",
                EscapeForLog(fstat_db_path).c_str());
    }
    IconNotifier::ClearFileStatu2Module();
    // The file manager's extension hears of every path the queue marks and clears.
    EventManager::getInstance().SetIconNotices(IconNotifier::SyncingEvent2Module,
                                               IconNotifier::UptodateEvent2Module);
    // Events no retry can help wait from 3 s doubling to 10 minutes (shorter in tests).
    const EventManager::Millis first_pause(m_settings.getSetAsidePauseMs());
    EventManager::getInstance().SetSetAsidePauses(first_pause, first_pause * 200);
    // A session whose folder cannot take files waits from 3 s doubling to a minute between
    // tries (shorter in tests).
    SessionHealth::getInstance().SetPauses(first_pause, first_pause * 20);

    const ustring system_filter_path = m_settings.getSystemFilterPath();
    if (BlackList2::getInstance().Load(system_filter_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): Failed to load system filter from %s.\n",
                EscapeForLog(system_filter_path).c_str());
        return -1;
    }
    return 0;
}

void OrvantaApp::undo_env() {
    if (FilterDB::getInstance().destroy() != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] app(%d): filter database did not close\n");
    }
    FileStatusDB::destroy();
    BlackList2::getInstance().Destroy();
}

void OrvantaApp::destroy_env() {
    // The order the stores depend on each other: no task runs any more.
    undo_env();
    EventManager::getInstance().Clear();
    Registry::getInstance().Clear();
    UnpinAllRoots();
    SessionHealth::getInstance().Clear();
    ConnectionManager::getInstance().clear();
    ProgressCache::getInstance().clear();
}

void OrvantaApp::print_settings() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): ======= Settings =======\n");
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): pid_file_path: %s\n",
            m_settings.getPidFilePath().c_str());
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): log_file_path: %s\n",
            m_settings.getLogFilePath().c_str());
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): log_level_file_path: %s\n",
            m_settings.getLogLevelFilePath().c_str());
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): worker_count: %u\n",
            m_settings.getWorkerCount());
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): socket_path: %s\n",
            m_settings.getSocketPath().c_str());
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): is_foreground: %s\n",
            m_settings.isForeground() ? "true" : "false");
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): fstat_db_path: %s\n",
            m_settings.getFStatDbPath().c_str());
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): filter_db_path: %s\n",
            m_settings.getFilterDbPath().c_str());
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): cert_path: %s\n",
            m_settings.getCertPath().c_str());
}

int OrvantaApp::init_members() {
    return init_tasks();
}

int OrvantaApp::init_tasks() {
    const size_t task_count = static_cast<size_t>(m_settings.getWorkerCount()) + 3;
    m_tasks.clear();
    m_tasks.reserve(task_count);
    m_tasks.push_back(std::make_unique<Detector>(nullptr, EventManager::getInstance(), m_settings));
    m_tasks.push_back(std::make_unique<RecycleCleaner>(nullptr));
    m_tasks.push_back(std::make_unique<Syncer>(nullptr));
    m_tasks.push_back(std::make_unique<ProgressSyncer>(nullptr));
    while (m_tasks.size() < task_count) {
        m_tasks.push_back(std::make_unique<Worker>(nullptr, nullptr));
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): totally %lu tasks\n",
            static_cast<unsigned long>(m_tasks.size()));
    std::lock_guard<std::mutex> guard(m_status_lock);
    m_status_workers.clear();
    for (size_t slot = kFirstWorkerSlot; slot < m_tasks.size(); ++slot) {
        if (Worker* worker = workerAt(slot)) {
            m_status_workers.push_back(worker);
        }
    }
    return 0;
}

void OrvantaApp::start_all() {
    for (size_t slot = 0; slot < m_tasks.size(); ++slot) {
        if (m_tasks[slot]->Run() != 0) {
            // That task simply does not run; the others go on.
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): task in slot %lu did not start\n",
                    static_cast<unsigned long>(slot));
        }
    }
}

int OrvantaApp::stop_all() {
    if (m_tasks.empty()) {
        return 0;
    }
    // Every task is told to stop before the first join, so no join waits on a task that was
    // not told to stop.
    for (const auto& task : m_tasks) {
        if (task) {
            task->Stop();
        }
    }
    int result = 0;
    for (const auto& task : m_tasks) {
        if (task) {
            result = task->Join();
        }
    }
    return result;
}

void OrvantaApp::destroy_tasks() {
    {
        // No status report asks a worker that is about to go.
        std::lock_guard<std::mutex> guard(m_status_lock);
        m_status_workers.clear();
    }
    m_tasks.clear();
}

// ---- the worker protocol -----------------------------------------------------------------

void OrvantaApp::pause_worker() {
    for (size_t slot = kFirstWorkerSlot; slot < m_tasks.size(); ++slot) {
        if (Worker* worker = workerAt(slot)) {
            worker->Pause();
        }
    }
}

void OrvantaApp::resume_worker() {
    for (size_t slot = kFirstWorkerSlot; slot < m_tasks.size(); ++slot) {
        if (Worker* worker = workerAt(slot)) {
            worker->Resume();
        }
    }
}

void OrvantaApp::interrupt_worker(const Worker::AbortFilter& filter) {
    Worker::Barrier barrier;
    for (size_t slot = kFirstWorkerSlot; slot < m_tasks.size(); ++slot) {
        if (Worker* worker = workerAt(slot)) {
            worker->SetAbort(filter, &barrier);
        }
    }
    // No lock is held here: a worker may need the registry or a database to let go.
    barrier.wait();
}

Detector* OrvantaApp::detector() const {
    return m_tasks.size() > kDetectorSlot ? dynamic_cast<Detector*>(m_tasks[kDetectorSlot].get())
                                          : nullptr;
}

Syncer* OrvantaApp::syncer() const {
    return m_tasks.size() > kSyncerSlot ? dynamic_cast<Syncer*>(m_tasks[kSyncerSlot].get())
                                        : nullptr;
}

Worker* OrvantaApp::workerAt(size_t slot) const {
    if (slot < kFirstWorkerSlot || slot >= m_tasks.size()) {
        return nullptr;
    }
    return dynamic_cast<Worker*>(m_tasks[slot].get());
}
