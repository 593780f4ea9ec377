// The client's own folders inside every session folder: the working folder at the session
// root (downloads in flight, staged copies) and the recycle folder inside it. They belong to
// this client alone: no local or server event ever names them, and the walk and the detector
// leave them out. The same name deeper in the tree is an ordinary user folder.
// Constants and one pure function; thread-safe.
#pragma once

#include <string_view>

// Names of one component each.
inline constexpr const char* kWorkingFolderName = ".MarvessaWorkingDirectory";
inline constexpr const char* kRecycleFolderName = "#MarvRecycle";
// The same as session paths (relative to the session root, beginning with "/").
inline constexpr const char* kWorkingFolderPath = "/.MarvessaWorkingDirectory";
inline constexpr const char* kRecycleFolderPath = "/.MarvessaWorkingDirectory/#MarvRecycle";

// Whether a session path ("/" + names) is the working folder or lies below it. Only the root's
// child counts: "/d/.MarvessaWorkingDirectory" is a user's folder, and so is a sibling such as
// "/.MarvessaWorkingDirectoryX".
constexpr bool IsWorkingFolderPath(std::string_view path) {
    constexpr std::string_view working(kWorkingFolderPath);
    return path.substr(0, working.size()) == working &&
           (path.size() == working.size() || path[working.size()] == '/');
}
