// SavedState: what the stand-in keeps in its state folder across a restart (the log-in sessions,
// and each share's index: items, their versions with their sync ids, the change records and the
// next sync id), with its text form, its bounded reader and its safe writer.
// A plain value: ServerState makes one from its index under its lock and reads one at start.
// Not shared; the functions hold no state and may run on any thread.
//
// The file, <root>/kexhold.state, is text, one record a line, fields parted by one blank; a
// text field is "=" followed by its bytes, each blank, control byte, "%" and byte above 0x7e
// written as %XX (so "=" alone is the empty text):
//   kexhold-lite state 1
//   clean 0|1                      1 when written at an orderly stop (nothing came after it)
//   session =TOKEN =USER           any number
//   share VIEW_ID =NAME NEXT_SYNC_ID
//   item 0|1 =PATH                 is_dir and the normalised path ("=" is the top folder);
//                                  belongs to the share above it
//   version SYNC_ID SIZE MTIME EXEC IN_SHARE INO CTIME_NS =HASH =CLIENT_ID =CONTENT
//                                  oldest first; belongs to the item above it
//   change SYNC_ID IS_DIR IS_REMOVED SIZE MTIME EXEC =HASH =PATH
//                                  in sync id order; belongs to the share above it
//   end
// The reader refuses the whole file on anything else: a size or line past its bound, a field
// that does not parse, a path that is not normalised, a content outside the share or the
// versions folder, sync ids out of order or at or past the share's next one, an item without
// versions, a share without its top folder, or no "end".
#pragma once

#include "server_state.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SavedShare {
    std::string name;
    uint64_t next_sync_id = 1;
    std::map<std::string, Item> items;
    std::vector<ChangeRecord> changes;
};

struct SavedState {
    bool clean = false;
    std::map<std::string, std::string> sessions; // token -> user
    std::map<uint64_t, SavedShare> shares;       // view id -> index
};

// The file's name in the state folder.
inline constexpr const char* kSavedStateFile = "kexhold.state";
// The largest file the reader takes.
inline constexpr uint64_t kMaxSavedStateBytes = uint64_t{256} << 20;

std::string FormatSavedState(const SavedState& state);
// false with the reason in why; out is then unspecified.
bool ParseSavedState(const std::string& text, SavedState& out, std::string& why);

// Reads path without following a link: 1 with out filled, 0 when there is no file, -1 with the
// reason in why (unreadable, too large or refused by the parser).
int ReadSavedState(const std::string& path, SavedState& out, std::string& why);
// Writes bytes beside path (path + ".new", private), syncs it, renames it over path and syncs
// the folder. false with the reason in why; path is then as it was.
bool WriteSavedState(const std::string& path, const std::string& bytes, std::string& why);
