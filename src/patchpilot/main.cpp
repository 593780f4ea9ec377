// patchpilot UPGRADE_PROGRAM: runs a downloaded client package's upgrade program under a tray
// icon; exit status 1 without a system tray, else 0.
#include "patchpilot.h"

#include "core/logger.h"
#include "patchpilot_language.h"
#include "desk/widgets/str_table.h"

#include <QApplication>
#include <QDir>
#include <QTranslator>

#include <clocale>
#include <csignal>
#include <sys/stat.h>

namespace {

// Prepares the process, then puts a CPatchpilot on main's stack, starts its upgrade and gives the
// thread to the event loop. doUpgrade only begins the work: its end arrives as events, and the
// dialog then ends the loop with code 0 whether the upgrade worked or not. Without a tray, main
// leaves before the dialog exists, so no upgrade program runs and no failure is recorded.
constexpr const char* kTag = "patchpilot";

// Opens the log under the home folder's data folder, made 0700 where missing; standard error
// when that fails.
void startLog() {
    const QString base = QDir::homePath() + QStringLiteral("/.Orvanta");
    const QString data = base + QStringLiteral("/Orvanta-data");
    const QString log = data + QStringLiteral("/log");
    // Outermost first, since mkdir makes one level at a time.
    for (const QString& folder : {base, data, log}) {
        mkdir(folder.toLocal8Bit().constData(), 0700); // an existing folder is fine
    }
    const std::string path = (log + QStringLiteral("/ui_patchpilot.log")).toStdString();
    const std::string levels = (log + QStringLiteral("/syncfolder_c.debug")).toStdString();
    if (Logger::Initialize(Logger::FILE_LOGGER, ustring(path), ustring(levels), 50) != 0) {
        std::fprintf(stderr, "patchpilot: cannot open the log %s; logging to standard error\n",
                     path.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    QApplication app(argc, argv);
    // applicationDirPath needs the application object, so this comes after app is made.
    QCoreApplication::setLibraryPaths(
        {QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/plugins")});
    startLog();
    std::signal(SIGPIPE, SIG_IGN);

    QTranslator translator;
    installPatchpilotLanguage(translator);
    StrTable::InitStrTable();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] patchpilot(%d): Does not detect any system tray on this system.\n");
        std::fprintf(stderr, "patchpilot: no system tray on this desktop\n");
        return 1;
    }
    // The dialog stays hidden for most of a run, so a closing window must not end the loop;
    // CPatchpilot::quit does that.
    QApplication::setQuitOnLastWindowClosed(false);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] patchpilot(%d): start detached process. path = %s\n",
            path.toUtf8().constData());

    CPatchpilot dialog(path);
    dialog.hide();
    // A failure in here only queues the dialog's close, which is handled once exec runs.
    dialog.doUpgrade();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] patchpilot(%d): detached process. doUpgrade finished\n");
    return app.exec();
}
