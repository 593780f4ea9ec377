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
#include "daemon/pid_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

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

ustring daemonPidFilePathFor(const ustring& db_path) {
    ustring real = db_path;
    if (FSGetRealPath(real) != 0) {
        return ustring();
    }
    const std::string data = parentOf(parentOf(real.str()));
    if (data.empty() || data == "/") {
        return ustring();
    }
    Config conf;
    // A missing client.conf is normal before the first daemon start: the default applies.
    if (conf.read(data + "/config/client.conf") == 0) {
        const ustring& configured = conf["pid_file_path"];
        if (!configured.empty()) {
            return configured;
        }
    }
    return ustring(data + "/config/daemon.pid");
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

    const ustring pid_path = daemonPidFilePathFor(db_path);
    if (pid_path.empty()) {
        std::printf("Cannot tell which daemon uses '%s' (it lies in no data folder); nothing "
                    "removed\n",
                    EscapeForLog(db_path).c_str());
        return 0;
    }
    // The daemon makes the pid file's folder the same way before it locks.
    const std::string pid_folder = parentOf(pid_path.str());
    if (!pid_folder.empty() && ensurePrivateFolder(ustring(pid_folder)) != 0) {
        std::fprintf(stderr, "Cannot create folder '%s' for the daemon's lock\n",
                     EscapeForLog(pid_folder).c_str());
    }
    PidFile lock(pid_path);
    switch (lock.acquire(::getpid())) {
    case PidFile::WRITTEN:
        break;
    case PidFile::HELD_BY_LIVE:
        std::printf("A daemon (pid %d) is using this data folder (it holds '%s'); nothing "
                    "removed\n",
                    static_cast<int>(lock.heldBy()), EscapeForLog(pid_path).c_str());
        return 0;
    case PidFile::FAILED:
        std::printf("Cannot take the daemon's lock '%s' (see above); nothing removed\n",
                    EscapeForLog(pid_path).c_str());
        return 0;
    }

    // The lock is held until the end of this function: every removal happens under it.
    if (SystemDB::initialize(db_path) != 0) {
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
    if (lock.release() != 0) {
        std::fprintf(stderr, "Cannot remove the lock file '%s'\n", EscapeForLog(pid_path).c_str());
    }
    return 0;
}
