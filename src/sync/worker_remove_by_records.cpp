// A folder removal the server refused because something below it is newer, settled item by item
// from the records. The rule: an edit made elsewhere wins over this deletion, file by file.
//   - Every recorded item at and below the folder goes to the server as a removal with its own
//     record's ids, contents before their folder, so the server removes it only while its
//     version (and everything below it) is still the one recorded here.
//   - A file the server refuses was changed there after our record: its record goes and it is
//     downloaded anew. A folder the server refuses holds something newer: its record stays and
//     it is downloaded, which makes it here again for what comes down into it.
//   - What the server holds and we never recorded (added there meanwhile) is never touched by
//     these removals; it arrives as the server's own change.
// Nothing the user wrote can be lost: the server judges every removal by the ids sent, and an
// item that is here again stops the work, leaving it and what is above it to its own events.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/session_path.h"
#include "detect/file_event_db.h"
#include "detect/file_list.h"
#include "sync/worker_server_codes.h"
#include "wire/requests/request_envelope.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kTag = "worker_debug";

// Whether one of the kept items lies below folder.
bool keptBelow(const std::vector<std::string>& kept, const std::string& folder) {
    return std::any_of(kept.begin(), kept.end(), [&folder](const std::string& k) {
        return k != folder && IsAtOrBelow(k, folder);
    });
}

} // namespace

int Worker::RecordedItemHere(const ustring& path, bool is_dir) const {
    struct stat st {};
    const int rc = RootedStat(context.root_entry.local_path, path, st);
    if (rc == -ENOENT || rc == -ENOTDIR || rc == -ELOOP) {
        return 0; // missing, or a file or a link (never followed) where a folder on the way was
    }
    if (rc != 0) {
        return rc;
    }
    // A link or a special file at the path is neither: nothing synced is there.
    return (is_dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) ? 1 : 0;
}

int Worker::RemoveByRecords(const ustring& path) {
    const std::string shown = EscapeForLog(path);
    if (path.empty() || path == "/") {
        // The session folder is never removed; a lost one stops the session elsewhere.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RemoveByRecords: the session folder is not removed\n");
        return ERR_SYS;
    }
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): RemoveByRecords: missing databasehandle\n");
        return ERR_SYS;
    }
    StringBuffer names;
    FileList below(names);
    if (db->getFileList(&below, path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RemoveByRecords: cannot list the records below '%s'\n",
                shown.c_str());
        return ERR_SYS;
    }
    // The list's reverse order puts a folder after everything below it; the folder itself last.
    std::vector<std::pair<ustring, bool>> items;
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        items.emplace_back(ustring(path.str() + it->path.str()), it->is_dir());
    }
    items.emplace_back(path, true);
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): RemoveByRecords: '%s' is newer below on the server; %zu recorded "
            "items go one by one, what changed there stays and comes down\n",
            shown.c_str(), items.size());

    size_t removed = 0;
    size_t kept = 0;
    std::vector<std::string> kept_paths; // items that stay on the server, to come down
    for (const auto& [item, is_dir] : items) {
        const std::string item_shown = EscapeForLog(item);
        if (m_abort.isSet()) {
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTE] worker(%d): RemoveByRecords: interrupted at '%s'\n", item_shown.c_str());
            return ERR_INT;
        }
        DBFileInfo record;
        const int found = db->getEventInfo(item, record);
        if (found < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): RemoveByRecords: cannot read the record of '%s'\n",
                    item_shown.c_str());
            return ERR_SYS;
        }
        if (found == 0) {
            continue; // forgotten meanwhile (a retry after a partial run)
        }
        const bool recorded_dir = record.fileType != 0;
        const int here = RecordedItemHere(item, recorded_dir);
        if (here < 0) {
            // Design rule: what cannot be seen is never taken for removed.
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): RemoveByRecords: cannot tell whether '%s' is here (%s); "
                    "nothing more is removed\n",
                    item_shown.c_str(), std::strerror(-here));
            return ERR_SYS;
        }
        if (here == 1) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): RemoveByRecords: '%s' is here again; it and what is above "
                    "it are left to their own events\n",
                    item_shown.c_str());
            return ERR_OK;
        }
        uint32_t code = 0;
        if (const int rc = SendRemoval(item, record, code); rc < 0) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): RemoveByRecords: failed to remove '%s'. %s.\n",
                    item_shown.c_str(), GetErrorString(rc));
            return rc;
        }
        if (code == 0 || code == SPROTO_ERR_REMOVE_NOFILE) {
            if (RemoveDatabaseInfo(item) != 0) {
                return ERR_SYS;
            }
            if (item == context.current_event.m_path) {
                context.database_record = DBFileInfo(); // the caller goes on without it
            }
            ++removed;
            continue;
        }
        if (code != SPROTO_ERR_REMOVE_MODIFIED) {
            const int e = worker_codes::ProtoResp2ErrorCode(code);
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): RemoveByRecords: Failed to remove '%s'. %s\n",
                    item_shown.c_str(), GetErrorString(e));
            return e;
        }
        if (recorded_dir && !keptBelow(kept_paths, item.str())) {
            // Nothing recorded below it is kept: what is newer there is not recorded here (an
            // upload of ours whose reply a kill lost, or another client's item the pull brings,
            // making the folder again). Fetched now, the folder would stand here empty after
            // the pull took our own item for removed; its row stays, and the removal of the
            // last item below it takes it (RemoveRecordedItem).
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): RemoveByRecords: '%s' holds on the server what is not "
                    "recorded here; it is not made again, the pull tells what it holds\n",
                    item_shown.c_str());
            if (item == context.current_event.m_path) {
                context.folder_left_to_pull = true; // nor by the folder's own follow-up
            }
            continue;
        }
        ++kept;
        kept_paths.push_back(item.str());
        if (!recorded_dir) {
            // Changed there after our record: a fresh download, not a patch of what is gone.
            if (RemoveDatabaseInfo(item) != 0) {
                return ERR_SYS;
            }
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): RemoveByRecords: '%s' is newer on the server; it stays and "
                "comes down\n",
                item_shown.c_str());
        (void)PushDownloadEvent(item, recorded_dir);
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): RemoveByRecords: '%s' settled: %zu removed on the server, %zu "
            "newer there kept\n",
            shown.c_str(), removed, kept);
    if (kept == 0) {
        notify_event_type = NOTIFY_CLIENT_REMOVE;
    }
    return ERR_OK;
}
