/*
 * Gathers changed files and works out which folders lie above them. Callers on any thread append
 * file and sync folder pairs to one list under a mutex; a cycle on the worker thread swaps that
 * list out, walks each path upward and merges the results. The path work thus runs without the
 * mutex, and pushes made meanwhile wait for the next cycle. Both loops of a cycle test the abort
 * flag, which has to be cleared before the thread starts.
 */
#include "desk/app/icon_updater.h"

#include "core/log_text.h"
#include "core/logger.h"

#include <QDir>
#include <QMutexLocker>

#include <utility>

namespace {

constexpr const char* kTag = "icon_updater_debug";

QByteArray logText(const QString& text) {
    return QByteArray::fromStdString(EscapeForLog(ustring(text.toStdString())));
}

// The folder above path: "/" above "/a", "." above a bare name.
QString parentOf(const QString& path) {
    // "/a/b" gives "/a" and "/a" gives "/". "/" and "." give themselves, which genPropagatePath
    // uses as its sign to stop.
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return ".";
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

CIconUpdater::CIconUpdater() : m_thread(std::make_unique<QThread>()) {
    moveToThread(m_thread.get());
}

CIconUpdater::~CIconUpdater() {
    stopThread();
    QMutexLocker lock(&m_list_mutex);
    m_lstUpdatePath.clear();
}

void CIconUpdater::startThread() {
    m_abort.store(false);
    m_thread->start(QThread::InheritPriority);
}

// The wait comes last: quit takes effect only once the running slot returns, and the abort flag
// makes a cycle return early.
void CIconUpdater::stopThread() {
    m_thread->quit();
    m_abort.store(true);
    m_thread->wait();
}

void CIconUpdater::pushPath(QString strFilePath, QString sync_folder) {
    if (strFilePath.isEmpty() || sync_folder.isEmpty()) {
        return;
    }
    strFilePath = QDir::toNativeSeparators(strFilePath);
    sync_folder = QDir::toNativeSeparators(sync_folder);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] icon-updater(%d): CIconUpdater::pushPath  path:[%s]\n",
            logText(strFilePath).constData());
    QMutexLocker lock(&m_list_mutex);
    m_lstUpdatePath.append({strFilePath, sync_folder});
}

QStringList CIconUpdater::genPropagatePath(const PathItem& item) {
    QStringList result;
    if (item.file_path.isEmpty() || item.sync_folder.isEmpty() ||
        item.file_path.compare(item.sync_folder, Qt::CaseInsensitive) == 0) {
        return result;
    }
    QString path = item.file_path;
    // For "/s/a/b.txt" in "/s" the lengths go 10, 4, 2: "/s/a" and "/s" are added, then 2 > 2 ends
    // the walk. Only lengths are compared, not prefixes.
    while (path.length() > item.sync_folder.length()) {
        const QString parent = parentOf(path);
        if (parent == path) {
            break; // "/" or ".": nothing above
        }
        path = parent;
        result.append(path);
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] icon-updater(%d): propagate path:[%s]\n",
                logText(path).constData());
    }
    return result;
}

bool CIconUpdater::isPathDuplicate(const QString&) {
    return true;
}

QStringList CIconUpdater::refreshCycle() {
    QList<PathItem> taken;
    {
        QMutexLocker lock(&m_list_mutex);
        taken.swap(m_lstUpdatePath);
    }
    QStringList paths;
    if (taken.isEmpty()) {
        return paths;
    }
    for (const PathItem& item : std::as_const(taken)) {
        if (m_abort.load()) {
            break;
        }
        paths.append(genPropagatePath(item));
    }
    // Files in one folder share their ancestors: "/s/a/x" and "/s/a/y" both yield "/s/a" and "/s".
    paths.removeDuplicates();
    QStringList refreshed;
    for (const QString& path : std::as_const(paths)) {
        if (m_abort.load()) {
            break;
        }
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] icon-updater(%d): CIconUpdater:: refresh path:[%s]\n",
                logText(path).constData());
        refreshed.append(path);
    }
    return refreshed;
}

void CIconUpdater::updateAllPath() {
    (void)refreshCycle();
}
