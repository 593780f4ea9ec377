// EventFilters: the list tests and the four per-action filters a worker runs before an event.
// Made per event; borrows the event, entry, record, filter database and system list (outliving it).
// Worker's thread only; takes no lock (the lists and the filter database lock themselves).
#pragma once

#include "core/ustring.h"
#include "daemon/registry.h"
#include "events/event.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"

#include <cstdint>

class BlackList2;
class RootedItem;

class EventFilters {
public:
    // The event's path must be session-relative (see IsCleanEventPath); full_path is built from
    // the entry's local root as the worker builds it: the root for "/", else root + path.
    EventFilters(const Event& event, const Registry::Entry& root_entry,
                 const DBFileInfo& database_record, FilterDB& filter_db,
                 const BlackList2& system_black_list, int task_id = 0);

    // True for "/" and for "/" followed by names separated by single "/", none empty, "." or
    // "..", and no NUL byte anywhere: the only event paths a filter lets near the disk.
    static bool IsCleanEventPath(const ustring& path);

    const ustring& fullPath() const { return m_full_path; }

    // Common tests; nothing but DEBUG lines besides the answer.
    // 0 when the session white list admits the item (folders, "" and "/" always), else -1.
    int TestWhiteList() const;
    // 0, or the first non-zero code of: system list path length, system list path rules,
    // session list path length, session list path rules.
    int TestFilePath(const ustring& path, const ustring& full_path) const;
    int TestDirectory(const ustring& path, const ustring& full_path) const;
    // The event's item against both black lists (folder or file rules by the event's mode).
    int TestBlackListPath() const;
    // 0, FILTER_EXT_SELECTIVE_SYNC when the white list refuses, or TestBlackListPath's code.
    int TestCommonFilter() const;

    // Per-action filters: 1 the event passes, 0 it is filtered (finish it, do nothing), or a
    // negative shared error code. An event path that IsCleanEventPath refuses is filtered with
    // an ERROR line before anything is examined; nothing on disk is ever changed.
    // Upload: 1, 0, ERR_LOCKED_FILE (the item is not readable) or ERR_SYS (stat failed). Path
    // rule codes -12, -13, -14 and the session size code -15 leave a filtered-local row. The
    // item is examined below the root without following a link (a link is examined as itself);
    // a link or a non-folder on the way filters the event with an ERROR line.
    int TestUploadLocalFilter();
    // The same, with the item's folder opened into `item` (below the root, as RootedItem opens
    // it) for the caller's later looks; it stays closed (item.error() says why) when the filter
    // answers before the item is examined, the event path is "/" or the open failed.
    int TestUploadLocalFilter(RootedItem& item);
    // Download: 1 or 0. Sizes are the event's (the record's for a forced download); on a FAT
    // session folder a file of 0xFFFFFFFF bytes or more is filtered (without the notice).
    int TestDownloadRemoteFilter();
    // Local removal: 1 or 0; the common test only.
    int TestRemoveLocalFilter();
    // Server removal: 1, 0 or -1. A synced file with a filtered-local row is not sent: the row
    // is replaced by one for the removal (is_exist 0, filtered_type 0); -1 when that row cannot
    // be read or written.
    int TestRemoveRemoteFilter();

    // Whether the last per-action filter filtered with the user-visible notice (the worker's
    // NOTIFY_FILTERED); cleared at the start of each per-action filter.
    bool notifyFiltered() const { return m_notify_filtered; }

    // Fills out from ev for the filtered-local table. 0.
    static int ConvertToFilteredEvent(const Event& ev, int filter_type, FilterLocalEvent& out);
    // Stores the row of a local event (server events: nothing, 0). 0, or -1 when the store
    // failed (logged; the per-action filters go on regardless).
    int AddFilteredEventToDB(const Event& ev, int filter_type);

private:
    // What the upload filter learned of the local item.
    enum class Probe { Found, Missing, Locked, Refused, Failed };
    Probe probeLocalItem(RootedItem& item, uint64_t& size) const;
    // The refusal of an unclean event path: ERROR line, notice set. 0.
    int refusePath();
    // WARNING "Filtered Event" line, the notice set, 0.
    int filtered(int code);

    const Event& m_event;
    const Registry::Entry& m_entry;
    const DBFileInfo& m_record;
    FilterDB& m_filter_db;
    const BlackList2& m_system_black_list;
    const int m_task_id;
    ustring m_full_path;
    bool m_notify_filtered = false;
};
