// reload_session: applies a registered session's changed settings (read-only, rule files,
// recursive) while it stays registered.
//
// Switching to non-recursive changes what the session's workers may touch, so the workers are
// paused and the session's busy ones interrupted before anything changes, and resumed after.
// The local sub-folders then leave the sync: an item in them is deleted only when the event
// database shows the server holds that very version (same size and modification time); local
// content the server does not have stays on disk, and so do the folders that still hold it.
#include "core/black_list.h"
#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_listing.h"
#include "core/rooted_path.h"
#include "core/working_folder.h"
#include "syncd/app.h"
#include "syncd/app_session_filters.h"
#include "detect/event_manager.h"
#include "detect/extension_lists.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "detect/server_event_generator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr const char* kTag = "client_debug";

struct Listed {
    ustring name;
    FILE_TYPE type;
    uint32_t mtime;
    uint64_t size;
};

// The entries of the folder rel of the session folder local_path, "." and ".." left out, each
// looked at as itself (a link is a link). The folder is reached below the session folder
// without a link on the way. False when it cannot be listed completely: nothing is then
// derived from it.
bool listFolder(const ustring& local_path, const ustring& rel, std::vector<Listed>& out) {
    bool complete = true;
    const int rc = RootedListFolder(local_path, rel, [&](int folder_fd, const dirent& e) {
        struct stat st {};
        if (::fstatat(folder_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            complete = errno == ENOENT; // gone since the listing: it is not there
            return complete;
        }
        const FILE_TYPE type = S_ISDIR(st.st_mode)   ? FT_DIR
                               : S_ISREG(st.st_mode) ? FT_FILE
                               : S_ISLNK(st.st_mode) ? FT_SLINK
                                                     : FT_ERR;
        out.push_back({ustring(e.d_name), type, static_cast<uint32_t>(st.st_mtime),
                       S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0});
        return true;
    });
    return rc == 0 && complete;
}

// Deletes what the server holds below rel (a session path of a folder), bottom up. True when
// rel itself was removed.
bool removeSyncedTree(const ustring& local_path, const ustring& rel, FileEventDB& db) {
    std::vector<Listed> entries;
    if (!listFolder(local_path, rel, entries)) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] app_reload(%d): folders under %s is not removed\n",
                EscapeForLog(local_path + rel).c_str());
        return false;
    }
    size_t kept = 0;
    for (const Listed& e : entries) {
        const ustring child = rel + "/" + e.name;
        if (e.type == FT_DIR) {
            if (!removeSyncedTree(local_path, child, db)) {
                ++kept;
            }
            continue;
        }
        DBFileInfo row;
        const bool synced = e.type == FT_FILE && db.getEventInfo(child, row) == 1 &&
                            row.isExist != 0 && row.fileType == 0 && row.fileSize == e.size &&
                            row.fileModTime == e.mtime;
        if (!synced || RootedRemove(local_path, child) != 0) {
            ++kept; // never uploaded, changed since, or not a plain file: it stays
            continue;
        }
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app_reload(%d): removing %s%s\n",
                EscapeForLog(local_path).c_str(), EscapeForLog(child).c_str());
    }
    if (kept != 0) {
        return false;
    }
    DBFileInfo row;
    if (db.getEventInfo(rel, row) != 1 || row.fileType != 1) {
        return false; // a folder the server never had
    }
    return RootedRemove(local_path, rel) == 0;
}

// The sub-folders of the session folder, the working folder left out.
void remove_all_dir(const ustring& local_path, FileEventDB& db) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] app_reload(%d): removing all folders under %s\n",
            EscapeForLog(local_path).c_str());
    std::vector<Listed> entries;
    if (!listFolder(local_path, ustring(), entries)) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] app_reload(%d): folders under %s is not removed\n",
                EscapeForLog(local_path).c_str());
        return;
    }
    for (const Listed& e : entries) {
        if (e.type != FT_DIR || e.name == kWorkingFolderName) {
            continue;
        }
        if (!removeSyncedTree(local_path, "/" + e.name, db)) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] app_reload(%d): %s/%s keeps local content the server does not have\n",
                    EscapeForLog(local_path).c_str(), EscapeForLog(e.name).c_str());
        }
    }
}

} // namespace

void OrvantaApp::reload_session(const PObject& request, PObject& reply) {
    if (!request.hasMember("session_id")) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_reload(%d): Invalid parameter\n");
        reply["error"] = "Invalid parameter";
        return;
    }
    const uint64_t sess_id = request["session_id"].asUInt64();
    const unsigned long long id = sess_id;
    Registry::Entry entry;
    if (!isLinked() || Registry::getInstance().Find(sess_id, entry) != 1) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_reload(%d): invalid session %llu, stop reload\n",
                id);
        reply["error"] = "Invalid session.";
        return;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_reload(%d): session #%llu is reloaded, info = %s\n",
            id, request.toString().c_str());

    Worker::AbortFilter filter;
    filter.sess_id = sess_id;
    filter.sess_id_set = true;
    const bool to_flat =
        request.hasMember("recursive") && !request["recursive"].asBool() && entry.recursive;
    if (to_flat) {
        // Before anything changes: no worker may go on with (or start) an event below a folder
        // that is about to leave the sync.
        pause_worker();
        interrupt_worker(filter);
    }

    if (request.hasMember("read_only")) {
        change_permission(entry, request["read_only"].asBool());
    }
    if (request.hasMember("do_reload_filter") && request["do_reload_filter"].asBool()) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_reload(%d): reload_session with reload_filter\n");
        reload_filter(entry, reply);
    }
    if (request.hasMember("recursive")) {
        change_recursive(entry, request["recursive"].asBool());
    }
    if (request.hasMember("perm_mode")) {
        change_permission_mode(entry, PERM_SYNC_ALL); // the text is accepted, nothing changes
    }
    Registry::getInstance().Set(entry);

    if (to_flat) {
        resume_worker();
    } else {
        interrupt_worker(filter);
    }
}

void OrvantaApp::change_permission(Registry::Entry& entry, bool read_only) {
    const unsigned long long id = entry.sess_id;
    if (entry.read_only && !read_only) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] app_reload(%d): chaning permission sync of session %llu to read write\n",
                id);
        entry.read_only = false;
        Registry::getInstance().Set(entry);
        EventManager::getInstance().IssueRescan(entry.sess_id, "/", true);
    } else if (!entry.read_only && read_only) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] app_reload(%d): chaning permission sync of session %llu to read only\n",
                id);
        entry.read_only = true;
        Registry::getInstance().Set(entry);
    }
}

void OrvantaApp::change_recursive(Registry::Entry& entry, bool recursive) {
    if (entry.recursive && !recursive) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_reload(%d): switch to non-recursive\n");
        entry.recursive = false;
        Registry::getInstance().Set(entry);
        if (entry.event_db) {
            // The local removal reads the records first: they say what the server holds.
            remove_all_dir(entry.local_path, *entry.event_db);
            if (entry.event_db->rmAllFolders() != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] app_reload(%d): sub-folder records of session %llu not removed\n",
                        static_cast<unsigned long long>(entry.sess_id));
            }
        }
    } else if (!entry.recursive && recursive) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_reload(%d): switch to recursive\n");
        entry.recursive = true;
        Registry::getInstance().Set(entry);
        if (entry.event_db && entry.event_db->setSyncId(0) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] app_reload(%d): sync id of session %llu not reset\n",
                    static_cast<unsigned long long>(entry.sess_id));
        }
    }
    EventManager::getInstance().IssueRescan(entry.sess_id, "/", true);
}

void OrvantaApp::change_permission_mode(Registry::Entry&, PermissionMode) {}

void OrvantaApp::reload_filter(Registry::Entry& entry, PObject& reply) {
    const unsigned long long id = entry.sess_id;
    const ustring conf = entry.config_path + "/conf";
    const ustring black_path = conf + "/blacklist.filter";
    const ustring white_path = conf + "/whitelist.filter";
    if (!entry.black_list || entry.black_list->Load(black_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_reload(%d): failed to reload black list filter for sesion %llu\n", id);
        reply["error"] = "Failed to load black list.";
        return;
    }
    if (!entry.white_list || entry.white_list->Load(white_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_reload(%d): failed to reload white list filter for sesion %llu\n", id);
        reply["error"] = "Failed to load white list.";
        return;
    }
    if (!entry.force_hash_check_list ||
        entry.force_hash_check_list->Load(conf + "/force-hash-check-list.filter") != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_reload(%d): failed to reload force hash check list filter for sesion "
                "%llu\n",
                id);
        reply["error"] = "Failed to load force hash check list.";
        return;
    }
    uint64_t sync_id = 0;
    if (!entry.event_db || entry.event_db->getSyncId(sync_id) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_reload(%d): Failed to get sync_id for session %llu\n", id);
        reply["error"] = "Failed to get current sync_id.";
        return;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] app_reload(%d): Reload session (%llu), current sync_id [%llu]\n", id,
            static_cast<unsigned long long>(sync_id));
    if (ReconcileSessionFilters(entry.sess_id, sync_id, black_path, white_path, entry.local_path,
                                true) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_reload(%d): failed to reload_filter for sess (%llu)\n", id);
        reply["error"] = "Failed to reload filter.";
        return;
    }
    reload_local_events(entry);
}

void OrvantaApp::reload_local_events(Registry::Entry& entry) {
    const unsigned long long id = entry.sess_id;
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] app_reload(%d): reload local filtered events from database for session "
            "'%llu'\n",
            id);
    std::set<FilterLocalEvent> held;
    if (FilterDB::getInstance().dumpLocalFilteredEvent(entry.sess_id, held) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] app_reload(%d): failed to dump resume items for session '%llu'... \n",
                id);
        return;
    }
    for (const FilterLocalEvent& item : held) {
        if (PushEvent(entry, item) < 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] app_reload(%d): held-back item '%s' not queued\n",
                    EscapeForLog(item.path).c_str());
        }
    }
}
