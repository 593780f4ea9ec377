// CPatchpilot: the upgrade installer's hidden dialog and tray icon: runs the package's upgrade
// program, records a failed upgrade in the settings store and starts the tray application again.
// Created by main() and living until the program ends; owns its tray icon and process.
// GUI thread only.
#pragma once

#include "patchpilot_form.h"

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QCloseEvent;

class CPatchpilot : public QDialog, public Ui_CPatchpilot {
    Q_OBJECT
public:
    // m_error after a failed upgrade.
    static constexpr int kUpgradeFailed = 5;
    enum Status { NotStarted = 0, Running = 1, EndedWithError = 2, EndedWell = 3 };

    explicit CPatchpilot(const QString& path, QWidget* parent = nullptr);
    ~CPatchpilot() override;

    // Starts the upgrade program. An empty path or a program that cannot be started is a
    // failed upgrade: recorded, the tray application started again, and the dialog closed.
    void doUpgrade();
    void setVisible(bool visible) override;

    int status() const { return m_status; }
    int error() const { return m_error; }

    // What is started again after a failed upgrade: ORVANTA_RESTART when it names an
    // executable file, else the program's folder + "/../bin/orvanta-desk".
    static QString restartTarget();

    // What ends the program once the run is over; QCoreApplication::exit(0) unless set. Tests
    // that drive the dialog in their own process set another (exit would stop their loops).
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

signals:
    // The run has ended (status 2 or 3) and the program is about to leave its event loop.
    void upgradeEnded(int status);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void slotTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void slotMessageClicked();
    void slotQuitSysTray();
    void slotUpgradeFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void failed(const char* why);
    void upgradeErrRegSet();
    void restartOrvantaClient();
    void quit();
    QString getMessage() const;

    int m_error = 0;
    int m_status = NotStarted;
    QString m_strUpgraderPath;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QProcess* m_procUpgrade = nullptr;
    std::function<void()> m_quit;
};
