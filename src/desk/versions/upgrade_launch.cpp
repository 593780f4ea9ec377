// The installer's work copy is rebuilt from nothing at every launch, inside the checked private
// folder, without following any link planted there.
#include "desk/versions/upgrade_launch.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "desk/versions/private_folder.h"
#include "desk/versions/upgrade_folders.h"

#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// Builds a private copy of the installer and starts it on the unpacked upgrade program.
// LaunchUpgrader checks the download folder before it touches anything in it, empties and
// recreates the work folder, then copies in the installer, its libraries and its plug-ins. It
// starts the copy with the environment from UpgraderEnvironment. Any failing step ends the launch
// with a reason, and a half-built work folder is cleared by the next launch.
constexpr const char* kTag = "auto_upgrade";

std::string logText(const QString& text) {
    return EscapeForLog(text.toStdString());
}

QString workFolder(const UpgraderLaunch& launch) {
    return launch.downloadFolder + QStringLiteral("/autoupgrade");
}

} // namespace

QStringList WorkCopyLibraries() {
    // LaunchUpgrader copies just these names from the lib folder. A library the installer comes to
    // need must be added here, or it has to be found elsewhere at run time.
    return {QStringLiteral("libQt6Core.so.6"),    QStringLiteral("libQt6Gui.so.6"),
            QStringLiteral("libQt6Widgets.so.6"), QStringLiteral("libQt6DBus.so.6"),
            QStringLiteral("libQt6XcbQpa.so.6"),  QStringLiteral("libicuuc.so.72"),
            QStringLiteral("libicui18n.so.72"),   QStringLiteral("libicudata.so.72"),
            QStringLiteral("libstdc++.so.6")};
}

QProcessEnvironment UpgraderEnvironment(const UpgraderLaunch& launch, QProcessEnvironment base) {
    // insert replaces any LD_LIBRARY_PATH already in base, so the work copy's lib folder is its
    // sole entry; the other variables of base pass through.
    base.insert(QStringLiteral("LD_LIBRARY_PATH"), workFolder(launch) + QStringLiteral("/lib"));
    base.insert(QStringLiteral("ORVANTA_RESTART"), launch.appDir + QStringLiteral("/orvanta-desk"));
    return base;
}

bool LaunchUpgrader(const UpgraderLaunch& launch, QString& reason) {
    if (launch.program.isEmpty()) {
        reason = QStringLiteral("upgrade file path is empty.");
        return false;
    }
    if (!CheckPrivateFolder(launch.downloadFolder, reason)) {
        return false;
    }
    const QString w = workFolder(launch);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-launch(%d): work folder %s\n", logText(w).c_str());
    if (!rmDir(w)) {
        reason = QStringLiteral("cannot remove the old work folder %1").arg(w);
        return false;
    }
    // mkdir makes one level at a time, so w must come first. lib/plugins is missing here because
    // cpDir creates its own target.
    for (const QString& folder : {w, w + QStringLiteral("/bin"), w + QStringLiteral("/lib")}) {
        if (mkdir(folder.toLocal8Bit().constData(), 0700) != 0) {
            reason = QStringLiteral("cannot create %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
    }
    if (!CopyRegularFile(launch.appDir + QStringLiteral("/patchpilot"),
                         w + QStringLiteral("/bin/patchpilot"), 0700, reason)) {
        return false;
    }
    const QString libs = launch.appDir + QStringLiteral("/../lib/");
    for (const QString& lib : WorkCopyLibraries()) {
        // exists() follows links, but CopyRegularFile refuses them. A library installed as a link
        // to a versioned file therefore fails the launch, so these names must be regular files.
        if (!QFileInfo::exists(libs + lib)) {
            continue; // the system's copy serves
        }
        // Mode 0600 is enough, since the loader needs only read permission on a library.
        if (!CopyRegularFile(libs + lib, w + QStringLiteral("/lib/") + lib, 0600, reason)) {
            return false;
        }
    }
    const QFileInfo plugins(libs + QStringLiteral("plugins"));
    // A missing plug-in folder, or one that is a link, is passed over without an error; only a
    // failed copy stops the launch.
    if (plugins.isDir() && !plugins.isSymLink() &&
        !cpDir(plugins.filePath(), w + QStringLiteral("/lib/plugins"))) {
        reason = QStringLiteral("cannot copy the plug-ins");
        return false;
    }
    QProcess installer;
    installer.setProgram(w + QStringLiteral("/bin/patchpilot"));
    installer.setArguments({launch.program});
    installer.setWorkingDirectory(w + QStringLiteral("/bin"));
    installer.setProcessEnvironment(UpgraderEnvironment(launch));
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-launch(%d): %s %s\n",
            logText(installer.program()).c_str(), logText(launch.program).c_str());
    // Started without a shell or env: the paths reach it as they are, and a program that cannot
    // be executed is reported here.
    if (!installer.startDetached()) {
        reason = QStringLiteral("start process of upgrader failed.");
        return false;
    }
    // True means only that the installer was started. It runs detached, outlives this object and
    // process, and its result is not seen here.
    return true;
}
