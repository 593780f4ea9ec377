// Control dispatch. Every action runs on the message thread (see message_thread.h for why
// requests never overlap); the reply always gets "ack" = "ok" after the action, also when the
// action set "error", and "stop" is never answered on the wire.
//
// Actions whose stores are not part of this program yet (the connection manager, the session
// registry, the local databases) answer as they do when nothing is registered: requests that
// would have to create something fail with their action's error text, requests that select
// among registered items select nothing.
#include "daemon/app.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "sync/progress_cache.h"
#include "sync/worker.h"
#include "wire/channel.h"

#include <utility>

namespace {

constexpr const char* kTag = "client_debug";

// Logs why an action that needs a missing store cannot be carried out.
void logUnavailable(const char* action, const char* store) {
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): %s: %s is not available in this daemon\n",
            action, store);
}

} // namespace

const OrvantaApp::ActionEntry OrvantaApp::kActions[] = {
    {"link", &OrvantaApp::link_action},
    {"unlink", &OrvantaApp::unlink_action},
    {"pause", &OrvantaApp::pause_session},
    {"resume", &OrvantaApp::resume_session},
    {"link_connection", &OrvantaApp::add_connection},
    {"reload_connection", &OrvantaApp::reload_connection},
    {"unlink_connection", &OrvantaApp::remove_connection},
    {"reload_session", &OrvantaApp::reload_session},
    {"add_session", &OrvantaApp::add_session},
    {"remove_session", &OrvantaApp::remove_session},
    {"get_status", &OrvantaApp::get_status},
    {"add_event", &OrvantaApp::add_event},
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
    (void)do_link(request, reply);
}

void OrvantaApp::unlink_action(const PObject&, PObject&) {
    (void)do_unlink();
}

int OrvantaApp::do_link(const PObject&, PObject& reply) {
    if (init_env() != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): failed to initialize environment\n");
        reply["error"] = "Failed to initialize environment";
        return -1;
    }
    // The task array is built and started once the environment can be prepared.
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): failed to initialize members\n");
    reply["error"] = "Failed to initialize members";
    return -1;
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
    logUnavailable("link", "the filter database, the file status database and the system "
                           "filter");
    return -1;
}

void OrvantaApp::destroy_env() {
    // The stores opened by a link are closed here, in the order they depend on each other;
    // this daemon holds only the resume cache so far.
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
    m_tasks.clear();
}

Worker* OrvantaApp::workerAt(size_t slot) const {
    if (slot < kFirstWorkerSlot || slot >= m_tasks.size()) {
        return nullptr;
    }
    return dynamic_cast<Worker*>(m_tasks[slot].get());
}

// ---- connections -------------------------------------------------------------------------

namespace {

bool hasConnectionKeys(const PObject& request) {
    for (const char* key : {"connection_id", "server_ip", "server_port", "session"}) {
        if (!request.hasMember(key)) {
            return false;
        }
    }
    return true;
}

} // namespace

void OrvantaApp::add_connection(const PObject& request, PObject& reply) {
    if (!hasConnectionKeys(request)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): invalid parameters.\n");
        reply["error"] = "Invalid parameters";
        return;
    }
    logUnavailable("link_connection", "the connection manager");
    reply["error"] = "Invalid parameters";
}

void OrvantaApp::reload_connection(const PObject& request, PObject& reply) {
    if (!hasConnectionKeys(request)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): invalid parameters.\n");
        reply["error"] = "Invalid parameters";
        return;
    }
    logUnavailable("reload_connection", "the connection manager");
    reply["error"] = "Invalid parameters";
}

void OrvantaApp::remove_connection(const PObject& request, PObject&) {
    // No connection can be registered yet, so there is nothing to remove: a plain success.
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app(%d): connection #%llu is removed\n",
            static_cast<unsigned long long>(request["connection_id"].asUInt64()));
}

// ---- sessions ----------------------------------------------------------------------------

void OrvantaApp::add_session(const PObject& request, PObject& reply) {
    for (const char* key :
         {"connection_id", "session_id", "view_id", "config_path", "sync_folder"}) {
        if (!request.hasMember(key)) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): Invalid parameters.\n");
            reply["error"] = "Invalid parameters.";
            return;
        }
    }
    const unsigned long long sess_id = request["session_id"].asUInt64();
    logUnavailable("add_session", "the session registry");
    ORV_LOG(Logger::L_WARNING, kTag,
            "[WARNING] app(%d): session %llu is not added, failed to create registry entry\n",
            sess_id);
    reply["error"] = "Failed to create registry entry.";
}

void OrvantaApp::remove_session(const PObject& request, PObject& reply) {
    const unsigned long long sess_id = request["session_id"].asUInt64();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app(%d): session #%llu is removed\n", sess_id);
    // No session can be registered yet: id 0 (all sessions) removes nothing, any other id is
    // unknown.
    if (sess_id != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): invalid session %llu, stop remove\n",
                sess_id);
        reply["error"] = "Invalid session.";
    }
}

void OrvantaApp::pause_session(const PObject&, PObject&) {
    // The selection runs over registered sessions; none can be registered yet.
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): pause: no registered session selected\n");
}

void OrvantaApp::resume_session(const PObject&, PObject&) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app(%d): resume: no registered session selected\n");
}

void OrvantaApp::reload_session(const PObject& request, PObject& reply) {
    if (!request.hasMember("session_id")) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): Invalid parameter\n");
        reply["error"] = "Invalid parameter";
        return;
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app(%d): invalid session %llu, stop reload\n",
            static_cast<unsigned long long>(request["session_id"].asUInt64()));
    reply["error"] = "Invalid session.";
}
