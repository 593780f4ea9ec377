// What is known of a session folder's own medium (detect/folder_medium.h): as recorded in the
// session's event database when it was last watched, and as the mount table and the devices show
// it now. Read where a session folder is judged: when a session is added and when its folder is
// rescanned.
// A free function; no state. Thread-safe as the event database is.
#pragma once

#include "detect/folder_medium.h"

#include <string>

class FileEventDB;

// The facts of the session folder root (as the session was added with it). A failed read of
// either source is logged and reads as unknown: nothing recorded (db null too), or own_now -1.
SessionFolderFacts ReadSessionFolderFacts(FileEventDB* db, const std::string& root);
