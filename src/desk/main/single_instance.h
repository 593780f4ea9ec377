// SingleInstance: makes sure one tray application runs per user. The first instance holds a lock
// file and listens on a local socket beside it; a later one finds the lock held and hands its
// message ("orvanta") to the first through the socket, then exits.
// Both lie in a private (0700) folder of this user: <$XDG_RUNTIME_DIR>/orvanta when that is set,
// else the data folder; their names carry the user id.
// Owned by the start-up for the whole run. GUI thread only (it lives in the event loop).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket lie (see guardFolder()).
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The folder for this user: $XDG_RUNTIME_DIR/orvanta (made 0700) when XDG_RUNTIME_DIR names
    // a folder, else dataFolder.
    static QString guardFolder(const QString& dataFolder);

    // Takes the lock when nobody holds it and starts listening: false (this is the one
    // instance). True when another live process holds it. A folder that cannot be used, or a
    // lock that cannot be taken for another reason, is logged and counts as not running, so the
    // program still starts.
    bool isRunning();
    // Sends text to the running instance, waiting up to timeout_ms for it to listen and take
    // the message. True once written.
    bool sendMessage(const QString& text, int timeout_ms);

    QString lockPath() const;
    QString socketPath() const;
    // The files this one instance made (its lock, and its socket while it listens), for an end
    // that skips the destructor to remove; none unless it holds the lock.
    QStringList heldFiles() const;

signals:
    void messageReceived(const QString& message);

private:
    void onNewConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr; // owned (child); none unless this is the one instance
};
