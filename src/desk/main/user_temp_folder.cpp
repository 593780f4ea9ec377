// The check after mkdir reads the entry itself (lstat), so a link or a folder someone else made
// in its place is refused rather than used.
#include "desk/main/user_temp_folder.h"

#include "core/logger.h"
#include "desk/versions/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kTag = "ui_mgr_debug";

} // namespace

QString userTempFolderPath(const QString& dataFolder) {
    return dataFolder + QStringLiteral("/tmp/marv-orvt-") + QString::number(::getuid());
}

bool ensureUserTempFolder(const QString& path, QString& reason) {
    const QByteArray native = path.toLocal8Bit();
    if (::mkdir(native.constData(), 0700) == 0) {
        // The umask may have taken bits away; the folder is ours, so set exactly 0700.
        if (::chmod(native.constData(), 0700) != 0) {
            reason = QStringLiteral("chmod %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): %s\n", reason.toUtf8().constData());
            return false;
        }
    } else if (errno != EEXIST) {
        reason = QStringLiteral("mkdir %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): %s\n", reason.toUtf8().constData());
        return false;
    }
    if (!CheckPrivateFolder(path, reason)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): the per-user folder is refused: %s\n",
                reason.toUtf8().constData());
        return false;
    }
    return true;
}
