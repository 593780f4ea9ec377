// The event database's creation script. The daemon runs it on every open and the start-up
// migration builds older files up to the same layout from it, so every statement must stay
// idempotent and the column order must never change (readers select columns by name, but the
// migration copies rows by position).
#include "detect/event_db_schema.h"

#include <algorithm>

const char kEventDBListRange[] =
    "SELECT fileType, fileModTime, fileSize, aclHash, path, execBit, " EVENT_DB_LIST_RECORDED_AT
    " FROM event_table WHERE path > ?1 AND path < ?2 AND +isExist = 1;";
const char kEventDBListRangeBySyncId[] =
    "SELECT fileType, fileModTime, fileSize, aclHash, path, execBit, " EVENT_DB_LIST_RECORDED_AT
    " FROM event_table WHERE path > ?1 AND path < ?2 AND +isExist = 1 AND syncID <= ?3;";
const char kEventDBAddRecordedAt[] =
    "ALTER TABLE event_table ADD COLUMN recordedAt INTEGER NOT NULL DEFAULT 0;";
const char kEventDBPathByChecksum[] =
    "SELECT path FROM event_table WHERE fileCheckSum = ?1 AND +isExist = 1 AND path <> ?2 "
    "LIMIT 1;";

const char kEventDBCreateScript[] =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "BEGIN;"
    "CREATE TABLE IF NOT EXISTS event_table ("
    "\tid integer primary key,"
    " \tfileType integer NOT NULL,"
    " \tisExist integer NOT NULL,"
    " \tsyncID NUMERIC NOT NULL,"
    " \tmaxSyncID NUMERIC NOT NULL,"
    " \tfileSize NUMERIC NOT NULL,"
    " \tfileModTime NUMERIC NOT NULL,"
    " \tfileCheckSum text NOT NULL,"
    " \tpath text unique NOT NULL,"
    " \tmacHash text NOT NULL DEFAULT '',"
    " \tinode              INTEGER NOT NULL DEFAULT 0,"
    "\texecBit            INTEGER NOT NULL DEFAULT 0,"
    " \tunixUid            INTEGER NOT NULL DEFAULT 0,"
    " \tunixGid            INTEGER NOT NULL DEFAULT 0,"
    " \tunixMode           INTEGER NOT NULL DEFAULT 0,"
    " \tunixHash           TEXT NOT NULL DEFAULT '',"
    " \taclAttribute       TEXT NOT NULL DEFAULT '',"
    " \taclHash            TEXT NOT NULL DEFAULT '',"
    " \tsharePrivDisabled  INTEGER NOT NULL DEFAULT 0,"
    " \tsharePrivDenyList  TEXT NOT NULL DEFAULT '',"
    " \tsharePrivRoList    TEXT NOT NULL DEFAULT '',"
    " \tsharePrivRwList    TEXT NOT NULL DEFAULT '',"
    " \tsharePrivHash      TEXT NOT NULL DEFAULT '',"
    // The second by which the content a file's row records had been read (its signature's
    // time when the row was written); 0 unknown. Files of earlier releases gain it on open.
    " \trecordedAt         INTEGER NOT NULL DEFAULT 0"
    "); "
    "CREATE TABLE IF NOT EXISTS config_table ("
    " \tkey    VARCHAR PRIMARY KEY ON CONFLICT IGNORE,"
    " \tvalue  VARCHAR NOT NULL"
    ");"
    "CREATE TABLE IF NOT EXISTS recycle_bin_table ("
    " \tid integer primary key,"
    " \tpath text unique NOT NULL,"
    " \tfileSize NUMERIC NOT NULL,"
    " \tfileCheckSum text NOT NULL,"
    " \tmacHash text default NULL,"
    " \ttime NUMERIC NOT NULL"
    "); "
    // Uploads sent whose reply was never recorded (see file_event_db_flight.cpp). A table of
    // its own, so that files of earlier releases gain it on open and nothing copies its rows.
    "CREATE TABLE IF NOT EXISTS upload_flight_table ("
    " \tpath text NOT NULL,"
    " \tfileType integer NOT NULL,"
    " \tfileSize NUMERIC NOT NULL,"
    " \tfileCheckSum text NOT NULL,"
    " \tfileModTime NUMERIC NOT NULL,"
    " \twrittenAt NUMERIC NOT NULL,"
    " \tUNIQUE (path, fileType, fileSize, fileCheckSum, fileModTime)"
    "); "
    // Items the detector saw removed (or moved away) whose removal has not been carried out:
    // a merge after a kill takes them for the user's removals, not for items to bring back.
    // A note lives no longer than the row it names (the triggers below).
    "CREATE TABLE IF NOT EXISTS removal_seen_table ("
    " \tpath text PRIMARY KEY NOT NULL"
    "); "
    "CREATE TRIGGER IF NOT EXISTS removal_seen_insert_trigger AFTER INSERT ON event_table BEGIN "
    "DELETE FROM removal_seen_table WHERE path = NEW.path; END; "
    "CREATE TRIGGER IF NOT EXISTS removal_seen_update_trigger AFTER UPDATE ON event_table BEGIN "
    "DELETE FROM removal_seen_table WHERE path = NEW.path; END; "
    "CREATE TRIGGER IF NOT EXISTS removal_seen_delete_trigger AFTER DELETE ON event_table BEGIN "
    "DELETE FROM removal_seen_table WHERE path = OLD.path; END; "
    // Folders below the session folder that a file system was mounted on or unmounted from,
    // until a rescan compared what they show (see file_event_db_mounts.cpp). A table of its
    // own, so that files of earlier releases gain it on open.
    "CREATE TABLE IF NOT EXISTS mount_change_table ("
    " \tpath text PRIMARY KEY NOT NULL,"
    " \tstate integer NOT NULL"
    "); "
    // The mount points below the session folder as last seen, and the content of the synced
    // files a mount change hid (see file_event_db_mount_points.cpp). Tables of their own, so
    // that files of earlier releases gain them on open.
    "CREATE TABLE IF NOT EXISTS mount_point_table ("
    " \tpath text PRIMARY KEY NOT NULL,"
    " \tdevice text NOT NULL"
    "); "
    "CREATE TABLE IF NOT EXISTS mount_hidden_table ("
    " \tpath text NOT NULL,"
    " \tstate integer NOT NULL,"
    " \tfileCheckSum text NOT NULL,"
    " \tUNIQUE (path, state, fileCheckSum)"
    "); "
    // Removals sent whose answer was never recorded (see file_event_db_flight.cpp): the
    // version of the path's row each asked to remove. A record goes with that row; one that
    // names a version the row no longer has never matches (and rows are written far more often
    // than removed, so no trigger runs on their writes).
    "CREATE TABLE IF NOT EXISTS removal_flight_table ("
    " \tpath text PRIMARY KEY NOT NULL,"
    " \tsyncID NUMERIC NOT NULL"
    "); "
    "CREATE TRIGGER IF NOT EXISTS removal_flight_delete_trigger AFTER DELETE ON event_table "
    "BEGIN DELETE FROM removal_flight_table WHERE path = OLD.path; END; "
    // The daemon's copies being placed into another file system, each recorded before it is
    // created and forgotten once it is placed or removed (see file_event_db_copies.cpp): only
    // a file recorded here is removed as one a kill left. A table of its own, so that files of
    // earlier releases gain it on open.
    "CREATE TABLE IF NOT EXISTS copy_flight_table ("
    " \tpath text PRIMARY KEY NOT NULL"
    "); "
    // Fetches a judgement decided and not yet placed (see file_event_db_fetch_back.cpp): a
    // folder still judged as a whole (whole 1: what it shows was revealed, its comparison not
    // finished), or an item whose fetch from the server is queued (whole 0), which goes when
    // its row is written or removed. A table of its own, so that files of earlier releases
    // gain it on open.
    "CREATE TABLE IF NOT EXISTS fetch_pending_table ("
    " \tpath text PRIMARY KEY NOT NULL,"
    " \twhole integer NOT NULL"
    "); "
    "CREATE TRIGGER IF NOT EXISTS fetch_pending_insert_trigger AFTER INSERT ON event_table "
    "BEGIN DELETE FROM fetch_pending_table WHERE path = NEW.path AND whole = 0; END; "
    "CREATE TRIGGER IF NOT EXISTS fetch_pending_update_trigger AFTER UPDATE ON event_table "
    "BEGIN DELETE FROM fetch_pending_table WHERE path = NEW.path AND whole = 0; END; "
    "CREATE TRIGGER IF NOT EXISTS fetch_pending_delete_trigger AFTER DELETE ON event_table "
    "BEGIN DELETE FROM fetch_pending_table WHERE path = OLD.path AND whole = 0; END; "
    // Downloads being placed (see file_event_db_placing.cpp): the content a file renamed into
    // place holds until its row is written, so that a kill between the two leaves it known for
    // the server's. A record goes with the path's next row. A table of its own, so that files
    // of earlier releases gain it on open.
    "CREATE TABLE IF NOT EXISTS placing_table ("
    " \tpath text PRIMARY KEY NOT NULL,"
    " \tfileSize NUMERIC NOT NULL,"
    " \tfileCheckSum text NOT NULL,"
    " \tsyncID NUMERIC NOT NULL,"
    " \tmaxSyncID NUMERIC NOT NULL"
    "); "
    "CREATE TRIGGER IF NOT EXISTS placing_insert_trigger AFTER INSERT ON event_table BEGIN "
    "DELETE FROM placing_table WHERE path = NEW.path; END; "
    "CREATE TRIGGER IF NOT EXISTS placing_update_trigger AFTER UPDATE ON event_table BEGIN "
    "DELETE FROM placing_table WHERE path = NEW.path; END; "
    "CREATE TRIGGER IF NOT EXISTS placing_delete_trigger AFTER DELETE ON event_table BEGIN "
    "DELETE FROM placing_table WHERE path = OLD.path; END; "
    "CREATE INDEX IF NOT EXISTS event_table_syncID_idx on event_table(syncID); "
    "CREATE INDEX IF NOT EXISTS event_table_maxSyncID_idx on event_table(maxSyncID); "
    "CREATE INDEX IF NOT EXISTS event_table_path_idx on event_table(path); "
    "CREATE INDEX IF NOT EXISTS event_table_fileCheckSum_idx on event_table(fileCheckSum); "
    "CREATE INDEX IF NOT EXISTS event_table_macHash_idx on event_table(macHash); "
    "CREATE INDEX IF NOT EXISTS event_table_isExist_idx on event_table(isExist); "
    "CREATE INDEX IF NOT EXISTS recycle_bin_table_fileCheckSum_idx on "
    "recycle_bin_table(fileCheckSum); "
    "CREATE INDEX IF NOT EXISTS recycle_bin_table_macHash_idx on recycle_bin_table(macHash); "
    "CREATE INDEX IF NOT EXISTS recycle_bin_table_time_idx on recycle_bin_table(time); "
    "INSERT or IGNORE into config_table VALUES ('sync_id', '0'); "
    "INSERT or IGNORE into config_table VALUES ('version', 8); "
    "CREATE TRIGGER IF NOT EXISTS event_table_delete_trigger AFTER DELETE ON event_table BEGIN "
    "UPDATE config_table SET value = '' WHERE rowid = remove_signature(OLD.id); END; "
    "COMMIT;";

size_t path_convert(uint64_t id, char* out) {
    static const char kHex[] = "0123456789abcdef";
    // Built from the lowest byte up, then reversed: "56" "." "/" "34" "/" "21" -> "12/34/.56"
    // (each pair is written low digit first so that the reversal puts it right).
    size_t n = 0;
    bool first = true;
    do {
        const unsigned byte = static_cast<unsigned>(id & 0xFF);
        out[n++] = kHex[byte & 0xF];
        out[n++] = kHex[byte >> 4];
        if (first) {
            out[n++] = '.';
            first = false;
        }
        id >>= 8;
        if (id != 0) {
            out[n++] = '/';
        }
    } while (id != 0);
    std::reverse(out, out + n);
    out[n] = '\0';
    return n;
}
