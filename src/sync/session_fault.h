// Session faults: whether an action failed because of the session folder itself (it cannot be
// written, or the disk it lies on is full) rather than because of its own path. Such a fault
// holds the whole session (SessionHealth) instead of one event: every other event of the
// session would fail the same way.
// Free functions; no state.
// Thread-safe: each call works on its own descriptors.
#pragma once

#include "core/ustring.h"

#include <cstdint>

// The reason texts, as the log and get_status show them.
inline constexpr const char* kFolderNotWritable = "the local folder cannot be written";

// ERR_LOCAL_DISKFULL (the disk of root has no space left, or code says so),
// ERR_PERMISS_READ_ONLY (root itself refuses writing: permissions, an immutable folder, a
// read-only mount) or 0, for a failure with shared error code code of an action below root;
// reason gets the text. Only local failures are looked at: codes of the connection, the server
// and the folder's absence are never the folder's fault.
int SessionFolderFault(const ustring& root, int code, ustring& reason);

// Whether root can be written by this process (the look SessionFolderFault makes).
bool SessionFolderWritable(const ustring& root);

// Whether the pulls of the session wait (SessionHealth): it is held for a folder that cannot be
// written, or for a full disk whose pause is not over. What a pull brought could not be placed,
// and a syncer waiting for it would keep the other sessions waiting.
bool SessionHeldForPulls(uint64_t sess_id);
