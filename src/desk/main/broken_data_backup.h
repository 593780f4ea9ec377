// bkp_broken_data: after a failed start-up migration, moves the settings database and the
// session folders aside (sys.sqlite.broken, session.broken) so that the program can start afresh
// without losing them. When it cannot, it changes nothing that was there to be moved: it shows
// the -3 error and the caller ends the start-up.
// A free function without state.
// GUI thread only (it shows the warning through the installed Prompts).
#pragma once

#include <QString>

// dataFolder is <home>/.Orvanta/Orvanta-data. 0 when db/sys.sqlite (with its journal files) and
// session were moved aside, older backups removed first (a missing source counts as moved);
// -1 on failure, with the warning err_inval (-3) shown and sys.sqlite and session where they
// were.
[[nodiscard]] int bkp_broken_data(const QString& dataFolder);
