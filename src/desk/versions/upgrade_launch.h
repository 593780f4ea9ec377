// LaunchUpgrader: prepares the installer's private work copy (patchpilot, the libraries it
// needs and the toolkit's plug-ins) in the download folder and starts it detached through env
// with the upgrade program's path.
// A free function without state.
// Thread-safe for distinct download folders.
#pragma once

#include <QString>
#include <QStringList>

struct UpgraderLaunch {
    QString appDir;          // the tray application's program folder
    QString downloadFolder;  // the private download folder (checked before use)
    QString program;         // the unpacked upgrade program
};

// The libraries copied into the work copy when the installation has them (a Debian build
// uses the system's and has none).
QStringList WorkCopyLibraries();

// The arguments of env: the work copy's library path, the tray application to restart, the
// installer and the upgrade program.
QStringList UpgraderEnvArguments(const UpgraderLaunch& launch);

// Builds the work folder W = downloadFolder + "/autoupgrade" (bin/, lib/) and starts
// "env" with UpgraderEnvArguments in W/bin. False with reason when the folder is not private,
// the work copy cannot be made or env cannot be started.
[[nodiscard]] bool LaunchUpgrader(const UpgraderLaunch& launch, QString& reason);
