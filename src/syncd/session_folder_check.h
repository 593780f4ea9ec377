// Which folders may become a session's folder. A session syncs everything below its folder both
// ways, so it must not reach the daemon's own data (its databases, logs and the tray
// application's data folder, whose rows change while they are synced), the whole file system,
// or another session's folder (two sessions on one tree undo each other's renames and bring
// removed files back).
// Free functions over resolved paths; no state. Thread-safe (they read the file system only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a new session's folder is judged against, every path as given (resolved by the check).
struct SessionFolderLimits {
    // The data folder: refused itself, any folder inside it and any folder holding it (the home
    // folder holds it). Empty: none known.
    std::string data_folder;
    // The daemon's own files and folders (databases, logs, pid file, the session's own
    // configuration folder): a folder holding one of them is refused. Empty ones are skipped.
    std::vector<std::string> own_paths;
    // The folders of the sessions registered already: the same folder, one inside one of them
    // and one holding one of them are refused.
    struct Session {
        uint64_t sess_id = 0;
        std::string folder;
    };
    std::vector<Session> sessions;
};

// The absolute path with every link, "." and ".." resolved; a missing tail is kept as written
// (a data folder that is not made yet still counts). Empty when path is empty or relative.
std::string ResolvedPath(const std::string& path);

// Whether inner is outer or lies below it; both resolved.
bool PathHolds(const std::string& outer, const std::string& inner);

// Why folder cannot be a session's folder (a short clause for the log: "is the root folder",
// "holds the data folder '...'", ...), or "" when it can. The folder is resolved first, so a
// link to any refused folder is refused too; one that does not resolve is left to the folder
// checks that follow ("").
std::string SessionFolderRefusal(const std::string& folder, const SessionFolderLimits& limits);
