/*
 * Resets a worker's per-event state and derives its local paths, which needs root_entry and
 * current_event filled in first.
 */
#include "sync/worker_context.h"

void WorkerEventContext::clear() {
    current_event = Event();
    root_entry.clear();
    root_entry = Registry::Entry();
    connection.clear();
    connection = Connection();
    database_record = DBFileInfo();
    working_directory.clear();
    sign_directory.clear();
    full_path.clear();
    folder_left_to_pull = false;
}

void WorkerEventContext::setPaths() {
    const ustring& root = root_entry.local_path;
    sign_directory = root_entry.config_path + "/db/sign";
    working_directory = root + "/" + kWorkingFolderName;
    const ustring& path = current_event.m_path;
    // Event path "/" is the session folder itself: root "/a" stays "/a", not "/a/".
    full_path = path == "/" ? root : root + path;
}
