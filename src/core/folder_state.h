// FolderState: why the daemon holds a session whose folder it cannot sync, as its reports name it
// to the tray application ("folder_state" beside ERR_SYNCFOLDER_MISS in an error report, a
// get_status element and a refused add_session's reply). The texts are part of the loopback
// protocol: a peer that does not know the key reads the code and "reason" as before.
// Constants only. Thread-safe.
#pragma once

// The key.
inline constexpr const char* kFolderStateKey = "folder_state";
// The folder went, or could not be read, or another folder or a link stands in its place.
inline constexpr const char* kFolderGone = "gone";
// The folder was recorded as a medium of its own (a disk mounted there) and now lies on its
// parent's disk: the medium is missing, whatever the bare mount folder holds.
inline constexpr const char* kFolderMediumMissing = "medium_missing";
// The folder was found empty while its records list items, and nothing tells why (it may be
// an unmounted disk's mount point).
inline constexpr const char* kFolderEmpty = "empty";
// Not a hold: the folder was removed and made again, empty, and is being filled with the
// share's content (the session reads "syncing" meanwhile).
inline constexpr const char* kFolderStateMadeAgain = "made_again";
