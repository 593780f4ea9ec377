// The working-folder cleaner: removes the hidden working folder of every enabled session of a
// settings database, under the daemon's one-instance lock.
// Free functions; the program's entry point calls wdcleanMain once.
// Not thread-safe: it opens the process-wide settings database wrapper and closes it again.
#pragma once

#include "core/ustring.h"

// The program: `orvanta-wdclean <settings database>`. Prints what it left undone on standard
// output (failures to remove on standard error) and returns 0 in every case.
int wdcleanMain(int argc, char** argv);

// The pid file that guards the daemon working on the data folder of the settings database at
// db_path: the data folder is the parent of the database's folder (<data>/db/sys.sqlite); its
// config/client.conf names the file under "pid_file_path", else it is config/daemon.pid.
// Empty when db_path has no such parent.
ustring daemonPidFilePathFor(const ustring& db_path);
