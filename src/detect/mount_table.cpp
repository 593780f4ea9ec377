// A mountinfo line: "id parent major:minor root mount-point options [optional...] - type
// source super-options" (proc(5)); the fields used are the id, the device (major:minor), the
// root, the mount point and the per-mount options.
#include "detect/mount_table.h"

#include "detect/medium_identity.h"

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <tuple>

namespace {

// mountinfo writes a space, a tab, a newline and a backslash in a path as \ooo (octal).
std::string decoded(const std::string& field) {
    // The text is split into fields before it is decoded, so an escaped space cannot break a path
    // in two.
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Since i is below size(), the subtraction cannot wrap, and the test for 4 left keeps the
        // three digit reads inside the field. A backslash without three octal digits after it is
        // copied as it stands.
        if (field[i] == '\\' && field.size() - i >= 4 && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The mount points strictly below folder, each with what `identity` makes of its line's
// fields (id, major:minor, root, options).
template <typename Identity>
std::map<std::string, std::string> pointsBelow(const std::string& table, const std::string& folder,
                                               Identity identity) {
    std::map<std::string, std::string> out;
    // The slash keeps siblings out: below "/data", "/data/usb" matches and "/database" does not.
    const std::string prefix = folder + "/";
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, options;
        // A line with fewer than six fields is passed over, and the rest of the table is still
        // read.
        if (!(fields >> id >> parent >> dev >> root >> point >> options)) {
            continue;
        }
        point = decoded(point);
        if (point.size() <= prefix.size() || point.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        // The key keeps its leading slash: "/data/usb" below "/data" becomes "/usb", so folder +
        // key is the full path again. When several lines name one point, the last one overwrites
        // the others.
        out[point.substr(folder.size())] = identity(id, dev, root, options);
    }
    return out;
}

} // namespace

std::map<std::string, std::string> MountPointsBelow(const std::string& table,
                                                    const std::string& folder) {
    // With the id and options in the text, another mount of the same device under a new id, or a
    // switch from rw to ro, compares as different.
    return pointsBelow(table, folder,
                       [](const std::string& id, const std::string&, const std::string& root,
                          const std::string& options) { return id + " " + root + " " + options; });
}

std::map<std::string, std::string> MountDevicesBelow(const std::string& table,
                                                     const std::string& folder) {
    // Id and options are left out, so the text stays equal when the same device and root are
    // mounted again, as in "8:17 /".
    return pointsBelow(table, folder,
                       [](const std::string&, const std::string& dev, const std::string& root,
                          const std::string&) { return dev + " " + root; });
}

std::map<std::string, std::string> MountMediaBelow(const std::string& table,
                                                   const std::string& folder) {
    std::map<std::string, std::string> out = MountDevicesBelow(table, folder);
    for (auto& [rel, device] : out) {
        // The top mount at the point, as the table's last line for it: what a look finds.
        const int fd =
            ::open((folder + rel).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // This also covers a mount point that is a file, which O_DIRECTORY refuses.
        if (fd < 0) {
            continue; // known by its device, as before
        }
        device = WithFileSystemIdentity(device, FileSystemIdentity(fd));
        ::close(fd);
    }
    return out;
}

std::vector<std::string> ChangedMedia(const std::map<std::string, std::string>& kept,
                                      const std::map<std::string, std::string>& now) {
    // "major:minor root": the device, then the root of it shown.
    const auto parts = [](const std::string& text) {
        // The identity is cut off first, then the rest is split at its first space: "8:17 /
        // fs:uuid=AB-1" gives "8:17", " /" and "uuid=AB-1". The root keeps its leading space,
        // which does no harm because it is only compared with another root cut the same way.
        const MediumText split = SplitFileSystemIdentity(text);
        const size_t space = split.text.find(' ');
        const std::string device =
            space == std::string::npos ? split.text : split.text.substr(0, space);
        const std::string root =
            space == std::string::npos ? std::string() : split.text.substr(space);
        return std::make_tuple(device, root, split.fs);
    };
    std::vector<std::string> out;
    for (const auto& [path, was] : kept) {
        auto it = now.find(path);
        if (it == now.end()) {
            out.push_back(path);
            continue;
        }
        const auto [device_a, root_a, fs_a] = parts(was);
        const auto [device_b, root_b, fs_b] = parts(it->second);
        // The same file system showing another of its folders counts as changed. A new device
        // number alone does not: 8:17 turned 8:33 with equal fsids is the same medium.
        if (root_a != root_b || !SameMedium(device_a, fs_a, device_b, fs_b)) {
            out.push_back(path);
        }
    }
    // Only paths absent from kept are added here, so no path is listed twice.
    for (const auto& [path, is] : now) {
        if (kept.count(path) == 0) {
            out.push_back(path);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Gives 1 when path is a mount point or lies on another device than its parent folder, 0 when
// neither holds, and -1 when that cannot be told: an empty table, a path that does not resolve,
// "/" itself or a failed stat.
int OwnMedium(const std::string& table, const std::string& path) {
    char resolved[PATH_MAX];
    // Links have to be resolved first, because the folder is compared below with the absolute
    // mount points of the table.
    if (table.empty() || ::realpath(path.c_str(), resolved) == nullptr) {
        return -1;
    }
    const std::string folder(resolved);
    const size_t slash = folder.rfind('/');
    if (folder == "/" || slash == std::string::npos) {
        return -1;
    }
    // For "/usb" the slash is at 0 and substr would give an empty path, so the parent is named
    // "/".
    const std::string parent = slash == 0 ? std::string("/") : folder.substr(0, slash);
    struct stat own {};
    struct stat above {};
    if (::stat(folder.c_str(), &own) != 0 || ::stat(parent.c_str(), &above) != 0) {
        return -1;
    }
    if (own.st_dev != above.st_dev) {
        return 1;
    }
    // A bind mount of a folder of the same file system shows no other device: the table tells.
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, up, dev, root, point;
        if ((fields >> id >> up >> dev >> root >> point) && decoded(point) == folder) {
            return 1;
        }
    }
    return 0;
}

std::vector<std::string> ChangedMountPoints(const std::map<std::string, std::string>& before,
                                            const std::map<std::string, std::string>& after) {
    std::vector<std::string> out;
    for (const auto& [path, what] : before) {
        auto it = after.find(path);
        // The texts are compared whole, so any difference in what the caller recorded for a point
        // reports it.
        if (it == after.end() || it->second != what) {
            out.push_back(path);
        }
    }
    for (const auto& [path, what] : after) {
        if (before.count(path) == 0) {
            out.push_back(path);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Reads by offset from 0, so the descriptor's own position neither matters nor moves, and one open
// descriptor can be read again for each new look.
std::string ReadMountTable(int fd) {
    std::string text;
    char buf[8192];
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buf, sizeof(buf), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The part read so far is dropped: a cut table would make mounts look gone. The empty text
        // makes OwnMedium answer -1.
        if (got < 0) {
            return std::string();
        }
        if (got == 0) {
            return text;
        }
        // A read may give less than the buffer holds, so the offset moves by what came, and only a
        // read of 0 bytes ends the table.
        text.append(buf, static_cast<size_t>(got));
        at += got;
    }
}
