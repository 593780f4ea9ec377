// The working-folder cleaner: removes the hidden working folder of every enabled session of a
// settings database, under the daemon's one-instance lock.
// Free functions; the program's entry point calls wdcleanMain once.
// Not thread-safe: it opens the process-wide settings database wrapper and closes it again.
#pragma once

#include "core/ustring.h"

#include <string>

// The program: `orvanta-wdclean <settings database>`. Prints what it left undone on standard
// output (failures to remove on standard error) and returns 0 in every case.
int wdcleanMain(int argc, char** argv);

// Where the daemon working on the data folder of the settings database at db_path takes its
// one-instance lock: the data folder is the parent of the database's folder
// (<data>/db/sys.sqlite); its config/client.conf may name the pid file under "pid_file_path",
// which is taken only when it lies inside the data folder, else config/daemon.pid. `rel` is
// the file's path below `data`; `note` says why a configured path was passed over. Empty data
// when db_path has no such parent.
struct DaemonLockPlace {
    ustring database; // db_path resolved
    ustring data;
    ustring rel;
    std::string note;
};
DaemonLockPlace daemonLockPlaceFor(const ustring& db_path);
