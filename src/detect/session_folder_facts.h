// What is known of a session folder's own medium (detect/folder_medium.h): as recorded in the
// session's event database when it was last watched, and as the mount table and the devices show
// it now. Read where a session folder is judged: when a session is added, when its folder is
// rescanned and when it is found lost.
// Free functions; no state. Thread-safe as the event database is.
#pragma once

#include "daemon/session_health.h"
#include "detect/folder_medium.h"

#include <string>

class FileEventDB;

// The facts of the session folder root (as the session was added with it). A failed read of
// either source is logged and reads as unknown: nothing recorded (db null too), or own_now -1.
SessionFolderFacts ReadSessionFolderFacts(FileEventDB* db, const std::string& root);

// Why the session folder root, found no longer usable (gone, replaced, unmounted), is lost: its
// medium is missing where it was recorded as a medium of its own and lies on its parent's disk
// now (what its path shows is the bare mount folder, whatever it holds); else it is gone. Read
// as ReadSessionFolderFacts reads; a failed read is gone.
FolderLoss LostSessionFolder(FileEventDB* db, const std::string& root);
