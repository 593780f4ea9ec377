// WorkerEventContext (Worker::EventContext): the event a worker holds and everything loaded for
// it: the session's registry entry, its connection, the path's last synced record and the
// session's local paths.
// A member of its worker; copies of the entry and the connection share the session's objects
// and channel pool, which may outlive the session's removal.
// Touched only by its worker's thread.
#pragma once

#include "core/ustring.h"
#include "core/working_folder.h"
#include "daemon/connection_manager.h"
#include "daemon/registry.h"
#include "events/event.h"
#include "detect/file_event_db.h"

struct WorkerEventContext {
    Event current_event;       // EV_EMPTY: no event held
    Registry::Entry root_entry;
    Connection connection;
    DBFileInfo database_record; // all zero and empty when the path has no record
    ustring working_directory;  // local root + "/.MarvessaWorkingDirectory"
    ustring sign_directory;     // configuration folder + "/db/sign"
    ustring full_path;          // local root, or local root + event path
    // The event's folder, gone here, was kept on the server only for what no row here records
    // (RemoveByRecords): it is not made again here; the pull tells what it holds.
    bool folder_left_to_pull = false;

    // Every member empty: no event, a cleared entry (its shared objects let go), no connection.
    void clear();
    // The paths derived from the entry and the event (working, signature, full).
    void setPaths();
};
