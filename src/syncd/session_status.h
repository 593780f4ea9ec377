// One session's element of the status report (get_status), from what is known of it: its
// registry entry, whether its connection is linked, its queue's counts and SessionHealth's view.
// A session reads "uptodate" only on evidence: its first pull since it was added or resumed
// found nothing new, the first rescan it was asked for has run, and nothing is queued. What
// holds it is named before anything else is said of it:
//   - its folder lost while it ran: "error", ERR_SYNCFOLDER_MISS, "folder_state" (its medium
//     missing, the folder empty, or gone) and its reason, until it is added again;
//   - held for its folder (it cannot be written, its disk is full): "error" with the hold's
//     code and reason;
//   - a folder made again, being filled: "folder_state" "made_again" beside the hold, if any,
//     while it is not up to date (the daemon ends it where it finds the session filled).
// A free function; it only reads what it is given (never SessionHealth), so a query changes
// nothing. Thread-safe.
#pragma once

#include "daemon/registry.h"
#include "daemon/session_health.h"
#include "wire/pobject.h"

#include <cstdint>

struct SessionStatusFacts {
    Registry::Entry entry;
    bool linked = false;           // its connection is registered
    uint32_t unfinished = 0;       // every event queued for it
    uint32_t unfinished_files = 0; // the file events among them
    SessionHealth::View health;
};

// The element without its "set_aside" list, which the report appends.
PObject SessionStatusElement(const SessionStatusFacts& facts);
