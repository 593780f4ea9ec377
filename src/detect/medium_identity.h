// Medium identity: what tells one file system from another across device numbers. A disk
// attached again (a USB stick in another port, an image at another loop device) gets another
// device number; a file system that carries an identity of its own (ext4 and btrfs derive the
// statfs fsid from their superblock's UUID) is still known for the same disk. One without
// (vfat and xfs derive the fsid from the device number, older tmpfs gives 0) keeps being known
// by its device alone.
// Free functions without state; thread-safe.
#pragma once

#include <string>

// The identity of the file system holding the open fd (any kind of descriptor, O_PATH too), as
// 16 hex digits, or "" when it has none of its own: its fsid is 0 or only the device number
// again, or the look failed.
std::string FileSystemIdentity(int fd);

// A recorded identity text with the file system's identity after it: "text fs:<identity>", or
// text alone when identity is "" (what earlier releases recorded, and still record for a file
// system without one).
std::string WithFileSystemIdentity(const std::string& text, const std::string& identity);

// The two parts of such a text: what comes before " fs:" (all of it when there is none) and the
// identity ("" when there is none).
struct MediumText {
    std::string text;
    std::string fs;
};
MediumText SplitFileSystemIdentity(const std::string& recorded);

// Whether two media, each by its device text and file system identity, are the same: by their
// identities where both carry one (the device number may differ), else by their devices.
bool SameMedium(const std::string& device_a, const std::string& fs_a, const std::string& device_b,
                const std::string& fs_b);
