// A lock whose holder died is stale and taken over (QLockFile checks the holder's process);
// the time-based staleness is off, since a tray application runs for days.
// A message is one line of UTF-8 of at most kMaxMessage bytes; the socket lies in a folder only
// this user can enter, so no one else can send one.
#include "desk/main/single_instance.h"

#include "core/logger.h"
#include "desk/versions/private_folder.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr const char* kTag = "ui_mgr_debug";
constexpr qint64 kMaxMessage = 4096;
constexpr int kReadMs = 5000;

QString baseName() { return QStringLiteral("orvanta-desk-") + QString::number(::getuid()); }

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder) {}

SingleInstance::~SingleInstance() {
    if (m_server != nullptr) {
        m_server->close();
    }
    if (m_lock) {
        m_lock->unlock();
    }
}

QString SingleInstance::guardFolder(const QString& dataFolder) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()) {
        const QString folder = QString::fromLocal8Bit(runtime) + QStringLiteral("/orvanta");
        if (::mkdir(folder.toLocal8Bit().constData(), 0700) == 0 || errno == EEXIST) {
            QString reason;
            if (CheckPrivateFolder(folder, reason)) {
                return folder;
            }
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] single-instance(%d): %s; the data folder holds the lock instead\n",
                    reason.toUtf8().constData());
        }
    }
    return dataFolder;
}

QString SingleInstance::lockPath() const { return m_folder + QLatin1Char('/') + baseName() + QStringLiteral(".lock"); }
QString SingleInstance::socketPath() const { return m_folder + QLatin1Char('/') + baseName() + QStringLiteral(".sock"); }

QStringList SingleInstance::heldFiles() const {
    QStringList files;
    if (m_lock && m_lock->isLocked()) {
        files << lockPath();
        if (m_server != nullptr && m_server->isListening()) {
            files << socketPath();
        }
    }
    return files;
}

bool SingleInstance::isRunning() {
    if (m_server != nullptr) {
        return false;
    }
    m_lock = std::make_unique<QLockFile>(lockPath());
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            return true;
        }
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] single-instance(%d): cannot take the lock %s (error %d); starting anyway\n",
                lockPath().toUtf8().constData(), static_cast<int>(m_lock->error()));
        m_lock.reset();
        return false;
    }
    // We hold the lock: a socket left there belongs to a process that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] single-instance(%d): cannot listen on %s: %s; a second start cannot "
                "reach this one\n",
                socketPath().toUtf8().constData(), m_server->errorString().toUtf8().constData());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return false;
}

bool SingleInstance::sendMessage(const QString& text, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    // The running instance may hold the lock and not listen yet: try again until the deadline.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)))) {
            socket.write(text.toUtf8() + '\n');
            const bool written =
                socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
            socket.disconnectFromServer();
            return written;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kMaxMessage && !socket->canReadLine()) {
                ORV_LOG(Logger::L_WARNING, kTag,
                        "[WARNING] single-instance(%d): an over-long message was dropped\n");
                socket->abort();
                return;
            }
            if (!socket->canReadLine()) {
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessage + 1).trimmed();
            socket->disconnectFromServer();
            emit messageReceived(QString::fromUtf8(line));
        });
        // A sender that never finishes its line is dropped after a while.
        QTimer* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
        timer->start(kReadMs);
    }
}
