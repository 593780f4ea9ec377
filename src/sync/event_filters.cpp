/*
 * Decides whether a sync event may go ahead, by the clean-path check, the white list and the
 * system and session black lists, with one public test for each direction of upload, download and
 * removal. Each test clears m_notify_filtered, refuses unclean paths, runs the shared name and
 * path rules, and then adds its own checks on disk state, size or stored rows. They return 1 to go
 * on, 0 to drop the event, and another value when something failed. Refusals by path or rule set
 * m_notify_filtered, so read it after the test and before the next one.
 */
#include "sync/event_filters.h"

#include "core/black_list.h"
#include "core/error_codes.h"
#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/rule_file.h"
#include "detect/extension_lists.h"
#include "detect/server_event_generator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

const char* const kTag = "worker_debug";

// A FAT file system cannot hold a file of 4 GiB - 1 bytes or more.
constexpr uint64_t kFatFileLimit = 0xFFFFFFFFull;

// Codes of the name and path rules whose refusals the upload and remote-removal tests store in the
// filter database. The selective file-size code is left out because it is checked separately,
// where the size is tested.
bool isPathRuleSelectiveCode(int code) {
    return code == FILTER_EXT_SELECTIVE_SYNC || code == FILTER_PATH_PREFIX_SELECTIVE_SYNC ||
           code == FILTER_NAME_SELECTIVE_SYNC;
}

// The text after the last "/" (all of it when there is none).
ustring lastName(const ustring& path) {
    const std::string& text = path.str();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? path : ustring(text.substr(slash + 1));
}

} // namespace

EventFilters::EventFilters(const Event& event, const Registry::Entry& root_entry,
                           const DBFileInfo& database_record, FilterDB& filter_db,
                           const BlackList2& system_black_list, int task_id)
    : m_event(event), m_entry(root_entry), m_record(database_record), m_filter_db(filter_db),
      m_system_black_list(system_black_list), m_task_id(task_id) {
    // The root event path "/" maps to the folder itself, without a trailing slash. Otherwise the
    // event path brings its own leading slash: "/data/s" and "/a/b.txt" give "/data/s/a/b.txt".
    m_full_path = event.m_path.str() == "/"
                      ? root_entry.local_path
                      : ustring(root_entry.local_path.str() + event.m_path.str());
}

bool EventFilters::IsCleanEventPath(const ustring& path) {
    return IsSafeEventPath(path); // one rule for the queue and the worker
}

// Folders and the root pass untested, so the white list restricts files alone, and by their last
// name rather than their whole path.
int EventFilters::TestWhiteList() const {
    const ustring& path = m_event.m_path;
    if (m_event.isDir() || path.str().empty() || path.str() == "/")
        return 0;
    if (!m_entry.white_list) {
        // A session always has its list; without one nothing is known to be admitted.
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): TestWhiteList: no white list for '%s'\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    const int rc = m_entry.white_list->Test(lastName(path));
    if (rc != 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): TestWhiteList: File '%s' (blocked)\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    return 0;
}

// Returns the first non-zero code, with the system rules before the session's and length before
// pattern, so that order decides which reason is reported. The length is that of the full local
// path in bytes, while the patterns see the path below the session folder. A session without a
// black list is held to the system rules alone.
int EventFilters::TestFilePath(const ustring& path, const ustring& full_path) const {
    const uint64_t length = full_path.str().size();
    if (int rc = m_system_black_list.TestFullPathSize(length); rc != 0)
        return rc;
    if (int rc = m_system_black_list.TestFilePath(path); rc != 0)
        return rc;
    if (m_entry.black_list) {
        if (int rc = m_entry.black_list->TestFullPathSize(length); rc != 0)
            return rc;
        if (int rc = m_entry.black_list->TestFilePath(path); rc != 0)
            return rc;
    }
    return 0;
}

// Same order as TestFilePath, but asks the folder rules of both lists; keep the two in step when
// adding a rule.
int EventFilters::TestDirectory(const ustring& path, const ustring& full_path) const {
    const uint64_t length = full_path.str().size();
    if (int rc = m_system_black_list.TestFullPathSize(length); rc != 0)
        return rc;
    if (int rc = m_system_black_list.TestDirectoryPath(path); rc != 0)
        return rc;
    if (m_entry.black_list) {
        if (int rc = m_entry.black_list->TestFullPathSize(length); rc != 0)
            return rc;
        if (int rc = m_entry.black_list->TestDirectoryPath(path); rc != 0)
            return rc;
    }
    return 0;
}

int EventFilters::TestBlackListPath() const {
    if (m_event.isDir()) {
        const int rc = TestDirectory(m_event.m_path, m_full_path);
        if (rc != 0)
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): TestBlackListPath: Directory '%s' (blocked: %d)\n",
                    EscapeForLog(m_event.m_path).c_str(), rc);
        return rc;
    }
    const int rc = TestFilePath(m_event.m_path, m_full_path);
    if (rc != 0)
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): TestBlackListPath: File '%s' (blocked: %d)\n",
                EscapeForLog(m_event.m_path).c_str(), rc);
    return rc;
}

int EventFilters::TestCommonFilter() const {
    // The white list answers just yes or no, so any refusal by it, a session without a list
    // included, becomes the extension code. As it runs first, a file that both lists refuse is
    // reported with that code.
    if (TestWhiteList() != 0)
        return FILTER_EXT_SELECTIVE_SYNC;
    return TestBlackListPath();
}

int EventFilters::refusePath() {
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] worker(%d): Worker (%d): event path '%s' of session %llu is not a clean path "
            "below the session folder; the event is dropped.\n",
            m_task_id, EscapeForLog(m_event.m_path).c_str(),
            static_cast<unsigned long long>(m_event.m_sess_id));
    // Makes a refused path count as a filtered event. The 0 returned is the tests' own "drop"
    // answer, so callers pass it straight on; no row is stored in the filter database.
    m_notify_filtered = true;
    return 0;
}

// Ends a test with a rule refusal: logs the code, sets the flag and returns 0. Storing a row is
// left to the caller, because only some codes and directions call for it.
int EventFilters::filtered(int code) {
    ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] worker(%d): Filtered Event: '%s' (blocked: %d)\n",
            EscapeForLog(m_event.m_path).c_str(), code);
    m_notify_filtered = true;
    return 0;
}

// Sorts what is on disk into the outcomes the upload test handles. size is the item's size with
// Found and 0 with every other result. For the root path "/" the item is not opened, so a caller
// that passed one must not expect it to be usable.
EventFilters::Probe EventFilters::probeLocalItem(RootedItem& item, uint64_t& size) const {
    size = 0;
    const std::string& path = m_event.m_path.str();
    const ustring& root = m_entry.local_path;
    // A NUL byte inside the root would cut the path short in system calls that take C strings, and
    // they would then look at another folder.
    if (root.empty() || root.str().find('\0') != std::string::npos)
        return Probe::Failed;
    // The root itself is taken as the rooted-path layer takes it (a session folder only while
    // it is the folder the session was added with).
    if (path == "/") {
        struct stat st;
        // The rooted calls return a negative errno value rather than setting errno. The stat comes
        // before the lock check so that a missing folder is reported as Missing and not as Locked.
        if (const int rc = RootedStat(root, ustring(), st); rc != 0)
            return rc == -ENOENT ? Probe::Missing : Probe::Failed;
        if (isFileLocked(root, R_OK))
            return Probe::Locked;
        size = static_cast<uint64_t>(st.st_size);
        return Probe::Found;
    }
    // Below the root: the folder that holds the item is reached without following any link,
    // then the item itself is examined, not what it may link to.
    if (const int rc = item.open(root, m_event.m_path); rc != 0) {
        if (rc == -ENOENT)
            return Probe::Missing;
        // No permission on the way to the item counts as Locked, the same as an unreadable item
        // below.
        if (rc == -EACCES || rc == -EPERM)
            return Probe::Locked;
        // ENOTDIR: something other than a folder on the way, a link among them (the kernel
        // answers a link opened as a folder without following it so).
        if (rc == -ELOOP || rc == -ENOTDIR)
            return Probe::Refused;
        return Probe::Failed;
    }
    // Only permission errors are decided here. Any other failure falls through to the stat, which
    // tells an item that has vanished from a real error.
    if (const int rc = item.access(R_OK); rc == -EACCES || rc == -EPERM)
        return Probe::Locked;
    struct stat st;
    if (const int rc = item.stat(st); rc != 0)
        return rc == -ENOENT ? Probe::Missing : Probe::Failed;
    size = static_cast<uint64_t>(st.st_size);
    return Probe::Found;
}

// For callers that need just the verdict: the opened item goes away with this call. The other
// overload leaves it in the caller's hands, so later work can use the item that was examined.
int EventFilters::TestUploadLocalFilter() {
    RootedItem item;
    return TestUploadLocalFilter(item);
}

int EventFilters::TestUploadLocalFilter(RootedItem& item) {
    m_notify_filtered = false;
    // Comes before the rules, the disk and the database, so none of them is asked about a path
    // that could lead outside the session folder.
    if (!IsCleanEventPath(m_event.m_path))
        return refusePath();
    const int c = TestCommonFilter();
    if (c != 0) {
        // The row is stored before the event is dropped, but its failure does not change the
        // verdict: the event is dropped either way.
        if (isPathRuleSelectiveCode(c))
            (void)AddFilteredEventToDB(m_event, c); // a failure is logged there
        return filtered(c);
    }
    uint64_t size = 0;
    switch (probeLocalItem(item, size)) {
    case Probe::Locked:
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): unable to handle locked/no permission file "
                "'%s'.\n",
                m_task_id, EscapeForLog(m_full_path).c_str());
        return ERR_LOCKED_FILE;
    case Probe::Failed:
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): Failed to get file status for '%s'.\n",
                EscapeForLog(m_event.m_path).c_str());
        return ERR_SYS;
    // Returned as a drop and not as an error code, unlike Locked and Failed, and flagged as
    // filtered.
    case Probe::Refused:
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): '%s' lies behind a symbolic link or a "
                "non-folder inside the session folder; the event is dropped.\n",
                m_task_id, EscapeForLog(m_full_path).c_str());
        m_notify_filtered = true;
        return 0;
    // The event goes on although nothing is there; with no size to measure, the size rules are
    // skipped.
    case Probe::Missing:
        return 1;
    case Probe::Found:
        break;
    }
    if (const int g = m_system_black_list.TestFileSize(size); g != 0)
        return filtered(g);
    if (m_entry.black_list) {
        if (const int g = m_entry.black_list->TestFileSize(size); g != 0) {
            // Of the size refusals, only the session list's selective one is stored; one by the
            // system list above is just logged and flagged.
            if (g == FILTER_FILE_SIZE_SELECTIVE_SYNC)
                (void)AddFilteredEventToDB(m_event, g);
            return filtered(g);
        }
    }
    return 1;
}

int EventFilters::TestDownloadRemoteFilter() {
    m_notify_filtered = false;
    if (!IsCleanEventPath(m_event.m_path))
        return refusePath();
    uint64_t size = m_event.m_data_size;
    if (const int c = TestCommonFilter(); c != 0)
        return filtered(c);
    // For this sync id the size comes from the database record instead of the event. Without a
    // record (syncID 0) there is no size to judge, so the download goes ahead unchecked with a
    // warning.
    if (m_event.m_sync_id == MAX_SYNC_ID) {
        if (m_record.syncID == 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): Force download '%s' but cannot find any record in event "
                    "DB. file size filter will NOT work.\n",
                    EscapeForLog(m_full_path).c_str());
            return 1;
        }
        size = m_record.fileSize;
    }
    // The session list is asked only when the system list lets the size pass, so a system refusal
    // is the one reported. Refused downloads are logged and flagged but not stored in the filter
    // database.
    int g = m_system_black_list.TestFileSize(size);
    if (g == 0 && m_entry.black_list)
        g = m_entry.black_list->TestFileSize(size);
    if (g != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Filtered Event: '%s' ((blocked: %d)\n",
                EscapeForLog(m_event.m_path).c_str(), g);
        m_notify_filtered = true;
        return 0;
    }
    if (m_entry.isMSDOS && m_event.m_data_size >= kFatFileLimit) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Filtered Event: '%s' (file system is not support large "
                "file)\n",
                EscapeForLog(m_event.m_path).c_str());
        return 0;
    }
    return 1;
}

// Name and path rules are the whole test: a removal on this side needs no size, disk or database
// check, and a refusal stores no row.
int EventFilters::TestRemoveLocalFilter() {
    m_notify_filtered = false;
    if (!IsCleanEventPath(m_event.m_path))
        return refusePath();
    if (const int c = TestCommonFilter(); c != 0)
        return filtered(c);
    return 1;
}

int EventFilters::TestRemoveRemoteFilter() {
    m_notify_filtered = false;
    if (!IsCleanEventPath(m_event.m_path))
        return refusePath();
    const std::string shown = EscapeForLog(m_event.m_path);
    if (const int c = TestCommonFilter(); c != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Filtered Event: '%s' ((blocked: %d)\n", shown.c_str(), c);
        if (isPathRuleSelectiveCode(c))
            (void)AddFilteredEventToDB(m_event, c);
        m_notify_filtered = true;
        return 0;
    }
    // The checks below concern files with a database record: they look for an earlier filtered row
    // and judge the recorded size. Folders and unrecorded items have passed every rule that
    // applies to them.
    if (m_event.isDir() || m_record.syncID == 0)
        return 1;
    FilterLocalEvent earlier;
    const int found =
        m_filter_db.getLocalFilteredEventByPath(m_event.m_sess_id, m_event.m_path, earlier);
    if (found < 0) {
        // Sending the removal could delete the server's copy of an item the rules keep here.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Failed to read the filtered-local row of session '%llu', "
                "path '%s'.\n",
                static_cast<unsigned long long>(m_event.m_sess_id), shown.c_str());
        return -1;
    }
    // The path was held back by a filter before, so its removal is not sent. A row for the removal
    // is stored with filter type 0, as no rule refused it now; is_exist becomes 0 when the event
    // is an EV_REMOVE.
    if (found == 1) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Filtered Event: '%s' ((blocked: %d)\n", shown.c_str(), 0);
        FilterLocalEvent removal;
        (void)ConvertToFilteredEvent(m_event, 0, removal);
        // Unlike the AddFilteredEventToDB calls, whose result is ignored, a failure here ends the
        // test with -1 and leaves the flag clear.
        if (m_filter_db.setLocalFilteredEvent(removal) < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Failed to setLocalFilteredEvent for session '%llu', "
                    "path '%s' .\n",
                    static_cast<unsigned long long>(m_event.m_sess_id), shown.c_str());
            return -1;
        }
        m_notify_filtered = true;
        return 0;
    }
    if (m_entry.black_list) {
        // Judged by the size in the database record, since the removed file can no longer be
        // measured.
        if (const int g = m_entry.black_list->TestFileSize(m_record.fileSize); g != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): Filtered Event: '%s' ((blocked: %d)\n", shown.c_str(),
                    g);
            if (g == FILTER_FILE_SIZE_SELECTIVE_SYNC)
                (void)AddFilteredEventToDB(m_event, g);
            m_notify_filtered = true;
            return 0;
        }
    }
    return 1;
}

// Returns 0 in every case, which is why callers discard the result.
int EventFilters::ConvertToFilteredEvent(const Event& ev, int filter_type, FilterLocalEvent& out) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): ConvertToFilteredEvent: event = %s\n",
            EscapeForLog(ev.toString()).c_str());
    // Starts from a fresh row, so a reused out keeps nothing from an earlier event in fields not
    // set here.
    out = FilterLocalEvent();
    out.sess_id = ev.m_sess_id;
    out.file_type = ev.isDir() ? 1 : 0;
    out.path = ev.m_path;
    out.event_type = static_cast<uint32_t>(ev.m_type);
    out.file_size = ev.m_data_size;
    out.file_mod_time = ev.m_time;
    out.file_checksum = ev.m_data_hash;
    out.filtered_type = filter_type;
    out.is_exist = ev.m_type == Event::EV_REMOVE ? 0 : 1;
    // Set for files only: "/docs/a.txt" gives "a.txt", while a folder's stays empty.
    out.base_name = ev.isDir() ? ustring() : lastName(ev.m_path);
    return 0;
}

int EventFilters::AddFilteredEventToDB(const Event& ev, int filter_type) {
    // Only local events are stored. For a server event this returns 0 as if it had succeeded, so a
    // 0 does not prove that a row was written.
    if (ev.isServerEvent())
        return 0;
    FilterLocalEvent row;
    (void)ConvertToFilteredEvent(ev, filter_type, row);
    if (m_filter_db.setLocalFilteredEvent(row) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Failed to setLocalFilteredEvent for session '%llu', path "
                "'%s' .\n",
                static_cast<unsigned long long>(ev.m_sess_id), EscapeForLog(ev.m_path).c_str());
        return -1;
    }
    return 0;
}
