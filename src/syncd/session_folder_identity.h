// The identity of a session folder, kept with its rows (FileEventDB::takeSessionFolder): what
// tells the folder the rows were written for from another folder put in its place later.
// A free function; no state. Thread-safe.
#pragma once

#include <string>

// The identity of the open folder fd: "device:inode", followed by ":seconds.nanoseconds" of its
// birth time where the file system keeps one. A folder removed and copied back at once is often
// given the freed inode number again (ext4 does so); only its birth time tells the copy from
// the folder that was there. Where its file system is known by more than its device number
// (its fsid, its UUID or its traits: detect/medium_identity.h), " fs:<identity>" follows: the
// same disk attached at another device number still holds the same folder, and another disk of
// one kind and size at the same number does not. 0 with the identity in id, or the errno of the
// failed look.
int SessionFolderIdentity(int fd, std::string& id);
