// The mount table as the detector reads it: which file systems are mounted on folders below a
// session folder, and which of those changed between two looks (mounted, unmounted, or mounted
// again with other options, such as a read-only mount made writable).
// Free functions without state; thread-safe.
#pragma once

#include <map>
#include <string>
#include <vector>

// Mount points strictly below `folder` (an absolute path without a trailing "/"), by their path
// relative to it ("/" first), each with what identifies that mount: its id, its root and its
// options. `table` is the text of /proc/self/mountinfo (its escapes, such as "\040" for a space,
// are decoded). A mount point covered twice keeps the top mount, the last one listed.
std::map<std::string, std::string> MountPointsBelow(const std::string& table,
                                                    const std::string& folder);

// Mount points strictly below `folder`, as MountPointsBelow lists them, each with the device
// it shows and the root of that device it shows ("major:minor root"): what stays the same
// across a restart and a reboot while the same file system is mounted there (a mount's id
// does not).
std::map<std::string, std::string> MountDevicesBelow(const std::string& table,
                                                     const std::string& folder);

// MountDevicesBelow, each with the identity of the file system mounted there now appended
// where one is found (its fsid, UUID or traits: WithFileSystemIdentity,
// detect/medium_identity.h): what the daemon keeps, so that the same disk attached at another
// device number is known for the same, and another disk at the same number for another.
std::map<std::string, std::string> MountMediaBelow(const std::string& table,
                                                   const std::string& folder);

// The paths of `kept` and `now` (as MountMediaBelow gives them, or MountDevicesBelow: what
// earlier releases kept) whose medium differs: in one only, another root of the device shown,
// or another medium (SameMedium: by the strongest fact of the file system both carry, else by
// device). Sorted, each once.
std::vector<std::string> ChangedMedia(const std::map<std::string, std::string>& kept,
                                      const std::map<std::string, std::string>& now);

// The paths of `before` and `after` whose mount differs: in one only, or identified otherwise.
// Sorted, each once.
std::vector<std::string> ChangedMountPoints(const std::map<std::string, std::string>& before,
                                            const std::map<std::string, std::string>& after);

// Whether the folder at path is a medium of its own: a file system is mounted on it, or it lies
// on another device than its parent (a subvolume). 1 it is, 0 it lies on its parent's device,
// -1 when that cannot be told (the table is empty, the path or its parent cannot be looked at,
// or it is "/"). `table` as above; links in path are resolved.
int OwnMedium(const std::string& table, const std::string& path);

// The whole text behind fd (an open /proc/self/mountinfo), read from its start. Empty on a
// failure.
std::string ReadMountTable(int fd);
