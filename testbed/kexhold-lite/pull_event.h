// "pull_event" (command 6): a share's change records after a sync id, below a folder, narrowed
// by an optional condition, at most a page of them per reply; and the faults a test may ask
// for through the control file <root>/pull_event.conf.
// A stateless handler; the state it reads is the shared ServerState.
// Called on a connection's thread; ServerState guards itself, the control file is read anew
// for every request (a test may rewrite it between requests; write it aside and rename it in).
//
// Request: "session", "view_id", "sync_id" (records above it), "path" (the folder; records
// come back relative to it, "/"-rooted, the folder itself left out), "recursive" (false: only
// its direct children), optional "condition": {"extension"} (a file's text after its last
// "." but the first character, any case), {"prefix"} (the record's relative path is it or lies
// below it), {"name"} (the last component), {"min_size", "max_size"} (files that are not removed,
// both bounds included).
// Reply: "event_list" (records oldest first: is_dir, is_removed, path, sync_id, max_id, file
// {hash, size}, mtime {mtime}, exec_bit {exec_bit}, mac_attribute {hash, size}), "next_sync_id"
// (the highest sync id returned, the request's own when none), "alive". Refusals: 0x2001 (no
// session), 0x3001 (no share), 0x3002 (no grant), 0x3003 (a path that is refused or is no
// folder of the share).
//
// Control file, "key = value" lines ('#' at a line's start or after a blank starts a comment,
// so a path may hold one):
//   page = N           records per reply (default 10000, at least 1)
//   fault = F          one of: none, error_with_records (the page and an "error" of
//                      error_code), no_next_sync_id, next_below_base (next_sync_id one below
//                      the request's), next_equals_base (the page with the request's own id)
//   error_code = C     decimal or 0x-hexadecimal (default 0x7000)
//   extra = KIND SIZE PATH
//                      a change record the share never stored (one line each, repeatable):
//                      KIND is file, folder, removed_file or removed_folder, SIZE a file's
//                      size, PATH a share path ("/a/b", spaces allowed). Extras carry the
//                      share's newest sync id: a pull whose sync_id lies below it gets them,
//                      after the stored records, in the page that reaches the end of the list
//                      (so a client that keeps up sees them once per change of the share).
//   forge = SYNC_ID file|dir PATH [from SOURCE]
//                      (repeatable) a record the share never held, added to every pull from
//                      below SYNC_ID (below the pulled folder, meeting its condition); the
//                      reply's next_sync_id is at least SYNC_ID. PATH is share-relative. A file
//                      with a SOURCE (a file of the share) claims the source's current size and
//                      hash, and "resume_download" of PATH serves the source; without one it
//                      claims to be empty and cannot be downloaded. Printed as "pull_event
//                      forged PATH".
#pragma once

#include "handlers.h"

#include "wire/pobject.h"

#include <optional>
#include <string>

void HandlePullEvent(RequestContext& ctx, const PObject& request, PObject& reply);

// The share path whose content a forged record of path (normalised) is served with, from the
// control file of the state folder root; nothing when path is no forged record with a source.
std::optional<std::string> ForgedSource(const std::string& root, const std::string& path);
