// Download conflicts: the basis (the row of the last sync), the local item as it is now and the
// incoming version are compared before anything replaces the local item, and again when the
// new content could not be made. A local change is never overwritten: it is moved aside to a
// conflict name (no-replace) or, when it already is the incoming version, kept as that.
#include "sync/worker.h"

#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "detect/file_event_db.h"
#include "sync/conflict_name.h"
#include "sync/dir_walk.h"
#include "sync/worker_files.h"
#include "wire/connection_info.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

namespace {

const char* const kTag = "worker_debug";

// Walks a local folder that a download is about to replace by a file and tells whether all of
// it is what the server had: every item recorded with its kind, every file holding its
// recorded content (the weak check). Anything else (never synced, edited, or not seen in full) keeps the folder.
struct TypeJumpSurvey {
    FileEventDB* db = nullptr;
    Worker* worker = nullptr;
    ustring root;
    bool clean = true;
    ustring first; // the first item that keeps the folder, for the log

    void keep(const ustring& rel) {
        if (clean) {
            first = rel;
        }
        clean = false;
    }
    bool recorded(const ustring& rel, int file_type, DBFileInfo& row) {
        return db->getEventInfo(rel, row) == 1 && row.isExist != 0 && row.syncID != 0 &&
               row.fileType == file_type;
    }
    bool enter(const ustring& rel, const WalkItem&) {
        DBFileInfo row;
        if (!recorded(rel, 1, row)) {
            keep(rel);
        }
        return clean; // one reason is enough: no need to look further
    }
    void leave(const ustring&, const WalkItem&) {}
    void file(const ustring& rel, const WalkItem& item) {
        DBFileInfo row;
        if (!recorded(rel, 0, row)) {
            keep(rel);
            return;
        }
        if (!worker->HoldsRecordedContent(rel, item.mtime, item.size, row)) {
            keep(rel);
        }
    }
    void unseen(const ustring& rel, int) { keep(rel); }
};

} // namespace

int Worker::TestDownloadConflict(const FILE_INFO& local_info, const DBFileInfo& db_info,
                                 const PObject& response, const ustring* known_md4) {
    const bool incoming_dir = response["is_dir"].asBool();
    const uint64_t incoming_size = response["file"]["size"].asUInt64();
    const ustring incoming_hash = response["file"]["hash"].asString();
    const bool basis = db_info.syncID != 0;
    const std::string shown = EscapeForLog(GetFullPath());

    // The local file's MD4, computed at most once and only when a step needs it.
    ustring md4;
    bool have_md4 = false;
    auto localMD4 = [&]() -> bool {
        if (!have_md4 && known_md4 != nullptr) {
            md4 = *known_md4;
            have_md4 = true;
        }
        if (!have_md4) {
            if (CalculateMD4(GetFullPath(), md4) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): CheckBasisFile: Failed to calculate checksum for "
                        "basis file\n");
                return false;
            }
            have_md4 = true;
        }
        return true;
    };

    // A copy a mount change revealed (the one a mount hid underneath, or the disk's, seen again)
    // that holds content the share had at this path when the change hid it: not the user's
    // edit, so it is replaced without a conflict copy. Only content the share never had is kept
    // under a conflict name.
    const auto hiddenByMount = [&]() {
        FileEventDB* db = GetEventDatabase();
        if (incoming_dir || local_info.type != FT_FILE || db == nullptr || !localMD4() ||
            db->hiddenByMount(context.current_event.m_path, md4) != 1) {
            return false;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CheckBasisFile: '%s' holds a version the share had there "
                "before a mount change hid it; it is replaced\n",
                shown.c_str());
        return true;
    };

    // A file that holds what a download placed there before a kill lost its row (none, or the
    // previous version's; worker_placing.cpp): a version of the server's, not the person's, so
    // it is replaced without a conflict copy.
    const auto placedBefore = [&]() {
        const ustring& rel = context.current_event.m_path;
        FileEventDB::Placing placing;
        const ustring* known = have_md4 ? &md4 : nullptr;
        if (incoming_dir || local_info.type != FT_FILE || PlacingAt(rel, placing) != 1 ||
            PlacedVersionAt(rel, local_info.size, placing, ustring(), known) != 1) {
            return false;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CheckBasisFile: '%s' was placed for the server's version "
                "before a kill lost its row; it is replaced\n",
                shown.c_str());
        return true;
    };

    bool changed = false;
    if (!basis) {
        if (!local_info.isExist) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): CheckBasisFile: Basis is not changed (vanish).\n");
            return DL_NO_CONFLICT;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CheckBasisFile: Basis does not appear in database.\n");
        changed = true;
    } else if (!local_info.isExist) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): CheckBasisFile: Basis file vanished.\n");
        return DL_BASIS_VANISHED;
    } else if (local_info.type == FT_DIR) {
        if (db_info.fileType == 1) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): CheckBasisFile: Basis file is unchanged (dir)\n");
            return DL_NO_CONFLICT;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CheckBasisFile: Basis file appears as FILE in database, but "
                "now it is a directory\n");
        changed = true;
    } else if (db_info.fileType == 1) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CheckBasisFile: Basis appears as DIR in database, but now it "
                "is a file\n");
        changed = true;
    } else if (local_info.size != db_info.fileSize) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CheckBasisFile: Basis file is modified (size not match) \n");
        changed = true;
    } else if (local_info.type != FT_FILE) {
        // A link (or anything else) put where a file was synced is the user's doing, whatever
        // its size: it is kept under a conflict name rather than silently replaced.
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CheckBasisFile: '%s' is no longer a regular file\n",
                shown.c_str());
        changed = true;
    } else {
        if (!localMD4()) {
            return DL_CHECKSUM_FAILED;
        }
        if (md4 == db_info.fileCheckSum) {
            return DL_NO_CONFLICT;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CheckBasisFile: Basis file is locally modified\n");
    }

    if (changed) {
        if (local_info.type == FT_DIR) {
            return incoming_dir ? DL_SAME_AS_INCOMING : DL_CONFLICT;
        }
        if (incoming_dir || local_info.size != incoming_size || local_info.type != FT_FILE) {
            return hiddenByMount() || placedBefore() ? DL_NO_CONFLICT : DL_CONFLICT;
        }
        if (!localMD4()) {
            return DL_CHECKSUM_FAILED;
        }
        if (basis && md4 != db_info.fileCheckSum) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): CheckBasisFile: Basis file is locally modified\n");
        }
    }

    // "compare": a regular local file whose content is not the basis.
    if (incoming_dir) {
        return DL_CONFLICT;
    }
    if (md4 == incoming_hash) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CheckBasisFile: Basis file is the same as the remote file, we "
                "are done.\n");
        return DL_SAME_AS_INCOMING;
    }
    return hiddenByMount() || placedBefore() ? DL_NO_CONFLICT : DL_CONFLICT;
}

int Worker::HandleDownloadConflict(const PObject& response) {
    LocalSeen seen;
    return SettleDownloadConflict(response, seen);
}

int Worker::SettleDownloadConflict(const PObject& response, LocalSeen& seen) {
    seen = LocalSeen();
    const ustring& root = context.root_entry.local_path;
    const ustring& rel = context.current_event.m_path;
    const std::string shown = EscapeForLog(GetFullPath());

    // Taken before the test reads anything, so that a change made while it runs shows too.
    struct stat st {};
    const int rc = RootedStat(root, rel, st);
    if (rc == -ENOENT || rc == -ENAMETOOLONG) {
        return 0; // nothing is there (nothing can be, under a name too long for the disk)
    }
    if (rc == -EXDEV || rc == -EINVAL) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): HandleDownloadConflict: '%s' is not a path below the session "
                "folder; refused\n",
                shown.c_str());
        return ERR_PROTO;
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): HandleDownloadConflict: stat(%s): %s\n",
                shown.c_str(), std::strerror(-rc));
        return ERR_SYS;
    }
    LocalSeen before;
    before.present = true;
    before.stamp = ItemStamp::of(st);

    FILE_INFO local;
    if (GetFilesystemInfo(local) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): HandleDownloadConflict: cannot read the status of '%s'\n",
                shown.c_str());
        return ERR_SYS;
    }
    if (!local.isExist) {
        return 0;
    }
    const DBFileInfo basis = context.database_record;
    // A basis hashed beside its patch needs no second read while it is as it was then.
    ustring digest;
    const bool digested = m_basis_digest.digestFor(st, digest);
    if (digested) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): HandleDownloadConflict: '%s' is unchanged since it was hashed "
                "beside the patch\n",
                shown.c_str());
    }
    const int r = TestDownloadConflict(local, basis, response, digested ? &digest : nullptr);
    if (r < 0) {
        return r;
    }
    const ustring computer = GetConnectionInfo().computer_name;
    if (r == DL_CONFLICT) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): Worker (%d): HandleDownloadConflict: conflict occurs, "
                "resolve conflict first\n",
                GetId());
        const int renamed = ConflictRename(root, rel, computer, "Conflict");
        CrashPoint("conflict-renamed");
        return renamed == 0 ? 0 : ERR_SYS;
    }
    if (r == DL_SAME_AS_INCOMING || r == DL_BASIS_VANISHED) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): Worker (%d): HandleDownloadConflict: no conflict, keep "
                "going\n",
                GetId());
        seen = before;
        return 0;
    }

    const bool incoming_dir = response["is_dir"].asBool();
    const bool type_jump =
        (!incoming_dir && local.type == FT_DIR) || (incoming_dir && local.type == FT_FILE);
    if (!type_jump) {
        seen = before; // the unchanged basis, replaced as it is
        return 0;
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] worker(%d): Worker (%d): HandleDownloadConflict: no conflict with type jump\n",
            GetId());
    if (local.type == FT_DIR) {
        // The folder row alone says nothing of what is inside: only a tree the server had in
        // full is removed; anything else keeps the whole folder under a conflict name.
        FileEventDB* db = GetEventDatabase();
        if (db == nullptr) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): HandleDownloadConflict: missing databasehandle\n");
            return ERR_SYS;
        }
        TypeJumpSurvey survey;
        survey.db = db;
        survey.worker = this;
        survey.root = root;
        const int flags = WALK_STAT | (context.root_entry.isMSDOS ? WALK_FAT_TIME : 0);
        const WalkResult walked = Walk(root, rel, survey, flags, db, &m_abort);
        if (walked == WalkResult::Aborted) {
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTE] worker(%d): HandleDownloadConflict: interrupted while checking '%s'\n",
                    shown.c_str());
            return ERR_INT;
        }
        if (walked == WalkResult::Unreadable) {
            survey.keep(rel);
        }
        if (!survey.clean) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): HandleDownloadConflict: '%s' holds '%s', which the server "
                    "never had as it is; the folder is kept under a conflict name\n",
                    shown.c_str(), EscapeForLog(survey.first).c_str());
            return ConflictRename(root, rel, computer, "Conflict") == 0 ? 0 : ERR_SYS;
        }
        if (RemoveDirectory(GetFullPath()) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): RemoveDirectory: Failed to remove '%s'\n", shown.c_str());
            return ERR_SYS;
        }
        return 0;
    }
    if (const int removed = RootedRemove(root, rel); removed != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: type jump, but can not remove basis. (%s)\n",
                std::strerror(-removed));
        return ERR_SYS;
    }
    return 0;
}

int Worker::HandleDownloadPatchError(const PObject& response) {
    FILE_INFO local;
    if (GetFilesystemInfo(local) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): HandleDownloadPatchError: cannot read the status of '%s'\n",
                EscapeForLog(GetFullPath()).c_str());
        return ERR_SYS;
    }
    if (!local.isExist) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): HandleDownloadPatchError: Basis unchanged but "
                "cannot prepare file (basis removed)\n",
                GetId());
        return ERR_INT;
    }
    const DBFileInfo basis = context.database_record;
    const int r = TestDownloadConflict(local, basis, response);
    if (r < 0) {
        return r;
    }
    if (r == DL_NO_CONFLICT) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker(%d): HandleDownloadPatchError: Basis unchanged but "
                "cannot prepare file (incorrect patch file)\n",
                GetId());
        ++patch_err_count;
        return ERR_SYS;
    }
    if (r == DL_SAME_AS_INCOMING || r == DL_BASIS_VANISHED) {
        return 0;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): Worker (%d): HandleDownloadPatchError: Basis changed, try to "
            "resolve conflict\n",
            GetId());
    if (ConflictRename(context.root_entry.local_path, context.current_event.m_path,
                       GetConnectionInfo().computer_name, "Conflict") != 0) {
        return ERR_SYS;
    }
    return ERR_INT;
}
