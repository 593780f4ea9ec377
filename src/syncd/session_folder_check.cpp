// Every path is compared in its resolved form: a folder reached through a link is the folder it
// leads to, so neither a link nor "a/../b" hides what a session would sync.
#include "syncd/session_folder_check.h"

#include "core/log_text.h"

#include <filesystem>
#include <system_error>

std::string ResolvedPath(const std::string& path) {
    // A relative path yields "" instead of being resolved against the working directory.
    if (path.empty() || path[0] != '/') {
        return "";
    }
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec) {
        return "";
    }
    std::string out = resolved.string();
    // weakly_canonical keeps a trailing separator of the input ("/a/b/" stays so).
    while (out.size() > 1 && out.back() == '/') {
        // Stops at "/" itself. PathHolds relies on the trimming: outer "/a/b/" would not match
        // inner "/a/b".
        out.pop_back();
    }
    return out;
}

bool PathHolds(const std::string& outer, const std::string& inner) {
    if (outer.empty() || inner.empty()) {
        return false;
    }
    // The general test fails for the root: with inner "/home" it would look for a slash at index 1
    // and find 'h'.
    if (outer == "/") {
        return inner[0] == '/';
    }
    // The prefix must end at a component boundary: "/a/b" holds "/a/b/c", whose index 4 is '/',
    // but not "/a/bc", where it is 'c'.
    return inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

std::string SessionFolderRefusal(const std::string& folder, const SessionFolderLimits& limits) {
    const std::string resolved = ResolvedPath(folder);
    if (resolved.empty()) {
        return "";
    }
    const std::string shown =
        resolved == folder ? "" : " (resolved: '" + EscapeForLog(resolved) + "')";
    if (resolved == "/") {
        return "is the root folder" + shown;
    }
    if (const std::string data = ResolvedPath(limits.data_folder); !data.empty()) {
        // Equal paths count as held, so the data folder itself is reported as lying in itself.
        if (PathHolds(data, resolved)) {
            return "lies in the data folder '" + EscapeForLog(data) + "'" + shown;
        }
        if (PathHolds(resolved, data)) {
            return "holds the data folder '" + EscapeForLog(data) + "'" + shown;
        }
    }
    for (const std::string& own : limits.own_paths) {
        // An own path that does not resolve becomes "", for which PathHolds is false, so it is
        // skipped.
        if (const std::string path = ResolvedPath(own); PathHolds(resolved, path)) {
            return "holds the daemon's own '" + EscapeForLog(path) + "'" + shown;
        }
    }
    for (const SessionFolderLimits::Session& other : limits.sessions) {
        const std::string path = ResolvedPath(other.folder);
        const char* how = nullptr;
        // Equality is tested first because PathHolds is also true for equal paths. An unresolved
        // session folder is "", matches no branch and is passed over; the first session that
        // matches decides the text.
        if (path == resolved) {
            how = "is the folder";
        } else if (PathHolds(path, resolved)) {
            how = "lies in the folder";
        } else if (PathHolds(resolved, path)) {
            how = "holds the folder";
        } else {
            continue;
        }
        return std::string(how) + " of session " + std::to_string(other.sess_id) + " '" +
               EscapeForLog(path) + "'" + shown;
    }
    return "";
}
