// What the tray and the control centre say of a file the daemon could not sync: the folder that
// cannot be written, that has no space left or whose medium is not mounted, when the daemon's
// reason names one (a file for it may not exist here at all); else an item set aside with the
// daemon's reason, its path and that reason as the daemon gives them; else (a file reported
// locked) the file's name with the permission-or-in-use text.
// Free functions; no state. Thread-safe once the string table is filled.
#pragma once

#include "desk/app/file_event_queue.h"

#include <QString>

// The session-relative folder ("/" first) of the daemon's reason "the folder '<folder>' cannot
// be written", or an empty text when the reason says something else.
QString UnwritableFolderOf(const ustring& reason);
// The same for the reason "no space left in the folder '<folder>'".
QString NoSpaceFolderOf(const ustring& reason);
// The same of the reason "the medium of folder '<folder>' is not mounted".
QString MediumFolderOf(const ustring& reason);

// Whether failed carries a reason of the daemon's own that its text gives: any reason of an item
// set aside, or one that names a folder.
bool HasOwnReason(const FileEvent& failed);

// The translated text for failed; sync_folder (the session's local folder) turns the daemon's
// session-relative folder into the path a person finds on disk (it may be empty).
QString FailedFileText(const FileEvent& failed, const QString& sync_folder);
