// DeskManager: what the start-up asks of the client manager, so that the start-up can be run in
// tests with a manager of their own. The program's one implementation wraps ClientManager.
// GUI thread only.
#pragma once

#include "desk/main/install_layout.h"

#include <QString>

#include <functional>
#include <memory>

class DeskManager {
public:
    virtual ~DeskManager() = default;

    // The start-up migration with the tray in its updating state; 0 ok, negative failed.
    virtual int clientUpdater() = 0;
    // Ends a start-up that never reached the running state.
    virtual void postTerminate() = 0;
    // A second start of the program sent text.
    virtual void handleMessage(const QString& text) = 0;
    // A server is linked: start the notifier, the threads, the UI port and the daemon.
    virtual void startService(bool by_wizard) = 0;
    // Nothing is linked: the first-run wizard.
    virtual void showFirstRunWizard() = 0;
};

// What the start-up has prepared when it makes the manager.
struct DeskContext {
    InstallLayout layout;
    QString home;           // <home>
    QString data;           // <home>/.Orvanta/Orvanta-data
    QString userTempFolder; // <data>/tmp/marv-orvt-<uid>; empty when it was refused
    QString caBundle;       // <data>/certs.pem
};

using DeskManagerFactory = std::function<std::unique_ptr<DeskManager>(const DeskContext&)>;
