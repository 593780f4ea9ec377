// The installer's run: start the upgrade program, judge its end (a crash or a non-zero exit
// code is a failure), record a failure and start the tray application again, then end.
#include "patchpilot.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "desk/widgets/str_table.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>

namespace {

// Carries a run from start to exit, with m_status deciding what a close or a tray click does.
// doUpgrade sets Running and starts the process; the end comes back through slotUpgradeFinished,
// or through failed when nothing could be started, and both settle m_error and m_status before
// asking for a close. closeEvent then starts the client again after a failure and calls quit.
// While the run goes on, a close only hides the window and the tray icon answers with a message.
constexpr const char* kTag = "patchpilot";

// For text from outside the program (paths, an environment value, process errors) before it enters
// a log line.
std::string logText(const QString& text) {
    return EscapeForLog(text.toStdString());
}

} // namespace

CPatchpilot::CPatchpilot(const QString& path, QWidget* parent)
    : QDialog(parent), m_strUpgraderPath(path) {
    // Must come first: it makes buttonBox, connected below. It also connects OK to
    // QDialog::accept, so on a click the dialog is hidden before slotQuitSysTray runs.
    setupUi(this);
    m_trayIcon = new QSystemTrayIcon(this);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &CPatchpilot::slotMessageClicked);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &CPatchpilot::slotTrayActivated);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CPatchpilot::slotQuitSysTray);
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/icon_upgrade.png")));
    m_trayIcon->setToolTip(getMessage());
    m_trayIcon->show();
    setWindowTitle(tr("Orvanta client Patchpilot"));
    // Replaces the 499 by 273 that setupUi asked for.
    resize(300, 100);
}

CPatchpilot::~CPatchpilot() {
    // The process goes with the dialog's children, after this part of the dialog is gone: it
    // must not report its end to it.
    if (m_procUpgrade != nullptr) {
        disconnect(m_procUpgrade, nullptr, this, nullptr);
    }
}

QString CPatchpilot::getMessage() const {
    return StrTable::LoadStr(StrTable::msg_upgrading) + QStringLiteral("...");
}

void CPatchpilot::doUpgrade() {
    const QString program = QCoreApplication::applicationFilePath();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] patchpilot(%d): doUpgrade  cmd:[%s] upgradepath:[%s]\n",
            logText(program).c_str(), logText(m_strUpgraderPath).c_str());
    if (m_strUpgraderPath.isEmpty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] patchpilot(%d): Upgrader package path is empty.\n");
        failed("no upgrade program was named");
        return;
    }
    // A second call replaces the first run. Disconnecting before the kill keeps the old process's
    // end from being judged as the new one's; the wait blocks the GUI thread for up to 5 seconds.
    if (m_procUpgrade != nullptr) {
        disconnect(m_procUpgrade, nullptr, this, nullptr);
        m_procUpgrade->kill();
        m_procUpgrade->waitForFinished(5000);
        delete m_procUpgrade;
    }
    m_procUpgrade = new QProcess(this);
    connect(m_procUpgrade, &QProcess::finished, this, &CPatchpilot::slotUpgradeFinished);
    connect(m_procUpgrade, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A program that never started reports no end: it would keep the installer forever.
        if (error == QProcess::FailedToStart && m_status == Running) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] patchpilot(%d): cannot start [%s]: %s\n",
                    logText(m_strUpgraderPath).c_str(),
                    logText(m_procUpgrade->errorString()).c_str());
            failed("the upgrade program could not be started");
        }
    });
    // Set before start: the error handler above and slotUpgradeFinished both ignore a process
    // unless the status is Running.
    m_status = Running;
    m_trayIcon->setToolTip(getMessage());
    m_procUpgrade->start(m_strUpgraderPath, QStringList(), QIODevice::ReadWrite);
}

// Judges the end of a process that did start. Exit code 0 with a normal exit gives m_error 0 and
// EndedWell; code 3, or code 0 reported with a crash, gives kUpgradeFailed and EndedWithError.
void CPatchpilot::slotUpgradeFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (m_status != Running) {
        return;
    }
    // A crash ends with whatever code the toolkit reports; it is never a successful upgrade.
    m_error = (exitCode != 0 || exitStatus != QProcess::NormalExit) ? kUpgradeFailed : 0;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] patchpilot(%d): run [%s] finished.  ret:[%d]  error:[%d]%s\n",
            logText(m_strUpgraderPath).c_str(), exitCode, m_error,
            exitStatus == QProcess::CrashExit ? " (crashed)" : "");
    if (m_error != 0) {
        upgradeErrRegSet();
        m_status = EndedWithError;
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] patchpilot(%d): Run Upgrader successfully.\n");
        m_status = EndedWell;
    }
    // Only after m_status has its final value: closeEvent would refuse the close while it is still
    // Running.
    close();
}

// The end of a run that never got a process going. Error and status are settled at once, so the
// queued close finds them final and closeEvent starts the client again.
void CPatchpilot::failed(const char* why) {
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] patchpilot(%d): upgrade failed: %s\n", why);
    m_error = kUpgradeFailed;
    upgradeErrRegSet();
    m_status = EndedWithError;
    // Queued: this may run before the event loop, which would miss an exit asked now.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Leaves a mark of the failure in the user's settings. A successful run does not touch the key, so
// an earlier true stays.
void CPatchpilot::upgradeErrRegSet() {
    QSettings settings(QStringLiteral("Marvessa"), QStringLiteral("Orvanta"));
    settings.setValue(QStringLiteral("AutoUpgradeErrOccur"), true);
    // Writes now rather than at some later time, so that status() below tells whether this value
    // could be stored.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] patchpilot(%d): cannot write %s\n",
                logText(settings.fileName()).c_str());
        return;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] patchpilot(%d): set register on CPatchpilot\n");
}

// Qt sends this event for a hidden dialog too, which is how a run normally ends. Before the end it
// is refused as long as the tray icon is visible; without the icon the user could not get the
// window back, so the close goes through.
void CPatchpilot::closeEvent(QCloseEvent* event) {
    if (m_trayIcon->isVisible() && m_status != EndedWithError && m_status != EndedWell) {
        // Closing the window does not stop the installer.
        hide();
        event->ignore();
        return;
    }
    if (m_error != 0) {
        restartOrvantaClient();
    }
    event->accept();
    // Before quit, so that receivers connected directly run before the loop is told to end.
    emit upgradeEnded(m_status);
    quit();
}

// A relative ORVANTA_RESTART is taken from the current folder and returned absolute. The fallback
// is not checked here: for a program in /opt/a/lib it is /opt/a/lib/../bin/orvanta-desk, and if
// that is missing, startDetached reports it.
QString CPatchpilot::restartTarget() {
    const QString wanted = qEnvironmentVariable("ORVANTA_RESTART");
    if (!wanted.isEmpty()) {
        const QFileInfo info(wanted);
        if (info.isFile() && info.isExecutable()) {
            return info.absoluteFilePath();
        }
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] patchpilot(%d): ORVANTA_RESTART [%s] is no executable file\n",
                logText(wanted).c_str());
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/orvanta-desk");
}

void CPatchpilot::restartOrvantaClient() {
    const QString target = restartTarget();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] patchpilot(%d): restartOrvantaClient  pgmPath:[%s]\n",
            logText(target).c_str());
    // Detached, so the client lives on when this program ends right afterwards.
    if (!QProcess::startDetached(target, QStringList())) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] patchpilot(%d): restart orvanta.exe failed.\n");
    }
}

// The OK button ends the program without going through closeEvent, so the restart after a failure
// is repeated here and upgradeEnded is not emitted.
void CPatchpilot::slotQuitSysTray() {
    if (m_error != 0) {
        restartOrvantaClient();
    }
    quit();
}

void CPatchpilot::quit() {
    if (m_quit) {
        m_quit();
    } else {
        QCoreApplication::exit(0);
    }
}

// Until the run has ended, every kind of activation shows the progress message for 5 seconds and
// leaves the window hidden.
void CPatchpilot::slotTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (m_status == NotStarted || m_status == Running) {
        m_trayIcon->setToolTip(getMessage());
        m_trayIcon->showMessage(StrTable::LoadStr(StrTable::title_upgrade), getMessage(), QSystemTrayIcon::Information,
                                5000);
        return;
    }
    // After the end only real clicks open the window; a context-menu request does not.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger ||
        reason == QSystemTrayIcon::MiddleClick) {
        show();
    }
}

// A click on the message counts as a single click on the icon: the message again during a run, the
// window after it.
void CPatchpilot::slotMessageClicked() {
    slotTrayActivated(QSystemTrayIcon::Trigger);
}

// show and hide both come through here, so the label's text is fresh whenever the window appears.
// The label is null until setupUi has run.
void CPatchpilot::setVisible(bool visible) {
    if (m_lblDesc != nullptr) {
        m_lblDesc->setText(getMessage());
    }
    QDialog::setVisible(visible);
}
