// FilterDB: the daemon's handle on filter.sqlite, the per-session selective-sync rule store.
// One process-wide object lives until exit; the file outlives it and the tray app writes it too.
// Thread-safe: every operation runs under m_db_mutex and never calls another operation.
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A stored selective-sync rule value. Ordered and compared by text only, so a set holds each
// text once (the first sync id stays).
struct FilterInfo {
    uint64_t sync_id = 0;
    ustring filter_desc;

    bool operator<(const FilterInfo& other) const { return filter_desc < other.filter_desc; }
    bool operator==(const FilterInfo& other) const { return filter_desc == other.filter_desc; }
};

// A session's selective-sync rules, from its rule files or from the database.
struct SelectiveSyncInfo {
    std::set<FilterInfo> black_prefix;
    std::set<FilterInfo> black_name;
    std::set<FilterInfo> black_ext;
    std::set<FilterInfo> white_ext;
    FilterInfo black_size; // the limit as decimal text; empty or "0": none
};

// A rule change whose newly allowed items the server still has to send.
struct ResumeCondition {
    uint64_t sess_id = 0;
    uint64_t sync_id = 0;
    int32_t filter_type = 0; // FILTER_EXT_SELECTIVE_SYNC .. FILTER_FILE_SIZE_SELECTIVE_SYNC
    ustring filter_desc;
};

// A local item that a rule kept from being uploaded. Every member is the column of the same
// name except event_type, which is not stored. Ordered (and unique in a set) by path.
struct FilterLocalEvent {
    ustring path; // session-relative, with a leading "/"
    ustring file_checksum;
    ustring base_name;
    ustring win_hash;
    ustring mac_hash;
    ustring linux_hash;
    ustring marv_hash;
    uint64_t sess_id = 0;
    uint64_t sync_id = 0;
    uint64_t file_size = 0;
    uint32_t event_type = 0;
    uint32_t file_mod_time = 0;
    uint64_t inode = 0;
    int32_t file_type = 0;
    int32_t filtered_type = 0; // the filter code that kept the item back
    int32_t is_exist = 0;

    bool operator<(const FilterLocalEvent& other) const { return path < other.path; }
};

class FilterDB {
public:
    FilterDB();
    ~FilterDB();
    FilterDB(const FilterDB&) = delete;
    FilterDB& operator=(const FilterDB&) = delete;

    // The process-wide object, created closed on first use.
    static FilterDB& getInstance();

    // Opens (creating, 0600) and sets up the file; 0 also when already open. -1 on failure,
    // with the file as it was (the creation script rolls back).
    [[nodiscard]] int initialize(const ustring& path);
    // Closes the file; 0 (also when not open), -1 when SQLite refused to close.
    int destroy();

    // The three rule tables; an existing (session, type, text) row is kept as it is.
    [[nodiscard]] int setWhiteListFilter(uint64_t sess_id, uint64_t sync_id, int filter_type,
                                         const ustring& filter_desc);
    [[nodiscard]] int rmWhiteListFilter(uint64_t sess_id, int filter_type,
                                        const ustring& filter_desc);
    [[nodiscard]] int setFilter(uint64_t sess_id, uint64_t sync_id, int filter_type,
                                const ustring& filter_desc);
    [[nodiscard]] int rmFilter(uint64_t sess_id, int filter_type, const ustring& filter_desc);
    [[nodiscard]] int setSizeFilter(uint64_t sess_id, uint64_t sync_id, uint64_t size);
    // Changes the stored limit from old_size to new_size, keeping the row's sync id; a limit
    // that is not stored changes nothing (0).
    [[nodiscard]] int updateSizeFilter(uint64_t sess_id, uint64_t old_size, uint64_t new_size);
    [[nodiscard]] int rmSizeFilter(uint64_t sess_id, uint64_t size);
    // Fills info from the session's first size row; 0 whether found or not.
    [[nodiscard]] int getSizeFilter(uint64_t sess_id, FilterInfo& info);

    // Resume conditions.
    [[nodiscard]] int setResumeCondition(const ResumeCondition& cond, uint64_t& row_id);
    // Appends (row id, condition) per row of the session, sess_id set to the session.
    [[nodiscard]] int
    getResumeConditionsBySession(uint64_t sess_id,
                                 std::vector<std::pair<uint64_t, ResumeCondition>>& list);
    // The first row of any session: 1 found, 0 none, -1 failure.
    [[nodiscard]] int getResumeCondition(uint64_t& row_id, ResumeCondition& cond);
    [[nodiscard]] int rmResumeCondition(uint64_t row_id);
    [[nodiscard]] int updateResumeSyncId(uint64_t row_id, uint64_t sync_id);

    // Local items kept back by a rule.
    // Replaces an earlier row of the same session and path.
    [[nodiscard]] int setLocalFilteredEvent(const FilterLocalEvent& ev);
    // 1 found (ev filled, sess_id and path from the arguments), 0 none, -1 failure.
    [[nodiscard]] int getLocalFilteredEventByPath(uint64_t sess_id, const ustring& path,
                                                  FilterLocalEvent& ev);
    // Removes the item and everything below it ("/a" takes "/a/b", never "/ab"); wildcard
    // characters in the path match only themselves.
    [[nodiscard]] int rmLocalFilteredEventByPath(uint64_t sess_id, const ustring& path);
    // rmLocalFilteredEventByPath of each path, looked for in one read of the table (a batch of
    // finished downloads: most paths have no row). 0, or -1 when any path is invalid or any
    // look or removal failed (logged); the removals done before a failure stay.
    [[nodiscard]] int rmLocalFilteredEventsByPaths(uint64_t sess_id,
                                                   const std::vector<ustring>& paths);
    [[nodiscard]] int dumpLocalFilteredEvent(uint64_t sess_id, std::set<FilterLocalEvent>& events);
    [[nodiscard]] int cleanLocalFilteredEventBySession(uint64_t sess_id);

    // The stored rules of a session, added to what the record already holds.
    [[nodiscard]] int ConvertWhiteFilterDBToSelectiveSyncInfo(uint64_t sess_id,
                                                              SelectiveSyncInfo& info);
    [[nodiscard]] int ConvertFilterDBToSelectiveSyncInfo(uint64_t sess_id, SelectiveSyncInfo& info);

    [[nodiscard]] int setConfigItem(const ustring& key, const ustring& value);
    // The 'event_overflow' value as an integer, 1 when the key is missing.
    [[nodiscard]] int checkEventOverflow(int& overflow);

    // The GLOB pattern that matches `text` literally: *, ? and [ are bracketed.
    static ustring EscapeGlob(const ustring& text);

private:
    // Runs one formatted write statement (taking ownership of sql); logs as the operation.
    int execLocked(const char* op, char* sql, bool log_sql = true);
    // Locks, checks the connection, formats (format() returns sqlite3_mprintf's text) and runs.
    template <typename Format> int runWrite(const char* op, bool log_sql, Format format);
    // Deletes the session's rows of the item and below it (prefix: its path without a trailing
    // "/"). 0 or -1 (logged as op).
    int removeSubtreeLocked(const char* op, uint64_t sess_id, const ustring& prefix);
    // Whether the session has a row of the item or below it (prefix as above): 1, 0, or -1 on
    // a failure (logged as op). The statement is prepared once: every download of a new item
    // asks, and parsing the statement cost more than the look.
    int hasSubtreeRowsLocked(const char* op, uint64_t sess_id, const ustring& prefix);
    // Finalises the kept statement; before the connection closes.
    void dropKeptStatementsLocked();

    ustring m_filter_db_path; // guarded by m_db_mutex
    std::mutex m_db_mutex;
    sqlite3* m_db = nullptr; // guarded by m_db_mutex; null while closed
    sqlite3_stmt* m_subtree_probe = nullptr; // guarded by m_db_mutex; prepared on first use
};
