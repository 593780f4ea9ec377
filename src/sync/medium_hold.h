// Folders held while their medium is missing: a folder below a session folder that a file
// system was unmounted from, and that lacks what its records list, stands for the medium, not
// for what the user did. Nothing below it is removed on the server, fetched onto the disk
// underneath or sent from there, until a file system is mounted on it again (or a rescan finds
// it holding what its records list). The notes live in the session's event database
// (FileEventDB::MountState); a rescan judges them.
// Free functions; thread-safe as the event database is.
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <string>
#include <vector>

class FileEventDB;

// The reason of a held folder (a session path) as the log, get_status and the tray read it:
// "the medium of folder '<folder>' is not mounted".
ustring MediumMissingReason(const std::string& folder);

// The folder at or above path (a session path) with a mount note, the nearest, and whether its
// note says unmounted or held (medium_missing); empty when none (or db is null). A failed read
// of the notes is logged and reads as none.
std::string MountNoteOf(FileEventDB* db, const std::string& path, bool& medium_missing);

// The folders of each session that the last rescans held for a missing medium, kept in memory
// for the status report, which must never wait on an event database another connection locks.
// Thread-safe (one leaf mutex).
void NoteMediumHeld(uint64_t sess_id, const std::string& folder, bool held);
std::vector<std::string> HeldMediaOf(uint64_t sess_id);
