// SignalHandler: the bridge that turns SIGTERM into an orderly quit of the event loop. The POSIX
// handler only writes one byte to a socket pair; the main thread reads it through a socket
// notifier and emits EmitSigterm(), connected to AppQuit::request() (every box closes, every
// event loop ends; a second SIGTERM ends any loop opened since).
// One per process, made by the start-up and deleted by it after the event loop. The socket pair
// is static and stays open for the whole process, so a SIGTERM that arrives after the object is
// gone is swallowed rather than ending the program half-way through its clean-up.
// GUI thread only, but termSignalHandler, which may run at any moment on any thread.
#pragma once

#include <QObject>

class QSocketNotifier;

class SignalHandler : public QObject {
    Q_OBJECT
public:
    // parent is not used: the object has no parent and its maker deletes it.
    explicit SignalHandler(QObject* parent = nullptr);
    ~SignalHandler() override;

    // The POSIX handler: writes one byte (1) to sigtermFd[0]; nothing that could block.
    static void termSignalHandler(int sig);

    static int sigtermFd[2];

signals:
    void EmitSigterm();

public slots:
    void handleSigTerm();

private:
    QSocketNotifier* snTerm = nullptr; // owned
};

// Installs SignalHandler::termSignalHandler for SIGTERM (empty mask, SA_RESTART); a failure is
// logged ("Install signal handler failed") and start-up goes on.
void setup_unix_signal_handlers();
