// CIconUpdater: collects the files the tray status notifier saw change and, at each refresh
// cycle (every ten seconds, driven by the client manager's timer), works out the folders above
// them, up to their sync folder, that would need a redraw.
// Owned by the client manager; lives on its own thread (m_thread, owned), which stopThread
// ends before the object goes.
// Thread-safe: pushPath from any thread (the list under m_list_mutex, a leaf); updateAllPath
// runs on the updater's thread (queue it); m_abort is atomic and may be set from any thread.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class CIconUpdater : public QObject {
    Q_OBJECT

public:
    // A changed file and the sync folder of its session.
    struct PathItem {
        QString file_path;
        QString sync_folder;
    };

    // Creates the thread (not started) and moves itself onto it.
    CIconUpdater();
    // Stops the thread when it still runs; the waiting list goes with the object.
    ~CIconUpdater() override;
    CIconUpdater(const CIconUpdater&) = delete;
    CIconUpdater& operator=(const CIconUpdater&) = delete;

    // Clears m_abort and starts the thread.
    void startThread();
    // Ends the thread's event loop, sets m_abort (a cycle in progress ends early) and waits for
    // the thread.
    void stopThread();
    // Queues a changed file; nothing when either text is null or empty. Duplicates are kept
    // (a cycle removes them).
    void pushPath(QString strFilePath, QString sync_folder);

    // The folders from the file's parent up to the first one not longer than the sync folder
    // (the sync folder itself for a file inside it); empty when a field is empty or the file
    // is its sync folder (in any letter case).
    static QStringList genPropagatePath(const PathItem& item);
    // Answers true for any path; not consulted (a cycle removes duplicates itself).
    static bool isPathDuplicate(const QString& path);

    // One cycle: takes the whole waiting list, and gives the folders to redraw, each once in
    // the order first met (logged). Nothing is sent for single folders on this platform: the
    // extension learns per-file states from the daemon.
    QStringList refreshCycle();

public slots:
    // One cycle on the updater's thread.
    void updateAllPath();

private:
    QList<PathItem> m_lstUpdatePath; // guarded by m_list_mutex
    QMutex m_list_mutex;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_abort{false};
};
