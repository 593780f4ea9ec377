// ClientUpdater: the start-up migration of sys.sqlite and the event and filter databases.
// Made by the tray application's start-up for one UpdateClient call; it keeps nothing open after.
// Runs on one worker thread before anything else opens the data folder; it takes no lock.
#pragma once

#include "clientdb/migrate/migration_io.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class ClientUpdater {
public:
    // UpdateClient's results.
    enum Result {
        kDone = 0,                     // current, brought up to date, or nothing to do
        kFailed = -1,                  // a check or a step failed; see the log
        kSettingsWithoutSessions = -2, // sys.sqlite that links servers, without a "session"
                                       // folder; both kept as found
        kNewerRelease = -3,            // sys.sqlite was made by a newer release; nothing changed
    };

    // The release the last step produces.
    static constexpr int kCurrentRelease = 13;

    // One release step: it runs when the stored release is `release` or lower (from 4 up) and
    // leaves release + 1 behind.
    struct Step {
        int release;
        int (ClientUpdater::*run)();
        bool needs_session_folder;
        const char* before_line; // logged before the step, or nullptr
        const char* failure_line;
    };
    // The chain, V4 to V12 in order.
    static const std::vector<Step>& steps();

    // HOME from the environment; unset or empty makes UpdateClient fail.
    ClientUpdater();
    // home is the user's home folder; io, when given, is used for every change on disk and
    // must outlive the object.
    explicit ClientUpdater(const std::string& home, MigrationIo* io = nullptr);
    ClientUpdater(const ClientUpdater&) = delete;
    ClientUpdater& operator=(const ClientUpdater&) = delete;

    // Runs the whole migration; one of Result.
    int UpdateClient();
    // The releases of the steps that ran (and succeeded or failed), in order.
    const std::vector<int>& stepsRun() const { return m_stepsRun; }

    // ---- Shared helpers ----
    // 0 when the file exists, is not empty, opens without being created and passes
    // "PRAGMA integrity_check"; -1 otherwise.
    int DBIntegrityCheck(const std::string& path);
    // The stored 'release_version', or -1 (missing file, no table, no row, bad value).
    int GetReleaseVerFromSysDB(const std::string& path);
    // config_table 'version' of an event or filter database on an open connection; 0 without a
    // row, -1 on failure.
    static int GetConfigVersion(sqlite3* db);
    // 1 with the session's sync_folder, 0 when the row is missing, -1 on failure.
    static int GetSessionSyncFolder(sqlite3* db, uint64_t sess_id, std::string& folder);
    // The session folders under dir whose names are session ids (decimal numbers), ascending;
    // other folders are skipped with a warning. 0 (an empty list when dir is missing or not a
    // folder), -1 when dir cannot be listed.
    int GetSessionFolders(const std::string& dir, std::vector<std::string>& names);

    // ---- The steps (each 0 or -1) ----
    int UpdaterV2AndV3();
    int UpdaterV4();
    int UpdaterV5();
    int UpdaterV6();
    int UpdaterV7();
    int UpdaterV8();
    int UpdaterV9();
    int UpdaterV10();
    int UpdaterV11();
    int UpdaterV12();

    const std::string& dataPath() const { return m_OVPath; }
    const std::string& appPath() const { return m_OVAppPath; }

private:
    using SysEdit = std::function<int(sqlite3*)>;

    bool exists(const std::string& path);
    // Whether the settings database at path holds a connection or a session row: 1 it does,
    // 0 it holds neither, -1 when it cannot be told (logged).
    int serversIn(const std::string& path);
    // Opens the database at path (never created), runs sql and gives row's result for its first
    // row; -1 when it does not open, prepare or step (logged) or yields no row.
    int firstRow(const std::string& path, const char* sql,
                 const std::function<int(sqlite3_stmt*)>& row);
    // 1 present, 0 missing, -1 when it cannot be told (logged).
    int presence(const std::string& path);
    // Copies sys.sqlite to sys.sqlite + suffix, runs edit on the copy, then writes
    // 'release_version' = release into it and puts it in the place of sys.sqlite. The copy is
    // removed in every case; sys.sqlite is untouched unless everything succeeded.
    int editSysDB(const char* suffix, int release, const char* what, const SysEdit& edit);
    // Opens a working copy without journal or syncs. 0 or -1.
    int openWorkingCopy(const std::string& path, sqlite3** db);
    // Runs sql on db; logs "<what> failed: <message>" on failure.
    int exec(sqlite3* db, const std::string& sql, const char* what);
    // Replaces a session's file by a template: copied beside it, synced, renamed over it.
    int installTemplate(const std::string& templ, const std::string& target);
    int installFilterFile(const std::string& session_folder);
    // Rebuilds a table into the given definitions: every column the two layouts share is
    // copied, row ids and the AUTOINCREMENT counter kept; indexes made after the old table is
    // gone. Skipped (0) when the table already holds every column. extra runs inside the same
    // transaction after the copy, only when rebuilt.
    int rebuildTable(sqlite3* db, const std::string& table, const std::string& create_sql,
                     const std::string& indexes_sql, const std::string& extra, const char* what);
    static int tableColumns(sqlite3* db, const std::string& table, std::vector<std::string>& out);

    // The session folders under the session path (see GetSessionFolders); a listing failure is
    // logged. 0 or -1.
    int sessionFolders(std::vector<std::string>& names);
    // Runs each for every session folder name in turn; stops at the first that fails.
    // 0 or -1.
    int forEachSession(const std::function<int(const std::string& name)>& each);

    // What editCopy has reached, for the step to log in its own words.
    enum class CopyStage {
        CopyFailed,    // the copy could not be made (nothing else happened)
        Copied,        // the copy is made and about to be opened
        OpenFailed,    // the copy could not be opened
        ReplaceFailed, // the edited copy could not take the place of the original
        Failed,        // any failure after the copy was made; the copy is removed next
    };
    using CopyNote = std::function<void(CopyStage)>;
    // Copies the database at path to copy (a stale copy goes first), runs edit on the copy
    // opened as a working copy, closes it and puts it in the place of path. The copy is removed
    // on any failure; path is untouched unless everything succeeded. 0 or -1.
    int editCopy(const std::string& path, const std::string& copy, const SysEdit& edit,
                 const CopyNote& note);
    // Opens the event database at path in place. 1 with *db open, 0 when the file is missing
    // (logged), -1 on failure (logged).
    int openEventDB(const std::string& path, sqlite3** db);
    // Runs edit in place on the event database at path with its config version, then closes
    // it. 0 when the file is missing or edit succeeded; -1 otherwise (logged).
    int editEventDB(const std::string& path, const std::function<int(sqlite3*, int)>& edit);

    int v4EventDB(const std::string& path);
    int v5EventDB(const std::string& path);
    int v8EventDB(const std::string& path);
    int v11EventDBs(sqlite3* sys);
    int v11EventDB(sqlite3* sys, const std::string& session, const std::string& path);
    int v11FilterDB(const std::vector<std::string>& sessions);
    int v11ForceHashLists(const std::vector<std::string>& sessions);
    int v10SyncFolders(sqlite3* db);
    int v12OpenFolder(sqlite3* db);

    // Legacy import parts. removeLegacyLeftovers removes the imported legacy files (conf folder,
    // event, file-status and watch databases, signature folder; the conf folder last and only
    // when the rest is gone, so the next start tries again); failures are only logged.
    void removeLegacyLeftovers();
    int legacyEventDB(const std::string& path);
    int legacySettings(const std::string& work, const std::string& conf_path, bool linked);
    int legacyPlace(const std::string& work);

    SystemMigrationIo m_systemIo;
    MigrationIo* m_io;
    std::string m_home;
    std::string m_2218OVPath;
    std::string m_OVPath;
    std::string m_OVAppPath;
    std::string m_updaterV2V3WorkingPath;
    std::string m_updaterV4WorkingPath;
    std::string m_sysDBPath;
    std::string m_sessionPath;
    std::string m_filterDBPath;
    std::vector<int> m_stepsRun;
    bool m_statFailed = false; // a stat failed: existence tests cannot be trusted
};
