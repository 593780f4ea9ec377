// SystemDB: the process-wide wrapper of the settings database sys.sqlite (linked servers,
// sync sessions, system keys); static members only, one connection for the whole process.
// The file outlives the process; initialize opens it once, destroy closes it before exit.
// Thread-safe: every operation, initialize and destroy included, runs under m_dbMutex; no
// operation calls another while holding it.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "wire/connection_info.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// Results: 0 success, -1 failure (logged under system_db_debug), unless said otherwise. Every
// operation returns its failure value with a log line when the database is not open. Every
// write of more than one statement runs in one transaction: a failure changes nothing.
//
// Session folders are stored with one "/" appended and read back without it. A folder
// contains a path when the folder, without trailing "/" and with one "/" added, is a byte-wise
// prefix of the path: whole path components, case-sensitive, no wildcards; "/" contains every
// absolute path.
class SystemDB {
public:
    SystemDB();
    ~SystemDB();

    // --- lifecycle ----------------------------------------------------------------------------
    // Opens (creating, 0600) and lays out the file; 0 also when already open (the new path is
    // then ignored). -1 leaves the wrapper closed and the file as it was.
    [[nodiscard]] static int initialize(const ustring& system_db_path);
    static void destroy();
    // Empties the three tables except 'release_version'; ids are not reused afterwards.
    [[nodiscard]] static int clearSystemDB();

    // --- connections --------------------------------------------------------------------------
    // A connection's certificate pin (ssl_pin) lives under the system key "ssl_pin_<id>": the
    // writers store it when the record has one and remove it when not, the readers fill
    // ssl_pin from it (empty when absent), deleteConnection removes it with the row.
    // Adds a row (also for a server already stored) and sets conn_info.conn_id to it.
    // user_is_admin is written from the record; linked, status, error and the ids start at 0.
    [[nodiscard]] static int setConnectionEntry(ConnectionInfo& conn_info, const ProxyInfo& proxy,
                                                const TunnelInfo& tunnel);
    // Rewrites every row with conn_info.kx_id (username, linked, status, error and the user's
    // ids stay) and sets conn_info.conn_id to the first such row; -1 when there is none.
    [[nodiscard]] static int updateConnectionEntry(ConnectionInfo& conn_info,
                                                   const ProxyInfo& proxy,
                                                   const TunnelInfo& tunnel);
    // Readers by key: 0 filled, -1 absent or failed. The account password always reads empty;
    // the proxy password reads unscrambled.
    [[nodiscard]] static int getConnectionEntryByConnID(uint64_t conn_id, ConnectionEntry& entry);
    [[nodiscard]] static int getConnectionInfoById(uint64_t conn_id, ConnectionInfo& c_info);
    [[nodiscard]] static int getConnectionInfoByKXID(const ustring& kx_id, ConnectionInfo& info);
    // Replace the list by every row (every linked row); a step error keeps the rows read so far.
    [[nodiscard]] static int getConnectionEntryList(std::list<ConnectionEntry>& list);
    [[nodiscard]] static int getLinkedConnectionEntryList(std::list<ConnectionEntry>& list);
    // Reads the current row of the entry selection (the 33 columns, then the pin); always 0.
    // Takes no lock.
    static int GetConnectionEntry(sqlite3_stmt* stmt, ConnectionEntry& entry);
    [[nodiscard]] static int getPackageVersion(uint64_t conn_id, VersionInfo& version);
    // Build numbers of the linked, not paused servers whose error is none of error_codes,
    // largest first; the list is replaced only on success.
    [[nodiscard]] static int getPackageVersionList(const std::list<int>& error_codes,
                                                   std::list<long>& versions);
    // "(error <> c1 AND ... AND 1)"; digits only, so it is safe inside a statement.
    static std::string connectionErrConditiontoSQL(const std::list<int>& error_codes);

    // Single-row writes by id: -1 also when no row has the id.
    [[nodiscard]] static int setConnectionStatus(uint64_t connection_id, int status);
    [[nodiscard]] static int setConnectionErr(uint64_t connection_id, int err);
    [[nodiscard]] static int setLinkByConnection(uint64_t conn_id, int linked);
    [[nodiscard]] static int setSSLEnableByConnID(uint64_t conn_id, bool enable);
    [[nodiscard]] static int setPackageVersion(uint64_t conn_id, const VersionInfo& version);
    [[nodiscard]] static int updateUserInfo(uint64_t conn_id, uint32_t uid, uint32_t gid,
                                            bool is_admin_group);
    // Removes the connection row and its session rows together.
    [[nodiscard]] static int deleteConnection(uint64_t connection_id);

    // --- sessions -----------------------------------------------------------------------------
    // Adds a row and sets info.session_id to it.
    [[nodiscard]] static int addNewSessionInfo(SessionInfo& info);
    // Rewrites attribute, folder, perm_mode and share_version of every row with the record's
    // share name (ASCII case ignored), view and connection; session_id := the first such row;
    // -1 when there is none.
    [[nodiscard]] static int updateSessionInfo(SessionInfo& info);
    // 0 filled when the row exists, 0 untouched when not, -1 on failure.
    [[nodiscard]] static int getSessionInfoBySessionID(uint64_t session_id, SessionInfo& info);
    // The exact (case-sensitive) folder, given without a trailing "/".
    [[nodiscard]] static int getSessionInfoByLocalFolder(const ustring& local_folder,
                                                         SessionInfo& info);
    [[nodiscard]] static int getFolderInfoByRowID(uint64_t session_id, ustring& share_name,
                                                  ustring& sync_folder);
    // 0 filled, -1 absent (also when the session's connection row is gone) or failed.
    [[nodiscard]] static int getSessionStatusAndErr(uint64_t session_id, int& session_status,
                                                    int& session_error, int& connection_status,
                                                    int& connection_error);
    [[nodiscard]] static int getPermSyncModeBySession(uint64_t session_id, PERM_MODE& mode);
    [[nodiscard]] static int getSyncFolder(const ustring& share_name, ustring& sync_folder);
    // The largest session id; 0 for an empty table and on failure.
    static uint64_t getMaxSessionId();
    // Replace the list; new records have enabled 0.
    [[nodiscard]] static int getSessionListByConnectionID(std::list<SessionInfo>& list,
                                                          uint64_t conn_id);
    // The connection's sessions that are not deleted, or deleted but enabled or used.
    [[nodiscard]] static int getValidSessionListByConnectionID(std::list<SessionInfo>& list,
                                                               uint64_t conn_id);
    [[nodiscard]] static int getEnabledSession(std::list<SessionInfo>& list);
    // Appends the ids of the other views of the record's share on its connection.
    [[nodiscard]] static int checkRemovedView(const SessionInfo& info, std::list<uint64_t>& ids);
    // The enabled session whose folder contains the path (the deepest one when several do),
    // with its server's connection entry; 0 found, -1 not found or failed. linked, status,
    // error, the package version, the user's ids and the account password of the caller's
    // entry are left as they were.
    [[nodiscard]] static int getPathInfoByPath(const ustring& path, PathInfo& info);
    // Whether an enabled session (not in ignore_ids) has the folder, lies above it or inside it.
    [[nodiscard]] static int isSyncFolderConflict(const ustring& syncfolder, bool& is_conflict,
                                                  const std::list<uint64_t>& ignore_ids);
    // "(id <> i1 AND ... AND 1)"; digits only.
    static std::string sessionFiltertoSQL(const std::list<uint64_t>& ids);
    // 1 the connection's "home" session of view 0 is enabled, 0 not or none, -1 failure.
    [[nodiscard]] static int checkHomeSessionFor2197(uint64_t conn_id);
    [[nodiscard]] static int updateHomeViewID(uint64_t view_id, uint64_t conn_id);
    // Clears the read-only bit of every session; failures are only logged.
    static void resetSessionPermission();
    // Single-row writes by id: -1 also when no row has the id.
    [[nodiscard]] static int setSessionStatus(uint64_t session_id, int status);
    [[nodiscard]] static int setSessionErr(uint64_t session_id, int err);
    [[nodiscard]] static int setSessionAsUsed(uint64_t session_id);
    [[nodiscard]] static int setReadOnlyBySession(uint64_t session_id);
    [[nodiscard]] static int setReadWriteBySession(uint64_t session_id);
    [[nodiscard]] static int setDisableBySession(uint64_t session_id);
    [[nodiscard]] static int setPermSyncModeBySession(uint64_t session_id, PERM_MODE mode);
    // Keeps the home and read-only bits, clears status and error, empties the folder and sets
    // perm_mode 2.
    [[nodiscard]] static int resetSession(uint64_t session_id);
    [[nodiscard]] static int deleteSession(uint64_t session_id);
    [[nodiscard]] static int disableAllSession();
    // Reads the current row of the full session selection; always 0. Takes no lock.
    static int GetSessionInfo(sqlite3_stmt* stmt, SessionInfo& info);

    // --- system keys --------------------------------------------------------------------------
    [[nodiscard]] static int setGeneralOptions(const GeneralOptions& options);
    // Absent keys leave the caller's fields.
    [[nodiscard]] static int getGeneralOptions(GeneralOptions& options);
    [[nodiscard]] static int setLanguageOptions(const ustring& language);
    // The password is stored scrambled.
    [[nodiscard]] static int setUserProxyInfo(const ProxyInfo& proxy);
    // Absent keys leave the caller's fields; a row without a key is skipped.
    [[nodiscard]] static int getUserProxyInfo(ProxyInfo& proxy);
    [[nodiscard]] static int setTargetClientVersion(long version);
    // 0 found, -1 absent or failed.
    [[nodiscard]] static int getTargetClientVersion(long& version);
    [[nodiscard]] static int setLastUpdateQueryTime(const ustring& time);
    // 0 with the stored text, or the empty text when absent.
    [[nodiscard]] static int getLastUpdateQueryTime(ustring& time);
    // 0 with the stored flag, or 0 when absent.
    [[nodiscard]] static int checkLinked(int& linked);
    // Stores the name and gives it to every connection row, together.
    [[nodiscard]] static int setComputername(const ustring& computer_name);

private:
    static sqlite3* m_db;                // guarded by m_dbMutex; null while closed
    static std::mutex m_dbMutex;         // one accessor at a time
    static std::string m_system_db_path; // guarded by m_dbMutex; empty while closed
};
