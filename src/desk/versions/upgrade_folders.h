// rmDir and cpDir: remove and copy folders of the upgrade's private folder without ever
// following a symbolic link (a link is removed as itself and never copied), and the file copy
// they use.
// Free functions without state.
// Thread-safe for distinct paths.
#pragma once

#include <QString>

// Removes path with everything below it; a link at path or inside is removed as itself and
// what it names is untouched. True also when path does not exist.
[[nodiscard]] bool rmDir(const QString& dirPath);

// Replaces dstPath by a copy of the folder srcPath: folders and regular files (with their
// execute bits, private to the user); links and special files are skipped with a log line.
// False at the first failure.
[[nodiscard]] bool cpDir(const QString& srcPath, const QString& dstPath);

// Copies the regular file src (not a link) to the new file dst (not replaced, never written
// through a link) with mode. False with reason on failure.
[[nodiscard]] bool CopyRegularFile(const QString& src, const QString& dst, mode_t mode,
                                   QString& reason);

// Removes what earlier upgrade attempts left in the private download folder: their unpack
// folders ("unpack-*"), the installer's work folder ("autoupgrade") and finished packages
// ("*.tar.gz"). Part files (named by their checksum) stay for resuming. False when something
// could not be removed (logged).
[[nodiscard]] bool RemoveUpgradeLeftovers(const QString& downloadFolder);
