#include "syncd/session_status.h"

#include "core/error_codes.h"
#include "core/folder_state.h"

PObject SessionStatusElement(const SessionStatusFacts& facts) {
    const Registry::Entry& entry = facts.entry;
    const SessionHealth::View& health = facts.health;
    const bool seen = !health.known || (health.pulled && !health.rescan_wanted);
    // What holds a running session: not while it is paused, and not while its connection is
    // not linked (it is never synced then, whatever holds it).
    const bool running = !entry.pause && facts.linked;
    PObject item;
    item["connection_id"] = entry.conn_id;
    item["session_id"] = entry.sess_id;
    item["unfinished_files"] = facts.unfinished_files;
    item["status"] = entry.pause                                   ? "pause"
                     : !facts.linked                               ? "error"
                     : health.folder_lost || health.hold_code != 0 ? "error"
                     : facts.unfinished != 0 || !seen              ? "syncing"
                                                                   : "uptodate";
    if (running && health.folder_lost) {
        item["error_type"] = static_cast<int32_t>(ERR_SYNCFOLDER_MISS);
        item["reason"] = FolderLossReason(health.folder_loss, entry.local_path);
        item[kFolderStateKey] = FolderStateOf(health.folder_loss);
        return item;
    }
    // A hold during a refill (its disk full) is the hold's: the tray application reads a hold
    // by its code.
    if (running && health.hold_code != 0) {
        item["error_type"] = static_cast<int32_t>(health.hold_code);
        item["reason"] = health.hold_reason;
    }
    if (health.made_again && item["status"].asString() != "uptodate") {
        item[kFolderStateKey] = kFolderStateMadeAgain;
    }
    return item;
}
