// The migration's driver and the helpers every step shares: what the data folder holds decides
// between a new installation, a legacy import and the release chain; the release stored in
// sys.sqlite is the progress marker, written by the same rename that publishes a step's work.
#include "clientdb/migrate/client_updater.h"

#include "clientdb/migrate/migrate_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace migratelog;

// Brings the data folder below HOME up to the present release. UpdateClient checks sys.sqlite,
// decides from what exists on disk whether to import, stop or go on, and then runs the table in
// steps() from the stored release upwards until one fails. Steps can change sys.sqlite through
// editSysDB and install files through installTemplate; both build a new copy beside the original
// and rename it into place. File changes go through m_io, while the lookups in DBIntegrityCheck
// and firstRow open SQLite directly.
const std::vector<ClientUpdater::Step>& ClientUpdater::steps() {
    // Has to stay in ascending order, since UpdateClient walks it front to back and starts at the
    // first entry not below the stored release. The third value tells whether the step needs the
    // session folder: 4 to 8 do, 9 to 12 do not.
    static const std::vector<Step> kSteps = {
        {4, &ClientUpdater::UpdaterV4, true, nullptr,
         "====== Failed to Exec Client Updater UpdaterV4. ======"},
        {5, &ClientUpdater::UpdaterV5, true, "Need to run updaterv5",
         "====== Failed to Exec Client Updater UpdaterV5. ======"},
        {6, &ClientUpdater::UpdaterV6, true, "Need to run updaterv6",
         "====== Failed to Exec Client Updater UpdaterV6. ======"},
        {7, &ClientUpdater::UpdaterV7, true, "Need to run updaterv7",
         "====== Failed to Exec Client Updater UpdaterV7. ======"},
        {8, &ClientUpdater::UpdaterV8, true, "Need to run updaterv8",
         "====== Failed to Exec Client Updater UpdaterV8. ======"},
        {9, &ClientUpdater::UpdaterV9, false, "Need to run updaterv9",
         "====== Failed to Exec Client Updater UpdaterV9. ======"},
        {10, &ClientUpdater::UpdaterV10, false, "Need to run updaterv10",
         "====== Failed to Exec Client Updater UpdaterV10. ====="},
        {11, &ClientUpdater::UpdaterV11, false, "Need to run updaterv11",
         "====== Failed to Exec Client Updater UpdaterV11. ====="},
        {12, &ClientUpdater::UpdaterV12, false, "Need to run updaterv12",
         "====== Failed to Exec Client Updater UpdaterV12. ====="},
    };
    return kSteps;
}

namespace {

std::string homeFromEnvironment() {
    const char* home = std::getenv("HOME");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    // The empty result makes UpdateClient fail.
    return home != nullptr ? std::string(home) : std::string();
}

} // namespace

ClientUpdater::ClientUpdater() : ClientUpdater(homeFromEnvironment()) {}

// A null io selects the object's own m_systemIo; one passed in has to outlive this object.
ClientUpdater::ClientUpdater(const std::string& home, MigrationIo* io)
    : m_io(io != nullptr ? io : &m_systemIo), m_home(home) {
    // With an empty home all paths stay empty. With /home/u, m_sysDBPath becomes
    // /home/u/.Orvanta/Orvanta-data/db/sys.sqlite.
    if (!m_home.empty()) {
        m_OVPath = m_home + "/.Orvanta/Orvanta-data";
        // The oldest layout lives in the same folder as the present one, so the two are told apart
        // by the files in it and not by the path.
        m_2218OVPath = m_OVPath;
        m_OVAppPath = m_home + "/.Orvanta/Orvanta-app";
        m_updaterV2V3WorkingPath = m_OVPath + "/UpdaterV2V3WorkingDirectory";
        m_updaterV4WorkingPath = m_OVPath + "/UpdaterV4WorkingDirectory";
        m_sysDBPath = m_OVPath + "/db/sys.sqlite";
        m_sessionPath = m_OVPath + "/session";
        m_filterDBPath = m_OVPath + "/db/filter.sqlite";
    }
}

// A false answer means "missing" only while m_statFailed is clear. That lets UpdateClient ask
// several questions in a row and test the flag once, before it acts on an absence.
bool ClientUpdater::exists(const std::string& path) {
    PathKind kind = PathKind::Missing;
    uint64_t size = 0;
    const int rc = m_io->stat(path, kind, size);
    if (rc != 0) {
        LOGE("Failed to stat [%s]: %s", path.c_str(), std::strerror(-rc));
        m_statFailed = true;
        return false;
    }
    return kind != PathKind::Missing;
}

// Three answers for callers that decide at once: 1 present, 0 missing, -1 unknown. Unlike exists,
// it leaves m_statFailed alone.
int ClientUpdater::presence(const std::string& path) {
    PathKind kind = PathKind::Missing;
    uint64_t size = 0;
    const int rc = m_io->stat(path, kind, size);
    if (rc != 0) {
        LOGE("Failed to stat [%s]: %s", path.c_str(), std::strerror(-rc));
        return -1;
    }
    return kind != PathKind::Missing ? 1 : 0;
}

// Returns kDone when the steps ran or there was nothing to upgrade, kNewerRelease for files of a
// later release, kSettingsWithoutSessions when the caller has to ask the user, and kFailed
// otherwise. The checks come first so that a damaged or newer database is turned away before
// anything is changed.
int ClientUpdater::UpdateClient() {
    // Both are reset so that the same object can run again without the results of the last call.
    m_stepsRun.clear();
    m_statFailed = false;
    LOGI("====== ClientUpdater Starting ======");
    if (m_home.empty()) {
        // An unset HOME must never turn the data folder into one below the file-system root.
        LOGE("HOME is not set, cannot find the data folder");
        return kFailed;
    }
    LOGD("2218OVPath = [%s]", m_2218OVPath.c_str());
    LOGD("CurrentOVPath = [%s]", m_OVPath.c_str());
    LOGD("UpdaterV2V3WorkingPath = [%s]", m_updaterV2V3WorkingPath.c_str());
    LOGD("UpdaterV4WorkingPath = [%s]", m_updaterV4WorkingPath.c_str());
    LOGD("SysDBPath = [%s]", m_sysDBPath.c_str());
    LOGD("SessionFolderPath = [%s]", m_sessionPath.c_str());

    const bool sys_exist = exists(m_sysDBPath);
    bool session_exist = exists(m_sessionPath);
    // Comes before any value is read from the database, since the release found there decides
    // everything that follows.
    if (sys_exist && DBIntegrityCheck(m_sysDBPath) < 0) {
        LOGE("Failed to DBIntegrityCheck at [%s]", m_sysDBPath.c_str());
        return kFailed;
    }
    // A newer release's files are left exactly as found, leftovers of the oldest layout included.
    if (sys_exist && GetReleaseVerFromSysDB(m_sysDBPath) > kCurrentRelease) {
        LOGE("System DB '%s' was made by a newer release; this one knows up to %d",
             m_sysDBPath.c_str(), kCurrentRelease);
        return kNewerRelease;
    }

    const std::string conf2218_folder = m_2218OVPath + "/conf";
    bool conf2218_exist = exists(conf2218_folder);
    // With both sys.sqlite and the session folder in place the import is no longer needed, so the
    // old conf folder is only a leftover.
    if (sys_exist && session_exist && conf2218_exist) {
        LOGI("Remove ~/.Orvanta/conf folder.");
        removeLegacyLeftovers();
        // Cleared whether or not the removal worked, so the leftovers cannot be taken for a legacy
        // installation below.
        conf2218_exist = false;
    }
    // An import stopped after it put sys.sqlite in place leaves its working folder behind.
    if (sys_exist && session_exist && exists(m_updaterV2V3WorkingPath) &&
        m_io->remove(m_updaterV2V3WorkingPath) != 0) {
        // Only logged: a leftover working folder does not stop the upgrade.
        LOGE("Failed to Remove UpdaterV2V3WorkingDirectory at [%s].",
             m_updaterV2V3WorkingPath.c_str());
    }

    // Without this test a failed stat would pass for a missing file: if neither sys.sqlite nor the
    // session folder could be examined, the folder would look like a new installation.
    if (m_statFailed) {
        return kFailed;
    }
    // The conf folder alone is not enough: both old databases and one of the two client.conf names
    // must be there as well.
    const bool legacy =
        conf2218_exist && exists(m_2218OVPath + "/db/event-db.sqlite") &&
        exists(m_2218OVPath + "/db/file-status.sqlite") &&
        (exists(conf2218_folder + "/client.conf") || exists(conf2218_folder + "/client.conf.old"));
    // Tested again because the lookups for 'legacy' may have failed since the last test.
    if (m_statFailed) {
        return kFailed;
    }
    // The import writes sys.sqlite; one that is already there is never replaced by it.
    if (legacy && !sys_exist) {
        // On success control goes on to the release chain below, so imported data passes through
        // the remaining steps in the same call.
        if (UpdaterV2AndV3() < 0) {
            LOGE("====== Failed to Exec Client Updater V2 and V3. ======");
            return kFailed;
        }
    } else if (sys_exist && !session_exist) {
        // A first start writes sys.sqlite before its set-up links anything: when that set-up
        // did not finish, the database of this release with nothing linked in it is used as it
        // is and the set-up starts again. Anything else is never moved out of sight unasked:
        // moving it aside would make the next start look like a new installation and lose
        // every linked server, so the caller asks the user.
        if (GetReleaseVerFromSysDB(m_sysDBPath) == kCurrentRelease &&
            serversIn(m_sysDBPath) == 0) {
            // Only an exact 0 from serversIn leads here. Its -1 for an unreadable table falls
            // through to the refusal below, so a failed query is never taken for "no servers".
            LOGI("System DB '%s' links no server yet and has no session folder: a set-up that "
                 "did not finish; kept for the next one",
                 m_sysDBPath.c_str());
            return kDone;
        }
        LOGE("System DB '%s' has no session folder '%s'; kept as it is", m_sysDBPath.c_str(),
             m_sessionPath.c_str());
        return kSettingsWithoutSessions;
    } else if (!sys_exist && !session_exist) {
        LOGI("New Orvanta installation, terminating upgrade progress.");
        return kDone;
    } else if (!sys_exist) {
        // Without sys.sqlite there is no stored release, so no starting step can be chosen.
        LOGE("Session folder '%s' exists without system DB '%s'", m_sessionPath.c_str(),
             m_sysDBPath.c_str());
        return kFailed;
    }

    // Read after the import, which may have just created the database. -1 covers a missing row and
    // an unusable value.
    const int release = GetReleaseVerFromSysDB(m_sysDBPath);
    if (release < 0) {
        LOGE("Failed to get release_version from system DB.");
        return kFailed;
    }
    // A database present from the start was already compared above; this covers one that the
    // import has just written.
    if (release > kCurrentRelease) {
        LOGE("System DB '%s' was made by a newer release (%d); this one knows up to %d",
             m_sysDBPath.c_str(), release, kCurrentRelease);
        return kNewerRelease;
    }
    // The import may have created the folder, so the earlier answer can be out of date.
    session_exist = exists(m_sessionPath);
    if (m_statFailed) {
        return kFailed;
    }

    for (const Step& step : steps()) {
        // The stored release itself still runs: with 9 stored, steps 4 to 8 are skipped and 9, 10,
        // 11 and 12 run.
        if (step.release < release) {
            continue;
        }
        if (step.before_line != nullptr) {
            LOGI("%s", step.before_line);
        }
        // Recorded before the step runs, so after a failure the last entry names the step that
        // failed.
        m_stepsRun.push_back(step.release);
        int rc = -1;
        // rc keeps its -1 here, so a missing folder ends the chain just as a failing step does.
        if (step.needs_session_folder && !session_exist) {
            LOGE("Session folder '%s' is missing", m_sessionPath.c_str());
        } else {
            rc = (this->*step.run)();
        }
        // Stops at the first failure, so no later step works on data that an earlier one left
        // unconverted.
        if (rc < 0) {
            LOGE("%s", step.failure_line);
            return kFailed;
        }
    }
    LOGI("====== Finished Client Update Progress ======");
    return kDone;
}

// Returns 0 only when SQLite answers "ok". A missing, empty or unopenable file and a failing query
// all give -1.
int ClientUpdater::DBIntegrityCheck(const std::string& path) {
    PathKind kind = PathKind::Missing;
    uint64_t size = 0;
    if (m_io->stat(path, kind, size) != 0 || kind != PathKind::File) {
        LOGE("Failed to FSStat [%s] ", path.c_str());
        return -1;
    }
    // SQLite accepts a zero-byte file as a valid empty database, so integrity_check would not
    // report it.
    if (size == 0) {
        LOGE("DB size = 0.");
        return -1;
    }
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error and is not created. The handle is
    // closed after a failed open too, because SQLite usually allocates one even then.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        LOGE("Failed to open system database : %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        sqlite3_close(db);
        return -1;
    }
    int result = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
        LOGE("Orvanta: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
    } else {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(st, 0);
            if (text != nullptr && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0) {
                result = 0;
            } else {
                LOGE("Found prombles on integrity_check in db [%s].", path.c_str());
            }
        } else if (rc != SQLITE_DONE) {
            LOGE("sqlite3_step: [%d] %s", rc, sqlite3_errmsg(db));
        }
    }
    // Comes before the close, because sqlite3_close refuses a connection with open statements.
    // Finalizing null does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

// Opens the database, hands the first result row to 'row' and returns its answer. No row and any
// error both give -1, though only errors are logged. The statement is finalized before returning,
// so 'row' must not keep pointers to its columns.
int ClientUpdater::firstRow(const std::string& path, const char* sql,
                            const std::function<int(sqlite3_stmt*)>& row) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        LOGE("Orvanta: Open database: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        sqlite3_close(db);
        return -1;
    }
    int result = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        LOGE("Orvanta: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
    } else {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            result = row(st);
        } else if (rc != SQLITE_DONE) {
            LOGE("Orvanta: sqlite3_step: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

int ClientUpdater::GetReleaseVerFromSysDB(const std::string& path) {
    return firstRow(path, "SELECT value FROM system_table WHERE key = 'release_version';",
                    [](sqlite3_stmt* st) {
                        const unsigned char* text = sqlite3_column_text(st, 0);
                        char* end = nullptr;
                        const long value =
                            text != nullptr
                                ? std::strtol(reinterpret_cast<const char*>(text), &end, 10)
                                : -1;
                        // The entire text must be a number from 0 to 999999, which also fits an
                        // int: "12" gives 12, while "12a" stops at the 'a' and an empty text
                        // consumes nothing, so both give -1.
                        if (text != nullptr && end != reinterpret_cast<const char*>(text) &&
                            *end == '\0' && value >= 0 && value < 1000000) {
                            return static_cast<int>(value);
                        }
                        LOGE("release_version '%s' is not a release number",
                             text != nullptr ? reinterpret_cast<const char*>(text) : "");
                        return -1;
                    });
}

// 1 when either table has a row, 0 when both are empty, -1 when that cannot be read, for instance
// because a table is missing. Callers must compare with 0 and not treat the result as a boolean.
int ClientUpdater::serversIn(const std::string& path) {
    return firstRow(path,
                    "SELECT EXISTS (SELECT 1 FROM connection_table) OR "
                    "EXISTS (SELECT 1 FROM session_table);",
                    [](sqlite3_stmt* st) { return sqlite3_column_int(st, 0) != 0 ? 1 : 0; });
}

// A missing 'version' row gives 0 and an error gives -1. The connection belongs to the caller and
// stays open.
int ClientUpdater::GetConfigVersion(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM config_table WHERE key = 'version';", -1, &st,
                           nullptr) != SQLITE_OK) {
        LOGE("Orvanta: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        return -1;
    }
    int version = 0;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        version = sqlite3_column_int(st, 0);
    } else if (rc != SQLITE_DONE) {
        LOGE("Orvanta: sqlite3_step: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        version = -1;
    }
    sqlite3_finalize(st);
    return version;
}

// 1 when the session exists, 0 when it does not, -1 on error. 'folder' is written only for 1, and
// a NULL column becomes an empty string.
int ClientUpdater::GetSessionSyncFolder(sqlite3* db, uint64_t sess_id, std::string& folder) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sync_folder FROM session_table WHERE id = ?;", -1, &st,
                           nullptr) != SQLITE_OK) {
        LOGE("Orvanta: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        return -1;
    }
    int result = -1;
    // SQLite integers are signed: an id above the signed range is bound as the negative number
    // with the same bits.
    if (sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(sess_id)) == SQLITE_OK) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(st, 0);
            folder = text != nullptr ? reinterpret_cast<const char*>(text) : "";
            result = 1;
        } else if (rc == SQLITE_DONE) {
            result = 0;
        } else {
            LOGE("Orvanta: sqlite3_step: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        }
    }
    sqlite3_finalize(st);
    return result;
}

// Appends to 'names' without clearing it. A path that is missing or is not a folder counts as
// having no sessions and succeeds; only failed lookups give -1.
int ClientUpdater::GetSessionFolders(const std::string& dir, std::vector<std::string>& names) {
    if (dir.empty()) {
        LOGE("Failed to opendir [%s]", dir.c_str());
        return -1;
    }
    PathKind kind = PathKind::Missing;
    uint64_t size = 0;
    const int src = m_io->stat(dir, kind, size);
    if (src != 0) {
        LOGE("Failed to stat [%s]: %s", dir.c_str(), std::strerror(-src));
        return -1;
    }
    if (kind != PathKind::Folder) {
        LOGD("TraverseDir: '%s' is not directory, stop here", dir.c_str());
        return 0;
    }
    std::vector<std::string> all;
    const int rc = m_io->listFolders(dir, all);
    if (rc != 0) {
        LOGE("Failed to opendir [%s]", dir.c_str());
        return -1;
    }
    for (const std::string& name : all) {
        // Accepts digits only, at most 19 of them: the largest such number is still below the
        // uint64_t maximum, which has 20 digits, so a later conversion cannot overflow. "17" is
        // kept, "17.bak" is skipped.
        const bool numeric = !name.empty() && name.size() <= 19 &&
                             name.find_first_not_of("0123456789") == std::string::npos;
        if (!numeric) {
            LOGW("'%s' in '%s' is not a session id, skipped", name.c_str(), dir.c_str());
            continue;
        }
        LOGD("got a dir named = [%s]", name.c_str());
        names.push_back(name);
    }
    return 0;
}

// Runs the SQL through m_io and turns any failure into -1; 'what' only labels the log line.
int ClientUpdater::exec(sqlite3* db, const std::string& sql, const char* what) {
    std::string error;
    if (m_io->exec(db, sql, error) != 0) {
        LOGE("%s failed: %s (%d)", what, error.c_str(), sqlite3_errcode(db));
        return -1;
    }
    return 0;
}

// When the set-up fails the handle is closed and *db set to null, so the caller's own clean-up
// does not close it a second time.
int ClientUpdater::openWorkingCopy(const std::string& path, sqlite3** db) {
    if (m_io->openDatabase(path, db) != 0) {
        return -1;
    }
    // A working copy is thrown away on any failure and synced as a whole before it replaces
    // its original, so it needs neither a journal nor syncs of its own.
    std::string error;
    if (m_io->exec(*db, "PRAGMA journal_mode = OFF;PRAGMA synchronous = OFF;", error) != 0) {
        LOGE("Failed to set up working copy '%s': %s", path.c_str(), error.c_str());
        (void)m_io->closeDatabase(*db);
        *db = nullptr;
        return -1;
    }
    return 0;
}

// Applies 'edit' and the new release number to a copy and renames it over sys.sqlite, so both
// arrive together or not at all. Any nonzero result from 'edit' abandons the copy. The connection
// passed to 'edit' is closed here and must not be closed or kept by it.
int ClientUpdater::editSysDB(const char* suffix, int release, const char* what,
                             const SysEdit& edit) {
    // Anything but a certain "present" stops here, a failed stat included.
    if (presence(m_sysDBPath) != 1) {
        LOGE("%s: system db is not exist at '%s'.", what, m_sysDBPath.c_str());
        return -1;
    }
    // The suffix keeps the copy in the same folder, so the final rename stays within one file
    // system.
    const std::string copy = m_sysDBPath + suffix;
    // A copy left by an interrupted run is stale; it never holds anything sys.sqlite lacks.
    if (m_io->removeDatabase(copy) != 0) {
        LOGE("%s: Fail to remove stale %s", what, copy.c_str());
        return -1;
    }
    if (m_io->copyDatabase(m_sysDBPath, copy) != 0) {
        LOGE("%s: Fail to copy %s to %s", what, m_sysDBPath.c_str(), copy.c_str());
        (void)m_io->removeDatabase(copy);
        return -1;
    }
    sqlite3* db = nullptr;
    int rc = openWorkingCopy(copy, &db);
    if (rc != 0) {
        LOGE("%s: Open database: %s", what, copy.c_str());
    }
    if (rc == 0) {
        rc = edit(db);
    }
    // The release is written last and only after 'edit' succeeded, so it never vouches for
    // unfinished work.
    if (rc == 0) {
        char* sql = sqlite3_mprintf(
            "INSERT OR REPLACE INTO system_table VALUES ('release_version', %d);", release);
        // sqlite3_mprintf returns null when memory runs out.
        if (sql == nullptr) {
            LOGE("insert/replace sqlite3_mprintf failed.");
            rc = -1;
        } else {
            LOGI("Update system db release_version to %d.", release);
            rc = exec(db, sql, "update system db version");
            sqlite3_free(sql);
            if (rc != 0) {
                LOGE("Failed to UpdateSysDBReleaseVer to %d.", release);
            }
        }
    }
    // Runs after a failed edit too, so the handle is not leaked. It must come before the rename,
    // and a failed close counts as failure because the copy may be incomplete.
    if (db != nullptr && m_io->closeDatabase(db) != 0) {
        LOGE("%s: Fail to close %s", what, copy.c_str());
        rc = -1;
    }
    // The one point at which sys.sqlite changes; a failure before it leaves the original as it
    // was.
    if (rc == 0 && m_io->replace(copy, m_sysDBPath) != 0) {
        LOGE("%s: Fail to rename %s to %s", what, copy.c_str(), m_sysDBPath.c_str());
        rc = -1;
    }
    // A failed removal is only logged, since the next run with this suffix removes the stale copy
    // before it starts.
    if (rc != 0 && m_io->removeDatabase(copy) != 0) {
        LOGE("%s: Fail to remove %s", what, copy.c_str());
    }
    return rc;
}

// Copies to a temporary name and then renames, so 'target' is either the old file or the complete
// new one. For /s/conf/filter the folder is /s/conf and the temporary file
// /s/conf/filter.migrate-new.
int ClientUpdater::installTemplate(const std::string& templ, const std::string& target) {
    // Expects a '/' in target; without one the whole name would be taken as the folder.
    const std::string folder = target.substr(0, target.rfind('/'));
    const std::string temp = target + ".migrate-new";
    if (m_io->makeFolder(folder) != 0) {
        LOGE("Failed to Create folder at [%s].", folder.c_str());
        return -1;
    }
    LOGI("copy new  filter file from [%s] to [%s].", templ.c_str(), target.c_str());
    // A temporary file left by an interrupted run is removed before the copy.
    if (m_io->remove(temp) != 0 || m_io->copyFile(templ, temp) != 0) {
        LOGE("Failed to copy from [%s] to [%s].", templ.c_str(), temp.c_str());
        (void)m_io->remove(temp);
        return -1;
    }
    if (m_io->replace(temp, target) != 0) {
        LOGE("Failed to copy from [%s] to [%s].", templ.c_str(), target.c_str());
        (void)m_io->remove(temp);
        return -1;
    }
    return 0;
}

// Replaces the session's own conf/filter with the application's; the path is joined with a '/', so
// session_folder is passed without a trailing one.
int ClientUpdater::installFilterFile(const std::string& session_folder) {
    return installTemplate(m_OVAppPath + "/conf/filter", session_folder + "/conf/filter");
}

// Replaces 'out' with the column names in table order. An unknown table yields no rows and so
// succeeds with an empty list, which callers have to tell from an error. After -1 the list may be
// incomplete.
int ClientUpdater::tableColumns(sqlite3* db, const std::string& table,
                                std::vector<std::string>& out) {
    out.clear();
    char* sql = sqlite3_mprintf("PRAGMA table_info(%Q);", table.c_str());
    if (sql == nullptr) {
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    const int prc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    sqlite3_free(sql);
    if (prc != SQLITE_OK) {
        LOGE("Orvanta: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        return -1;
    }
    int rc;
    // rc is declared outside the loop so that the code that ended it can be examined: SQLITE_DONE
    // is the end of the list, anything else an error.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Column 1 of table_info is the column's name; column 0 is its position.
        const unsigned char* name = sqlite3_column_text(st, 1);
        out.emplace_back(name != nullptr ? reinterpret_cast<const char*>(name) : "");
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        LOGE("Orvanta: sqlite3_step: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        return -1;
    }
    return 0;
}
