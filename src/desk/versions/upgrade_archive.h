// UnpackUpgradePackage: unpacks a verified package into a new empty folder of the private
// download folder and accepts the tree only when every entry is a folder, a regular file or a
// link that stays inside, with no device, fifo, socket, set-id bit or extra hard link, and the
// upgrade program is a regular executable. Otherwise the tree is removed.
// Free functions without state; tar runs as a child and is waited for under a limit.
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
// The most a package may unpack to, as a multiple of its own size (a packed installer is
// about a third of its unpacked size; a package that grows far more is a compression bomb).
constexpr qint64 kUnpackFactor = 8;

// The bound on the unpacked size of a package of packageBytes in downloadFolder:
// kUnpackFactor times its size, and never more than the folder's free space.
qint64 UnpackBound(qint64 packageBytes, const QString& downloadFolder);

// Refuses, before anything is written, a package whose members add up to more than
// maxUnpackedBytes (< 0: UnpackBound).
[[nodiscard]] UnpackedPackage UnpackUpgradePackage(const QString& packagePath,
                                                   const QString& downloadFolder,
                                                   int tarLimitMs = 120000,
                                                   qint64 maxUnpackedBytes = -1);

// The system's tar, by absolute path ("/usr/bin/tar", else "/bin/tar"); empty when neither is
// an executable file.
QString TarProgram();
