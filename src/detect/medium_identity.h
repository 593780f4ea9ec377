// Medium identity: what tells one file system from another across device numbers. A disk
// attached again (a USB stick in another port, an image at another loop device) gets another
// device number, and another disk may come up at the number the first one had (two sticks in
// one port). A file system is known, strongest first:
//   - by its statfs fsid, where the kernel derives it from the superblock (ext4, btrfs);
//   - else (vfat and xfs derive the fsid from the device number) by its UUID, where udev lists
//     it in /dev/disk/by-uuid;
//   - and by traits anyone may read: its type, its size in blocks and the birth time of its root
//     folder (two sticks of one kind and size were made at different moments).
// Where two records share none of these, the device decides, as it did before any was kept.
// Free functions without state; thread-safe.
#pragma once

#include <sys/types.h>

#include <string>

// The folder udev fills with links named by each file system's UUID, each leading to the block
// device that holds it. Missing where no udev runs (a container, a minimal system).
inline constexpr const char kUuidFolder[] = "/dev/disk/by-uuid";

// The UUID of the file system on block device `device`: the name of the link in `folder` that
// leads to it. "" when none does, or the folder cannot be read.
std::string FileSystemUuid(dev_t device, const std::string& folder);

// The identity of the file system holding the open fd (any kind of descriptor, O_PATH too):
//   - its fsid as 16 hex digits, where the fsid is the file system's own (neither 0 nor the
//     device number again);
//   - else "uuid=<uuid>,traits=<type>.<blocks>.<seconds>.<nanoseconds>", with only the parts
//     found: the UUID as uuid_folder lists it, and the traits where fd is a folder and the root
//     folder has a birth time (the root: the topmost folder above fd on the same device, which
//     for a folder on a disk is the disk's top);
//   - "" when nothing is found, or the look failed.
std::string FileSystemIdentity(int fd, const std::string& uuid_folder = kUuidFolder);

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

// Whether two media, each by its device text and file system identity (as FileSystemIdentity
// gives it), are the same: by the strongest fact both identities carry (fsid, then UUID, then
// traits), whatever their device numbers; by their devices where they share none (an identity
// recorded by an earlier release, or a file system that shows none).
bool SameMedium(const std::string& device_a, const std::string& fs_a, const std::string& device_b,
                const std::string& fs_b);
