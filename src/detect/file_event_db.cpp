// FileEventDB: opening, closing, records, listings and removal. The recycle bookkeeping and the
// look-ups by content are in file_event_db_recycle.cpp.
//
// Rules every statement here keeps:
//  1. Outside text (paths, checksums, hashes) only ever reaches SQLite as a bound parameter.
//  2. A folder's subtree is the byte range (F + "/", F + "0"): "0" is the byte after "/", so
//     the range holds exactly the paths that begin with F and "/". Compared with the column's
//     BINARY collation it is case-sensitive and has no wildcard characters, so a folder named
//     "a_b", "a*" or "A" never reaches rows of "axb", "ab" or "a", and the path index serves it.
//  3. A change of more than one statement runs in one IMMEDIATE transaction that is rolled
//     back when any statement fails, so a failure leaves no half-change and no open
//     transaction behind for the next writer.
//  4. Prepared statements are cached per connection and reset after each use.
#include "detect/file_event_db.h"

#include "core/crash_point.h"
#include "core/file_op.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "detect/event_db_schema.h"
#include "detect/event_db_sql.h"
#include "detect/file_event_db_sql.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sqlite3.h>
#include <unordered_map>
#include <utility>
#include <vector>

using eventdb::kLog;
using eventdb::kTag;
using fileeventdb::columnText;
using fileeventdb::kRemoveSubtree;
using sqldb::bindArgs;
using sqldb::SqlResetGuard;
using sqldb::SqlTransaction;
using sqldb::SubtreeRange;

namespace {

// Not mapped: mapped pages count toward the daemon's resident size, and a rescan of a
// million-file session reads every row (a 256 MiB map made up a third of its 519 MB peak, a
// 64 MiB one still kept it at 360 MB). Reads go through the 8 MiB page cache instead.
const char kConnectionTuning[] = "PRAGMA mmap_size = 0; PRAGMA cache_size = -8192;";
const char kInsertRecord[] =
    "INSERT OR IGNORE INTO event_table (isExist, syncID, maxSyncID, fileType, fileSize, "
    "fileCheckSum, fileModTime, execBit, macHash, unixUid, unixGid, unixMode, unixHash, "
    "aclAttribute, aclHash, sharePrivDisabled, sharePrivDenyList, sharePrivRoList, "
    "sharePrivRwList, sharePrivHash, inode, path, recordedAt) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, "
    "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22);";
const char kUpdateRecord[] =
    "UPDATE event_table SET isExist = 1, syncID = ?1, maxSyncID = ?2, fileType = ?3, "
    "fileSize = ?4, fileCheckSum = ?5, fileModTime = ?6, execBit = ?7, macHash = ?8, "
    "unixUid = ?9, unixGid = ?10, unixMode = ?11, unixHash = ?12, aclAttribute = ?13, "
    "aclHash = ?14, sharePrivDisabled = ?15, sharePrivDenyList = ?16, sharePrivRoList = ?17, "
    "sharePrivRwList = ?18, sharePrivHash = ?19, inode = ?20, "
    "recordedAt = CASE WHEN ?22 = 0 THEN recordedAt ELSE ?22 END WHERE path = ?21;";
const char kInsertParent[] =
    "INSERT OR IGNORE INTO event_table (isExist, syncID, maxSyncID, fileType, fileSize, "
    "fileCheckSum, inode, path, fileModTime, execBit, macHash, aclAttribute, aclHash, unixUid, "
    "unixGid, unixMode, unixHash, sharePrivDisabled, sharePrivDenyList, sharePrivRoList, "
    "sharePrivRwList, sharePrivHash) VALUES (1, 0, ?1, 1, 0, '', 0, ?2, ?3, 1, '', '', '', 0, 0, "
    "493, '', 0, '', '', '', '');";
const char kRaiseParent[] =
    "UPDATE event_table SET maxSyncID = ?1 WHERE path = ?2 AND maxSyncID < ?1;";
const char kFlightsLanded[] = "DELETE FROM upload_flight_table WHERE path = ?;";
const char kContains[] = "SELECT id, syncID FROM event_table WHERE path = ?;";
const char kSelectRecord[] =
    "SELECT id, isExist, syncID, maxSyncID, fileType, fileSize, fileCheckSum, macHash, "
    "fileModTime, execBit, unixUid, unixGid, unixMode, unixHash, aclAttribute, aclHash, "
    "sharePrivDisabled, sharePrivDenyList, sharePrivRoList, sharePrivRwList, sharePrivHash, "
    "inode, path, recordedAt FROM event_table WHERE path = ?;";
const char kSelectSyncIdOf[] = "SELECT syncID FROM event_table WHERE path = ?;";
const char kBeginRead[] = "BEGIN DEFERRED;";
const char kEndRead[] = "COMMIT;";
const char kGetSyncId[] = "SELECT value FROM config_table WHERE key = 'sync_id';";
const char kSetSyncId[] = "UPDATE config_table SET value = ? WHERE key = 'sync_id';";
const char kListAll[] =
    "SELECT fileType, fileModTime, fileSize, aclHash, path, execBit, " EVENT_DB_LIST_RECORDED_AT
    " FROM event_table WHERE isExist = 1;";
const char kHasRecordedAt[] =
    "SELECT 1 FROM pragma_table_info('event_table') WHERE name = 'recordedAt';";
// Whether a row lies in the byte range (?1, ?2) of a subtree: one probe of the path index.
const char kAnyBelow[] = "SELECT EXISTS (SELECT 1 FROM event_table WHERE path > ?1 AND path < ?2);";

uint64_t columnU64(sqlite3_stmt* stmt, int col) {
    return static_cast<uint64_t>(sqlite3_column_int64(stmt, col));
}

uint32_t columnU32(sqlite3_stmt* stmt, int col) {
    return static_cast<uint32_t>(sqlite3_column_int64(stmt, col));
}

// The second by which a file's content was read, bounded by the time of the signature that
// read wrote (0 when there is none to look at: the row keeps what it had).
uint32_t recordedAtOf(const DBFileInfo& i) {
    struct stat sig {};
    if (i.fileType != 0 || i.signaturePath.empty() || ::stat(i.signaturePath.c_str(), &sig) != 0 ||
        sig.st_mtim.tv_sec <= 0) {
        return 0;
    }
    return static_cast<uint32_t>(std::min<int64_t>(sig.st_mtim.tv_sec, UINT32_MAX));
}

// Binds the 20 record columns of kInsertRecord / kUpdateRecord (1..20), the path (21) and
// recordedAt (22).
bool bindRecord(sqlite3_stmt* st, const DBFileInfo& i) {
    return bindArgs(st, {i.syncID,
                         i.maxSyncID,
                         static_cast<uint32_t>(i.fileType),
                         i.fileSize,
                         i.fileCheckSum,
                         i.fileModTime,
                         i.execBit,
                         i.macHash,
                         i.unixUid,
                         i.unixGid,
                         i.unixMode,
                         i.unixHash,
                         i.aclAttribute,
                         i.aclHash,
                         i.sharePrivDisabled,
                         i.sharePrivDenyList,
                         i.sharePrivRoList,
                         i.sharePrivRwList,
                         i.sharePrivHash,
                         i.inode,
                         i.path,
                         recordedAtOf(i)}) == SQLITE_OK;
}

} // namespace

// ---- Opening and closing ----------------------------------------------------------------------

FileEventDB::FileEventDB() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] event-db(%d): event db <%p> is created\n",
            static_cast<void*>(this));
}

FileEventDB::~FileEventDB() {
    destroy();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] event-db(%d): event db <%p> is deleted\n",
            static_cast<void*>(this));
}

FileEventDB& FileEventDB::getInstance() {
    static FileEventDB instance;
    return instance;
}

size_t FileEventDB::path_convert(uint64_t id, char* out) {
    return ::path_convert(id, out);
}

ustring FileEventDB::signPath() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return m_signPath;
}

void FileEventDB::SQLRemoveSignatureFunction(sqlite3_context* context, int argc,
                                             sqlite3_value** argv) {
    const auto* sign = static_cast<const ustring*>(sqlite3_user_data(context));
    const uint64_t id = argc >= 1 ? static_cast<uint64_t>(sqlite3_value_int64(argv[0])) : 0;
    if (id != 0 && sign != nullptr && !sign->empty()) {
        char name[kSignatureNameBytes];
        path_convert(id, name);
        // Below the sign folder nothing is followed through a link: a link planted there is
        // removed as itself. A missing file counts as removed.
        // A sign folder that is gone holds no signature either.
        if (const int rc = RootedRemove(*sign, name); rc != 0 && rc != -ENOENT) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] event-db(%d): cannot remove signature '%s/%s': %s\n", sign->c_str(),
                    name, std::strerror(-rc));
        }
    }
    sqlite3_result_int(context, 0);
}

void FileEventDB::closeLocked() {
    // Its connection goes first: the last one to close checkpoints the log and removes it.
    m_checkpointer.stop();
    for (auto& [sql, stmt] : m_statements) {
        sqlite3_finalize(stmt);
    }
    m_statements.clear();
    if (m_db != nullptr) {
        const int rc = sqlite3_close(m_db);
        if (rc != SQLITE_OK) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_close: [%d] %s\n", rc,
                    sqlite3_errmsg(m_db));
        }
    }
    m_db = nullptr;
}

int FileEventDB::initialize(const ustring& location) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (m_db != nullptr) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] event-db(%d): FileEventDB has been initialized (no-op)\n");
        return 0;
    }
    // A second connection (the migration, a test, a reader) must make us wait, not fail.
    std::string message;
    int rc = sqldb::openPrivateDatabase(location.str(), kBusyTimeoutMs, &m_db, message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB: Failed to open database at '%s'. [%d] %s\n",
                location.c_str(), rc, message.c_str());
        return -1;
    }
    const size_t slash = location.rfind('/');
    const ustring sign =
        (slash == ustring::npos ? ustring(".") : location.substr(0, slash)) + "/sign";
    // The trigger in the script names remove_signature; SQLite resolves it when the trigger
    // fires, but register it first so that nothing can fire without it.
    m_signPath = sign;
    rc = sqlite3_create_function(m_db, "remove_signature", 1, SQLITE_UTF8, &m_signPath,
                                 &FileEventDB::SQLRemoveSignatureFunction, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB: Failed to create function. %s (%d)\n",
                sqlite3_errmsg(m_db), rc);
        closeLocked();
        m_signPath.clear();
        return -1;
    }
    rc = sqldb::runCreationScript(m_db, kEventDBCreateScript, message, kLog);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB: Failed to initialize database at '%s'. [%d] "
                "%s\n",
                location.c_str(), rc, message.c_str());
        closeLocked();
        m_signPath.clear();
        return -1;
    }
    // A file of an earlier release gains the column its rows' read times are kept in (no row is
    // rewritten: its rows read 0, unknown, and are judged as before until they are written).
    if (addRecordedAtLocked(message) != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB: Failed to add the read-time column at '%s': "
                "%s\n",
                location.c_str(), message.c_str());
        closeLocked();
        m_signPath.clear();
        return -1;
    }
    // Connection tuning, not layout: a session of 100k items is a database of some 30 MB, and
    // SQLite's default 2 MB cache would read most of every index walk back from the kernel.
    // Mapping the file lets the page cache serve it without a copy.
    rc = sqldb::execScript(m_db, kConnectionTuning, message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] event-db(%d): connection tuning: %s (%d)\n",
                message.c_str(), rc);
    }
    rc = sqldb::execScript(m_db, "PRAGMA recursive_triggers = true;", message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB: Failed to enable recursive triggers. %s (%d)\n",
                message.c_str(), rc);
        closeLocked();
        m_signPath.clear();
        return -1;
    }
    // A checkpoint waits for the disk: the committing worker (and every caller waiting for this
    // connection) does not. Without the thread, commits checkpoint as before.
    if (m_checkpointer.attach(m_db, location.str(), kTag) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] event-db(%d): '%s' is checkpointed by its commits\n", location.c_str());
    }
    m_eventDBPath = location;
    restartUploadsInFlightLocked();
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] event-db(%d): FileEventDB has been initialized with location '%s'\n",
            location.c_str());
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] event-db(%d): FileEventDB::m_signPath has been initialized with location "
            "'%s'\n",
            m_signPath.c_str());
    return 0;
}

int FileEventDB::addRecordedAtLocked(std::string& message) {
    sqlite3_stmt* has = nullptr;
    int rc = sqlite3_prepare_v2(m_db, kHasRecordedAt, -1, &has, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(has);
    }
    sqlite3_finalize(has);
    if (rc == SQLITE_ROW) {
        return SQLITE_OK;
    }
    if (rc != SQLITE_DONE) {
        message = sqlite3_errmsg(m_db);
        return rc;
    }
    return sqldb::execScript(m_db, kEventDBAddRecordedAt, message);
}

void FileEventDB::destroy() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (m_db == nullptr) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] event-db(%d): FileEventDB has been deinitialzed (no-op)\n");
        return;
    }
    closeLocked();
    m_eventDBPath.clear();
    m_signPath.clear();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] event-db(%d): FileEventDB has been deinitialzed\n");
}

bool FileEventDB::isOpenLocked(const char* op) {
    if (m_db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): %s: the database is not open\n", op);
        return false;
    }
    return true;
}

sqlite3_stmt* FileEventDB::statement(const char* sql) {
    if (const auto it = m_statements.find(sql); it != m_statements.end()) {
        return it->second;
    }
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_prepare_v2: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
        sqlite3_finalize(st);
        return nullptr;
    }
    m_statements.emplace(sql, st);
    return st;
}

int FileEventDB::stepOnce(const char* op, const char* sql,
                          std::initializer_list<sqldb::SqlArg> args, int want,
                          const std::function<void(int rc)>& failed,
                          const std::function<int(sqlite3_stmt*)>& done) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked(op)) {
        return -1;
    }
    sqlite3_stmt* st = statement(sql);
    if (st == nullptr) {
        return -1;
    }
    SqlResetGuard reset(st);
    const int rc = bindArgs(st, args) == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
    if (rc != want) {
        failed(rc);
        return -1;
    }
    return done ? done(st) : 0;
}

int FileEventDB::execLocked(const char* sql) {
    std::string message;
    const int rc = sqldb::execScript(m_db, sql, message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_exec: [%d] %s\n", rc,
                message.c_str());
    }
    return rc;
}

ustring FileEventDB::signatureOf(uint64_t row_id) const {
    char name[kSignatureNameBytes];
    path_convert(row_id, name);
    return m_signPath + "/" + name;
}

// ---- Records
// --------------------------------------------------------------------------------------

int FileEventDB::contains(const char* path, EventInfo& info) {
    sqlite3_stmt* st = statement(kContains);
    if (st == nullptr) {
        return -1;
    }
    SqlResetGuard reset(st);
    int rc = sqlite3_bind_text(st, 1, path, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_bind_text: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
        return -1;
    }
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        info.row_id = columnU64(st, 0);
        info.sync_id = columnU64(st, 1);
        return 1;
    }
    if (rc == SQLITE_DONE) {
        return 0;
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_step: [%d] %s\n", rc,
            sqlite3_errmsg(m_db));
    return -1;
}

int FileEventDB::setSingleRecord(const DBFileInfo& info) {
    sqlite3_stmt* ins = statement(kInsertRecord);
    sqlite3_stmt* upd = statement(kUpdateRecord);
    sqlite3_stmt* landed = statement(kFlightsLanded);
    if (ins == nullptr || upd == nullptr || landed == nullptr) {
        return -1;
    }
    SqlResetGuard reset_ins(ins);
    SqlResetGuard reset_upd(upd);
    SqlResetGuard reset_landed(landed);
    // The row now says what the item is: an upload of it that was in flight is settled.
    if (bindArgs(landed, {info.path}) != SQLITE_OK || sqlite3_step(landed) != SQLITE_DONE) {
        return -1;
    }
    if (!bindRecord(ins, info) || sqlite3_step(ins) != SQLITE_DONE) {
        return -1;
    }
    if (sqlite3_changes(m_db) != 0) {
        return 0; // a new row
    }
    if (!bindRecord(upd, info) || sqlite3_step(upd) != SQLITE_DONE) {
        return -1;
    }
    return 0;
}

int FileEventDB::updateParentRecord(const ustring& path, uint64_t maxSyncID, uint32_t fileModTime) {
    sqlite3_stmt* ins = statement(kInsertParent);
    sqlite3_stmt* raise = statement(kRaiseParent);
    if (ins == nullptr || raise == nullptr) {
        return -1;
    }
    std::string cur = path.str();
    while (cur != "/") {
        const size_t slash = cur.rfind('/');
        if (slash == std::string::npos) {
            return 0;
        }
        if (slash == 0) {
            cur = "/";
        } else {
            cur.resize(slash);
        }
        SqlResetGuard reset_ins(ins);
        if (bindArgs(ins, {maxSyncID, cur, fileModTime}) != SQLITE_OK ||
            sqlite3_step(ins) != SQLITE_DONE) {
            return -1;
        }
        if (sqlite3_changes(m_db) != 0) {
            continue;
        }
        SqlResetGuard reset_raise(raise);
        if (bindArgs(raise, {maxSyncID, cur}) != SQLITE_OK || sqlite3_step(raise) != SQLITE_DONE) {
            return -1;
        }
    }
    return 0;
}

void FileEventDB::setSignature(const ustring& path, int found, const EventInfo& ev,
                               const ustring& signature) {
    if (found != 1) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): missing record while updating signature (%s)\n",
                path.c_str());
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] event-db(%d): signature file of '%s' is lost\n",
                path.c_str());
        return;
    }
    moveSignature(path, ev.row_id, signature);
}

void FileEventDB::moveSignature(const ustring& path, uint64_t row_id, const ustring& signature) {
    char name[kSignatureNameBytes];
    const size_t len = path_convert(row_id, name);
    // The folder levels are made below the sign folder without following links; the file is
    // then moved in from wherever the sync engine made it.
    const std::string rel(name, len);
    const size_t last_slash = rel.rfind('/');
    const std::string folder = last_slash == std::string::npos ? "" : rel.substr(0, last_slash);
    const ustring target = m_signPath + "/" + rel;
    // The sign folder itself is ours and trusted (the session set-up makes it); the levels
    // below it are made without following links. Making the folders looks at every level, so
    // the sign folder is made once per opening and a level once while rows come to it (row ids
    // grow, so many rows in a row share one): a move that fails where the folders were taken
    // as made is tried once more after making them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool assumed = attempt == 0 && !m_signPath.empty() && m_signFolderMade == m_signPath;
        const bool level_assumed = assumed && m_signLevelMade == folder;
        int rc = assumed ? 0 : FSMKDirP(m_signPath, nullptr, false, 0700);
        if (rc == 0 && !assumed) {
            m_signFolderMade = m_signPath;
        }
        if (rc == 0 && !level_assumed && !folder.empty()) {
            rc = RootedMakeFolder(m_signPath, folder, 0700, true);
        }
        if (rc == 0 && !level_assumed) {
            m_signLevelMade = folder;
        }
        if (rc == 0 && FSRename(signature, target) == 0) {
            return;
        }
        if (assumed) {
            m_signFolderMade.clear();
            m_signLevelMade.clear();
            continue;
        }
        if (rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): Failed to Create folder at [%s].\n",
                    (m_signPath + "/" + folder).c_str());
        } else {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): Failed to rename from [%s] to [%s]\n.",
                    signature.c_str(), target.c_str());
        }
        break;
    }
    ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] event-db(%d): signature file of '%s' is lost\n",
            path.c_str());
}

int FileEventDB::writeRecordLocked(const DBFileInfo& info) {
    if (info.path.empty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): The strpath is empty.\n");
        return -1;
    }
    if (setSingleRecord(info) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): failed to set record of '%s': %s\n",
                info.path.c_str(), sqlite3_errmsg(m_db));
        return -1;
    }
    if (updateParentRecord(info.path, info.maxSyncID, info.fileModTime) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): failed to update parent folder: %s\n",
                sqlite3_errmsg(m_db));
        return -1;
    }
    return 0;
}

int FileEventDB::writeBatchLocked(const std::vector<DBFileInfo>& infos) {
    // The same end state as writeRecordLocked one record after another, with fewer statements:
    // a folder row is made at most once per batch (by the first record below it, with that
    // record's maxSyncID and modification time), and the raises of its maxSyncID are gathered
    // and written once. Every ancestor of a pending folder is pending too (the walk goes to
    // the top), so a record that overwrites a pending folder first flushes all raises, which
    // keeps the order of "raise, then overwrite" that the one-by-one form has.
    sqlite3_stmt* ins = statement(kInsertParent);
    sqlite3_stmt* raise = statement(kRaiseParent);
    if (ins == nullptr || raise == nullptr) {
        return -1;
    }
    std::unordered_map<std::string, uint64_t> pending; // folder -> maxSyncID to raise it to
    auto flush = [&]() {
        for (const auto& [folder, max_sync_id] : pending) {
            SqlResetGuard reset(raise);
            if (bindArgs(raise, {max_sync_id, folder}) != SQLITE_OK ||
                sqlite3_step(raise) != SQLITE_DONE) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] event-db(%d): failed to update parent folder: %s\n",
                        sqlite3_errmsg(m_db));
                return false;
            }
        }
        pending.clear();
        return true;
    };
    for (const DBFileInfo& info : infos) {
        if (info.path.empty()) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): The strpath is empty.\n");
            return -1;
        }
        if (pending.count(info.path.str()) != 0 && !flush()) {
            return -1;
        }
        if (setSingleRecord(info) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): failed to set record of '%s': %s\n",
                    info.path.c_str(), sqlite3_errmsg(m_db));
            return -1;
        }
        std::string cur = info.path.str();
        while (cur != "/") {
            const size_t slash = cur.rfind('/');
            if (slash == std::string::npos) {
                break;
            }
            if (slash == 0) {
                cur = "/";
            } else {
                cur.resize(slash);
            }
            if (const auto it = pending.find(cur); it != pending.end()) {
                it->second = std::max(it->second, info.maxSyncID);
                continue;
            }
            SqlResetGuard reset(ins);
            if (bindArgs(ins, {info.maxSyncID, cur, info.fileModTime}) != SQLITE_OK ||
                sqlite3_step(ins) != SQLITE_DONE) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] event-db(%d): failed to update parent folder: %s\n",
                        sqlite3_errmsg(m_db));
                return -1;
            }
            pending.emplace(cur, info.maxSyncID);
        }
    }
    return flush() ? 0 : -1;
}

int FileEventDB::setEventInfo(const DBFileInfo& info) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("setEventInfo")) {
        return -1;
    }
    const bool signed_file = info.fileType == 0 && !info.signaturePath.empty();
    EventInfo row;
    int found = 0;
    {
        SqlTransaction txn(m_db, kLog);
        if (!txn.isOpen() || writeRecordLocked(info) != 0) {
            return -1;
        }
        // The row's id names its signature file; read in this transaction, not another.
        if (signed_file) {
            found = contains(info.path.c_str(), row);
        }
        CrashPoint("event-db-transaction");
        if (!txn.commit().ok()) {
            return -1;
        }
    }
    if (signed_file) {
        setSignature(info.path, found, row, info.signaturePath);
    }
    return 0;
}

int FileEventDB::setEventInfos(const std::vector<DBFileInfo>& infos) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("setEventInfos")) {
        return -1;
    }
    std::vector<uint64_t> signatures; // the row id of each signature to move in, in order
    {
        SqlTransaction txn(m_db, kLog);
        if (!txn.isOpen()) {
            return -1;
        }
        if (writeBatchLocked(infos) != 0) {
            return -1;
        }
        // The signatures' row ids, read in the transaction that wrote them (they stay as they
        // are: every change of the table runs under m_dbMutex).
        for (const DBFileInfo& info : infos) {
            if (info.fileType == 0 && !info.signaturePath.empty()) {
                EventInfo ev;
                if (contains(info.path.c_str(), ev) != 1) {
                    ORV_LOG(Logger::L_ERR, kTag,
                            "[ERROR] event-db(%d): the row of '%s' is not found in the "
                            "transaction that wrote it\n",
                            info.path.c_str());
                    return -1;
                }
                signatures.push_back(ev.row_id);
            }
        }
        CrashPoint("event-db-transaction");
        if (!txn.commit().ok()) {
            return -1;
        }
    }
    auto id = signatures.begin();
    for (const DBFileInfo& info : infos) {
        if (info.fileType == 0 && !info.signaturePath.empty()) {
            moveSignature(info.path, *id++, info.signaturePath);
        }
    }
    return 0;
}

int FileEventDB::getEventInfo(const ustring& path, DBFileInfo& info) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    info.path.clear();
    if (path.empty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): The strpath is empty.\n");
        return -1;
    }
    if (!isOpenLocked("getEventInfo")) {
        return -1;
    }
    sqlite3_stmt* st = statement(kSelectRecord);
    if (st == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): sqlite3_prepare_v2 error. event-path: [%s], errmsg: [%s]\n",
                path.c_str(), sqlite3_errmsg(m_db));
        return -1;
    }
    SqlResetGuard reset(st);
    const int rc = bindArgs(st, {path}) == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
    if (rc == SQLITE_DONE) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] event-db(%d): No record for event-path: [%s]\n",
                path.c_str());
        return 0;
    }
    if (rc != SQLITE_ROW) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): sqlite3_step error. event-path: [%s], errmsg: [%s]\n",
                path.c_str(), sqlite3_errmsg(m_db));
        return -1;
    }
    const uint64_t id = columnU64(st, 0);
    info.isExist = static_cast<int32_t>(sqlite3_column_int(st, 1));
    info.syncID = columnU64(st, 2);
    info.maxSyncID = columnU64(st, 3);
    info.fileType = static_cast<int32_t>(sqlite3_column_int(st, 4));
    info.fileSize = columnU64(st, 5);
    info.fileCheckSum = columnText(st, 6);
    info.macHash = columnText(st, 7);
    info.fileModTime = columnU32(st, 8);
    info.execBit = columnU32(st, 9);
    info.unixUid = columnU32(st, 10);
    info.unixGid = columnU32(st, 11);
    info.unixMode = columnU32(st, 12);
    info.unixHash = columnText(st, 13);
    info.aclAttribute = columnText(st, 14);
    info.aclHash = columnText(st, 15);
    info.sharePrivDisabled = columnU32(st, 16);
    info.sharePrivDenyList = columnText(st, 17);
    info.sharePrivRoList = columnText(st, 18);
    info.sharePrivRwList = columnText(st, 19);
    info.sharePrivHash = columnText(st, 20);
    info.inode = columnU64(st, 21);
    info.path = columnText(st, 22);
    info.recordedAt = columnU32(st, 23);
    info.signaturePath = info.fileType == 0 ? signatureOf(id) : ustring();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] event-db(%d): file type = [%d], signaturePath = [%s]\n",
            info.fileType, info.signaturePath.c_str());
    return 1;
}

void FileEventDB::getSyncIds(const std::vector<ustring>& paths, std::vector<int>& found,
                             std::vector<uint64_t>& sync_ids) {
    found.assign(paths.size(), -1);
    sync_ids.assign(paths.size(), 0);
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (paths.empty() || !isOpenLocked("getSyncIds")) {
        return;
    }
    const auto run = [this](const char* sql) {
        sqlite3_stmt* st = statement(sql);
        if (st == nullptr) {
            return SQLITE_ERROR;
        }
        const SqlResetGuard reset(st);
        return sqlite3_step(st);
    };
    // A deferred transaction that only reads: the first look-up starts the read (one lock of
    // the file), the end releases it. Without it each look-up takes and drops the lock on
    // its own; the answers are the same either way.
    const bool own = sqlite3_get_autocommit(m_db) != 0 && run(kBeginRead) == SQLITE_DONE;
    sqlite3_stmt* st = statement(kSelectSyncIdOf);
    for (size_t i = 0; st != nullptr && i < paths.size(); ++i) {
        if (paths[i].empty()) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): The strpath is empty.\n");
            continue;
        }
        const SqlResetGuard reset(st);
        const int rc = bindArgs(st, {paths[i]}) == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
        if (rc == SQLITE_ROW) {
            found[i] = 1;
            sync_ids[i] = columnU64(st, 0);
        } else if (rc == SQLITE_DONE) {
            found[i] = 0;
        } else {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): sqlite3_step error. event-path: [%s], errmsg: [%s]\n",
                    paths[i].c_str(), sqlite3_errmsg(m_db));
        }
    }
    if (own && run(kEndRead) != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): cannot end a read: %s\n",
                sqlite3_errmsg(m_db));
        sqldb::rollbackIfOpen(m_db, kLog);
    }
}

int FileEventDB::getSyncId(uint64_t& id) {
    return stepOnce(
        "getSyncId", kGetSyncId, {}, SQLITE_ROW,
        [this](int rc) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_step: [%d] %s\n", rc,
                    sqlite3_errmsg(m_db));
        },
        [&id](sqlite3_stmt* st) {
            id = columnU64(st, 0);
            return 0;
        });
}

int FileEventDB::setSyncId(uint64_t id) {
    return stepOnce(
        "setSyncId", kSetSyncId, {std::to_string(id)}, SQLITE_DONE,
        [this](int rc) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_exec: [%d] %s\n", rc,
                    sqlite3_errmsg(m_db));
        },
        [this](sqlite3_stmt*) {
            if (sqlite3_changes(m_db) != 1) {
                // A file without the row (damaged, or never set up) would lose every value we
                // store.
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] event-db(%d): setSyncId: no 'sync_id' row\n");
                return -1;
            }
            return 0;
        });
}

// ---- Listings
// -------------------------------------------------------------------------------------

int FileEventDB::listLocked(FileList* list, const ustring& folder, bool recursive, bool by_sync_id,
                            uint64_t sync_id) {
    if (!isOpenLocked("getFileList")) {
        return -1;
    }
    const bool whole = recursive && (folder.empty() || folder.str() == "/");
    const SubtreeRange range(folder);
    sqlite3_stmt* st = statement(whole        ? kListAll
                                : by_sync_id ? kEventDBListRangeBySyncId
                                             : kEventDBListRange);
    if (st == nullptr) {
        return -1;
    }
    SqlResetGuard reset(st);
    if (!whole) {
        const int bound = by_sync_id ? bindArgs(st, {range.lo, range.hi, sync_id})
                                     : bindArgs(st, {range.lo, range.hi});
        if (bound != SQLITE_OK) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_bind: %s\n",
                    sqlite3_errmsg(m_db));
            return -1;
        }
    }
    const bool debug = Logger::IsEnabled(Logger::L_DEBUG, kTag);
    const size_t skip = whole ? 0 : range.lo.size();
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) {
            return 0;
        }
        if (rc != SQLITE_ROW) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_step: [%d] %s\n", rc,
                    sqlite3_errmsg(m_db));
            return -1;
        }
        const char* path = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
        const int bytes = sqlite3_column_bytes(st, 4);
        if (path == nullptr || static_cast<size_t>(bytes) < skip ||
            std::memchr(path, '\0', static_cast<size_t>(bytes)) != nullptr) {
            continue; // a NUL inside a path cannot name a file
        }
        const char* rel = path + skip;
        if (!recursive && std::strchr(rel, '/') != nullptr) {
            continue; // deeper than the direct children
        }
        const char* aclHash = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        FileList::Attribute attr{columnU32(st, 1), columnU64(st, 2),
                                 ustring(aclHash != nullptr ? aclHash : ""),
                                 sqlite3_column_int64(st, 5) != 0, columnU32(st, 6)};
        const bool is_dir = sqlite3_column_int(st, 0) != 0;
        if (debug) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] event-db(%d): getFileList: %s '%s'\n",
                    is_dir ? "AddDirectory" : "AddFile", path);
        }
        int added = 0;
        if (recursive) {
            added = is_dir ? list->AddDirectory(rel, attr) : list->AddFile(rel, attr);
        } else {
            added = is_dir ? list->AddDirectory(0, rel, attr) : list->AddFile(0, rel, attr);
        }
        if (added < 0) {
            // One row that clashes with another (a file where a folder is listed) must not
            // hide the rest of the folder.
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] event-db(%d): getFileList: cannot list '%s'\n", path);
        }
    }
}

int FileEventDB::getFileList(FileList* list, const ustring& folder) {
    if (list == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return listLocked(list, folder, true, false, 0);
}

int FileEventDB::getFileListWithoutRecursive(FileList* list, const ustring& folder) {
    if (list == nullptr) {
        return -1;
    }
    if (folder.empty()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return listLocked(list, folder, false, false, 0);
}

int FileEventDB::getFileListWithoutRecursive(FileList* list, const ustring& folder,
                                             uint64_t sync_id) {
    if (list == nullptr) {
        return -1;
    }
    if (folder.empty()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return listLocked(list, folder, false, true, sync_id);
}

int FileEventDB::hasRowsBelow(const ustring& path) {
    if (path.empty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): hasRowsBelow: empty path\n");
        return -1;
    }
    const SubtreeRange range(path);
    return stepOnce(
        "hasRowsBelow", kAnyBelow, {range.lo, range.hi}, SQLITE_ROW,
        [this, &path](int rc) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): hasRowsBelow: cannot look below '%s': [%d] %s\n",
                    path.c_str(), rc, sqlite3_errmsg(m_db));
        },
        [](sqlite3_stmt* st) { return sqlite3_column_int(st, 0) != 0 ? 1 : 0; });
}

// ---- Removal
// --------------------------------------------------------------------------------------

int FileEventDB::rmEventInfo(const ustring& path) {
    if (path.str() == "/") {
        return 0;
    }
    if (path.empty()) {
        // An empty path would otherwise name the whole session.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): rmEventInfo: empty path\n");
        return -1;
    }
    const SubtreeRange range(path);
    return stepOnce("rmEventInfo", kRemoveSubtree, {path, range.lo, range.hi}, SQLITE_DONE,
                    [this](int rc) {
                        ORV_LOG(Logger::L_ERR, kTag,
                                "[ERROR] event-db(%d): sqlite3_exec: [%d] %s\n", rc,
                                sqlite3_errmsg(m_db));
                    });
}

int FileEventDB::rmAllFolders() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("rmAllFolders")) {
        return -1;
    }
    return execLocked("DELETE FROM event_table WHERE path GLOB '/*/*';") == SQLITE_OK ? 0 : -1;
}

int FileEventDB::clear() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("clear")) {
        return -1;
    }
    std::string message;
    const int rc = sqldb::execScript(m_db, "DELETE FROM event_table;", message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_exec: error code %d\n", rc);
        return -1;
    }
    return 0;
}

int FileEventDB::getPathByInode(uint64_t, ustring&) {
    return -1;
}

int FileEventDB::setPathInode(const ustring&, uint64_t) {
    return -1;
}
