// Why the lock: a daemon writes downloads in flight and its recycle folder into the working
// folder; removing it under a running daemon loses those files. The daemon's own guard is an
// advisory lock on its pid file, so the cleaner takes that very lock for its whole run: while
// a daemon holds it nothing is removed, and a daemon started meanwhile refuses to run.
//
// Why the rooted layer: the session folder is the user's choice and trusted as stored, but
// what lies inside it is not. A working folder that is a symbolic link is left in place and
// reported (removing "it" must never reach the link's target), and links inside the folder are
// removed as links.
#include "tools/working_folder_cleaner.h"

#include "clientdb/system_db.h"
#include "core/config.h"
#include "core/data_folder.h"
#include "core/file_op.h"
#include "core/log_text.h"
#include "core/rooted_path.h"
#include "core/working_folder.h"
#include "tools/cleaner_lock.h"
#include "tools/settings_db_probe.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

// The folder part of path ("" when it has none, "/" for a name just below the root).
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Removes the working folder of the session folder `folder`. A missing one is passed over in
// silence; a link is left and reported; a failure is reported.
void cleanSessionFolder(const ustring& folder) {
    const ustring shown = folder + "/" + kWorkingFolderName;
    struct stat st {};
    int rc = RootedStat(folder, kWorkingFolderName, st);
    if (rc == -ENOENT) {
        return;
    }
    if (rc == -ELOOP || (rc == 0 && S_ISLNK(st.st_mode))) {
        std::printf("Working folder '%s' is a symbolic link; left in place\n",
                    EscapeForLog(shown).c_str());
        return;
    }
    if (rc == 0) {
        rc = RootedRemove(folder, kWorkingFolderName);
    }
    if (rc != 0) {
        std::fprintf(stderr, "Cannot remove working folder '%s': %s\n",
                     EscapeForLog(shown).c_str(), std::strerror(-rc));
    }
}

} // namespace

namespace {

// path's components, or false when it is not absolute or holds "." or "..".
bool plainComponents(const std::string& path, std::vector<std::string>& parts) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    parts.clear();
    size_t at = 0;
    while (at < path.size()) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string part = path.substr(at, end - at);
        if (part == "." || part == "..") {
            return false;
        }
        if (!part.empty()) {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return true;
}

// The path of `path` below `folder` ("a/b"), or "" when it does not lie below it.
std::string below(const std::string& folder, const std::string& path) {
    std::vector<std::string> f;
    std::vector<std::string> p;
    if (!plainComponents(folder, f) || !plainComponents(path, p) || p.size() <= f.size() ||
        !std::equal(f.begin(), f.end(), p.begin())) {
        return std::string();
    }
    std::string rel;
    for (size_t i = f.size(); i < p.size(); ++i) {
        rel += (rel.empty() ? "" : "/") + p[i];
    }
    return rel;
}

// The data folder as the caller named it (not resolved): the database's grandparent.
std::string givenDataFolder(const std::string& db_path) {
    std::string absolute = db_path;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof(cwd)) == nullptr) {
            return std::string();
        }
        absolute = std::string(cwd) + "/" + absolute;
    }
    return parentOf(parentOf(absolute));
}

} // namespace

DaemonLockPlace daemonLockPlaceFor(const ustring& db_path) {
    DaemonLockPlace place;
    ustring real = db_path;
    if (FSGetRealPath(real) != 0) {
        return place;
    }
    const std::string data = parentOf(parentOf(real.str()));
    if (data.empty() || data == "/") {
        return place;
    }
    place.database = real;
    place.data = ustring(data);
    place.rel = ustring("config/daemon.pid");
    // client.conf is the user's file: read through no link (it could name one of root's files
    // for us to read); a missing one is normal before the first daemon start.
    const int fd = RootedOpen(place.data, ustring("config/client.conf"), O_RDONLY);
    if (fd < 0) {
        if (fd != -ENOENT) {
            place.note = "config/client.conf cannot be read (" +
                         std::string(fd == -ELOOP ? "a symbolic link" : std::strerror(-fd)) +
                         "); the default place is used";
        }
        return place;
    }
    Config conf;
    const int read = conf.read(ustring("/proc/self/fd/" + std::to_string(fd)));
    ::close(fd);
    if (read != 0) {
        return place;
    }
    const ustring& configured = conf["pid_file_path"];
    if (configured.empty()) {
        return place;
    }
    // Inside the data folder only: a lock file elsewhere would have the cleaner (run by root,
    // say) create, lock and remove files wherever the user's configuration points.
    std::string rel = below(data, configured.str());
    if (rel.empty()) {
        rel = below(givenDataFolder(db_path.str()), configured.str());
    }
    if (rel.empty()) {
        place.note = "pid_file_path '" + EscapeForLog(configured) +
                     "' in client.conf lies outside the data folder '" + EscapeForLog(data) +
                     "'; the default place is used";
        return place;
    }
    place.rel = ustring(rel);
    return place;
}

int wdcleanMain(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s <settings database>\n", argc > 0 ? argv[0] : "orvanta-wdclean");
        return 0;
    }
    const ustring db_path(argv[1]);
    if (!IsFileExist(db_path)) {
        std::printf("System DB '%s' not existed !!\n", db_path.c_str());
        return 0;
    }

    const DaemonLockPlace place = daemonLockPlaceFor(db_path);
    if (place.data.empty()) {
        std::printf("Cannot tell which daemon uses '%s' (it lies in no data folder); nothing "
                    "removed\n",
                    EscapeForLog(db_path).c_str());
        return 0;
    }
    // Nothing is created for a file that is not a settings database (an empty file would be
    // given a settings layout by the database layer).
    const ustring& real_db = place.database;
    std::string why;
    if (!IsSettingsDatabase(real_db, why)) {
        std::printf("'%s' is not a settings database (%s); nothing removed\n",
                    EscapeForLog(db_path).c_str(), EscapeForLog(why).c_str());
        return 0;
    }
    if (!place.note.empty()) {
        std::fprintf(stderr, "%s\n", place.note.c_str());
    }
    const std::string lock_shown = place.data.str() + "/" + place.rel.str();
    // The daemon makes the pid file's folder the same way before it locks; here without
    // following a link planted on the way.
    const std::string rel_folder = parentOf(place.rel.str());
    if (!rel_folder.empty()) {
        const int rc = RootedMakeFolder(place.data, ustring(rel_folder), 0700, true);
        if (rc != 0) {
            std::printf("Cannot create the folder of the daemon's lock '%s' (%s); nothing "
                        "removed\n",
                        EscapeForLog(lock_shown).c_str(),
                        rc == -ELOOP ? "a symbolic link is on the way" : std::strerror(-rc));
            return 0;
        }
    }
    CleanerLock lock(place.data, place.rel);
    switch (lock.acquire(why)) {
    case CleanerLock::TAKEN:
        if (!why.empty()) {
            std::fprintf(stderr, "Lock '%s': %s\n", EscapeForLog(lock_shown).c_str(), why.c_str());
        }
        break;
    case CleanerLock::HELD_BY_LIVE:
        std::printf("A daemon (pid %d) is using this data folder (it holds '%s'); nothing "
                    "removed\n",
                    static_cast<int>(lock.heldBy()), EscapeForLog(lock_shown).c_str());
        return 0;
    case CleanerLock::FAILED:
        std::printf("Cannot take the daemon's lock '%s' (%s); nothing removed\n",
                    EscapeForLog(lock_shown).c_str(), why.c_str());
        return 0;
    }

    // The lock is held until the end of this function: every removal happens under it.
    if (SystemDB::initialize(real_db) != 0) {
        std::fprintf(stderr, "Cannot open the settings database '%s'; nothing removed\n",
                     EscapeForLog(db_path).c_str());
    } else {
        std::list<SessionInfo> sessions;
        if (SystemDB::getEnabledSession(sessions) != 0) {
            std::fprintf(stderr, "Cannot read the sessions of '%s'; nothing removed\n",
                         EscapeForLog(db_path).c_str());
            sessions.clear();
        }
        SystemDB::destroy();
        for (const SessionInfo& session : sessions) {
            if (session.sync_folder.empty()) {
                continue; // a reset session has no folder, so no working folder
            }
            cleanSessionFolder(session.sync_folder);
        }
    }
    if (const int rc = lock.release(); rc != 0) {
        std::fprintf(stderr, "Cannot remove the lock file '%s': %s\n",
                     EscapeForLog(lock_shown).c_str(), std::strerror(-rc));
    }
    return 0;
}
