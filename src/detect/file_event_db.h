// FileEventDB: a session's event-db.sqlite and sign folder: synced state, sync id, recycle rows.
// Made by session set-up, held by the registry entry; the file and sign folder outlive it.
// Thread-safe: every member runs under m_dbMutex (a leaf) and calls out to nothing under it.
#pragma once

#include "core/copy_records.h"
#include "core/sql_db.h"
#include "core/ustring.h"
#include "core/wal_checkpointer.h"
#include "detect/file_list.h"
#include "detect/folder_medium.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;

// One event_table record in memory; every member is the column of the same name except
// signaturePath. Paths are session-relative and begin with "/" ("/" is the session folder).
struct DBFileInfo {
    int32_t isExist = 0;
    uint64_t syncID = 0;
    uint64_t maxSyncID = 0;
    int32_t fileType = 0; // 0 file, 1 folder
    uint64_t fileSize = 0;
    ustring fileCheckSum;
    uint32_t fileModTime = 0;
    uint32_t execBit = 0;
    ustring macHash;
    uint32_t unixUid = 0;
    uint32_t unixGid = 0;
    uint32_t unixMode = 0;
    ustring unixHash;
    ustring aclAttribute;
    ustring aclHash;
    uint32_t sharePrivDisabled = 0;
    ustring sharePrivDenyList;
    ustring sharePrivRoList;
    ustring sharePrivRwList;
    ustring sharePrivHash;
    uint64_t inode = 0;
    ustring path;
    // Read: the second by which the content the row records had been read (its signature's
    // time when the row was written); 0 when unknown (a row of an earlier release, or none).
    // Written from the signature given (its time), else kept as the row had it.
    uint32_t recordedAt = 0;
    // Read: the full path of the row's signature file (files only; it need not exist).
    // Write: a freshly made signature file to move into the signature folder, or empty.
    ustring signaturePath;

    // Every number 0, every string empty.
    void Clear() { *this = DBFileInfo(); }
};

class FileEventDB : public CopyRecords {
public:
    // A row's id (names its signature file) and sync id.
    struct EventInfo {
        uint64_t row_id = 0;
        uint64_t sync_id = 0;
    };

    // Time a statement waits for another connection's lock before it fails.
    static constexpr int kBusyTimeoutMs = 300000;

    FileEventDB();
    ~FileEventDB() override;
    FileEventDB(const FileEventDB&) = delete;
    FileEventDB& operator=(const FileEventDB&) = delete;

    // The process-wide object, created closed on first use (nothing in the daemon uses it; each
    // session has its own object).
    static FileEventDB& getInstance();

    // Opens (creating, 0600) the database at location and runs the creation script; the
    // signature folder is location's folder + "/sign". 0, also when already open; -1 with the
    // object left closed and the file as it was.
    [[nodiscard]] int initialize(const ustring& location);
    // Closes the connection and empties both paths; reopening repeats initialize.
    void destroy();

    // ---- Records ----
    // Commits the record (isExist always 1) and a row for every missing ancestor folder (sync
    // id 0, the record's maxSyncID and modification time, mode 0755), raising the maxSyncID
    // of existing ancestors; all in one transaction. An existing path keeps its row id, so its
    // signature file keeps its name. Then moves info.signaturePath (a file's fresh signature)
    // into place; a failed move only logs a warning. 0, or -1 with nothing changed.
    [[nodiscard]] int setEventInfo(const DBFileInfo& info);
    // Commits many records as setEventInfo does, in one transaction (a rescan's or a bulk
    // commit's batch): all or none. 0 or -1.
    [[nodiscard]] int setEventInfos(const std::vector<DBFileInfo>& infos);
    // 1 found (info filled; signaturePath set for files), 0 none (info.path emptied), -1.
    [[nodiscard]] int getEventInfo(const ustring& path, DBFileInfo& info);
    // For each path, found[i] as getEventInfo gives it (1, 0 or -1) and sync_ids[i] the found
    // record's syncID (else 0), all read in one read transaction (the file's lock taken once
    // for all, not once per path).
    void getSyncIds(const std::vector<ustring>& paths, std::vector<int>& found,
                    std::vector<uint64_t>& sync_ids);
    [[nodiscard]] int getSyncId(uint64_t& id);
    [[nodiscard]] int setSyncId(uint64_t id);

    // ---- Listings into a FileList ----
    // The folder and everything below it ("" or "/": every row, by whole path; else by path
    // relative to folder). The folder itself is not listed. 0 or -1.
    [[nodiscard]] int getFileList(FileList* list, const ustring& folder);
    // The direct children of folder, by plain name, into the list's top folder. "" lists
    // nothing. 0 or -1.
    [[nodiscard]] int getFileListWithoutRecursive(FileList* list, const ustring& folder);
    // The same, only rows whose syncID is at most sync_id.
    [[nodiscard]] int getFileListWithoutRecursive(FileList* list, const ustring& folder,
                                                  uint64_t sync_id);

    // Whether any row lies strictly below path (the path's own row aside): 1, 0, or -1. A look
    // on the path index; "/" asks whether any item is recorded.
    [[nodiscard]] int hasRowsBelow(const ustring& path);

    // ---- Removal (signature files go with their rows, through the delete trigger) ----
    // The item and everything below it; "/" removes nothing (0), "" is refused (-1).
    [[nodiscard]] int rmEventInfo(const ustring& path);
    // Every row below the first level.
    [[nodiscard]] int rmAllFolders();
    // Every row.
    [[nodiscard]] int clear();

    // ---- Recycle bookkeeping (recycle paths are relative to the recycle folder) ----
    [[nodiscard]] int resetRecycleBin();
    [[nodiscard]] int rmRecycleByPath(const ustring& recycle_path);
    // Records the folder (size 0) and every file below it under recycle_dir, dated now, and
    // removes the folder's rows; one transaction, rolled back on failure. The session folder
    // itself ("/" or "") is refused.
    [[nodiscard]] int dumpDirToRecycleBin(const ustring& recycle_dir, const ustring& dir);
    // The file's record becomes a recycle entry and its row goes; a path without a row
    // changes nothing. One transaction, rolled back on failure.
    [[nodiscard]] int dumpFileToRecycleBin(const ustring& recycle_path, const ustring& path);
    // A recycle path already present fails.
    [[nodiscard]] int addFileToRecycleBin(const ustring& recycle_path, uint64_t size,
                                          const ustring& checksum, const ustring& mac_hash);
    // Forgets entries at every level dated at or before t.
    [[nodiscard]] int rmRotateRecords(uint32_t t);
    // The oldest entry's date; 0 when there is none.
    [[nodiscard]] int getOldestRecyleTime(uint32_t& t);
    // Adds the paths of the top-level entries dated at or before t.
    [[nodiscard]] int getRotateList(uint32_t t, std::set<ustring>& paths);

    // ---- Uploads in flight ----
    // An upload is recorded before it is sent (path, fileType, fileSize, fileCheckSum and
    // fileModTime of the row its commit would write), because a kill after the server took it
    // and before the reply was committed would otherwise leave the server's version looking
    // like another client's. A record goes when the path's row is written (setEventInfo and
    // setEventInfos), when the server refused that upload, when the item is removed from the
    // server, and once a pull sent well after its send ended came back empty (see
    // settleUploadsInFlight). Each 0 or -1 (logged).
    // Adding again (the same upload sent again, or its send ended without a reply) dates the
    // record now.
    [[nodiscard]] int addUploadInFlight(const DBFileInfo& sent);
    [[nodiscard]] int dropUploadInFlight(const DBFileInfo& sent);
    // Every record of the path and below it.
    [[nodiscard]] int dropUploadsInFlight(const ustring& path);
    // Whether an upload in flight sent what a server version describes: 1 (mtime set to the
    // sent modification time), 0 none, -1. A folder matches by path and kind; a file also by
    // size, checksum and modification time; an empty checksum matches nothing.
    [[nodiscard]] int findUploadInFlight(const ustring& path, bool is_dir, uint64_t size,
                                         const ustring& checksum, uint32_t server_mtime,
                                         uint32_t& mtime);
    // Whether any upload of exactly this path is in flight: 1, 0, or -1.
    [[nodiscard]] int hasUploadInFlight(const ustring& path);
    // Whether any upload below folder is in flight (the server makes the folders above an
    // upload): 1, 0, or -1.
    [[nodiscard]] int hasUploadInFlightBelow(const ustring& folder);
    // What is recorded of the path before this upload is: 2 this very upload (sent before and
    // never answered), 1 other uploads only, 0 none, -1.
    [[nodiscard]] int uploadInFlightBefore(const DBFileInfo& sent);
    // Records the upload (as addUploadInFlight) and gives what uploadInFlightBefore gave just
    // before, in one write transaction: 2, 1, 0, or -1 with nothing recorded.
    [[nodiscard]] int recordUploadInFlight(const DBFileInfo& sent);
    // Removals in flight: a removal is recorded with the sync id of the row it asks the server
    // to remove before it is sent, so that after a kill between the server taking it and its
    // answer being recorded, the server's removal pulled next is told for this daemon's own.
    // A record goes with the path's row; one naming a version the row no longer has never
    // matches. Each 0 or -1 (logged).
    [[nodiscard]] int addRemovalInFlight(const ustring& path, uint64_t syncID);
    // Whether a removal of the path's row at this sync id was sent: 1, 0, or -1.
    [[nodiscard]] int findRemovalInFlight(const ustring& path, uint64_t syncID);
    // Forgets the records dated before t (seconds since 1970): a pull that came back empty,
    // sent at t plus a margin, has had every version the server took from them handed on. On
    // open, records of an earlier run are dated at the open (their sends ended before it).
    // With none to forget, nothing is written (the write lock is not taken).
    [[nodiscard]] int settleUploadsInFlight(uint64_t before);

    // ---- Downloads being placed (file_event_db_placing.cpp) ----
    // A file renamed into place before its row is written is recorded first, so that a kill
    // between the two leaves it known for the server's content: a folder's removal takes it,
    // and the rescan records it instead of sending it up as the person's new file. A record
    // goes with the path's next row (written or removed); one whose file no longer holds its
    // content (the person changed it since) stands for nothing.
    // A folder a download makes is recorded the same way before it is made, with no content
    // (an empty fileCheckSum, which no file's record has).
    struct Placing {
        ustring path;
        uint64_t fileSize = 0;
        ustring fileCheckSum;
        uint64_t syncID = 0; // the version placed
        uint64_t maxSyncID = 0;
        bool isFolder() const { return fileCheckSum.empty(); }
    };
    // Records (replaces) the placing of placing.path, committed before it returns. 0 or -1
    // (logged).
    [[nodiscard]] int notePlacing(const Placing& placing);
    // notePlacing of each, in one transaction: all recorded, or none. 0 or -1 (logged).
    [[nodiscard]] int notePlacings(const std::vector<Placing>& placings);
    // Forgets the record of path (its placing failed, or the file went). 0 or -1 (logged).
    [[nodiscard]] int forgetPlacing(const ustring& path);
    // Every record, by path. 0 or -1 (logged; placings empty).
    [[nodiscard]] int getPlacings(std::map<std::string, Placing>& placings);

    // ---- The session folder the rows describe (file_event_db_folder.cpp) ----
    // Takes folder_id (the session folder's identity, "device:inode", followed by
    // ":birth-time" where the file system keeps one, and " fs:<identity>" where the file
    // system has one: see syncd/session_folder_identity.h) as the folder the rows describe. Two
    // identities of the same medium and inode, one without a birth time, are the same folder;
    // the medium is known by its file system's identity where both carry one, else by device.
    // When another folder was recorded, the pulled position ('sync_id') goes back to
    // 0 in the same transaction, so the next pull compares the share in full with the rows and
    // the folder, and the session folder ("/") gets a kMounted note (see the mount notes
    // below): nobody edited what it shows, the rescan judges it as revealed content. 1 when it
    // went back, 0 (same folder, or none recorded before), -1 (logged).
    // folder_path is the folder's path now (empty: not known): kept as the path of the folder
    // the rows describe when it is that folder (or none was recorded); another folder leaves
    // the recorded path until its rescan settles it (setSessionFolderPath). Another folder, or
    // the same one at another path than the recorded one, also sets the fetch-back mark and
    // forgets the removals seen (they were seen in the folder as recorded), in the same
    // transaction: its first start removes nothing on the share.
    [[nodiscard]] int takeSessionFolder(const std::string& folder_id,
                                        const ustring& folder_path = ustring());
    // The path of the folder the rows describe, "" when none is recorded (a file of an earlier
    // release). 0 or -1 (logged; path empty).
    [[nodiscard]] int getSessionFolderPath(ustring& folder_path);
    // Records folder_path as the path of the folder the rows describe. 0 or -1 (logged).
    [[nodiscard]] int setSessionFolderPath(const ustring& folder_path);

    // ---- Fetches a judgement decided and not yet placed (file_event_db_fetch_back.cpp) ----
    // With "sync_mode" set, a recorded item missing at a start is the person's removal, carried
    // out, unless the mark is set: another folder took the session folder's place, or the
    // folder was chosen at another path (takeSessionFolder sets it in its transaction), or no
    // mount points were kept before this start (setMountPoints). Then the start fetches missing
    // items back, and hands the mark on to the item entries of what it fetches (recordFetches).
    // 1 set, 0 not, -1 (logged).
    [[nodiscard]] int fetchBackPending();
    // Keeps folder (a session path; "/" the session folder) judged as revealed as a whole until
    // a comparison of it recorded its fetches: taken before the mount note that made it so
    // goes. 0 or -1 (logged).
    [[nodiscard]] int holdJudgement(const ustring& folder);
    // The folders judged as a whole, and the items whose judged fetch is not placed yet. 0 or
    // -1 (logged; both empty).
    [[nodiscard]] int getFetchesPending(std::set<std::string>& whole, std::set<std::string>& items);
    // One transaction, before the fetches are queued: the whole entries of judged go, the item
    // entries of as_recorded (found on disk as their rows describe them) go, each of fetches
    // gets an item entry (gone again once its row is written or removed), and with settle_mark
    // the mark goes. 0 or -1 (logged; nothing changed).
    [[nodiscard]] int recordFetches(const std::vector<ustring>& fetches,
                                    const std::vector<std::string>& judged, bool settle_mark,
                                    const std::vector<ustring>& as_recorded = {});

    // ---- Removals seen while the session was watched ----
    // A merge brings back what vanished while nobody watched; a removal the detector reported
    // is the user's and must be carried out, also after a kill lost its queued event.
    // The detector's reports: items removed or moved away (gone) and items there again (back).
    // A gone item with a row is noted, and with it every recorded item below it (a folder
    // moved away is reported alone); then the back items' own notes go, so an item in both
    // keeps only the notes below it. A note also goes when its row is written or removed (the
    // schema's triggers). One transaction; with nothing gone and nothing noted nothing is
    // written. 0 or -1 (logged).
    [[nodiscard]] int noteRemovalsSeen(const std::vector<ustring>& gone,
                                       const std::vector<ustring>& back);
    // Every noted path. 0 or -1 (logged).
    [[nodiscard]] int getRemovalsSeen(std::set<std::string>& paths);
    // Forgets the notes of these paths (items found on disk). 0 or -1 (logged).
    [[nodiscard]] int forgetRemovalsSeen(const std::vector<std::string>& paths);
    // The session's folder is watched from now on: a row written later with a sync id above
    // every row's now was on disk under the watch, so its vanishing is reported by the detector.
    // Before the call no row counts as watched. A failed look is logged and marks nothing.
    void markWatched();
    // The highest sync id of a row when markWatched was called; UINT64_MAX before.
    uint64_t watchedAfterSyncId() const { return m_watchedAfter.load(); }

    // ---- Folders a file system was mounted on or unmounted from ----
    // What such a folder shows afterwards was not made by the user: a rescan compares it as
    // revealed content (kMounted), or holds it while its medium is missing (kUnmounted until a
    // rescan judged it, kHeld once judged: it lacks what its records list). Kept across a
    // restart; a folder's note goes once a rescan compared what it shows.
    // The numbers are stored, and the README's release of a held folder writes kMounted's.
    enum class MountState : int { kMounted = 0, kUnmounted = 1, kHeld = 2 };
    // Notes (replaces) the state of folder (a session path). 0 or -1 (logged).
    [[nodiscard]] int noteMountChange(const ustring& folder, MountState state);
    // Forgets the note of folder while it still says state (a newer change stays). 0 or -1
    // (logged).
    [[nodiscard]] int forgetMountChange(const ustring& folder, MountState state);
    // Every note by folder. 0 or -1 (logged; notes empty).
    [[nodiscard]] int getMountChanges(std::map<std::string, MountState>& notes);

    // ---- The daemon's copies being placed (core/copy_records.h; file_event_db_copies.cpp) ----
    [[nodiscard]] int noteCopy(const ustring& path) override;
    [[nodiscard]] int forgetCopy(const ustring& path) override;
    [[nodiscard]] int isCopy(const ustring& path) override;

    // ---- Mount points below the session folder, kept across runs ----
    // The points as last kept (session path -> the device and root shown there and the file
    // system's identity where it has one, as MountMediaBelow gives them; earlier releases kept
    // the device and root alone, as MountDevicesBelow gives them), and whether any were ever
    // kept for this session (a file of an earlier release, or a new session, has none: nothing
    // to compare with). 0 or -1 (logged; points empty, kept false).
    [[nodiscard]] int getMountPoints(std::map<std::string, std::string>& points, bool& kept);
    // Replaces the kept points by these. The first keeping also sets the fetch-back mark (see
    // fetchBackPending): before it, a medium missing cannot be told from a removal. 0 or -1
    // (logged; the old ones stay).
    [[nodiscard]] int setMountPoints(const std::map<std::string, std::string>& points);
    // The session folder's own medium as recorded when it was watched (detect/folder_medium.h),
    // with the path it was recorded for: a fact of another path (another folder chosen for the
    // share) says nothing of this one and reads as kUnknown, as does none recorded (a file of an
    // earlier release). 0 or -1 (logged; medium kUnknown).
    [[nodiscard]] int getFolderMedium(const ustring& folder, FolderMedium& medium);
    // Records medium as the fact of the session folder at path folder. 0 or -1 (logged).
    [[nodiscard]] int setFolderMedium(const ustring& folder, FolderMedium medium);
    // What a mount change of folder (kMounted or kUnmounted) hides: the content of every synced
    // file recorded below it now, kept until that folder's next change of the same kind, so
    // that a copy the change reveals later is known for one the share had. 0 or -1 (logged).
    [[nodiscard]] int keepHiddenContent(const ustring& folder, MountState change);
    // Whether a mount change hid this content (MD4) at path: 1 yes, 0 no, -1 (logged).
    [[nodiscard]] int hiddenByMount(const ustring& path, const ustring& checksum);

    // ---- Look-ups by content (mac_hash takes no part) ----
    // A synced item with this checksum, other than the one at except: 1 found, 0 none, -1.
    [[nodiscard]] int getFilePathByHash(const ustring& checksum, const ustring& mac_hash,
                                        ustring& path, const ustring& except = ustring());
    // A recycle entry with this checksum: 1 found, 0 none, -1.
    [[nodiscard]] int getFilePathByHashFromRecycle(const ustring& checksum, const ustring& mac_hash,
                                                   ustring& path);
    // Not supported: always -1.
    [[nodiscard]] int getPathByInode(uint64_t inode, ustring& path);
    [[nodiscard]] int setPathInode(const ustring& path, uint64_t inode);

    // The body of the SQL function remove_signature(id): removes the signature file of row id
    // (user data: the sign folder path) and returns 0.
    static void SQLRemoveSignatureFunction(sqlite3_context* context, int argc,
                                           sqlite3_value** argv);
    // The signature name of a row id (see event_db_schema.h); out holds at least 25 bytes.
    static size_t path_convert(uint64_t id, char* out);

    // The signature folder; empty while closed.
    ustring signPath();

private:
    // All below run with m_dbMutex held.
    int contains(const char* path, EventInfo& info);
    int setSingleRecord(const DBFileInfo& info);
    void restartUploadsInFlightLocked();
    // Adds event_table's recordedAt to a file that lacks it. SQLITE_OK, or the failed step's
    // code with message set.
    int addRecordedAtLocked(std::string& message);
    // Looks for an upload record of path with sql: 1 when found (row, when given, reads it under
    // the lock), 0 when none, -1 on failure (logged, op naming the caller).
    int findFlightRow(const char* op, const char* sql, std::initializer_list<sqldb::SqlArg> args,
                      const ustring& path, const std::function<void(sqlite3_stmt*)>& row = {});
    // The same under the caller's lock (the database known open).
    int findFlightRowLocked(const char* op, const char* sql,
                            std::initializer_list<sqldb::SqlArg> args, const ustring& path,
                            const std::function<void(sqlite3_stmt*)>& row = {});
    int updateParentRecord(const ustring& path, uint64_t maxSyncID, uint32_t fileModTime);
    // Moves a fresh signature file into place under the name of the path's row (found and
    // row as contains gave them, in the transaction that wrote the row).
    void setSignature(const ustring& path, int found, const EventInfo& row,
                      const ustring& signature);
    // Moves a file's fresh signature in as the signature of row row_id (path names it in the
    // log); a failure is logged.
    void moveSignature(const ustring& path, uint64_t row_id, const ustring& signature);
    // Record and parents, inside the caller's transaction.
    int writeRecordLocked(const DBFileInfo& info);
    // The records of a batch and their parents, inside the caller's transaction.
    int writeBatchLocked(const std::vector<DBFileInfo>& infos);
    // A cached prepared statement, reset and unbound; null (logged) on failure.
    sqlite3_stmt* statement(const char* sql);
    bool isOpenLocked(const char* op);
    // One statement, one step: takes m_dbMutex, checks the database is open (op names the
    // caller in the log), steps the cached statement for sql once with args bound and resets
    // it. When the step gives want, returns done(statement) under the lock (on its row for
    // SQLITE_ROW; 0 without done); otherwise calls failed(result code) and returns -1. A
    // statement that cannot be prepared returns -1, logged where it is prepared.
    int stepOnce(const char* op, const char* sql, std::initializer_list<sqldb::SqlArg> args,
                 int want, const std::function<void(int rc)>& failed,
                 const std::function<int(sqlite3_stmt*)>& done = {});
    // Sets the fetch-back mark, under m_dbMutex (takeSessionFolder's and setMountPoints'
    // transactions). 0 or -1 (logged).
    int markFetchBackLocked();
    // Runs one statement without rows; SQLite's result code.
    int execLocked(const char* sql);
    int listLocked(FileList* list, const ustring& folder, bool recursive, bool by_sync_id,
                   uint64_t sync_id);
    ustring signatureOf(uint64_t row_id) const;
    void closeLocked();

    std::mutex m_dbMutex;
    // Runs the log's checkpoints off the committing threads (stopped before m_db closes).
    WalCheckpointer m_checkpointer;
    // Guarded by m_dbMutex.
    ustring m_eventDBPath; // empty while closed
    ustring m_signPath;    // the sign folder beside the database; empty while closed
    ustring m_signFolderMade; // the sign folder setSignature made last; empty: none yet
    std::string m_signLevelMade; // the level below it made last ("" the sign folder itself)
    sqlite3* m_db = nullptr;
    std::atomic<uint64_t> m_watchedAfter{UINT64_MAX}; // see markWatched
    std::map<const char*, sqlite3_stmt*> m_statements; // keyed by the SQL constant's address
};
