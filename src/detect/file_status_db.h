// FileStatusDB: file-status.sqlite, read by the file manager's extension; FileStatusInfo: a row.
// Static only: the path lives for the process; reads open and close their own connection, the
// row writes share one kept open (closed by destroy and initialize).
// Thread-safe: the kept connection is used under its own mutex; SQLite's locks (WAL, busy
// time-out) serialise us with other processes; s_pathMutex guards the path.
#pragma once

#include "core/ustring.h"
#include "wire/requests/typed_sections.h" // SFT_FILE, SFT_DIR: one file-type enum for wire and database

#include <memory>
#include <mutex>
#include <vector>

enum {
    FSTAT_UNKNOWN = 0,
    FSTAT_SYNCED = 1,
    FSTAT_SYNCING = 2,
    FSTAT_UNSUPPORT = 3,
    FSTAT_READ_ONLY = 4,
    FSTAT_NUM_OF_TYPE = 5,
};

struct FileStatusInfo {
    int fileType = SFT_FILE;        // SFT_FILE or SFT_DIR
    int syncStatus = FSTAT_UNKNOWN; // FSTAT_*
    ustring path;                   // absolute local path, UTF-8
};

class FileStatusDB {
public:
    // How long a statement waits for another connection's lock.
    static constexpr int kBusyTimeoutMs = 300000;

    // Creates (0600) the table and index at path and remembers the path. 0, or -1 (an empty
    // path leaves the remembered one as it was).
    [[nodiscard]] static int initialize(const ustring& path);
    // Forgets the path; every later call fails until the next initialize.
    static void destroy();
    // Deletes every row. 0 or -1.
    [[nodiscard]] static int removeAllEntry();
    // Inserts or replaces the row of info.path. 0 or -1.
    [[nodiscard]] static int setFileSyncStat(const FileStatusInfo& info);
    // Deletes the row of path; a path without a row is no failure. 0 or -1.
    [[nodiscard]] static int rmFileStatByPath(const ustring& path);
    // Many row changes in one transaction on the writers' connection: each mark is set
    // (setFileSyncStat) or, with remove, its path's row deleted (rmFileStatByPath), in order.
    // 0, or -1 with nothing changed (the caller may then write them one by one).
    struct Mark {
        bool remove = false;
        FileStatusInfo info; // remove: only info.path counts
    };
    [[nodiscard]] static int applyMarks(const std::vector<Mark>& marks);
    // Deletes the row of info.path and the rows below it ("/" or "\" next). 0 or -1.
    [[nodiscard]] static int rmFileSyncStat(const FileStatusInfo& info);
    // The row of exactly this path: 1 found (info filled), 0 none, -1.
    [[nodiscard]] static int getFileSyncStat(const ustring& path, FileStatusInfo* info);
    // The direct children of dir in path order, skipping `start`, at most `limit`; size is
    // their count. Null on failure (size 0).
    [[nodiscard]] static std::unique_ptr<FileStatusInfo[]>
    getFileSyncStats(const ustring& dir, int start, int limit, int& size);
    // Whether any row, or any row below dir, is syncing; false also on failure.
    [[nodiscard]] static bool isAnyFileSyncing();
    [[nodiscard]] static bool isAnySubFileDirSyncing(const ustring& dir);
    // Marks every syncing row synced. 0 or -1.
    [[nodiscard]] static int updateAllSyncingEntry();

    // As initialize, without a result.
    explicit FileStatusDB(const ustring& path);
    ~FileStatusDB() = default;

private:
    static ustring currentPath();

    static std::mutex s_pathMutex;
    static ustring m_fstatDBPath; // guarded by s_pathMutex
};
