// HistoryDB: the process-wide wrapper of history.sqlite, the newest synced files shown in the
// tray menu; static members only, one connection for the whole process.
// The file outlives the process; initialize opens it at start-up, destroy closes it at exit.
// Thread-safe: every operation, initialize and destroy included, runs under m_mutex.
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

struct sqlite3;

// Results: 0 success, -1 failure (logged under history_db_debug), also when not open.
class HistoryDB {
public:
    enum FILE_ACTION : int32_t {
        FA_DELETE = 0, // the file was removed
        FA_CREATE = 1, // the file was created or changed
    };

    // One recent file.
    struct HistoryFileEntry {
        uint64_t connection_id = 0;
        uint64_t session_id = 0;
        FILE_ACTION action = FA_DELETE;
        ustring name; // as shown
        ustring path; // the full path
    };

    // The number of rows kept when the file's 'rotate_cnt' is missing or not a positive number.
    static constexpr int kDefaultRotateCount = 50;

    HistoryDB();
    ~HistoryDB();

    // Opens (creating, 0600) and lays out the file; 0 also when already open.
    [[nodiscard]] static int initialize(const ustring& path);
    static void destroy();
    // Records the entry as the newest row: an older row of the same path (compared
    // case-sensitively) goes, and only the newest 'rotate_cnt' rows stay. All or nothing.
    [[nodiscard]] static int updateFileEntry(const HistoryFileEntry& entry);
    // Records the entries, oldest first, in one transaction, leaving the rows that recording
    // them one by one would leave. Only the newest 'rotate_cnt' distinct paths are written (the
    // others would be rotated out at once), so a pass of any size costs at most that many rows.
    // All or nothing; an empty list changes nothing and succeeds.
    [[nodiscard]] static int updateFileEntries(const std::vector<HistoryFileEntry>& entries);
    // Removes every row; ids are not reused afterwards.
    [[nodiscard]] static int clearHistoryDB();
    // Appends up to limit rows (-1: all), newest first, skipping rows whose name equals their
    // path when is_ignore_root; the list is not emptied first.
    [[nodiscard]] static int dumpFileEntry(std::list<HistoryFileEntry>& list, int limit,
                                           bool is_ignore_root);

private:
    static ustring m_history_db_path; // guarded by m_mutex; empty while closed
    static std::mutex m_mutex;
    static sqlite3* m_db; // guarded by m_mutex; null while closed
};
