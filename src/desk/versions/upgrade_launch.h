// LaunchUpgrader: prepares the installer's private work copy (patchpilot, the libraries it
// needs and the toolkit's plug-ins) in the download folder and starts it detached with the
// upgrade program's path, its environment set directly (no `env` between, which would read a
// path holding "=" as an assignment).
// A free function without state.
// Thread-safe for distinct download folders.
#pragma once

#include <QProcessEnvironment>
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

// The installer's environment: base with the work copy's library path (LD_LIBRARY_PATH) and
// the tray application to restart (ORVANTA_RESTART).
QProcessEnvironment UpgraderEnvironment(const UpgraderLaunch& launch,
                                        QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

// Builds the work folder W = downloadFolder + "/autoupgrade" (bin/, lib/) and starts
// W/bin/patchpilot with the upgrade program as its one argument, in W/bin, with
// UpgraderEnvironment. False with reason when the folder is not private, the work copy cannot
// be made or the installer cannot be started.
[[nodiscard]] bool LaunchUpgrader(const UpgraderLaunch& launch, QString& reason);
