// FileEventDB: recycle-folder bookkeeping and the look-ups by content. Same rules as
// file_event_db.cpp: bound parameters only, subtrees as byte ranges, and every change of more
// than one statement in one transaction that a failure rolls back (a recycle path that exists
// already must not leave the folder's rows half moved, nor an open transaction that would
// swallow the next writes).
#include "detect/file_event_db.h"

#include "core/logger.h"
#include "detect/event_db_schema.h"
#include "detect/event_db_sql.h"
#include "detect/file_event_db_sql.h"

#include <sqlite3.h>

using eventdb::kLog;
using eventdb::kTag;
using fileeventdb::columnText;
using fileeventdb::kRemoveSubtree;
using fileeventdb::nowSeconds;
using sqldb::bindArgs;
using sqldb::SqlResetGuard;
using sqldb::SqlTransaction;
using sqldb::SubtreeRange;

namespace {

// Keeps the recycle table in step with event_table and finds a file's path by its checksum. The
// dump methods copy rows into recycle_bin_table and then delete them from event_table, in that
// order and in one transaction. Methods of one statement go through stepOnce, while the others
// take m_dbMutex, check isOpenLocked and step the statements themselves. Rotation is split over
// three calls: the oldest time, the list of paths up to a time, and the removal. The list has to
// be read before the removal, which deletes the rows it is read from.
const char kResetRecycle[] = "DELETE FROM recycle_bin_table;";
const char kRemoveRecycle[] = "DELETE FROM recycle_bin_table WHERE path = ?;";
const char kInsertRecycle[] =
    "INSERT INTO recycle_bin_table (path, fileSize, fileCheckSum, macHash, time) "
    "VALUES (?1, ?2, ?3, ?4, ?5);";
// Both bounds are strict, so the folder's own row stays out. The fileType filter also leaves rows
// of other types uncopied, though kRemoveSubtree deletes them with the rest.
const char kFilesBelow[] = "SELECT path, fileSize, fileCheckSum, macHash FROM event_table "
                           "WHERE fileType = 0 AND path > ?1 AND path < ?2;";
// Copies size and hashes from the event row, so it has to run while that row still exists. With no
// row at ?2 the SELECT yields nothing, no entry is made, and the step still ends in SQLITE_DONE.
const char kDumpFile[] =
    "INSERT INTO recycle_bin_table (path, fileSize, fileCheckSum, macHash, time) "
    "SELECT ?1, fileSize, fileCheckSum, macHash, strftime('%s','now') FROM event_table "
    "WHERE path = ?2;";
const char kRemoveOne[] = "DELETE FROM event_table WHERE path = ?;";
// The pattern matches a path with a second slash, so only top entries are listed: '/r1' is
// returned, '/r1/a.txt' is not. kRotateRemove has no such filter and deletes both.
const char kRotateList[] =
    "SELECT path FROM recycle_bin_table WHERE path NOT LIKE '/%/%' AND time <= ?;";
const char kRotateRemove[] = "DELETE FROM recycle_bin_table WHERE time <= ?;";
// An aggregate without GROUP BY yields one row even on an empty table, with NULL in it;
// getOldestRecyleTime relies on that when it expects SQLITE_ROW.
const char kOldest[] = "SELECT MIN(time) FROM recycle_bin_table;";
// There is no ORDER BY, so which of several entries with the same checksum comes back is not
// defined.
const char kRecycleByHash[] = "SELECT path FROM recycle_bin_table WHERE fileCheckSum = ? LIMIT 1;";

} // namespace

int FileEventDB::resetRecycleBin() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("resetRecycleBin")) {
        return -1;
    }
    std::string message;
    const int rc = sqldb::execScript(m_db, kResetRecycle, message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB resetRecycleBin fail: %s (%d).\n",
                message.c_str(), rc);
    }
    return rc == SQLITE_OK ? 0 : -1;
}

// Matches the exact path only: removing a dumped folder's entry leaves the entries of the files
// below it. A path without an entry also ends in SQLITE_DONE, so it is not told apart from a
// removed one.
int FileEventDB::rmRecycleByPath(const ustring& recycle_path) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] event-db(%d): rmRecycleByPath sql : %s [%s]\n",
            kRemoveRecycle, recycle_path.c_str());
    return stepOnce("rmRecycleByPath", kRemoveRecycle, {recycle_path}, SQLITE_DONE,
                    [this](int rc) {
                        ORV_LOG(Logger::L_ERR, kTag,
                                "[ERROR] event-db(%d): FilterDB rmRecycleByPath fail: %s (%d).\n",
                                sqlite3_errmsg(m_db), rc);
                    });
}

// Makes one entry for the folder and one for each file row below it, then deletes the folder's
// whole subtree from event_table. With dir '/docs' and recycle_dir '/r1', the row '/docs/a/x.txt'
// becomes '/r1/a/x.txt'.
int FileEventDB::dumpDirToRecycleBin(const ustring& recycle_dir, const ustring& dir) {
    if (dir.empty() || dir.str() == "/") {
        // The session folder itself is never dumped: that would empty the whole database.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB dumpDirToRecycleBin: refused folder '%s'\n",
                dir.c_str());
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("dumpDirToRecycleBin")) {
        return -1;
    }
    // All three statements are fetched before the transaction begins, so a failed prepare returns
    // with nothing to roll back.
    sqlite3_stmt* ins = statement(kInsertRecycle);
    sqlite3_stmt* files = statement(kFilesBelow);
    sqlite3_stmt* del = statement(kRemoveSubtree);
    if (ins == nullptr || files == nullptr || del == nullptr) {
        return -1;
    }
    // One time for the whole dump: a rotation limit then takes the folder's entry and its files'
    // entries together, or none of them.
    const uint64_t t = nowSeconds();
    const SubtreeRange range(dir);
    // Runs inside the return expression, before the transaction object is destroyed, so the error
    // text is read ahead of the rollback.
    auto fail = [&]() {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB dumpDirToRecycleBin fail: %s (%d).\n",
                sqlite3_errmsg(m_db), sqlite3_errcode(m_db));
        return -1;
    };
    SqlTransaction txn(m_db, kLog);
    if (!txn.isOpen()) {
        return fail();
    }
    // Shared by the folder entry and every file row. The guard resets the statement after each
    // use, since SQLite refuses new bindings on a statement that was stepped and not reset.
    auto insert = [&](const ustring& path, uint64_t size, const ustring& sum, const ustring& mac) {
        SqlResetGuard reset(ins);
        return bindArgs(ins, {path, size, sum, mac, t}) == SQLITE_OK &&
               sqlite3_step(ins) == SQLITE_DONE;
    };
    // The folder's own entry carries size 0 and empty hashes. It is written even when no file lies
    // below, and it is the one getRotateList can report when recycle_dir has a single component.
    if (!insert(recycle_dir, 0, "", "")) {
        return fail();
    }
    {
        // The block ends the read of event_table before the delete below changes that table.
        SqlResetGuard reset(files);
        if (bindArgs(files, {range.lo, range.hi}) != SQLITE_OK) {
            return fail();
        }
        for (;;) {
            const int rc = sqlite3_step(files);
            if (rc == SQLITE_DONE) {
                break;
            }
            if (rc != SQLITE_ROW) {
                return fail();
            }
            // The file's path below the folder, put below the folder's recycle path.
            const ustring path = columnText(files, 0);
            // Cutting off dir.size() bytes keeps the leading slash: '/docs/a/x.txt' less the 5
            // bytes of '/docs' is '/a/x.txt', which joins recycle_dir without a separator.
            const ustring below = path.substr(dir.size());
            if (!insert(recycle_dir + below, static_cast<uint64_t>(sqlite3_column_int64(files, 1)),
                        columnText(files, 2), columnText(files, 3))) {
                return fail();
            }
        }
    }
    {
        // dir is bound as well as the range, so the folder's own row goes together with everything
        // below it.
        SqlResetGuard reset(del);
        if (bindArgs(del, {dir, range.lo, range.hi}) != SQLITE_OK ||
            sqlite3_step(del) != SQLITE_DONE) {
            return fail();
        }
    }
    return txn.commit().ok() ? 0 : fail();
}

// Moves a single row, by exact path. The insert must come first because it reads the row that the
// delete removes; swapped, it would copy nothing.
int FileEventDB::dumpFileToRecycleBin(const ustring& recycle_path, const ustring& path) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("dumpFileToRecycleBin")) {
        return -1;
    }
    sqlite3_stmt* ins = statement(kDumpFile);
    sqlite3_stmt* del = statement(kRemoveOne);
    if (ins == nullptr || del == nullptr) {
        return -1;
    }
    auto fail = [&]() {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB dumpFileToRecycleBin fail: %s (%d).\n",
                sqlite3_errmsg(m_db), sqlite3_errcode(m_db));
        return -1;
    };
    SqlTransaction txn(m_db, kLog);
    if (!txn.isOpen()) {
        return fail();
    }
    {
        SqlResetGuard reset(ins);
        if (bindArgs(ins, {recycle_path, path}) != SQLITE_OK || sqlite3_step(ins) != SQLITE_DONE) {
            return fail();
        }
    }
    {
        SqlResetGuard reset(del);
        if (bindArgs(del, {path}) != SQLITE_OK || sqlite3_step(del) != SQLITE_DONE) {
            return fail();
        }
    }
    return txn.commit().ok() ? 0 : fail();
}

// Takes size and hashes from the caller and does not consult event_table, so it suits a file that
// has no row there.
int FileEventDB::addFileToRecycleBin(const ustring& recycle_path, uint64_t size,
                                     const ustring& checksum, const ustring& mac_hash) {
    return stepOnce(
        "addFileToRecycleBin", kInsertRecycle, {recycle_path, size, checksum, mac_hash, nowSeconds()},
        SQLITE_DONE, [this](int rc) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): FileEventDB addFileToRecycleBin fail: %s (%d).\n",
                    sqlite3_errmsg(m_db), rc);
        });
}

// The limit is inclusive and covers entries at any depth. Call getRotateList with the same t
// first, or the paths of the removed entries can no longer be found.
int FileEventDB::rmRotateRecords(uint32_t t) {
    return stepOnce("rmRotateRecords", kRotateRemove, {t}, SQLITE_DONE, [this](int rc) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): FileEventDB : rmRotateRecords fail: %s (%d).\n",
                sqlite3_errmsg(m_db), rc);
    });
}

// A result of 0 in t stands for an empty table; t is written only when a row was read.
int FileEventDB::getOldestRecyleTime(uint32_t& t) {
    return stepOnce(
        "getOldestRecyleTime", kOldest, {}, SQLITE_ROW,
        [this](int rc) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_step: %s (%d)\n",
                    sqlite3_errmsg(m_db), rc);
        },
        [&t](sqlite3_stmt* st) {
            t = static_cast<uint32_t>(sqlite3_column_int64(st, 0)); // NULL (no entry) reads as 0
            return 0;
        });
}

// Adds to paths without clearing it, and paths read before a failing step stay in the set, so on
// -1 its content is partial.
int FileEventDB::getRotateList(uint32_t t, std::set<ustring>& paths) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("getRotateList")) {
        return -1;
    }
    sqlite3_stmt* st = statement(kRotateList);
    if (st == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): rotateRecycleBin failed : %s (%d).\n",
                sqlite3_errmsg(m_db), sqlite3_errcode(m_db));
        return -1;
    }
    SqlResetGuard reset(st);
    if (bindArgs(st, {t}) != SQLITE_OK) {
        return -1;
    }
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) {
            return 0;
        }
        if (rc != SQLITE_ROW) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_step: %s (%d)\n",
                    sqlite3_errmsg(m_db), rc);
            return -1;
        }
        paths.insert(columnText(st, 0));
    }
}

namespace {

// One bound checksum (and, for a statement that takes one, a path left out), first path: 1, 0
// or -1.
int firstPathByChecksum(sqlite3* db, sqlite3_stmt* st, const ustring& checksum, ustring& path,
                        const ustring* except = nullptr) {
    // Checked here so that both callers can pass the result of statement() straight in.
    if (st == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): getFilePathByHash failed : %s (%d).\n",
                sqlite3_errmsg(db), sqlite3_errcode(db));
        return -1;
    }
    SqlResetGuard reset(st);
    // The number of values has to fit the statement's placeholders: two when a path is left out,
    // one otherwise.
    const int bound = except != nullptr ? bindArgs(st, {checksum, *except}) : bindArgs(st, {checksum});
    // A failed bind is turned into SQLITE_ERROR so that it takes the same logged exit as a failed
    // step.
    const int rc = bound == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
        path = columnText(st, 0);
        return 1;
    }
    if (rc == SQLITE_DONE) {
        return 0;
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): sqlite3_step: %s (%d)\n",
            sqlite3_errmsg(db), rc);
    return -1;
}

} // namespace

// The unnamed second argument is ignored: the checksum alone decides the match. path is changed
// only when 1 is returned.
int FileEventDB::getFilePathByHash(const ustring& checksum, const ustring&, ustring& path,
                                  const ustring& except) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("getFilePathByHash")) {
        return -1;
    }
    // The address of except is not null even for an empty string, so two values are bound on every
    // call.
    return firstPathByChecksum(m_db, statement(kEventDBPathByChecksum), checksum, path, &except);
}

// Same contract as getFilePathByHash, the ignored argument included, but over the recycle entries
// and without a path to leave out.
int FileEventDB::getFilePathByHashFromRecycle(const ustring& checksum, const ustring&,
                                              ustring& path) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("getFilePathByHashFromRecycle")) {
        return -1;
    }
    return firstPathByChecksum(m_db, statement(kRecycleByHash), checksum, path);
}
