// UnpackUpgradePackage: unpacks a verified package into a new empty folder of the private
// download folder and accepts the tree only when every entry is a folder, a regular file or a
// link that stays inside, with no device, fifo, socket, set-id bit or extra hard link, and the
// upgrade program is a regular executable. Otherwise the tree is removed.
// A free function without state; tar runs as a child and is waited for under a limit.
// Thread-safe for distinct packages.
#pragma once

#include <QString>

struct UnpackedPackage {
    bool ok = false;
    QString folder;   // the new folder the package was unpacked into (removed when !ok)
    QString program;  // folder + "/" + top folder + "/autoupgrade"
    QString reason;   // why it was refused
};

// The package file name carries an 11-character suffix; the archive holds, at its top, a
// folder named like the file without it, with the upgrade program `autoupgrade` inside.
constexpr int kPackageSuffixLength = 11;

[[nodiscard]] UnpackedPackage UnpackUpgradePackage(const QString& packagePath,
                                                   const QString& downloadFolder,
                                                   int tarLimitMs = 120000);
