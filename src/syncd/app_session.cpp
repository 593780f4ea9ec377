// The session actions: add_session refuses a folder whose recorded medium is missing, prepares a
// session's folders, databases and rule lists, watches its folder and registers it paused; pause,
// resume and remove_session select among the registered sessions. Every one needs the task array
// (the detector and the syncer take part), so before link and after unlink each answers with an
// error and changes nothing.
#include "core/black_list.h"
#include "core/data_folder.h"
#include "core/error_codes.h"
#include "core/file_op.h"
#include "core/folder_state.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/rule_file.h"
#include "core/working_folder.h"
#include "daemon/session_health.h"
#include "detect/detector.h"
#include "detect/event_manager.h"
#include "detect/extension_lists.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "detect/folder_medium.h"
#include "detect/session_folder_facts.h"
#include "sync/progress_cache.h"
#include "sync/syncer.h"
#include "syncd/app.h"
#include "syncd/app_session_filters.h"
#include "syncd/session_folder_check.h"
#include "syncd/session_folder_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kTag = "client_debug";

PermissionMode GetPermissionMode(const ustring& text) {
    if (text == "sync-all") {
        return PERM_SYNC_ALL;
    }
    if (text == "domain-only") {
        return PERM_SYNC_DOMAIN_ONLY;
    }
    return PERM_SYNC_EXEC_BIT_ONLY;
}

bool is_dir(const ustring& path) {
    FILE_INFO info;
    return FSStat(path, info) == 0 && info.type == FT_DIR;
}

// The selection of pause and resume: a session is selected by a present session_id that is 0
// or its id, or a present connection_id that is 0 or its connection.
struct Selection {
    Worker::AbortFilter filter;
    bool selects(const Registry::Entry& e) const {
        return (filter.sess_id_set && (filter.sess_id == 0 || filter.sess_id == e.sess_id)) ||
               (filter.conn_id_set && (filter.conn_id == 0 || filter.conn_id == e.conn_id));
    }
};

Selection readSelection(const PObject& request) {
    Selection s;
    s.filter.sess_id_set = request.hasMember("session_id");
    s.filter.sess_id = request["session_id"].asUInt64();
    s.filter.conn_id_set = request.hasMember("connection_id");
    s.filter.conn_id = request["connection_id"].asUInt64();
    return s;
}

// The pin of a session folder being added (rooted_path.h): let go again unless the session is
// registered in the end.
class FolderPin {
public:
    explicit FolderPin(ustring path) : m_path(std::move(path)) {}
    ~FolderPin() {
        if (!m_kept) {
            UnpinRoot(m_path);
        }
    }
    FolderPin(const FolderPin&) = delete;
    FolderPin& operator=(const FolderPin&) = delete;
    void keep() { m_kept = true; }

private:
    ustring m_path;
    bool m_kept = false;
};

// Records the pinned session folder's identity (see syncd/session_folder_identity.h) as the one
// the rows describe: FileEventDB::takeSessionFolder's answer, or -1 (logged) when the folder
// cannot be opened as the pinned one.
int takeSessionFolder(FileEventDB& db, const ustring& local_path) {
    const int fd = RootedOpenRoot(local_path, O_RDONLY | O_DIRECTORY);
    std::string id;
    const int err = fd < 0 ? -fd : SessionFolderIdentity(fd, id);
    if (fd >= 0) {
        ::close(fd);
    }
    if (err != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_session(%d): cannot look at '%s': %s\n",
                EscapeForLog(local_path).c_str(), std::strerror(err));
        return -1;
    }
    return db.takeSessionFolder(id, local_path);
}

} // namespace

bool OrvantaApp::requireLinked(const char* action, const char* error, PObject& reply) {
    if (isLinked()) {
        return true;
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_session(%d): %s before link: nothing is changed\n",
            action);
    reply["error"] = error;
    return false;
}

void OrvantaApp::add_session(const PObject& request, PObject& reply) {
    for (const char* key :
         {"connection_id", "session_id", "view_id", "config_path", "sync_folder"}) {
        if (!request.hasMember(key)) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_session(%d): Invalid parameters.\n");
            reply["error"] = "Invalid parameters.";
            return;
        }
    }
    const uint64_t sess_id = request["session_id"].asUInt64();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_session(%d): session #%llu is added, info = %s\n",
            static_cast<unsigned long long>(sess_id), request.toString().c_str());

    PObject record;
    record["conn_id"] = request["connection_id"].asUInt64();
    record["sess_id"] = sess_id;
    record["view_id"] = request["view_id"].asUInt64();
    record["config_path"] = request["config_path"].asString();
    record["local_path"] = request["sync_folder"].asString();
    record["node_id"] = request["view_id"].asUInt64();
    record["recursive"] = true;
    record["remote_path"] = "/";
    record["sync_mode"] = false;
    record["read_only"] = false;
    record["perm_mode"] = "sync-all";
    if (request.hasMember("node_id")) {
        record["node_id"] = request["node_id"].asUInt64();
    }
    if (request.hasMember("recursive")) {
        record["recursive"] = request["recursive"].asBool();
    }
    if (request.hasMember("remote_path")) {
        record["remote_path"] = request["remote_path"].asString();
    }
    if (request.hasMember("sync_mode")) {
        record["sync_mode"] = request["sync_mode"].asBool();
    }
    if (request.hasMember("read_only")) {
        record["read_only"] = request["read_only"].asBool();
    }
    if (request.hasMember("perm_mode")) {
        record["perm_mode"] = request["perm_mode"].asString();
    }

    if (!session_folder_allowed(record)) {
        reply["error"] = "Failed to create registry entry.";
        return;
    }
    if (!session_medium_present(record, reply)) {
        return;
    }
    if (create_registry_entry(record) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] app_session(%d): session %llu is not added, failed to create registry "
                "entry\n",
                static_cast<unsigned long long>(sess_id));
        reply["error"] = "Failed to create registry entry.";
    }
}

bool OrvantaApp::session_folder_allowed(const PObject& record) {
    const uint64_t sess_id = record["sess_id"].asUInt64();
    const ustring local_path = record["local_path"].asString();
    SessionFolderLimits limits;
    limits.data_folder = dataFolderPath().str();
    for (const ustring& own :
         {m_settings.getPidFilePath(), m_settings.getLogFilePath(),
          m_settings.getLogLevelFilePath(), m_settings.getFStatDbPath(),
          m_settings.getFilterDbPath(), m_settings.getHistoryDbPath(),
          m_settings.getSystemFilterPath(), record["config_path"].asString()}) {
        limits.own_paths.push_back(own.str());
    }
    std::vector<Registry::Entry> sessions;
    Registry::getInstance().GetAll(sessions);
    for (const Registry::Entry& other : sessions) {
        // The session itself, added again, is refused as such further on.
        if (other.sess_id != sess_id) {
            limits.sessions.push_back({other.sess_id, other.local_path.str()});
        }
    }
    const std::string why = SessionFolderRefusal(local_path.str(), limits);
    if (why.empty()) {
        return true;
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] app_session(%d): session %llu is not added: its folder '%s' %s; nothing is "
            "created there\n",
            static_cast<unsigned long long>(sess_id), EscapeForLog(local_path).c_str(),
            why.c_str());
    return false;
}

// A folder recorded as a medium of its own (a disk mounted there) that lies on its parent's disk
// now is the bare mount folder: what it holds (an older copy left underneath, anything written
// there) is not the share's folder, and its absences are not removals. Judged before anything
// of the session exists: no watch reads it, no rescan compares it, no pull fetches onto it and
// no worker sends from it, however often the session is offered. Added again once the medium is
// back, the session goes on as ever.
bool OrvantaApp::session_medium_present(const PObject& record, PObject& reply) {
    const unsigned long long id = record["sess_id"].asUInt64();
    const ustring local_path = record["local_path"].asString();
    const ustring db_path = record["config_path"].asString() + "/db/event-db.sqlite";
    FILE_INFO info;
    if (FSStat(db_path, info) != 0 || info.type != FT_FILE) {
        return true; // a new session: nothing recorded of its folder yet
    }
    FileEventDB db;
    if (db.initialize(db_path) != 0) {
        // Logged there; the session's own opening of it fails the same way.
        return true;
    }
    const SessionFolderFacts facts = ReadSessionFolderFacts(&db, local_path.str());
    if (JudgeSessionFolder(facts) != SessionFolderVerdict::kMediumMissing) {
        return true;
    }
    const ustring reason = FolderLossReason(FolderLoss::kMediumMissing, local_path);
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] app_session(%d): session %llu is not added: its folder '%s' lies on its "
            "parent's disk, not on the medium recorded for it (%s); nothing in it is read, "
            "fetched onto or sent until the medium is back\n",
            id, EscapeForLog(local_path).c_str(), reason.c_str());
    reply["error"] = reason;
    reply["error_type"] = static_cast<int32_t>(ERR_SYNCFOLDER_MISS);
    reply[kFolderStateKey] = kFolderMediumMissing;
    return false;
}

int OrvantaApp::create_registry_entry(const PObject& record) {
    const uint64_t sess_id = record["sess_id"].asUInt64();
    const unsigned long long id = sess_id;
    Detector* watcher = detector();
    Syncer* first_rescan = syncer();
    if (watcher == nullptr || first_rescan == nullptr) {
        // No task array: nothing would watch the folder or start its first rescan.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): session %llu cannot be added before link\n", id);
        return -1;
    }
    Registry::Entry existing;
    if (Registry::getInstance().Find(sess_id, existing) == 1) {
        // Registering it again would replace the entry the tasks use, and a second watch would
        // leave the first one behind.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_session(%d): session %llu is already added\n",
                id);
        return -1;
    }

    auto event_db = std::make_shared<FileEventDB>();
    auto black_list = std::make_shared<BlackList2>();
    auto white_list = std::make_shared<WhiteListCpp>();
    auto force_list = std::make_shared<ForceHashCheckListCpp>();

    const ustring config_path = record["config_path"].asString();
    const ustring local_path = record["local_path"].asString();
    const ustring remote_path = record["remote_path"].asString();
    const ustring db_dir = config_path + "/db";
    const ustring conf_dir = config_path + "/conf";
    const ustring black_path = conf_dir + "/blacklist.filter";
    const ustring white_path = conf_dir + "/whitelist.filter";
    const ustring force_path = conf_dir + "/force-hash-check-list.filter";

    // The folder as it is now is the session's: whatever is put in its place later (a link, a
    // folder moved there) is never followed, until the session is added again.
    if (const int rc = PinRoot(local_path); rc != 0) {
        if (rc == -ELOOP || rc == -ENOTDIR) {
            // A link or a file: the same line as the folder check of the session's environment.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] app_session(%d): local watch folder (%s) is not a directory\n",
                    EscapeForLog(local_path).c_str());
        } else {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] app_session(%d): session %llu is not added: its folder '%s' cannot "
                    "be taken as a folder: %s\n",
                    id, EscapeForLog(local_path).c_str(), std::strerror(-rc));
        }
        return -1;
    }
    FolderPin pin(local_path);
    if (create_session_environment(local_path, config_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to initiailize session environment for sesion "
                "%llu\n",
                id);
        return -1;
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] app_session(%d): session environment of session %llu is done\n", id);
    if (event_db->initialize(db_dir + "/event-db.sqlite") != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to initiailize event database for session "
                "%llu\n",
                id);
        return -1;
    }
    // Another folder in the place of the one the rows describe (a copy put there, a folder
    // restored from a backup): what the share changed while the session was held lies before
    // the pulled position, and its events went with the session. The share is pulled from the
    // start and compared in full. Nobody edited what the folder shows: the first rescan judges
    // it as revealed (a file that differs from the share is fetched, the folder's bytes kept
    // beside it under a conflict name), never as the person's edits sent over the share.
    if (const int taken = takeSessionFolder(*event_db, local_path); taken < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): session %llu is not added: its folder's identity "
                "cannot be recorded\n",
                id);
        return -1;
    } else if (taken == 1) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTICE] app_session(%d): the folder '%s' of session %llu is not the one its "
                "records were written for: the share is compared with it in full, and where "
                "they differ the share's version stands and the folder's is kept under a "
                "conflict name\n",
                EscapeForLog(local_path).c_str(), id);
    }
    if (event_db->resetRecycleBin() != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to resetRecycleBin table for session %llu\n", id);
        return -1;
    }
    if (black_list->Load(black_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to load black list filter for session %llu "
                "'%s'\n",
                id, EscapeForLog(black_path).c_str());
        return -1;
    }
    if (white_list->Load(white_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to load white list filter for session %llu "
                "'%s'\n",
                id, EscapeForLog(white_path).c_str());
        return -1;
    }
    if (force_list->Load(force_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to load force hash check filter for session "
                "%llu\n",
                id);
        return -1;
    }
    Registry::Entry entry;
    entry.conn_id = record["conn_id"].asUInt64();
    entry.sess_id = sess_id;
    entry.view_id = record["view_id"].asUInt64();
    entry.node_id = record["node_id"].asUInt64();
    entry.recursive = record["recursive"].asBool();
    entry.local_path = local_path;
    entry.remote_path = remote_path;
    entry.config_path = config_path;
    entry.read_only = record["read_only"].asBool();
    entry.perm_mode = GetPermissionMode(record["perm_mode"].asString());
    entry.pause = true;
    entry.isMSDOS = IsMSDOS(local_path);
    entry.recycle_time = 0;
    entry.black_list = black_list;
    entry.white_list = white_list;
    entry.event_db = event_db;
    entry.force_hash_check_list = force_list;
    Registry::getInstance().Set(entry);
    pin.keep();
    // Registered and paused from here on, whatever follows; nothing of it has been seen yet.
    SessionHealth::getInstance().Added(sess_id);
    if (white_list->IsEmpty()) {
        // Only the extensions the white list names are synced: an empty one makes a session
        // that quietly does nothing.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] app_session(%d): the white list of session %llu names no extension: "
                "no file will be synced ('%s'; white_ext = \"*\" admits every file)\n",
                id, EscapeForLog(white_path).c_str());
    }

    // A failure of these leaves the session registered and watched, but without its first
    // rescan.
    const bool rescan_due = [&] {
        uint64_t sync_id = 0;
        if (event_db->getSyncId(sync_id) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] app_session(%d): Failed to get sync_id for session %llu\n", id);
            return false;
        }
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] app_session(%d): reload_filter for session '%llu', current sync_id "
                "[%llu]\n",
                id, static_cast<unsigned long long>(sync_id));
        if (ReconcileSessionFilters(sess_id, sync_id, black_path, white_path, local_path, false) !=
            0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] app_session(%d): failed to reload_filter for session '%llu'.\n", id);
            return false;
        }
        if (load_resume_condition(sess_id) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] app_session(%d): Failed to load_resume_condition for session "
                    "'%llu'.\n",
                    id);
            return false;
        }
        return true;
    }();
    const bool merge = !record["sync_mode"].asBool();
    if (rescan_due) {
        // Wanted from now on, though the syncer hears of it only once the watch is in place:
        // the session is not up to date before that rescan has run, and what the start's pull
        // finds missing meanwhile is judged as that rescan will judge it.
        SessionHealth::getInstance().NoteRescanWanted(sess_id, merge);
    }
    // Watching a large tree takes long (a watch per folder: seconds for tens of thousands),
    // and every other control request and status poll would wait behind it: it goes on after
    // the reply, and the first rescan, which catches what changed before every folder was
    // watched, is asked for once the watch is in place. The syncer outlives the call: every
    // task is stopped, the detector's pending requests answered, and its thread joined before
    // any task is destroyed.
    const ustring setting = record.toString();
    watcher->AddWatchInBackground(
        local_path, sess_id,
        [first_rescan, sess_id, merge, rescan_due, local_path, setting](int result) {
            if (result < 0) {
                // The first rescan still runs: it finds a folder that went, and without a
                // complete watch it is what syncs the folder's present state.
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] app_session(%d): Failed to add watch for session %llu at '%s'\n",
                        static_cast<unsigned long long>(sess_id), EscapeForLog(local_path).c_str());
            }
            Registry::Entry still;
            const bool present = Registry::getInstance().Find(sess_id, still) == 1;
            if (result >= 0 && present && still.event_db) {
                // What downloads record from now on is placed under the watch: its removal is
                // reported, never taken for one made while the daemon was down.
                still.event_db->markWatched();
            }
            if (!rescan_due || !present) {
                return; // removed meanwhile: nothing to rescan
            }
            first_rescan->AddRescanEvent(sess_id, merge);
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] app_session(%d): Folder '%s' is ready (setting: %s)\n",
                    EscapeForLog(local_path).c_str(), setting.c_str());
        });
    return 0;
}

int OrvantaApp::create_session_environment(const ustring& local_path, const ustring& config_path) {
    if (!IsValidSyncFolder(local_path)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): local watch folder (%s) is not a directory\n",
                EscapeForLog(local_path).c_str());
        return -1;
    }
    if (!is_dir(config_path)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): local config folder (%s) is not a directory\n",
                EscapeForLog(config_path).c_str());
        return -1;
    }
    int rc = RootedMakeFolder(config_path, "db/sign", 0700, true);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to create signature directory at %s/db/sign: "
                "%s.\n",
                EscapeForLog(config_path).c_str(), std::strerror(-rc));
        return -1;
    }
    // The working folder starts empty: whatever an earlier run left in it goes. It lies below
    // the session folder, where anyone may have put a link: a link there is removed as itself,
    // never followed.
    rc = RootedRemove(local_path, kWorkingFolderPath);
    if (rc == 0) {
        rc = RootedMakeFolder(local_path, kWorkingFolderPath, 0700, false);
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to create working directory at %s%s: %s.\n",
                EscapeForLog(local_path).c_str(), kWorkingFolderPath, std::strerror(-rc));
        return -1;
    }
    rc = RootedMakeFolder(local_path, kRecycleFolderPath, 0700, false);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to create recycle bin directory at %s%s: %s.\n",
                EscapeForLog(local_path).c_str(), kRecycleFolderPath, std::strerror(-rc));
        return -1;
    }
    return 0;
}

int OrvantaApp::load_resume_condition(uint64_t sess_id) {
    std::vector<std::pair<uint64_t, ResumeCondition>> list;
    if (FilterDB::getInstance().getResumeConditionsBySession(sess_id, list) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to get resume condition for session '%llu'\n",
                static_cast<unsigned long long>(sess_id));
        return -1;
    }
    for (const auto& [row_id, condition] : list) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] app_session(%d): Add row_id '%llu' to progress_cache.\n",
                static_cast<unsigned long long>(row_id));
        ProgressCache::getInstance().addProgressEntry(row_id, condition);
    }
    return 0;
}

void OrvantaApp::remove_session(const PObject& request, PObject& reply) {
    const uint64_t sess_id = request["session_id"].asUInt64();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_session(%d): session #%llu is removed\n",
            static_cast<unsigned long long>(sess_id));
    if (!requireLinked("remove_session", "Invalid session.", reply)) {
        return;
    }
    Worker::AbortFilter filter;
    filter.sess_id = sess_id;
    filter.sess_id_set = true;
    pause_worker();
    interrupt_worker(filter);
    if (sess_id != 0) {
        remove_one_session(sess_id, reply);
    } else {
        Registry::Entry next;
        while (Registry::getInstance().FindNext(0, next) == 1) {
            remove_one_session(next.sess_id, reply);
        }
    }
    resume_worker();
}

void OrvantaApp::remove_one_session(uint64_t sess_id, PObject& reply) {
    const unsigned long long id = sess_id;
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_session(%d): remove_one_session '%llu'.\n", id);
    Registry::Entry entry;
    if (Registry::getInstance().Find(sess_id, entry) != 1) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_session(%d): invalid session %llu, stop remove\n",
                id);
        reply["error"] = "Invalid session.";
        return;
    }
    Registry::getInstance().Clear(sess_id);
    UnpinRoot(entry.local_path);
    SessionHealth::getInstance().Removed(sess_id);
    if (Detector* watcher = detector()) {
        watcher->RemoveWatch(sess_id);
    }
    // Its queued events would otherwise wait for a session that no task will serve again.
    EventManager::getInstance().RemoveSession(sess_id);
    // Their records lie past the stored sync id only: a session added again pulls them anew.
    if (Syncer* puller = syncer()) {
        puller->ForgetSession(sess_id);
    }
    // Every pending resume condition of the session goes, not only the first.
    bool removed = false;
    while (ProgressCache::getInstance().rmProgressEntryBySessionId(sess_id) == 0) {
        removed = true;
    }
    if (removed) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] app_session(%d): Remove session %llu from Progress Cache\n", id);
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_session(%d): session '%llu' is removed.\n", id);
}

void OrvantaApp::pause_session(const PObject& request, PObject& reply) {
    if (!requireLinked("pause", "Not linked", reply)) {
        return;
    }
    const Selection selection = readSelection(request);
    pause_worker();
    interrupt_worker(selection.filter);
    std::vector<Registry::Entry> all;
    Registry::getInstance().GetAll(all);
    for (Registry::Entry& entry : all) {
        if (selection.selects(entry)) {
            entry.pause = true;
            Registry::getInstance().Set(entry);
        }
    }
    resume_worker();
}

void OrvantaApp::resume_session(const PObject& request, PObject& reply) {
    if (!requireLinked("resume", "Not linked", reply)) {
        return;
    }
    const Selection selection = readSelection(request);
    std::vector<Registry::Entry> all;
    Registry::getInstance().GetAll(all);
    for (Registry::Entry& entry : all) {
        if (selection.selects(entry)) {
            if (entry.pause) {
                // What changed while it was paused is known only after its next pull; a hold
                // ends, since the user asks for a try now.
                SessionHealth::getInstance().Resumed(entry.sess_id);
            }
            entry.pause = false;
            Registry::getInstance().Set(entry);
        }
    }
}
